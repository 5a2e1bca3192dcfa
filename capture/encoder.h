// The encoder process: ffmpeg, started without a shell, reading the picture on its standard
// input (raw RGB frames, top row first) and the sound on a second pipe, its descriptor 3 (raw
// interleaved stereo 32-bit floats).
//
// Both pipes are written without blocking: what ffmpeg has not taken yet waits in a buffer here,
// and whichever pipe has room is served. So the render never stalls on one stream while ffmpeg
// waits for the other, whatever order ffmpeg reads them in.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "capture/presets.h"
#include "capture/rate.h"

// The ffmpeg program: $CAPTURE_FFMPEG when set, otherwise "ffmpeg" looked up on the PATH.
std::string ffmpegProgram();

// Runs ffmpeg with `arguments` (without the program name) and returns what it wrote on its
// standard output. False, with `error` set, when it cannot be started or fails.
bool runFfmpegForOutput(const std::vector<std::string>& arguments, std::string* output,
                        std::string* error);

// True when this ffmpeg has the named encoder (e.g. "libx264").
bool ffmpegHasEncoder(const std::string& encoder);

struct EncoderSettings {
    std::string outputPath;  // absolute
    int width = 640;
    int height = 480;
    FrameRate fps = 60;
    std::uint32_t sampleRate = 44100;
    Encoding encoding;
    bool picture = true;  // false: the sound alone (no picture pipe, no picture stream)
    // Tags of the file (KEY, value), as a segment's description for --join.
    std::vector<std::pair<std::string, std::string>> metadata;
    // The chapters as an ffmpeg metadata file's text (capture/chapters.h); empty: none.
    std::string chapters;
    // Where that text is handed to ffmpeg: set by startEncoder (a file of its own in $TMPDIR,
    // removed when the encoder finishes or is ended).
    std::string chaptersFile;
};

struct PendingBytes {
    std::vector<unsigned char> bytes;
    std::size_t offset = 0;  // bytes before this have been written
    std::size_t size() const { return bytes.size() - offset; }
};

struct Encoder {
    pid_t pid = -1;
    int videoFd = -1;
    int audioFd = -1;
    PendingBytes video;
    PendingBytes audio;
    bool failed = false;
    std::string error;
    std::string chaptersFile;  // to remove once ffmpeg has ended
};

// The ffmpeg arguments for a render into `settings.outputPath`: H.264 (or MPEG-4 Part 2 when
// this ffmpeg has no libx264) and AAC for .mp4, .m4v and .mov; ffmpeg's own choice otherwise.
std::vector<std::string> encoderArguments(const EncoderSettings& settings, bool haveX264);

// Starts ffmpeg. False, with encoder->error set, when it cannot be started.
bool startEncoder(const EncoderSettings& settings, Encoder* encoder);
// Queue one frame (width × height × 3 bytes) or a block of samples, then write until no more
// than a few frames' worth waits. False once ffmpeg has failed (encoder->error says how).
bool encoderWriteVideo(Encoder* encoder, const unsigned char* rgb, std::size_t size);
bool encoderWriteAudio(Encoder* encoder, const float* samples, std::size_t count);
// Writes what waits, closes both pipes and waits for ffmpeg to finish. False, with
// encoder->error set, when anything failed or ffmpeg did not exit with 0.
bool finishEncoder(Encoder* encoder);
// Ends ffmpeg without finishing the file (after a failure elsewhere).
void abortEncoder(Encoder* encoder);

// The ffmpeg process and the two pipes that feed it (see encoder.h).
#include "capture/encoder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// ffmpeg reads the sound from this descriptor ("pipe:3").
constexpr int audioDescriptor = 3;
// Write until no more than this waits: a few frames of picture, a second or so of sound. The
// slack lets the render run on while ffmpeg encodes what it has.
constexpr std::size_t videoSlackFrames = 4;
constexpr std::size_t audioSlackBytes = 1u << 20;
// Written bytes are dropped from the front of a buffer once this many have piled up.
constexpr std::size_t compactThreshold = 4u << 20;
// How long one wait for a pipe lasts before checking that ffmpeg is still running.
constexpr int pollMilliseconds = 1000;

std::string describeStatus(int status)
{
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        return "killed by SIGKILL, as the kernel ends a process when memory runs out: see dmesg, "
               "and give fewer --jobs or a smaller --size";
    if (WIFSIGNALED(status))
        return std::string("killed by signal ") + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// A pipe whose both ends are above the standard descriptors and ffmpeg's descriptor 3, closed on
// exec (the child receives its end through a dup2, which clears that flag).
bool makePipe(int fds[2])
{
    int raw[2];
    if (pipe2(raw, O_CLOEXEC) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        fds[i] = fcntl(raw[i], F_DUPFD_CLOEXEC, 10);
        close(raw[i]);
    }
    if (fds[0] < 0 || fds[1] < 0) {
        if (fds[0] >= 0)
            close(fds[0]);
        if (fds[1] >= 0)
            close(fds[1]);
        return false;
    }
    return true;
}

// Starts `program` with `arguments`, with the child's descriptors set by `actions`. Returns the
// process id, or -1 with `error` set.
pid_t spawn(const std::string& program, const std::vector<std::string>& arguments,
            const posix_spawn_file_actions_t* actions, std::string* error)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int result = posix_spawnp(&pid, program.c_str(), actions, nullptr, argv.data(), environ);
    if (result != 0) {
        *error = "cannot run " + program + ": " + std::strerror(result) +
                 (result == ENOENT ? " (install ffmpeg, e.g. apt-get install ffmpeg)" : "");
        return -1;
    }
    return pid;
}

void dropWritten(PendingBytes& pending)
{
    if (pending.offset == pending.bytes.size()) {
        pending.bytes.clear();
        pending.offset = 0;
    } else if (pending.offset >= compactThreshold) {
        pending.bytes.erase(pending.bytes.begin(),
                            pending.bytes.begin() + static_cast<std::ptrdiff_t>(pending.offset));
        pending.offset = 0;
    }
}

void fail(Encoder* encoder, const std::string& error)
{
    if (!encoder->failed) {
        encoder->failed = true;
        encoder->error = error;
    }
}

// Notes ffmpeg's end if it has ended; true while it runs.
bool encoderRunning(Encoder* encoder)
{
    if (encoder->pid < 0)
        return false;
    int status = 0;
    if (waitpid(encoder->pid, &status, WNOHANG) == encoder->pid) {
        encoder->pid = -1;
        fail(encoder, "ffmpeg stopped before the end (" + describeStatus(status) + ")");
        return false;
    }
    return true;
}

void writeSome(Encoder* encoder, int fd, PendingBytes& pending)
{
    while (pending.size() > 0) {
        const ssize_t written = write(fd, pending.bytes.data() + pending.offset, pending.size());
        if (written > 0) {
            pending.offset += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        encoderRunning(encoder);
        fail(encoder, std::string("ffmpeg stopped reading: ") + std::strerror(errno));
        break;
    }
    dropWritten(pending);
}

// Waits until a pipe with bytes waiting has room (or a second has passed) and writes what fits.
// False when nothing is waiting or ffmpeg has failed.
bool waitAndWrite(Encoder* encoder)
{
    pollfd fds[2];
    PendingBytes* pendings[2];
    nfds_t count = 0;
    if (encoder->videoFd >= 0 && encoder->video.size() > 0) {
        fds[count] = {encoder->videoFd, POLLOUT, 0};
        pendings[count++] = &encoder->video;
    }
    if (encoder->audioFd >= 0 && encoder->audio.size() > 0) {
        fds[count] = {encoder->audioFd, POLLOUT, 0};
        pendings[count++] = &encoder->audio;
    }
    if (count == 0)
        return false;
    const int ready = poll(fds, count, pollMilliseconds);
    if (ready < 0) {
        if (errno != EINTR)
            fail(encoder, std::string("waiting for ffmpeg: ") + std::strerror(errno));
        return !encoder->failed;
    }
    if (ready == 0) {
        encoderRunning(encoder);
        return !encoder->failed;
    }
    for (nfds_t i = 0; i < count; ++i)
        if (fds[i].revents != 0)
            writeSome(encoder, fds[i].fd, *pendings[i]);
    return !encoder->failed;
}

// True when ffmpeg has taken everything given on this pipe: it may be waiting on it, so the
// render must go on and make more rather than wait for the other pipe.
bool drained(int fd, const PendingBytes& pending)
{
    if (fd < 0 || pending.size() > 0)
        return false;
    int queued = 0;
    return ioctl(fd, FIONREAD, &queued) == 0 && queued == 0;
}

// Serves both pipes until no more than the given amounts wait. ffmpeg reads its inputs in the
// order its timestamps and its encoders' delays ask for (while it opens them, one after the
// other; later the picture well ahead of the sound while the video encoder fills its look-ahead),
// so a wait for one pipe ends as soon as ffmpeg has drained the other: then it may be waiting
// for more of that one, which only the next frames bring.
bool pump(Encoder* encoder, std::size_t videoLimit, std::size_t audioLimit)
{
    while (!encoder->failed) {
        const bool videoOver = encoder->video.size() > videoLimit;
        const bool audioOver = encoder->audio.size() > audioLimit;
        if (!videoOver && !audioOver)
            break;
        if (videoOver != audioOver &&
            (videoOver ? drained(encoder->audioFd, encoder->audio)
                       : drained(encoder->videoFd, encoder->video)))
            break;
        if (!waitAndWrite(encoder))
            break;
    }
    return !encoder->failed;
}

void closePipes(Encoder* encoder)
{
    if (encoder->videoFd >= 0)
        close(encoder->videoFd);
    if (encoder->audioFd >= 0)
        close(encoder->audioFd);
    encoder->videoFd = -1;
    encoder->audioFd = -1;
}

bool endsWith(const std::string& text, const char* suffix)
{
    const std::size_t length = std::strlen(suffix);
    if (text.size() < length)
        return false;
    return std::equal(text.end() - static_cast<std::ptrdiff_t>(length), text.end(), suffix,
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

std::string ffmpegProgram()
{
    const char* configured = std::getenv("CAPTURE_FFMPEG");
    return configured != nullptr && *configured != '\0' ? configured : "ffmpeg";
}

bool runFfmpegForOutput(const std::vector<std::string>& arguments, std::string* output,
                        std::string* error)
{
    int out[2];
    if (!makePipe(out)) {
        *error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const pid_t pid = spawn(ffmpegProgram(), arguments, &actions, error);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return false;
    }
    output->clear();
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got > 0)
            output->append(buffer, static_cast<std::size_t>(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = ffmpegProgram() + " failed (" + describeStatus(status) + ")";
        return false;
    }
    return true;
}

bool ffmpegHasEncoder(const std::string& encoder)
{
    std::string output, error;
    if (!runFfmpegForOutput({"-hide_banner", "-encoders"}, &output, &error))
        return false;
    // Lines read " V....D libx264   description".
    const std::string word = " " + encoder + " ";
    return output.find(word) != std::string::npos;
}

std::vector<std::string> encoderArguments(const EncoderSettings& settings, bool haveX264)
{
    std::vector<std::string> args = {
        "-hide_banner", "-nostdin", "-loglevel", "error", "-y",
        // A failed write (a full disk at the file's trailer, say) is an exit status other than
        // 0, not only a line on stderr: without this ffmpeg reports success for a broken file.
        "-xerror"};
    if (settings.picture)
        // The picture: raw RGB frames on standard input, top row first. Both inputs are raw with
        // every parameter given, so ffmpeg is told not to read ahead to analyse them: while it
        // opens its inputs it reads them one after the other, and a long look into the sound
        // would wait for samples that come only with later frames.
        args.insert(args.end(), {
            "-probesize", "32", "-analyzeduration", "0",
            "-f", "rawvideo", "-pixel_format", "rgb24",
            "-video_size", std::to_string(settings.width) + "x" + std::to_string(settings.height),
            "-framerate", frameRateText(settings.fps), "-i", "pipe:0"});
    // The sound: interleaved stereo floats on descriptor 3.
    args.insert(args.end(), {
        "-probesize", "32", "-analyzeduration", "0",
        "-f", "f32le", "-ar", std::to_string(settings.sampleRate), "-ac", "2",
        "-i", "pipe:" + std::to_string(audioDescriptor)});
    const int inputs = settings.picture ? 2 : 1;
    if (!settings.chaptersFile.empty())
        args.insert(args.end(), {"-f", "ffmetadata", "-i", "file:" + settings.chaptersFile,
                                 "-map_chapters", std::to_string(inputs)});
    if (settings.picture)
        args.insert(args.end(), {"-map", "0:v", "-map", "1:a"});
    else
        args.insert(args.end(), {"-map", "0:a"});
    const std::string& out = settings.outputPath;
    const Encoding& e = settings.encoding;
    const bool mp4 = endsWith(out, ".mp4") || endsWith(out, ".m4v") || endsWith(out, ".mov");
    // FLAC keeps 24 of the float's bits; WAV is 16-bit PCM, what every player takes.
    const std::vector<std::string> flac = {"-c:a", "flac", "-sample_fmt", "s32"};
    if (!settings.picture) {
        if (endsWith(out, ".flac"))
            args.insert(args.end(), flac.begin(), flac.end());
        else if (endsWith(out, ".wav"))
            args.insert(args.end(), {"-c:a", "pcm_s16le"});
    } else if (e.video == VideoCodec::ffv1) {
        // Lossless: FFV1 version 3 on 8-bit RGB (its reversible colour transform), every frame
        // a key frame with checksummed slices, so any frame decodes to the framebuffer alone.
        args.insert(args.end(), {"-c:v", "ffv1", "-level", "3", "-g", "1", "-slicecrc", "1",
                                 "-pix_fmt", "bgr0"});
        if (e.floatSound)
            args.insert(args.end(), {"-c:a", "pcm_f32le"});
        else
            args.insert(args.end(), flac.begin(), flac.end());
    } else if (mp4 || e.anyContainer) {
        // veryfast at 16 looks as good as medium at 18 (the same PSNR on the show's busiest
        // scene) and encodes in a third of the time, for a sixth more bytes: on two cores the
        // encoder would otherwise take half the machine from the renderer.
        if (haveX264) {
            args.insert(args.end(), {"-c:v", "libx264", "-preset", e.x264Preset, "-crf",
                                     std::to_string(e.crf)});
            if (!e.profile.empty())
                args.insert(args.end(),
                            {"-profile:v", e.depth == 10 && e.profile == "high" ? "high10" : e.profile});
            else if (e.depth == 10)
                args.insert(args.end(), {"-profile:v", "high10"});
            if (!e.level.empty())
                args.insert(args.end(), {"-level:v", e.level});
            if (e.maxRateKbps > 0)
                args.insert(args.end(), {"-maxrate", std::to_string(e.maxRateKbps) + "k", "-bufsize",
                                         std::to_string(e.maxRateKbps) + "k"});
            if (e.bFrames >= 0)
                args.insert(args.end(), {"-bf", std::to_string(e.bFrames)});
        } else {
            args.insert(args.end(), {"-c:v", "mpeg4", "-q:v", "2"});
        }
        if (e.halfSecondGroups) {
            // Closed groups of half the frame rate's frames (30 at 60 fps), no scene-cut keys.
            const std::uint32_t group =
                std::max<std::uint32_t>(1, (settings.fps.frames / settings.fps.seconds + 1) / 2);
            args.insert(args.end(), {"-g", std::to_string(group), "-keyint_min",
                                     std::to_string(group), "-sc_threshold", "0", "-flags",
                                     "+cgop"});
        }
        const char* format = e.depth == 10 && haveX264 ? "yuv420p10le" : "yuv420p";
        if (e.bt709) {
            // The RGB frames are converted with BT.709's matrix to limited range, and tagged so.
            args.insert(args.end(),
                        {"-vf", std::string("scale=out_color_matrix=bt709:out_range=tv,format=") + format,
                         "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace",
                         "bt709", "-color_range", "tv"});
        } else {
            args.insert(args.end(), {"-pix_fmt", format});
        }
        if (e.flac)
            args.insert(args.end(), flac.begin(), flac.end());
        else
            args.insert(args.end(), {"-c:a", "aac", "-b:a", std::to_string(e.audioKbps) + "k"});
        if (mp4 && e.faststart)
            args.insert(args.end(), {"-movflags", "+faststart"});
    }
    for (const auto& [key, value] : settings.metadata)
        args.insert(args.end(), {"-metadata", key + "=" + value});
    // The file protocol by name, so that no part of the path is taken for another protocol.
    args.push_back("file:" + out);
    return args;
}

namespace {

// Writes the chapters' text to a file of its own for ffmpeg to read; false with `error` set
// when it cannot.
bool writeChaptersFile(const std::string& text, std::string* path, std::string* error)
{
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                       "/capture-chapters-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = "cannot make a file for the chapters in " + name + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            *error = "cannot write the chapters to " + name + ": " + std::strerror(errno);
            close(fd);
            unlink(name.c_str());
            return false;
        }
        done += std::size_t(written);
    }
    close(fd);
    *path = name;
    return true;
}

void removeChaptersFile(Encoder* encoder)
{
    if (!encoder->chaptersFile.empty())
        unlink(encoder->chaptersFile.c_str());
    encoder->chaptersFile.clear();
}

}  // namespace

bool startEncoder(const EncoderSettings& requested, Encoder* encoder)
{
    *encoder = Encoder{};
    EncoderSettings settings = requested;
    if (!settings.chapters.empty() &&
        !writeChaptersFile(settings.chapters, &settings.chaptersFile, &encoder->error))
        return false;
    encoder->chaptersFile = settings.chaptersFile;
    const bool haveX264 = ffmpegHasEncoder("libx264");
    int video[2] = {-1, -1}, audio[2];
    if (settings.picture && !makePipe(video)) {
        encoder->error = std::string("cannot make a pipe: ") + std::strerror(errno);
        removeChaptersFile(encoder);
        return false;
    }
    if (!makePipe(audio)) {
        encoder->error = std::string("cannot make a pipe: ") + std::strerror(errno);
        if (settings.picture) {
            close(video[0]);
            close(video[1]);
        }
        removeChaptersFile(encoder);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (settings.picture)
        posix_spawn_file_actions_adddup2(&actions, video[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, audio[0], audioDescriptor);
    std::string error;
    const pid_t pid = spawn(ffmpegProgram(), encoderArguments(settings, haveX264), &actions, &error);
    posix_spawn_file_actions_destroy(&actions);
    if (settings.picture)
        close(video[0]);
    close(audio[0]);
    if (pid < 0) {
        if (settings.picture)
            close(video[1]);
        close(audio[1]);
        encoder->error = error;
        removeChaptersFile(encoder);
        return false;
    }
    encoder->pid = pid;
    encoder->videoFd = video[1];
    encoder->audioFd = audio[1];
    if (settings.picture)
        fcntl(encoder->videoFd, F_SETFL, fcntl(encoder->videoFd, F_GETFL) | O_NONBLOCK);
    fcntl(encoder->audioFd, F_SETFL, fcntl(encoder->audioFd, F_GETFL) | O_NONBLOCK);
    return true;
}

bool encoderWriteVideo(Encoder* encoder, const unsigned char* rgb, std::size_t size)
{
    if (encoder->failed)
        return false;
    encoder->video.bytes.insert(encoder->video.bytes.end(), rgb, rgb + size);
    return pump(encoder, videoSlackFrames * size, audioSlackBytes);
}

bool encoderWriteAudio(Encoder* encoder, const float* samples, std::size_t count)
{
    if (encoder->failed)
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(samples);
    encoder->audio.bytes.insert(encoder->audio.bytes.end(), bytes, bytes + count * sizeof(float));
    return pump(encoder, std::size_t(-1), audioSlackBytes);
}

bool finishEncoder(Encoder* encoder)
{
    // Each pipe is closed as soon as all of it is written: ffmpeg may need the end of one stream
    // (to flush its video encoder, say) before it reads the rest of the other.
    while (!encoder->failed) {
        if (encoder->videoFd >= 0 && encoder->video.size() == 0) {
            close(encoder->videoFd);
            encoder->videoFd = -1;
        }
        if (encoder->audioFd >= 0 && encoder->audio.size() == 0) {
            close(encoder->audioFd);
            encoder->audioFd = -1;
        }
        if (encoder->videoFd < 0 && encoder->audioFd < 0)
            break;
        waitAndWrite(encoder);
    }
    closePipes(encoder);
    if (encoder->pid >= 0) {
        int status = 0;
        while (waitpid(encoder->pid, &status, 0) < 0 && errno == EINTR) {
        }
        encoder->pid = -1;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            fail(encoder, "ffmpeg failed (" + describeStatus(status) + ")");
    }
    removeChaptersFile(encoder);
    return !encoder->failed;
}

void abortEncoder(Encoder* encoder)
{
    closePipes(encoder);
    if (encoder->pid < 0) {
        removeChaptersFile(encoder);
        return;
    }
    kill(encoder->pid, SIGTERM);
    // ffmpeg ends on its own once both inputs are closed; a stuck one is killed.
    for (int waited = 0; waited < 50; ++waited) {
        if (waitpid(encoder->pid, nullptr, WNOHANG) == encoder->pid) {
            encoder->pid = -1;
            removeChaptersFile(encoder);
            return;
        }
        usleep(100000);
    }
    kill(encoder->pid, SIGKILL);
    waitpid(encoder->pid, nullptr, 0);
    encoder->pid = -1;
    removeChaptersFile(encoder);
}

// Segments of a render and their join (see segments.h).
#include "capture/segments.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "capture/chapters.h"
#include "capture/frametime.h"

extern char** environ;

namespace {

std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return text;
}

bool parseNumber(const std::string& text, std::uint64_t* value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    *value = std::strtoull(text.c_str(), nullptr, 10);
    return errno == 0;
}

// "A:B" as two numbers.
bool parsePair(const std::string& text, char separator, std::uint64_t* a, std::uint64_t* b)
{
    const std::size_t at = text.find(separator);
    return at != std::string::npos && parseNumber(text.substr(0, at), a) &&
           parseNumber(text.substr(at + 1), b);
}

// ffmpeg decoding `arguments` to its standard output, read here as a stream.
struct Decoder {
    pid_t pid = -1;
    int fd = -1;
};

bool startDecoder(const std::vector<std::string>& arguments, Decoder* decoder, std::string* error)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        *error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    const std::string program = ffmpegProgram();
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const int result =
        posix_spawnp(&decoder->pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (result != 0) {
        close(out[0]);
        *error = "cannot run " + program + ": " + std::strerror(result);
        return false;
    }
    decoder->fd = out[0];
    return true;
}

// Reads `size` bytes; 0 at the end of the stream, -1 on an error or a stream cut inside them.
int readFrame(Decoder* decoder, unsigned char* data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = read(decoder->fd, data + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            return done == 0 ? 0 : -1;
        done += std::size_t(got);
    }
    return 1;
}

// Closes the stream and waits for ffmpeg; false unless it ended well.
bool finishDecoder(Decoder* decoder, bool kill)
{
    if (decoder->fd >= 0)
        close(decoder->fd);
    decoder->fd = -1;
    if (decoder->pid < 0)
        return false;
    if (kill)
        ::kill(decoder->pid, SIGTERM);
    int status = 0;
    while (waitpid(decoder->pid, &status, 0) < 0 && errno == EINTR) {
    }
    decoder->pid = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Segment {
    std::string path;
    SegmentTags tags;
};

bool readSegmentTags(const std::string& path, SegmentTags* tags, std::string* error)
{
    std::string text;
    if (access(path.c_str(), R_OK) != 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!runFfmpegForOutput({"-hide_banner", "-nostdin", "-loglevel", "error", "-i", "file:" + path,
                             "-f", "ffmetadata", "pipe:1"},
                            &text, error)) {
        *error = path + " is not a video ffmpeg reads (" + *error + ")";
        return false;
    }
    if (!parseSegmentMetadata(text, tags)) {
        *error = path + " is not a segment made by capture --segment";
        return false;
    }
    return true;
}

}  // namespace

FrameStretch segmentOfStretch(FrameStretch whole, unsigned k, unsigned n)
{
    const std::uint64_t length = whole.end > whole.first ? whole.end - whole.first : 0;
    FrameStretch part;
    part.first = whole.first + length * (k - 1) / n;
    part.end = whole.first + length * k / n;
    return part;
}

std::vector<std::pair<std::string, std::string>> segmentMetadata(const SegmentTags& tags)
{
    return {{"CAPTURE_SEGMENT", std::to_string(tags.k) + "/" + std::to_string(tags.n)},
            {"CAPTURE_STRETCH", std::to_string(tags.whole.first) + ":" +
                                    std::to_string(tags.whole.end) + (tags.openEnd ? "+" : "")},
            {"CAPTURE_FIRST_FRAME", std::to_string(tags.firstFrame)},
            {"CAPTURE_FPS", frameRateText(tags.fps)},
            {"CAPTURE_SIZE", std::to_string(tags.width) + "x" + std::to_string(tags.height)},
            {"CAPTURE_SAMPLE_RATE", std::to_string(tags.sampleRate)},
            {"CAPTURE_VERSION", tags.version}};
}

bool parseSegmentMetadata(const std::string& text, SegmentTags* tags)
{
    *tags = SegmentTags{};
    unsigned found = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = upper(line.substr(0, equals));
        std::string value = line.substr(equals + 1);
        std::uint64_t a = 0, b = 0;
        bool ok = true;
        if (key == "CAPTURE_SEGMENT") {
            ok = parsePair(value, '/', &a, &b) && a >= 1 && a <= b && b <= maxCaptureSegments;
            tags->k = unsigned(a);
            tags->n = unsigned(b);
        } else if (key == "CAPTURE_STRETCH") {
            tags->openEnd = !value.empty() && value.back() == '+';
            if (tags->openEnd)
                value.pop_back();
            ok = parsePair(value, ':', &tags->whole.first, &tags->whole.end) &&
                 tags->whole.first < tags->whole.end;
        } else if (key == "CAPTURE_FIRST_FRAME") {
            ok = parseNumber(value, &tags->firstFrame);
        } else if (key == "CAPTURE_FPS") {
            ok = parseFrameRate(value, 1, maxCaptureFps, &tags->fps);
        } else if (key == "CAPTURE_SIZE") {
            ok = parsePair(value, 'x', &a, &b) && a >= 2 && b >= 2 && a <= 65535 && b <= 65535;
            tags->width = int(a);
            tags->height = int(b);
        } else if (key == "CAPTURE_SAMPLE_RATE") {
            ok = parseNumber(value, &a) && a >= minCaptureSampleRate && a <= maxCaptureSampleRate;
            tags->sampleRate = std::uint32_t(a);
        } else if (key == "CAPTURE_VERSION") {
            tags->version = value;
        } else {
            continue;
        }
        if (!ok)
            return false;
        ++found;
    }
    return found == 7;
}

bool joinSegments(const CaptureOptions& options, const std::string& outputPath, Encoder* encoder,
                  bool* started, const volatile int* interrupted, std::string* error)
{
    *started = false;
    std::vector<Segment> segments;
    for (const std::string& path : options.joinInputs) {
        Segment segment{path, {}};
        if (!readSegmentTags(path, &segment.tags, error))
            return false;
        segments.push_back(segment);
    }
    std::sort(segments.begin(), segments.end(),
              [](const Segment& a, const Segment& b) { return a.tags.k < b.tags.k; });
    const SegmentTags& first = segments.front().tags;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const SegmentTags& t = segments[i].tags;
        if (t.n != segments.size() || t.k != i + 1) {
            *error = "the segments are not 1/N … N/N of one render: " + segments[i].path + " is " +
                     std::to_string(t.k) + "/" + std::to_string(t.n) + " and " +
                     std::to_string(segments.size()) + " were given";
            return false;
        }
        if (t.whole.first != first.whole.first || t.whole.end != first.whole.end ||
            t.openEnd != first.openEnd || t.fps != first.fps || t.width != first.width ||
            t.height != first.height || t.sampleRate != first.sampleRate ||
            t.version != first.version ||
            t.firstFrame != segmentOfStretch(t.whole, t.k, t.n).first) {
            *error = segments[i].path + " is a segment of another render than " +
                     segments.front().path + " (stretch, rate, size, sample rate or version)";
            return false;
        }
    }

    std::vector<SceneChapter> chapters;
    if (!findSceneChapters(first.fps, first.sampleRate, first.whole.end, &chapters)) {
        *error = "the show's music could not be loaded for the chapters";
        return false;
    }
    EncoderSettings settings;
    settings.outputPath = outputPath;
    settings.width = first.width;
    settings.height = first.height;
    settings.fps = first.fps;
    settings.sampleRate = first.sampleRate;
    settings.encoding = options.encoding;
    settings.chapters = chapterMetadata(chapters, first.fps, first.whole.first, first.whole.end);
    if (!startEncoder(settings, encoder)) {
        *error = encoder->error;
        return false;
    }
    *started = true;

    const std::size_t frameBytes = std::size_t(first.width) * first.height * 3;
    std::vector<unsigned char> rgb(frameBytes);
    for (const Segment& segment : segments) {
        const SegmentTags& t = segment.tags;
        std::string sound;
        if (!runFfmpegForOutput({"-hide_banner", "-nostdin", "-loglevel", "error", "-i",
                                 "file:" + segment.path, "-map", "0:a", "-f", "f32le", "pipe:1"},
                                &sound, error)) {
            *error = "cannot read the sound of " + segment.path + " (" + *error + ")";
            return false;
        }
        Decoder decoder;
        if (!startDecoder({"-hide_banner", "-nostdin", "-loglevel", "error", "-i",
                           "file:" + segment.path, "-map", "0:v", "-f", "rawvideo", "-pix_fmt",
                           "rgb24", "pipe:1"},
                          &decoder, error))
            return false;
        std::uint64_t n = t.firstFrame;
        std::size_t soundOffset = 0;
        int got = 0;
        while ((got = readFrame(&decoder, rgb.data(), frameBytes)) == 1) {
            if (*interrupted != 0) {
                finishDecoder(&decoder, true);
                *error = "interrupted";
                return false;
            }
            const std::size_t floats = 2 * std::size_t(frameFirstSample(n + 1, t.fps, t.sampleRate) -
                                                       frameFirstSample(n, t.fps, t.sampleRate));
            if (soundOffset + floats * sizeof(float) > sound.size()) {
                finishDecoder(&decoder, true);
                *error = segment.path + " holds less sound than its frames";
                return false;
            }
            if (!encoderWriteVideo(encoder, rgb.data(), rgb.size()) ||
                !encoderWriteAudio(encoder, reinterpret_cast<const float*>(sound.data() + soundOffset),
                                   floats)) {
                finishDecoder(&decoder, true);
                *error = encoder->error;
                return false;
            }
            soundOffset += floats * sizeof(float);
            ++n;
        }
        if (!finishDecoder(&decoder, got < 0) || got < 0) {
            *error = "cannot decode the frames of " + segment.path;
            return false;
        }
        const FrameStretch part = segmentOfStretch(t.whole, t.k, t.n);
        const bool lastOpen = t.k == t.n && t.openEnd;
        if ((!lastOpen && n != part.end) || soundOffset != sound.size()) {
            *error = segment.path + " is cut short or has more than its frames and sound";
            return false;
        }
    }
    if (!finishEncoder(encoder)) {
        *error = encoder->error;
        return false;
    }
    return true;
}

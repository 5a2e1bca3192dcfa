// capture: plays the show off screen and deterministically, and writes it as a video with its
// music (or one moment of it as a PNG). The show itself runs unchanged: showMain, the scene
// chain and the scenes, on the headless platform (an OSMesa context, no window system) and the
// off-line music layer. Only time is ours: the tick counter is a virtual clock that stands at
// frame n's time, floor(n × 1000 / fps) ms, for the whole of frame n, and the music is rendered
// up to that same moment before the frame reads its position.
//
// The order of one frame n, as the frame loop runs it: the scene reads the music position (the
// song at frame n's time), reads the tick count twice (frame n's time), runs its steps, draws and
// swaps. The swap hook then hands the picture to ffmpeg, moves the clock to frame n + 1 and
// renders the music from frame n's sample to frame n + 1's, which goes to ffmpeg as the sound of
// frame n. The last frame is the one in which the show ends; sound and picture end together.
#include <signal.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "capture/encoder.h"
#include "capture/frametime.h"
#include "capture/options.h"
#include "capture/png.h"
#include "capture/progress.h"
#include "music/offline.h"
#include "platform/headless.h"
#include "shell/shell.h"

namespace {

// The show ends in its last order, 9, once Scene 5 has faded the picture out from full
// brightness at 0.0001 a millisecond: ten seconds after that order starts. Used for the
// progress estimate only; the show itself decides when it ends.
constexpr int lastOrder = 9;
constexpr double finalFadeSeconds = 10.0;
// A show that has not ended this long after the estimate never will (no music, say).
constexpr double overrunSeconds = 120.0;

// What the output file was before the run, to tell whether ffmpeg has written to it.
struct FileStamp {
    bool exists = false;
    off_t size = 0;
    ino_t inode = 0;
    struct timespec modified {};
};

struct CaptureRun {
    CaptureOptions options;
    std::string outputPath;  // absolute
    FileStamp outputBefore;
    bool writingVideo = false;
    Encoder encoder;
    Progress progress;

    std::uint64_t frame = 0;       // the frame being drawn; the clock stands at its time
    std::uint64_t lastFrame = 0;   // with stopAtLastFrame: the last frame to draw
    bool stopAtLastFrame = false;
    std::uint64_t estimatedFrames = 0;
    bool stillWritten = false;

    std::vector<unsigned char> rgb;
    std::vector<float> samples;
    bool failed = false;
    std::string error;
};

CaptureRun run;

std::uint32_t virtualTicks()
{
    return frameMilliseconds(run.frame, run.options.fps);
}

void failRun(const std::string& error)
{
    if (!run.failed) {
        run.failed = true;
        run.error = error;
    }
    postQuitMessage(0);
}

// RGBA rows bottom-up, as the GL gives them, to RGB rows top-down.
void flipToRgb(const unsigned char* rgba, int width, int height, unsigned char* rgb)
{
    for (int y = 0; y < height; ++y) {
        const unsigned char* from = rgba + std::size_t(height - 1 - y) * width * 4;
        unsigned char* to = rgb + std::size_t(y) * width * 3;
        for (int x = 0; x < width; ++x) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            from += 4;
            to += 3;
        }
    }
}

double estimatedShowSeconds()
{
    const double lastOrderStart = offlineMusicOrderSeconds(lastOrder);
    if (lastOrderStart >= 0.0)
        return lastOrderStart + finalFadeSeconds;
    return offlineMusicDurationSeconds() + finalFadeSeconds;
}

void firstFrame(int width, int height)
{
    if (musicHandle == 0) {
        failRun(std::string("the music (") + musicEntryName + " in " + showArchivePath +
                ") could not be loaded");
        return;
    }
    const std::uint32_t fps = run.options.fps;
    const double showSeconds = estimatedShowSeconds();
    run.estimatedFrames = framesBeforeSeconds(showSeconds, fps) + 1;
    std::uint64_t total = run.estimatedFrames;
    if (run.options.until) {
        run.stopAtLastFrame = true;
        run.lastFrame = std::max<std::uint64_t>(framesBeforeSeconds(run.options.untilSeconds, fps), 1) - 1;
        total = std::min(total, run.lastFrame + 1);
    } else if (run.options.still) {
        run.stopAtLastFrame = true;
        run.lastFrame = frameAtSeconds(run.options.stillSeconds, fps);
        total = run.lastFrame + 1;
    }
    // ffmpeg starts once the music is loaded, at the rate the shell opened it with.
    if (!run.options.still) {
        EncoderSettings settings;
        settings.outputPath = run.outputPath;
        settings.width = width;
        settings.height = height;
        settings.fps = fps;
        settings.sampleRate = offlineMusicFrequency();
        if (!startEncoder(settings, &run.encoder)) {
            failRun(run.encoder.error);
            return;
        }
        run.writingVideo = true;
    }
    if (!run.options.quiet)
        std::fprintf(stderr, "capture: the show runs about %d:%02d; rendering %s at %u fps\n",
                     int(showSeconds) / 60, int(showSeconds) % 60,
                     run.options.still ? "up to the still" : "to a video", fps);
    startProgress(&run.progress, total, run.options.quiet);
}

void onSwap(const unsigned char* rgba, int width, int height)
{
    if (run.failed)
        return;
    if (run.frame == 0) {
        firstFrame(width, height);
        if (run.failed)
            return;
    }
    const std::uint32_t fps = run.options.fps;
    const std::uint64_t n = run.frame;

    if (run.writingVideo || (run.options.still && n == run.lastFrame)) {
        run.rgb.resize(std::size_t(width) * height * 3);
        flipToRgb(rgba, width, height, run.rgb.data());
    }
    if (run.writingVideo && !encoderWriteVideo(&run.encoder, run.rgb.data(), run.rgb.size())) {
        failRun(run.encoder.error);
        return;
    }
    if (run.options.still && n == run.lastFrame) {
        std::string error;
        if (!writePng(run.outputPath, run.rgb.data(), width, height, &error)) {
            failRun(error);
            return;
        }
        run.stillWritten = true;
    }

    // The clock moves to frame n + 1, and the music with it: the samples from frame n's time to
    // frame n + 1's are the sound of frame n.
    const std::uint32_t rate = offlineMusicFrequency();
    const std::uint64_t from = frameFirstSample(n, fps, rate);
    const std::uint64_t to = frameFirstSample(n + 1, fps, rate);
    run.samples.resize(std::size_t(to - from) * 2);
    offlineMusicRender(run.samples.data(), std::size_t(to - from));
    run.frame = n + 1;
    if (run.writingVideo && !encoderWriteAudio(&run.encoder, run.samples.data(), run.samples.size())) {
        failRun(run.encoder.error);
        return;
    }

    updateProgress(&run.progress, run.frame);
    if (run.stopAtLastFrame && n >= run.lastFrame) {
        postQuitMessage(0);
    } else if (double(run.frame) / fps > double(run.estimatedFrames) / fps + overrunSeconds) {
        failRun("the show did not end by itself within " +
                std::to_string(int(run.estimatedFrames / fps + overrunSeconds)) + " s");
    }
}

std::string currentDirectory()
{
    std::vector<char> buffer(PATH_MAX);
    if (getcwd(buffer.data(), buffer.size()) == nullptr)
        return ".";
    return buffer.data();
}

std::string absolutePath(const std::string& path, const std::string& base)
{
    return !path.empty() && path[0] == '/' ? path : base + "/" + path;
}

std::string programDirectory()
{
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), PATH_MAX);
    if (length <= 0)
        return "";
    std::string path(buffer.data(), std::size_t(length));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool readable(const std::string& path)
{
    return access(path.c_str(), R_OK) == 0;
}

// The folder holding korvi.ac, made absolute; empty with `error` set when there is none.
std::string findDataDirectory(const CaptureOptions& options, const std::string& cwd,
                              std::string* error)
{
    std::vector<std::string> candidates;
    if (!options.dataDir.empty()) {
        candidates.push_back(absolutePath(options.dataDir, cwd));
    } else {
        const std::string programDir = programDirectory();
        if (!programDir.empty())
            candidates.push_back(programDir + "/data");
        candidates.push_back(cwd);
    }
    for (const std::string& dir : candidates)
        if (readable(dir + "/" + showArchivePath))
            return dir;
    *error = std::string("no ") + showArchivePath + " in";
    for (const std::string& dir : candidates)
        *error += " " + dir;
    *error += options.dataDir.empty() ? " (build the assets, or give --data DIR)" : "";
    return "";
}

// The show runs with whatever it can load, but a render of a show with missing parts is no use.
bool checkAssets(std::string* error)
{
    for (const char* path : {showArchivePath, palloPath, tikkutPath, cuubaPath}) {
        if (!readable(path)) {
            *error = std::string("cannot read ") + path + " in " + currentDirectory() + ": " +
                     std::strerror(errno);
            return false;
        }
    }
    return true;
}

// Opens the output for writing without truncating it, so that a bad name fails now rather than
// after the render. A file made only for this test is removed again.
bool checkWritable(const std::string& path, std::string* error)
{
    const bool existed = access(path.c_str(), F_OK) == 0;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    close(fd);
    if (!existed)
        unlink(path.c_str());
    return true;
}

FileStamp fileStamp(const std::string& path)
{
    FileStamp stamp;
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
        stamp.exists = true;
        stamp.size = status.st_size;
        stamp.modified = status.st_mtim;
        stamp.inode = status.st_ino;
    }
    return stamp;
}

bool outputChanged(const FileStamp& before, const std::string& path)
{
    const FileStamp now = fileStamp(path);
    if (!now.exists)
        return false;
    return !before.exists || now.size != before.size || now.inode != before.inode ||
           now.modified.tv_sec != before.modified.tv_sec ||
           now.modified.tv_nsec != before.modified.tv_nsec;
}

int fail(const std::string& error)
{
    std::fprintf(stderr, "capture: %s\n", error.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string error;
    if (!parseCaptureOptions(argc, argv, &run.options, &error)) {
        std::fprintf(stderr, "capture: %s\n\n%s", error.c_str(), captureUsage());
        return 2;
    }
    if (run.options.help) {
        std::fputs(captureUsage(), stdout);
        return 0;
    }
    // A dead ffmpeg shows as a failed write, not as a signal.
    signal(SIGPIPE, SIG_IGN);

    const std::string cwd = currentDirectory();
    run.outputPath = absolutePath(run.options.output, cwd);
    const std::string dataDir = findDataDirectory(run.options, cwd, &error);
    if (dataDir.empty())
        return fail(error);
    if (chdir(dataDir.c_str()) != 0)
        return fail("cannot enter " + dataDir + ": " + std::strerror(errno));
    if (!checkAssets(&error))
        return fail(error);
    if (!checkWritable(run.outputPath, &error))
        return fail(error);

    run.outputBefore = fileStamp(run.outputPath);

    headlessSetTickSource(virtualTicks);
    headlessSetSwapHook(onSwap);
    const auto started = std::chrono::steady_clock::now();
    const int showResult = showMain();
    headlessSetSwapHook(nullptr);

    if (showResult != 0)
        failRun("the show could not start (no off-screen GL context)");
    if (run.options.still && !run.failed && !run.stillWritten)
        failRun("the show ended at " + std::to_string(double(run.frame) / run.options.fps) +
                " s, before the still at " + std::to_string(run.options.stillSeconds) + " s");
    if (run.writingVideo) {
        if (run.failed) {
            abortEncoder(&run.encoder);
        } else if (!finishEncoder(&run.encoder)) {
            failRun(run.encoder.error);
        }
        // A half-written video is removed; a file that ffmpeg never touched is left alone.
        if (run.failed && outputChanged(run.outputBefore, run.outputPath))
            unlink(run.outputPath.c_str());
    }
    if (run.failed) {
        if (run.progress.shown && run.progress.terminal)
            std::fputc('\n', stderr);
        return fail(run.error);
    }
    finishProgress(&run.progress, run.frame);
    if (!run.options.quiet) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (run.options.still)
            std::fprintf(stderr, "capture: wrote %s: frame %llu, shown from %.3f s at %u fps, in %.1f s\n",
                         run.outputPath.c_str(), static_cast<unsigned long long>(run.lastFrame),
                         double(run.lastFrame) / run.options.fps, run.options.fps, seconds);
        else
            std::fprintf(stderr, "capture: wrote %s: %llu frames, %.3f s of show at %u fps, in %.1f s\n",
                         run.outputPath.c_str(), static_cast<unsigned long long>(run.frame),
                         double(run.frame) / run.options.fps, run.options.fps, seconds);
    }
    return 0;
}

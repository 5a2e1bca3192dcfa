// capture: plays the show off screen and deterministically, and writes it as a video with its
// music (or one moment of it as a PNG). The show itself runs unchanged: showMain, the scene
// chain and the scenes, on the headless platform (an OSMesa context, no window system) and the
// off-line music layer. Only time is ours: the tick counter is a virtual clock that stands at
// frame n's time, floor(n × 1000 / fps) ms (in integers for a fractional rate, capture/rate.h),
// for the whole of frame n, and the music is rendered
// up to that same moment before the frame reads its position.
//
// The order of one frame n, as the frame loop runs it: the scene reads the music position (the
// song at frame n's time), reads the tick count twice (frame n's time), runs its steps and its
// frame effects, draws and swaps. The swap hook then hands the picture to ffmpeg, moves the clock
// to frame n + 1 and renders the music from frame n's sample to frame n + 1's, which goes to
// ffmpeg as the sound of frame n. The last frame is the one in which the show ends; sound and
// picture end together.
//
// Frames that are not wanted (before --from, before a --still, another worker's blocks) are
// fast-forwarded: the frame loop runs their steps and frame effects but no drawing and no swap,
// and the skip hook moves the clock and the music on exactly as the swap hook would. A render
// with --jobs N above 1 starts N workers of this program (capture/jobs.h) and joins their frames.
//
// With --size the show draws its 4:3 picture at the largest size the frame holds (with
// --supersample N at N times that, averaged down here), and the frame gets it centred between
// black bars.
#include <signal.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "assets/assetfiles.h"
#include "assets/assets.h"
#include "assets/modelreader.h"
#include "capture/chapters.h"
#include "capture/encoder.h"
#include "capture/flash.h"
#include "capture/frametime.h"
#include "capture/jobs.h"
#include "capture/machine.h"
#include "capture/options.h"
#include "capture/png.h"
#include "capture/segments.h"
#include "capture/progress.h"
#include "loop/frameloop.h"
#include "music/music.h"
#include "music/offline.h"
#include "platform/headless.h"
#include "render/render.h"
#include "shell/datafolder.h"
#include "shell/options.h"
#include "shell/programname.h"
#include "shell/shell.h"
#include "shell/showstart.h"

namespace {

// The show ends in its last order, 9, once Scene 5 has faded the picture out from full
// brightness at 0.0001 a millisecond: ten seconds after that order starts (and a few hundredths
// more for the fade's overshoot above 1 and the music's report of the order).
constexpr int lastOrder = showLastOrder;
constexpr double finalFadeSeconds = showFinalFadeSeconds;
// A show that has not ended this long after the estimate never will (no music, say).
constexpr double overrunSeconds = 120.0;
constexpr std::uint64_t noFrame = UINT64_MAX;

struct CaptureRun {
    CaptureOptions options;
    std::string outputPath;  // absolute
    // Where the render is written until it is complete (in the output's folder, so that the
    // rename to outputPath is atomic); empty until it has been made.
    std::string partialPath;
    bool prepared = false;   // the show has loaded and the render has been set up
    bool writingVideo = false;
    Encoder encoder;
    Progress progress;
    std::unique_ptr<JobWriter> writer;  // a worker's records to the parent

    std::uint64_t frame = 0;          // the frame being run; the clock stands at its time
    std::uint64_t firstFrame = 0;     // the first frame drawn
    std::uint64_t endFrame = noFrame; // frames from here on are not run (noFrame: to the end)
    bool stopRequested = false;       // we ended the show, it did not end by itself
    std::uint64_t estimatedFrames = 0;
    bool stillWritten = false;
    std::string chapters;  // the video's chapters for ffmpeg (capture/chapters.h)
    std::vector<std::pair<std::string, std::string>> metadata;  // a segment's tags
    std::unique_ptr<FlashAnalyser> flash;  // --flash-report
    int standardOutput = -1;  // the real standard output (descriptor 1 takes the loaders' noise)

    std::vector<unsigned char> rgb;       // the frame
    std::vector<unsigned char> averaged;  // a supersampled picture brought to the picture size
    std::vector<float> samples;
    bool failed = false;
    std::string error;
};

CaptureRun run;
volatile sig_atomic_t interruptSignal = 0;

void onInterrupt(int signalNumber)
{
    interruptSignal = signalNumber;
}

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

// RGBA rows bottom-up, as the GL gives them, to RGB rows top-down in a frame `frameWidth`
// pixels wide, with the picture's top left corner at (left, top).
void flipToRgb(const unsigned char* rgba, int width, int height, unsigned char* rgb,
               int frameWidth, int left, int top)
{
    for (int y = 0; y < height; ++y) {
        const unsigned char* from = rgba + std::size_t(height - 1 - y) * width * 4;
        unsigned char* to = rgb + (std::size_t(top + y) * frameWidth + left) * 3;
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

std::string minutesText(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%d:%04.1f", int(seconds) / 60,
                  seconds - 60.0 * (int(seconds) / 60));
    return text;
}

// The show's length, from the music alone, before anything else is loaded: the still or the
// start of a stretch past the end is refused before any work. Negative when the music cannot be
// loaded (the render then fails with the show's own report).
double showLengthSeconds()
{
    unsigned char* data = nullptr;
    std::uint32_t size = 0;
    readArchiveEntry(&data, &size, musicEntryName, showArchivePath, "");
    if (data == nullptr)
        return -1.0;
    musicInit(musicSilentDevice, 0);
    const MusicHandle music = musicLoad(data, size);
    std::free(data);
    double seconds = -1.0;
    if (music != 0 && musicPlay(music))
        seconds = estimatedShowSeconds();
    musicFree(music);
    return seconds;
}

bool drawsFrame(std::uint64_t n)
{
    if (run.options.still)
        return n == run.firstFrame;
    if (n < run.firstFrame || n >= run.endFrame || run.options.soundOnly)
        return false;
    return !run.options.worker ||
           jobOfFrame(n, run.firstFrame, run.options.jobs) == run.options.workerIndex;
}

// At the first scene entry: the show has loaded and no frame has run.
void prepareRun()
{
    run.prepared = true;
    if (frameLoop.music == 0) {
        failRun(std::string("the music (") + musicEntryName + " in " + showArchivePath +
                ") could not be loaded");
        return;
    }
    const FrameRate fps = run.options.fps;
    const double showSeconds = estimatedShowSeconds();
    run.estimatedFrames = framesBeforeSeconds(showSeconds, fps) + 1;
    if (run.options.worker) {
        JobRecord record;
        record.kind = 'S';
        record.sampleRate = offlineMusicFrequency();
        record.frames = run.estimatedFrames;
        if (!run.writer->send(record))
            failRun("the render this worker was started for has gone");
        return;
    }
    std::uint64_t total = std::min(run.estimatedFrames, run.endFrame);
    total = total > run.firstFrame ? total - run.firstFrame : 1;
    if (run.options.flashReport)
        run.flash = std::make_unique<FlashAnalyser>(run.options.width, run.options.height, fps,
                                                    run.options.viewingDistance);
    if (!run.options.still && !run.options.flashReport) {
        EncoderSettings settings;
        settings.outputPath = run.partialPath;
        settings.width = run.options.width;
        settings.height = run.options.height;
        settings.fps = fps;
        settings.sampleRate = offlineMusicFrequency();
        settings.picture = !run.options.soundOnly;
        settings.encoding = run.options.encoding;
        settings.chapters = run.chapters;
        settings.metadata = run.metadata;
        if (!startEncoder(settings, &run.encoder)) {
            failRun(run.encoder.error);
            return;
        }
        run.writingVideo = true;
    }
    if (!run.options.quiet)
        std::fprintf(stderr, "capture: the show runs about %s; %s at %s fps\n",
                     minutesText(showSeconds).c_str(),
                     run.options.still         ? "fast-forwarding to the still"
                     : run.options.soundOnly   ? "rendering the music of a video"
                     : run.options.flashReport ? "testing the frames for flashing"
                                               : "rendering a video",
                     frameRateText(fps).c_str());
    startProgress(&run.progress, run.options.still ? run.firstFrame + 1 : total, run.options.quiet);
}

// The clock moves to frame n + 1, and the music with it: the samples from frame n's time to
// frame n + 1's are the sound of frame n, written only when the frame was drawn (or, for the
// music alone, when it is in the stretch).
void finishFrame(bool drawn)
{
    const bool heard = drawn || (run.options.soundOnly && run.frame >= run.firstFrame &&
                                 run.frame < run.endFrame);
    const FrameRate fps = run.options.fps;
    const std::uint64_t n = run.frame;
    const std::uint32_t rate = offlineMusicFrequency();
    const std::uint64_t from = frameFirstSample(n, fps, rate);
    const std::uint64_t to = frameFirstSample(n + 1, fps, rate);
    run.samples.resize(std::size_t(to - from) * 2);
    offlineMusicRender(run.samples.data(), std::size_t(to - from));
    run.frame = n + 1;
    if (heard && run.writingVideo &&
        !encoderWriteAudio(&run.encoder, run.samples.data(), run.samples.size())) {
        failRun(run.encoder.error);
        return;
    }
    if (drawn && run.options.worker) {
        JobRecord record;
        record.kind = 'F';
        record.width = std::uint16_t(run.options.width);
        record.height = std::uint16_t(run.options.height);
        record.sampleCount = std::uint32_t(run.samples.size());
        if (!run.writer->send(record, run.rgb.data(), run.rgb.size(), run.samples.data())) {
            failRun("the render this worker was started for has gone");
            return;
        }
    }

    if (run.options.still)
        updateProgress(&run.progress, run.frame);
    else if (run.frame > run.firstFrame)
        updateProgress(&run.progress, run.frame - run.firstFrame);
    if (interruptSignal != 0) {
        failRun("interrupted");
    } else if ((run.options.still && n >= run.firstFrame) || run.frame >= run.endFrame) {
        run.stopRequested = true;
        postQuitMessage(0);
    } else if (frameSeconds(run.frame, fps) > frameSeconds(run.estimatedFrames, fps) + overrunSeconds) {
        failRun("the show did not end by itself within " +
                std::to_string(int(frameSeconds(run.estimatedFrames, fps) + overrunSeconds)) + " s");
    }
}

bool skipsFrame()
{
    if (!run.prepared)
        prepareRun();
    return run.failed || !drawsFrame(run.frame);
}

void frameSkipped()
{
    if (!run.failed)
        finishFrame(false);
}

void onSwap(const unsigned char* rgba, int width, int height)
{
    if (run.failed)
        return;
    // The bars stay black from the first frame on; the picture is written over its area.
    const CaptureOptions& options = run.options;
    const PictureFit fit = fitPicture(options.width, options.height);
    const std::size_t frameBytes = std::size_t(options.width) * options.height * 3;
    if (run.rgb.size() != frameBytes)
        run.rgb.assign(frameBytes, 0);
    if (width != fit.width || height != fit.height) {
        run.averaged.resize(std::size_t(fit.width) * fit.height * 4);
        averagePicture(rgba, width, height, 4, run.averaged.data(), fit.width, fit.height);
        rgba = run.averaged.data();
    }
    flipToRgb(rgba, fit.width, fit.height, run.rgb.data(), options.width, fit.x, fit.y);
    width = options.width;
    height = options.height;
    if (run.writingVideo && !encoderWriteVideo(&run.encoder, run.rgb.data(), run.rgb.size())) {
        failRun(run.encoder.error);
        return;
    }
    if (run.flash)
        run.flash->addFrame(run.rgb.data(), frameLoop.position.order | frameLoop.position.row << 16);
    if (run.options.still) {
        std::string error;
        if (!writePng(run.partialPath, run.rgb.data(), width, height, &error)) {
            // Said of the name asked for: the temporary one means nothing to the user.
            const std::size_t at = error.find(run.partialPath);
            if (at != std::string::npos)
                error.replace(at, run.partialPath.size(), run.outputPath);
            failRun(error);
            return;
        }
        run.stillWritten = true;
    }
    finishFrame(true);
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

// The folder holding korvi.ac (the show's own search, shell/datafolder.h), made absolute; empty
// with `error` set when there is none. A korvi.ac that is there but cannot be used is said so
// with the reason, as the show says it.
std::string findDataDirectory(const CaptureOptions& options, const std::string& cwd,
                              std::string* error)
{
    const std::string given = options.dataDir.empty() ? "" : absolutePath(options.dataDir, cwd);
    const std::vector<std::string> candidates =
        dataFolderCandidates(given.empty() ? nullptr : given.c_str(), programFolder(), cwd);
    int reason = 0;
    const std::string found = findDataFolder(candidates, &reason);
    if (found.empty() && reason == ENOENT)
        *error = std::string("no ") + showArchivePath + " in " + folderList(candidates) +
                 (options.dataDir.empty() ? " (build the assets, or give --data DIR)" : "");
    else if (found.empty())
        *error = std::string("cannot open ") + showArchivePath + " in " + folderList(candidates) +
                 ": " + (reason == 0 ? "not a regular file" : std::strerror(reason));
    return found;
}

// The show runs with whatever it can load, but a render of a show with missing parts is no use:
// each mesh is read here as the show will read it, and one it cannot use is refused with why.
bool checkAssets(std::string* error)
{
    std::string problem;
    if (!dataFileOpens(showArchivePath, &problem)) {
        *error = std::string("cannot read ") + showArchivePath + " in " + currentDirectory() +
                 ": " + problem;
        return false;
    }
    // Quietly: the show's own load writes the debug log, when asked for, once.
    std::FILE* const log = modelReaderLog;
    modelReaderLog = nullptr;
    for (const char* path : {palloPath, tikkutPath, cuubaPath}) {
        Model model;
        const bool read = readModel(path, &model, &problem);
        freeModel(&model);
        if (!read) {
            *error = std::string("cannot use ") + path + " in " + currentDirectory() + ": " +
                     problem;
            modelReaderLog = log;
            return false;
        }
    }
    modelReaderLog = log;
    return true;
}

// The render's temporary name: hidden, beside the output, with the output's own extension last
// (ffmpeg picks the container from it).
std::string partialPathFor(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return path.substr(0, slash + 1) + ".capture-" + std::to_string(getpid()) + "-" +
           path.substr(slash + 1);
}

// Makes the temporary file now, so that a folder that cannot be written fails before the
// render; an output name that is a folder is refused as well (the rename would fail at the end).
bool makePartialOutput(std::string* error)
{
    struct stat status;
    if (stat(run.outputPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        *error = "cannot write " + run.outputPath + ": " + std::strerror(EISDIR);
        return false;
    }
    const std::string partial = partialPathFor(run.outputPath);
    const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const std::size_t slash = run.outputPath.rfind('/');
        *error = "cannot write in " + run.outputPath.substr(0, slash == 0 ? 1 : slash) + ": " +
                 std::strerror(errno);
        return false;
    }
    close(fd);
    run.partialPath = partial;
    return true;
}

// Removes the unfinished render; the output's name was never touched.
void discardPartialOutput()
{
    if (!run.partialPath.empty())
        unlink(run.partialPath.c_str());
    run.partialPath.clear();
}

// The complete render takes the output's name, replacing what was there in one step.
bool publishOutput(std::string* error)
{
    if (std::rename(run.partialPath.c_str(), run.outputPath.c_str()) != 0) {
        *error = "cannot name the render " + run.outputPath + ": " + std::strerror(errno);
        discardPartialOutput();
        return false;
    }
    run.partialPath.clear();
    return true;
}

int fail(const std::string& error)
{
    std::fprintf(stderr, "capture: %s\n", error.c_str());
    return 1;
}

// Makes every missing folder above `path`.
bool makeParentFolders(const std::string& path, std::string* error)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
            *error = "cannot make the folder " + folder + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

const char* signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "SIGTERM";
    }
}

// 130 for SIGINT, 129 for SIGHUP, 143 for SIGTERM, as a shell reports a program those signals
// ended. The unfinished render is removed; an earlier file of the output's name stays as it was.
int interruptedExit()
{
    discardPartialOutput();
    if (run.progress.shown && run.progress.terminal)
        std::fputc('\n', stderr);
    std::fprintf(stderr, "capture: stopped by %s; %s not written\n", signalName(interruptSignal),
                 run.outputPath.c_str());
    return 128 + interruptSignal;
}

// What the parent says when worker k's output ended early or went wrong.
std::string workerFailure(JobWorker* worker, unsigned k, unsigned jobs, const std::string& error)
{
    const std::string end = describeWorkerEnd(worker);
    return "worker " + std::to_string(k + 1) + " of " + std::to_string(jobs) + " " + end +
           (end.rfind("exited", 0) == 0 || end.rfind("was killed", 0) == 0 ? "" : ": " + error) +
           "; nothing was written";
}

// The parent of a render over several workers: starts them, then takes frame after frame from
// the worker whose block it is and feeds the encoder.
int runJobs(const std::string& dataDir, std::chrono::steady_clock::time_point started)
{
    const CaptureOptions& options = run.options;
    std::vector<std::string> common = {"--fps", frameRateText(options.fps), "--data", dataDir,
                                       "--quiet", "--size",
                                       std::to_string(options.width) + "x" +
                                           std::to_string(options.height),
                                       "--supersample", std::to_string(options.supersample),
                                       "--sample-rate", std::to_string(options.sampleRate)};
    if (options.from)
        common.insert(common.end(), {"--from", captureSecondsText(options.fromSeconds)});
    if (options.until)
        common.insert(common.end(), {"--until", captureSecondsText(options.untilSeconds)});
    if (options.segment != 0)
        common.insert(common.end(), {"--segment", std::to_string(options.segment) + "/" +
                                                      std::to_string(options.segmentCount)});

    std::vector<JobWorker> workers(options.jobs);
    std::string error;
    // Every worker is this very program.
    const std::string self = "/proc/self/exe";
    bool ok = true;
    for (unsigned k = 0; k < options.jobs && ok; ++k) {
        std::vector<std::string> arguments = common;
        arguments.insert(arguments.end(),
                         {"--worker", std::to_string(k) + "/" + std::to_string(options.jobs)});
        ok = startJobWorker(self, arguments, &workers[k], &error);
    }

    JobRecord record;
    std::vector<unsigned char> rgb;
    std::vector<float> samples;
    std::uint64_t estimatedFrames = 0;
    std::uint32_t sampleRate = 0;
    // Until the sample rate is known no frame is taken; then a frame's sound is at most a
    // frame's time of stereo samples.
    JobRecordLimits limits;
    limits.width = std::uint16_t(options.width);
    limits.height = std::uint16_t(options.height);
    for (unsigned k = 0; k < options.jobs && ok; ++k) {
        ok = readJobRecord(&workers[k], limits, &record, &rgb, &samples, &interruptSignal, &error);
        if (!ok && interruptSignal == 0)
            error = workerFailure(&workers[k], k, options.jobs, error);
        if (ok && record.kind != 'S') {
            ok = false;
            error = "a worker did not start as it should";
        }
        estimatedFrames = record.frames;
        sampleRate = record.sampleRate;
    }
    limits.maxSampleCount = std::uint32_t(
        2 * (frameFirstSample(1, options.fps, sampleRate) + 1));
    if (ok) {
        EncoderSettings settings;
        settings.outputPath = run.partialPath;
        settings.width = options.width;
        settings.height = options.height;
        settings.fps = options.fps;
        settings.sampleRate = sampleRate;
        settings.chapters = run.chapters;
        settings.encoding = options.encoding;
        settings.metadata = run.metadata;
        ok = startEncoder(settings, &run.encoder);
        if (!ok)
            error = run.encoder.error;
        run.writingVideo = ok;
    }
    std::uint64_t n = run.firstFrame;
    if (ok) {
        std::uint64_t total = std::min(estimatedFrames, run.endFrame);
        total = total > run.firstFrame ? total - run.firstFrame : 1;
        if (!options.quiet)
            std::fprintf(stderr, "capture: the show runs about %s; rendering a video at %s fps in %u processes\n",
                         minutesText(frameSeconds(estimatedFrames, options.fps)).c_str(),
                         frameRateText(options.fps).c_str(), options.jobs);
        startProgress(&run.progress, total, options.quiet);
    }
    while (ok && n < run.endFrame && interruptSignal == 0) {
        const unsigned k = jobOfFrame(n, run.firstFrame, options.jobs);
        JobWorker& worker = workers[k];
        ok = readJobRecord(&worker, limits, &record, &rgb, &samples, &interruptSignal, &error);
        if (!ok && interruptSignal == 0)
            error = workerFailure(&worker, k, options.jobs, error);
        if (!ok || record.kind == 'E')
            break;
        if (record.kind != 'F') {
            ok = false;
            error = "a worker wrote something that is not a frame";
            break;
        }
        ok = encoderWriteVideo(&run.encoder, rgb.data(), rgb.size()) &&
             encoderWriteAudio(&run.encoder, samples.data(), samples.size());
        if (!ok)
            error = run.encoder.error;
        n += 1;
        updateProgress(&run.progress, n - run.firstFrame);
    }
    stopJobWorkers(&workers);
    if (interruptSignal != 0) {
        abortEncoder(&run.encoder);
        return interruptedExit();
    }
    if (ok && run.writingVideo) {
        ok = finishEncoder(&run.encoder);
        if (!ok)
            error = run.encoder.error;
    }
    if (ok && interruptSignal != 0)
        return interruptedExit();
    ok = ok && publishOutput(&error);
    if (!ok) {
        if (run.writingVideo)
            abortEncoder(&run.encoder);
        discardPartialOutput();
        if (run.progress.shown && run.progress.terminal)
            std::fputc('\n', stderr);
        return fail(error);
    }
    finishProgress(&run.progress, n - run.firstFrame);
    if (!options.quiet) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::fprintf(stderr, "capture: wrote %s: %llu frames, %.3f s of show at %s fps, in %.1f s\n",
                     run.outputPath.c_str(), static_cast<unsigned long long>(n - run.firstFrame),
                     frameSeconds(n - run.firstFrame, options.fps), frameRateText(options.fps).c_str(),
                     seconds);
    }
    return 0;
}

// One process: the show runs here, drawing the frames wanted and fast-forwarding the rest.
int runHere(std::chrono::steady_clock::time_point started)
{
    headlessSetTickSource(virtualTicks);
    headlessSetSwapHook(onSwap);
    showOptions.gentle = run.options.gentle;
    // The frames not wanted are skipped on the music's own clock (the virtual one).
    struct CaptureClock : FrameClock {
        bool skipping() override { return skipsFrame(); }
        void frameSkipped() override { ::frameSkipped(); }
    } captureClock;
    frameLoop.clock = &captureClock;
    // Every swap moves the virtual clock: black frames are swapped too.
    frameLoop.swapEveryFrame = true;
    const int showResult = showMain();
    headlessSetSwapHook(nullptr);
    frameLoop.clock = nullptr;

    if (showResult != 0)
        failRun("the show could not start (no off-screen GL context)");
    if (run.options.still && !run.failed && !run.stillWritten)
        failRun("the show ended at " + minutesText(frameSeconds(run.frame, run.options.fps)) +
                ", before the still at " + minutesText(run.options.stillSeconds));
    if (run.options.worker) {
        if (!run.failed && !run.stopRequested) {
            JobRecord record;
            record.kind = 'E';
            record.frames = run.frame;
            run.writer->send(record);
        }
        if (!run.writer->finish() && !run.failed)
            failRun("the render this worker was started for has gone");
        return run.failed ? fail(run.error) : 0;
    }
    if (run.writingVideo) {
        if (run.failed || interruptSignal != 0) {
            abortEncoder(&run.encoder);
        } else if (!finishEncoder(&run.encoder)) {
            failRun(run.encoder.error);
        }
    }
    if (interruptSignal != 0)
        return interruptedExit();
    if (!run.failed && !run.options.flashReport) {
        std::string error;
        if (!publishOutput(&error))
            failRun(error);
    }
    if (run.failed) {
        discardPartialOutput();
        if (run.progress.shown && run.progress.terminal)
            std::fputc('\n', stderr);
        return fail(run.error);
    }
    finishProgress(&run.progress, run.options.still ? run.frame : run.frame - run.firstFrame);
    if (run.flash) {
        const std::string text = flashReportText(run.flash->finish(), run.options.fps,
                                                 run.firstFrame, run.options.viewingDistance,
                                                 run.options.width, run.options.height);
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t written = write(run.standardOutput, text.data() + done, text.size() - done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return fail(std::string("cannot write the report: ") + std::strerror(errno));
            done += std::size_t(written);
        }
        return run.flash->report().passes() ? 0 : 1;
    }
    if (!run.options.quiet) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (run.options.still)
            std::fprintf(stderr, "capture: wrote %s: frame %llu, shown from %.3f s at %s fps, in %.1f s\n",
                         run.outputPath.c_str(), static_cast<unsigned long long>(run.firstFrame),
                         frameSeconds(run.firstFrame, run.options.fps),
                         frameRateText(run.options.fps).c_str(), seconds);
        else
            std::fprintf(stderr, "capture: wrote %s: %llu frames, %.3f s of show at %s fps, in %.1f s\n",
                         run.outputPath.c_str(),
                         static_cast<unsigned long long>(run.frame - run.firstFrame),
                         frameSeconds(run.frame - run.firstFrame, run.options.fps),
                         frameRateText(run.options.fps).c_str(), seconds);
    }
    return 0;
}

// --segment K/N: the render is the K-th of N equal stretches of the frames it would otherwise
// render (to the show's estimated end when no --until is given; the last segment then runs until
// the show ends by itself), losslessly, tagged for --join.
bool segmentStretch(std::string* error)
{
    CaptureOptions& options = run.options;
    FrameStretch whole{run.firstFrame, run.endFrame};
    const bool openEnd = run.endFrame == noFrame;
    if (openEnd) {
        const double length = showLengthSeconds();
        if (length < 0.0) {
            *error = std::string("the music (") + musicEntryName + " in " + showArchivePath +
                     ") could not be loaded";
            return false;
        }
        whole.end = framesBeforeSeconds(length, options.fps) + 1;
    }
    if (whole.end <= whole.first || whole.end - whole.first < options.segmentCount) {
        *error = "the stretch has fewer frames than --segment's " +
                 std::to_string(options.segmentCount) + " segments";
        return false;
    }
    const FrameStretch part = segmentOfStretch(whole, options.segment, options.segmentCount);
    run.firstFrame = part.first;
    run.endFrame = openEnd && options.segment == options.segmentCount ? noFrame : part.end;
    options.encoding = segmentEncoding();
    SegmentTags tags;
    tags.k = options.segment;
    tags.n = options.segmentCount;
    tags.whole = whole;
    tags.openEnd = openEnd;
    tags.firstFrame = part.first;
    tags.fps = options.fps;
    tags.width = options.width;
    tags.height = options.height;
    tags.sampleRate = options.sampleRate;
    tags.version = SHOW_VERSION;
    run.metadata = segmentMetadata(tags);
    return true;
}

// --join: the segments put together by one encoder.
int runJoin(std::chrono::steady_clock::time_point started)
{
    bool encoderStarted = false;
    std::string error;
    bool ok = joinSegments(run.options, run.partialPath, &run.encoder, &encoderStarted,
                           &interruptSignal, &error);
    if (ok)
        ok = publishOutput(&error);
    if (!ok) {
        if (encoderStarted)
            abortEncoder(&run.encoder);
        if (interruptSignal != 0)
            return interruptedExit();
        discardPartialOutput();
        return fail(error);
    }
    if (!run.options.quiet)
        std::fprintf(stderr, "capture: wrote %s from %zu segments in %.1f s\n",
                     run.outputPath.c_str(), run.options.joinInputs.size(),
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    return 0;
}

// The chapters of the stretch to render, found by playing its music alone before the show.
bool stretchChapters(std::string* error)
{
    std::uint64_t end = run.endFrame;
    if (end == noFrame) {
        const double length = showLengthSeconds();
        if (length < 0.0)
            return true;  // the render fails with the show's own report
        end = framesBeforeSeconds(length, run.options.fps) + 1;
    }
    std::vector<SceneChapter> chapters;
    if (!findSceneChapters(run.options.fps, 0, end, &chapters)) {
        *error = std::string("the music (") + musicEntryName + " in " + showArchivePath +
                 ") could not be loaded";
        return false;
    }
    run.chapters = chapterMetadata(chapters, run.options.fps, run.firstFrame, end);
    return true;
}

// --jobs as the machine allows: by default as many as the cores this process may use and the
// memory hold; more than the memory holds is refused (exit 2) before anything is written.
bool chooseJobs(CaptureOptions* options)
{
    const RenderMemory need = renderMemory(options->width, options->height, options->supersample);
    const std::uint64_t available = availableMemoryBytes();
    const unsigned cores = usableCores();
    const unsigned fit = jobsThatFit(need, available, cores);
    if (options->jobs == 0) {
        options->jobs = std::max(1u, std::min({cores, fit, maxCaptureJobs}));
        return true;
    }
    if (options->jobs <= 1 || options->jobs <= fit)
        return true;
    std::fprintf(stderr,
                 "capture: --jobs %u at %dx%d needs about %s (%u workers of %s and the encoder's "
                 "%s), but %s is available: at most %u fit (leave --jobs out to take what fits; "
                 "$CAPTURE_MEMORY_MB sets what capture may use)\n",
                 options->jobs, options->width, options->height,
                 memoryText(need.encoder + options->jobs * need.perWorker).c_str(), options->jobs,
                 memoryText(need.perWorker).c_str(), memoryText(need.encoder).c_str(),
                 memoryText(available).c_str(), fit);
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string error;
    if (!parseCaptureOptions(argc, argv, &run.options, &error)) {
        std::fprintf(stderr, "capture: %s\n(capture --help lists the options)\n", error.c_str());
        return 2;
    }
    if (run.options.help) {
        std::fputs(usageNaming(captureUsage(), "capture", programName(argv[0], "capture")).c_str(),
                   stdout);
        return 0;
    }
    if (run.options.version) {
        printVersionLine(programName(argv[0], "capture"));
        return 0;
    }
    CaptureOptions& options = run.options;
    // The music is rendered at the output's own rate, never resampled after.
    offlineMusicSetFrequency(options.sampleRate);
    if (options.soundOnly || options.flashReport || options.gentle)
        options.jobs = 1;  // nothing is drawn, or every frame is needed here (--gentle: the one before)
    else if (!options.worker && !options.still && !chooseJobs(&options))
        return 2;
    // Until the render starts its bar (and in a worker, for good) nothing is shown.
    run.progress.quiet = true;
    // A dead ffmpeg or parent shows as a failed write, not as a signal.
    signal(SIGPIPE, SIG_IGN);
    // Standard output carries nothing of ours but a worker's frames: the mesh loader's
    // diagnostics are dropped.
    const int dataFd = dup(1);
    const int devNull = open("/dev/null", O_WRONLY);
    if (dataFd < 0 || devNull < 0 || dup2(devNull, 1) < 0)
        return fail(std::string("cannot set up the standard output: ") + std::strerror(errno));
    close(devNull);
    fcntl(dataFd, F_SETFD, FD_CLOEXEC);
    run.standardOutput = dataFd;
    // Lives to the end of the run: a signal stops any loading from here on.
    std::optional<LoadingStopTest> signalStop;
    if (!options.worker) {
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        // A closed terminal or a dropped session: the render stops as for SIGTERM.
        sigaction(SIGHUP, &action, nullptr);
        // A signal while the show loads leaves the rest of the loading out.
        signalStop.emplace([] { return interruptSignal != 0; });
        openModelReaderLog(false);
    }

    // The picture is drawn at the size the frame holds, times the supersampling; refused here,
    // before anything is written, when the GL cannot draw that large.
    const PictureFit fit = fitPicture(options.width, options.height);
    const long drawnWidth = long(fit.width) * options.supersample;
    const long drawnHeight = long(fit.height) * options.supersample;
    int largestWidth = 0, largestHeight = 0;
    if (!headlessLargestPicture(&largestWidth, &largestHeight))
        return fail("the off-screen GL cannot make a context");
    if (drawnWidth > largestWidth || drawnHeight > largestHeight) {
        std::fprintf(stderr,
                     "capture: --size %dx%d%s needs a %ldx%ld picture, larger than the largest "
                     "the GL draws (%dx%d)\n(capture --help lists the options)\n",
                     options.width, options.height,
                     options.supersample > 1
                         ? (" with --supersample " + std::to_string(options.supersample)).c_str()
                         : "",
                     drawnWidth, drawnHeight, largestWidth, largestHeight);
        return 2;
    }
    // Memory grows with the pixels (the GL's buffers, the frame, the few frames waiting for
    // ffmpeg): above 4K UHD's count a render would hold well over half a gigabyte.
    constexpr long mostPixels = 3840L * 2160L;
    if (drawnWidth * drawnHeight > mostPixels || long(options.width) * options.height > mostPixels) {
        std::fprintf(stderr,
                     "capture: --size %dx%d%s needs a %ldx%ld picture in a %dx%d frame: more "
                     "pixels than capture draws (%ld, as 3840x2160 has)\n(capture --help lists "
                     "the options)\n",
                     options.width, options.height,
                     options.supersample > 1
                         ? (" with --supersample " + std::to_string(options.supersample)).c_str()
                         : "",
                     drawnWidth, drawnHeight, options.width, options.height, mostPixels);
        return 2;
    }
    pictureRequest.width = int(drawnWidth);
    pictureRequest.height = int(drawnHeight);

    const std::string cwd = currentDirectory();
    run.outputPath = absolutePath(options.output, cwd);
    for (std::string& input : options.joinInputs)
        input = absolutePath(input, cwd);
    const std::string dataDir = findDataDirectory(options, cwd, &error);
    if (dataDir.empty())
        return fail(error);
    if (chdir(dataDir.c_str()) != 0)
        return fail("cannot enter " + dataDir + ": " + std::strerror(errno));
    if (!checkAssets(&error))
        return interruptSignal != 0 ? interruptedExit() : fail(error);

    const FrameRate fps = options.fps;
    if (options.still)
        run.firstFrame = frameAtSeconds(options.stillSeconds, fps);
    if (options.from)
        run.firstFrame = framesBeforeSeconds(options.fromSeconds, fps);
    if (options.until)
        run.endFrame = std::max<std::uint64_t>(framesBeforeSeconds(options.untilSeconds, fps), 1);
    if (!options.worker && (options.still || options.from || options.until)) {
        const double length = showLengthSeconds();
        const double moment = options.still ? options.stillSeconds : options.fromSeconds;
        const std::string runs = " is past the end of the show, which runs " + minutesText(length) +
                                 " (" + captureSecondsShown(std::floor(length * 10.0) / 10.0) + " s)";
        if (length >= 0.0 && (options.still || options.from) && moment >= length)
            return fail((options.still ? "--still " : "--from ") + captureSecondsShown(moment) + runs);
        // A stretch that ends after the show ends with the show; said, since the video will be
        // shorter than asked for.
        if (length >= 0.0 && options.until && options.untilSeconds > length) {
            std::fprintf(stderr, "capture: --until %s%s; rendering to its end\n",
                         captureSecondsShown(options.untilSeconds).c_str(), runs.c_str());
            options.until = false;
            run.endFrame = noFrame;
        }
    }

    if (options.segment != 0 && !segmentStretch(&error))
        return fail(error);
    if (!options.worker && !options.still && !options.soundOnly && !options.join &&
        options.segment == 0 && !options.flashReport) {
        if (!stretchChapters(&error))
            return fail(error);
    }

    if (!options.worker && !options.flashReport) {
        if (!makeParentFolders(run.outputPath, &error) || !makePartialOutput(&error))
            return fail(error);
    }
    const auto started = std::chrono::steady_clock::now();
    if (options.join)
        return runJoin(started);
    if (!options.still && !options.worker && options.jobs > 1)
        return runJobs(dataDir, started);
    if (options.worker)
        run.writer = std::make_unique<JobWriter>(dataFd);
    return runHere(started);
}

// The sync meter's observer: watches the picture on the X server and the sound at the sound
// server's null sink on one clock, and pairs each cue heard with the picture change that shows
// it.
//
//   sync_probe record SECONDS CUE_MS [PIPE]
//                                      records, then prints one line per cue and the figures
//   sync_probe show SECONDS REFERENCE [--follow] ORDER:MS...
//                                      records the real show (its test mark) and prints, per
//                                      scene cut, when its first frame was seen against when its
//                                      order was heard; --follow: the show was paused or
//                                      seeked on the way, each cut is looked for after the one
//                                      before
//   sync_probe control COUNT CUE_MS [PIPE]
//                                      the control: flips its own full-screen window at the very
//                                      moment the server plays each of its clicks (or, with PIPE,
//                                      writes them there in buffers paced as SDL's dummy and disk
//                                      drivers pace theirs)
//
// Both ends are stamped with CLOCK_MONOTONIC in this one process:
// - the picture: a few pixels at the centre of the root window are read back every millisecond;
//   a change of their brightness across the middle grey is a picture change, stamped when the
//   read that first sees it returns. Under Xvfb the root window's pixels are what is shown: a
//   swap has reached the screen once the server has put its picture there.
// - the sound: the null sink's monitor is recorded in blocks of 2.9 ms. After each read the
//   server's latency report says how long ago the next unread sample left the sink, so every
//   sample gets the moment the sink played it. A cue is the first sample out of near silence
//   after at least 100 ms of it, if the sound goes on to reach a quarter of full scale within
//   5 ms (the player ramps a note's start over a few samples); it is stamped at that sample.
// - or, with PIPE, the sound that SDL's disk driver writes into that named pipe (stereo 32-bit
//   floats at 44.1 kHz). That driver and the dummy one take a buffer at the moment it "plays"
//   and then wait as long as it lasts: each buffer starts playing when its write arrives, and
//   its samples follow one another at the sample rate.
// The control checks those two stamps against each other: its clicks are played and its window
// flipped at the same moment by construction, so what `record` measures for it is the bias of
// this recording chain, which the meter subtracts from the show's readings.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace {

constexpr int sampleRate = 44100;
constexpr int readFrames = 128;  // 2.9 ms blocks from the monitor
constexpr float cueLevel = 0.25f;
constexpr float quietLevel = 0.02f;
constexpr double quietBeforeCueMs = 100.0;
constexpr double riseWithinMs = 5.0;
constexpr int probeSize = 4;  // pixels a side, at the centre of the screen

double nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

void sleepMs(double ms)
{
    timespec t{};
    t.tv_sec = static_cast<time_t>(ms / 1000.0);
    t.tv_nsec = static_cast<long>((ms - t.tv_sec * 1000.0) * 1e6);
    nanosleep(&t, nullptr);
}

const char* const monitorName = "showsink.monitor";
const char* const sinkName = "showsink";

// --- record ------------------------------------------------------------------------------------

// Finds the cues in a stream of samples, each given with the moment it was played.
struct OnsetDetector {
    double quietMs = 0.0;
    double candidateMs = -1.0;  // first sample out of silence, waiting for the rise

    // True when the sample completes a cue; its moment is then in `onsetMs`.
    bool feed(float level, double atMs, double& onsetMs)
    {
        bool found = false;
        if (candidateMs >= 0.0) {
            if (level >= cueLevel) {
                onsetMs = candidateMs;
                found = true;
                candidateMs = -1.0;
            } else if (atMs - candidateMs > riseWithinMs) {
                candidateMs = -1.0;
            }
        } else if (level >= quietLevel && quietMs >= quietBeforeCueMs) {
            candidateMs = atMs;
            if (level >= cueLevel) {
                onsetMs = atMs;
                found = true;
                candidateMs = -1.0;
            }
        }
        quietMs = level < quietLevel ? quietMs + 1000.0 / sampleRate : 0.0;
        return found;
    }
};

struct Recording {
    std::mutex lock;
    std::vector<double> sound;    // cue onsets, ms
    // The same level by the recording's own sample count: millisecond k holds the samples
    // k ms after the first, with no stamp of its own.
    std::vector<double> sampleLevelSum;
    std::vector<int> sampleLevelCount;
    // For each block read: when its first sample was played by the stamp, less its place in the
    // recording. On a sink that neither skips nor stalls these agree; their median puts the
    // sample count on the clock.
    std::vector<double> blockAnchors;
    std::vector<double> picture;  // picture changes, ms
    std::atomic<bool> done{false};
    std::string error;
};

void recordSound(Recording& r, double untilMs)
{
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = sampleRate;
    spec.channels = 1;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.fragsize = readFrames * sizeof(float);
    int error = 0;
    pa_simple* in = pa_simple_new(nullptr, "sync_probe", PA_STREAM_RECORD, monitorName, "monitor",
                                  &spec, nullptr, &attr, &error);
    if (in == nullptr) {
        std::lock_guard<std::mutex> g(r.lock);
        r.error = std::string("cannot record ") + monitorName + ": " + pa_strerror(error);
        r.done = true;
        return;
    }
    std::vector<float> block(readFrames);
    OnsetDetector detector;
    std::uint64_t frames = 0;
    while (!r.done && nowMs() < untilMs) {
        if (pa_simple_read(in, block.data(), block.size() * sizeof(float), &error) < 0)
            break;
        const double readAt = nowMs();
        const pa_usec_t latency = pa_simple_get_latency(in, &error);
        // The sample after this block left the sink `latency` ago.
        const double nextSampleMs = readAt - latency / 1000.0;
        {
            std::lock_guard<std::mutex> g(r.lock);
            r.blockAnchors.push_back(nextSampleMs - (frames + readFrames) * 1000.0 / sampleRate);
            for (int i = 0; i < readFrames; ++i) {
                const std::size_t bin = (frames + i) * 1000 / sampleRate;
                if (bin >= r.sampleLevelSum.size()) {
                    r.sampleLevelSum.resize(bin + 1, 0.0);
                    r.sampleLevelCount.resize(bin + 1, 0);
                }
                r.sampleLevelSum[bin] += std::fabs(block[i]);
                r.sampleLevelCount[bin] += 1;
            }
        }
        frames += readFrames;
        for (int i = 0; i < readFrames; ++i) {
            double onsetMs = 0.0;
            const double playedMs = nextSampleMs - (readFrames - i) * 1000.0 / sampleRate;
            if (detector.feed(std::fabs(block[i]), playedMs, onsetMs)) {
                std::lock_guard<std::mutex> g(r.lock);
                r.sound.push_back(onsetMs);
            }
        }
    }
    pa_simple_free(in);
}

// Sound written by SDL's disk driver into a named pipe.
void recordPipe(Recording& r, double untilMs, const char* path)
{
    const int fd = open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        std::lock_guard<std::mutex> g(r.lock);
        r.error = std::string("cannot open ") + path;
        r.done = true;
        return;
    }
    std::vector<float> frames(2 * 4096);
    std::vector<char> partial;
    OnsetDetector detector;
    double bufferStartMs = 0.0;
    std::uint64_t inBuffer = 0;  // frames of the current buffer read so far
    double lastReadMs = -1e9;
    while (!r.done && nowMs() < untilMs) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5) <= 0)
            continue;
        char bytes[65536];
        const ssize_t got = read(fd, bytes, sizeof bytes);
        const double readAt = nowMs();
        if (got <= 0) {
            sleepMs(1.0);  // no writer yet
            continue;
        }
        // A read after a pause of over a millisecond is a new buffer from the driver.
        if (readAt - lastReadMs > 1.0) {
            bufferStartMs = readAt;
            inBuffer = 0;
        }
        lastReadMs = readAt;
        partial.insert(partial.end(), bytes, bytes + got);
        const std::size_t whole = partial.size() / (2 * sizeof(float));
        frames.resize(2 * whole);
        std::memcpy(frames.data(), partial.data(), whole * 2 * sizeof(float));
        partial.erase(partial.begin(), partial.begin() + whole * 2 * sizeof(float));
        for (std::size_t i = 0; i < whole; ++i, ++inBuffer) {
            const float level = std::max(std::fabs(frames[2 * i]), std::fabs(frames[2 * i + 1]));
            double onsetMs = 0.0;
            if (detector.feed(level, bufferStartMs + inBuffer * 1000.0 / sampleRate, onsetMs)) {
                std::lock_guard<std::mutex> g(r.lock);
                r.sound.push_back(onsetMs);
            }
        }
    }
    close(fd);
}

void recordPicture(Recording& r, double untilMs)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::lock_guard<std::mutex> g(r.lock);
        r.error = "cannot open the X display";
        r.done = true;
        return;
    }
    const Window root = DefaultRootWindow(display);
    const int x = DisplayWidth(display, DefaultScreen(display)) / 2;
    const int y = DisplayHeight(display, DefaultScreen(display)) / 2;
    int bright = -1;
    while (!r.done && nowMs() < untilMs) {
        XImage* image = XGetImage(display, root, x, y, probeSize, probeSize, AllPlanes, ZPixmap);
        const double seenAt = nowMs();
        if (image != nullptr) {
            long sum = 0;
            for (int py = 0; py < probeSize; ++py)
                for (int px = 0; px < probeSize; ++px) {
                    const unsigned long p = XGetPixel(image, px, py);
                    sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
                }
            XDestroyImage(image);
            const int now = sum / (3 * probeSize * probeSize) >= 128 ? 1 : 0;
            if (bright >= 0 && now != bright) {
                std::lock_guard<std::mutex> g(r.lock);
                r.picture.push_back(seenAt);
            }
            bright = now;
        }
        sleepMs(1.0);
    }
    XCloseDisplay(display);
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const double at = p * (v.size() - 1);
    const std::size_t lo = static_cast<std::size_t>(at);
    const std::size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (at - lo);
}

int record(double seconds, double cueMs, const char* pipe)
{
    Recording r;
    const double untilMs = nowMs() + seconds * 1000.0;
    std::thread sound = pipe != nullptr ? std::thread(recordPipe, std::ref(r), untilMs, pipe)
                                        : std::thread(recordSound, std::ref(r), untilMs);
    recordPicture(r, untilMs);
    r.done = true;
    sound.join();
    if (!r.error.empty()) {
        std::fprintf(stderr, "sync_probe: %s\n", r.error.c_str());
        return 1;
    }
    // Each cue heard is paired with the picture change nearest to it, within half the time
    // between cues; a cue with none is left out.
    // The first cue is left out: while the sink takes up its first stream the server's latency
    // report is still settling (that cue was seen stamped hundreds of milliseconds early).
    if (!r.sound.empty())
        r.sound.erase(r.sound.begin());
    std::vector<double> offsets;
    for (double heard : r.sound) {
        double best = 0.0;
        bool found = false;
        for (double shown : r.picture) {
            const double offset = shown - heard;
            if (std::fabs(offset) < cueMs / 2 && (!found || std::fabs(offset) < std::fabs(best))) {
                best = offset;
                found = true;
            }
        }
        if (found) {
            offsets.push_back(best);
            std::printf("cue at %.1f ms: picture %+.1f ms\n", heard - r.sound.front(), best);
        } else {
            std::printf("cue at %.1f ms: no picture change near it\n", heard - r.sound.front());
        }
    }
    // The sink plays on its own clock: whatever it played late beyond the cues' spacing is time
    // it ran dry. A gap of about two spacings is a cue that went unheard (up to three quarters
    // of a spacing of dry sink per gap is told apart from that); the net sum keeps the
    // stamps' own jitter from adding up.
    double dropoutMs = 0.0;
    int unheard = 0;
    if (r.sound.size() >= 2) {
        double spacings = 0.0;
        for (std::size_t i = 1; i < r.sound.size(); ++i) {
            const double gap = r.sound[i] - r.sound[i - 1];
            const double n = std::max(1.0, std::floor((gap + cueMs / 4) / cueMs));
            unheard += static_cast<int>(n) - 1;
            spacings += n;
        }
        dropoutMs = std::max(0.0, r.sound.back() - r.sound.front() - spacings * cueMs);
    }
    std::printf("heard %zu cues (%d between them unheard), saw %zu picture changes\n", r.sound.size(),
                unheard, r.picture.size());
    if (offsets.empty()) {
        std::printf("probe: cues=0 median_ms=nan spread_ms=nan dropout_ms=%.1f\n", dropoutMs);
        return 2;
    }
    // Spread: the width of the middle 80 % of the offsets.
    std::printf("probe: cues=%zu median_ms=%.1f spread_ms=%.1f dropout_ms=%.1f\n", offsets.size(),
                percentile(offsets, 0.5), percentile(offsets, 0.9) - percentile(offsets, 0.1),
                dropoutMs);
    return 0;
}

// --- show --------------------------------------------------------------------------------------

// The mean level of each millisecond of a mono recording at the sample rate.
std::vector<double> millisecondLevels(const std::vector<float>& samples)
{
    // 44.1 samples a millisecond: each sample goes to the millisecond it falls in, so that the
    // curve keeps the recording's time (whole 44-sample bins would run 0.2 % fast).
    const std::size_t n = samples.size() * 1000 / sampleRate;
    std::vector<double> sums(n, 0.0);
    std::vector<int> counts(n, 0);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::size_t bin = i * 1000 / sampleRate;
        if (bin >= n)
            break;
        sums[bin] += std::fabs(samples[i]);
        counts[bin] += 1;
    }
    for (std::size_t k = 0; k < n; ++k)
        sums[k] = counts[k] > 0 ? sums[k] / counts[k] : 0.0;
    return sums;
}

// Where the reference (millisecond levels) lies in the recording: the lag with the highest
// normalised correlation of the two level curves, searched from `minLag` to `maxLag`.
long bestLag(const std::vector<double>& heard, const std::vector<double>& reference, long minLag,
             long maxLag, double& score)
{
    const std::size_t n = reference.size();
    double refMean = 0.0;
    for (double v : reference)
        refMean += v / n;
    double refNorm = 0.0;
    for (double v : reference)
        refNorm += (v - refMean) * (v - refMean);
    long best = -1;
    score = -2.0;
    for (long lag = std::max(0L, minLag); lag < maxLag && lag + n <= heard.size(); ++lag) {
        double mean = 0.0;
        for (std::size_t k = 0; k < n; ++k)
            mean += heard[lag + k] / n;
        double dot = 0.0, norm = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            const double h = heard[lag + k] - mean;
            dot += h * (reference[k] - refMean);
            norm += h * h;
        }
        const double c = norm > 0.0 && refNorm > 0.0 ? dot / std::sqrt(norm * refNorm) : -2.0;
        if (c > score) {
            score = c;
            best = lag;
        }
    }
    return best;
}

// The real show with its test mark (SHOW_SYNC_TEST_MARK): the square at the centre turns from
// black to white or back on the first frame of each scene after the first. The song's start is
// found by matching the level of the sound heard, millisecond by millisecond, against REFERENCE
// (the song's first seconds as mono 32-bit floats at 44.1 kHz, from an off-line render); each
// cut is heard `cutMs` after it (its order's start in the song) and paired with the nearest
// flip of the mark.
int recordShow(double seconds, const char* referencePath, const std::vector<double>& cutMs,
               const std::vector<int>& cutOrders, bool follow)
{
    std::vector<float> referenceSamples;
    if (FILE* f = std::fopen(referencePath, "rb")) {
        float buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, sizeof(float), 4096, f)) > 0)
            referenceSamples.insert(referenceSamples.end(), buffer, buffer + got);
        std::fclose(f);
    }
    const std::vector<double> reference = millisecondLevels(referenceSamples);
    if (reference.size() < 2000) {
        std::fprintf(stderr, "sync_probe: %s holds less than 2 s of sound\n", referencePath);
        return 1;
    }
    Recording r;
    const double untilMs = nowMs() + seconds * 1000.0;
    std::thread sound(recordSound, std::ref(r), untilMs);
    recordPicture(r, untilMs);
    r.done = true;
    sound.join();
    if (!r.error.empty()) {
        std::fprintf(stderr, "sync_probe: %s\n", r.error.c_str());
        return 1;
    }
    std::vector<double> levels(r.sampleLevelSum.size(), 0.0);
    for (std::size_t i = 0; i < levels.size(); ++i)
        levels[i] = r.sampleLevelCount[i] > 0 ? r.sampleLevelSum[i] / r.sampleLevelCount[i] : 0.0;
    if (r.blockAnchors.size() < 20) {
        std::fprintf(stderr, "sync_probe: too little sound was recorded\n");
        return 1;
    }
    // A moment of the recording (ms after its first sample) on the clock: by the median stamp of
    // the blocks within 5 s of it, so that a stamp read late does not move it and a sink whose
    // clock runs a little apart from the system's is followed. The stamps of the first and the
    // last tenth are compared as a check: a sink that skipped or stalled moves them apart.
    const auto clockAt = [&r](double recordingMs) {
        const double perBlockMs = 1000.0 * readFrames / sampleRate;
        const long k = static_cast<long>(recordingMs / perBlockMs), span = static_cast<long>(5000.0 / perBlockMs);
        const long n = static_cast<long>(r.blockAnchors.size());
        const long from = std::clamp(k - span, 0L, n - 1), to = std::clamp(k + span, from + 1, n);
        return recordingMs + percentile({r.blockAnchors.begin() + from, r.blockAnchors.begin() + to}, 0.5);
    };
    const std::size_t tenth = r.blockAnchors.size() / 10;
    std::printf("sound clock: the blocks' stamps of the last tenth %+.1f ms off those of the first"
                " (middle 80 %% within %.1f ms)\n",
                percentile({r.blockAnchors.end() - tenth, r.blockAnchors.end()}, 0.5) -
                    percentile({r.blockAnchors.begin(), r.blockAnchors.begin() + tenth}, 0.5),
                percentile(r.blockAnchors, 0.9) - percentile(r.blockAnchors, 0.1));
    double score = 0.0;
    // The song's first 10 s, somewhere in the first 30 s of the recording.
    const std::vector<double> opening(reference.begin(), reference.begin() + std::min<std::size_t>(10000, reference.size()));
    const long lag = bestLag(levels, opening, 0, 30000, score);
    if (lag < 0) {
        std::printf("probe: the song was not found in the recording\ncuts: n=0 median_ms=nan worst_ms=nan\n");
        return 2;
    }
    const double songStartMs = clockAt(double(lag));
    std::printf("song found %.3f s into the recording (correlation %.3f)\n", lag / 1000.0, score);
    // Each cut is heard where the 5 s of song around it (4 s before, 1 s after) are found, within
    // 2 s of where the song's start puts them: a sink that ran dry in between moves them later.
    // Following a viewer's controls (a pause, seeks), the song's start no longer puts them
    // anywhere: each is looked for from the cut before it (the song's start for the first) up to
    // 15 s past where an uninterrupted song would have it.
    constexpr long before = 4000, after = 1000, followMs = 15000;
    std::vector<double> heardCuts;
    long previousCut = lag;  // in the recording, ms
    double previousCutMs = 0.0;
    for (double c : cutMs) {
        const long from = static_cast<long>(c) - before;
        if (from < 0 || static_cast<std::size_t>(c) + after > reference.size()) {
            heardCuts.push_back(songStartMs + c);
            continue;
        }
        const std::vector<double> around(reference.begin() + from, reference.begin() + from + before + after);
        const long expected = lag + from;
        const long fromLag = follow ? previousCut + 1000 - before : expected - 2000;
        const long toLag = follow ? previousCut + static_cast<long>(c - previousCutMs) + followMs - before : expected + 2000;
        double cutScore = 0.0;
        const long found = bestLag(levels, around, fromLag, toLag, cutScore);
        const double at = found < 0 ? songStartMs + c : clockAt(double(found + before));
        if (found >= 0) {
            previousCut = found + before;
            previousCutMs = c;
        }
        std::printf("order at %.3f s heard %+.1f ms off the song's start (correlation %.3f)\n", c / 1000.0,
                    at - (songStartMs + c), cutScore);
        heardCuts.push_back(at);
    }
    std::printf("mark changes at");
    for (double shown : r.picture)
        std::printf(" %.3f", (shown - songStartMs) / 1000.0);
    std::printf(" s of the song\n");
    std::vector<double> offsets;
    for (std::size_t k = 0; k < cutMs.size(); ++k) {
        const double heard = heardCuts[k];
        double best = 0.0;
        bool found = false;
        for (double shown : r.picture) {
            const double offset = shown - heard;
            if (std::fabs(offset) < 500.0 && (!found || std::fabs(offset) < std::fabs(best))) {
                best = offset;
                found = true;
            }
        }
        if (found) {
            offsets.push_back(best);
            std::printf("cut at order %d (%.3f s): picture %+.1f ms\n", cutOrders[k], cutMs[k] / 1000.0, best);
        } else {
            std::printf("cut at order %d (%.3f s): no picture change near it\n", cutOrders[k], cutMs[k] / 1000.0);
        }
    }
    if (offsets.empty()) {
        std::printf("cuts: n=0 median_ms=nan worst_ms=nan\n");
        return 2;
    }
    double worst = 0.0;
    for (double o : offsets)
        worst = std::fabs(o) > std::fabs(worst) ? o : worst;
    std::printf("cuts: n=%zu median_ms=%.1f worst_ms=%.1f offsets_ms=", offsets.size(), percentile(offsets, 0.5),
                worst);
    for (std::size_t i = 0; i < offsets.size(); ++i)
        std::printf("%s%.1f", i ? "," : "", offsets[i]);
    std::printf("\n");
    return 0;
}

// --- control -----------------------------------------------------------------------------------

int control(int count, double cueMs, const char* pipe)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "sync_probe: cannot open the X display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, screen);
    const Window window = XCreateWindow(
        display, DefaultRootWindow(display), 0, 0, DisplayWidth(display, screen),
        DisplayHeight(display, screen), 0, CopyFromParent, InputOutput, CopyFromParent,
        CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, window);
    const GC gc = XCreateGC(display, window, 0, nullptr);
    XSync(display, False);

    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = sampleRate;
    spec.channels = 1;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = sampleRate / 25 * sizeof(float);  // 40 ms
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    int error = 0;
    pa_simple* out = nullptr;
    int pipeFd = -1;
    if (pipe != nullptr) {
        pipeFd = open(pipe, O_WRONLY);
        if (pipeFd < 0) {
            std::fprintf(stderr, "sync_probe: cannot write to %s\n", pipe);
            XCloseDisplay(display);
            return 1;
        }
    } else {
        out = pa_simple_new(nullptr, "sync_probe", PA_STREAM_PLAYBACK, sinkName, "control", &spec,
                            nullptr, &attr, &error);
        if (out == nullptr) {
            std::fprintf(stderr, "sync_probe: cannot play to %s: %s\n", sinkName, pa_strerror(error));
            XCloseDisplay(display);
            return 1;
        }
    }

    // The flips run on their own thread, each at the moment its click is played.
    std::mutex lock;
    std::vector<double> flips;
    std::atomic<bool> writing{true};
    std::thread flipper([&] {
        bool white = false;
        std::size_t next = 0;
        for (;;) {
            double at = 0.0;
            {
                std::lock_guard<std::mutex> g(lock);
                if (next < flips.size())
                    at = flips[next];
            }
            if (at == 0.0) {
                if (!writing)
                    break;
                sleepMs(0.5);
                continue;
            }
            while (nowMs() < at)
                sleepMs(std::min(0.5, at - nowMs()));
            white = !white;
            XSetForeground(display, gc, white ? WhitePixel(display, screen) : BlackPixel(display, screen));
            XFillRectangle(display, window, gc, 0, 0, DisplayWidth(display, screen),
                           DisplayHeight(display, screen));
            XSync(display, False);
            ++next;
        }
    });

    // The pipe gets stereo buffers of 1024 frames, each written when the previous one has had
    // its time; the server gets mono in small writes that block while its queue is full.
    const int chunk = pipe != nullptr ? 1024 : 128;
    const double pipeStartMs = nowMs();
    std::vector<float> stereo(2 * chunk);
    const std::uint64_t cueFrames = static_cast<std::uint64_t>(cueMs * sampleRate / 1000.0);
    const std::uint64_t clickFrames = sampleRate / 100;  // 10 ms
    const std::uint64_t total = cueFrames * (count + 1);
    std::vector<float> block(chunk);
    for (std::uint64_t written = 0; written < total; written += chunk) {
        std::int64_t clickAt = -1;
        for (int i = 0; i < chunk; ++i) {
            const std::uint64_t f = written + i;
            const std::uint64_t inCue = f % cueFrames;
            const bool click = f >= cueFrames && inCue < clickFrames;
            block[i] = click ? ((inCue / 20) % 2 ? 0.8f : -0.8f) : 0.0f;
            if (click && inCue == 0)
                clickAt = i;
        }
        if (pipe != nullptr) {
            const double dueMs = pipeStartMs + written * 1000.0 / sampleRate;
            while (nowMs() < dueMs)
                sleepMs(std::min(1.0, dueMs - nowMs()));
            for (int i = 0; i < chunk; ++i)
                stereo[2 * i] = stereo[2 * i + 1] = block[i];
            const double writtenAt = nowMs();
            if (write(pipeFd, stereo.data(), stereo.size() * sizeof(float)) < 0)
                break;
            if (clickAt >= 0) {
                std::lock_guard<std::mutex> g(lock);
                flips.push_back(writtenAt + clickAt * 1000.0 / sampleRate);
            }
            continue;
        }
        if (pa_simple_write(out, block.data(), block.size() * sizeof(float), &error) < 0)
            break;
        if (clickAt >= 0) {
            // The newest written sample plays `latency` from now.
            const double playsAt = nowMs() + pa_simple_get_latency(out, &error) / 1000.0 -
                                   (chunk - clickAt) * 1000.0 / sampleRate;
            std::lock_guard<std::mutex> g(lock);
            flips.push_back(playsAt);
        }
    }
    if (out != nullptr)
        pa_simple_drain(out, &error);
    writing = false;
    flipper.join();
    if (out != nullptr)
        pa_simple_free(out);
    if (pipeFd >= 0)
        close(pipeFd);
    XFreeGC(display, gc);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "record") == 0)
        return record(std::atof(argv[2]), std::atof(argv[3]), argc == 5 ? argv[4] : nullptr);
    if (argc >= 5 && std::strcmp(argv[1], "show") == 0) {
        // show SECONDS REFERENCE [--follow] ORDER:MS...
        std::vector<double> cutMs;
        std::vector<int> cutOrders;
        const bool follow = std::strcmp(argv[4], "--follow") == 0;
        for (int i = follow ? 5 : 4; i < argc; ++i) {
            int order = 0;
            double ms = 0.0;
            if (std::sscanf(argv[i], "%d:%lf", &order, &ms) != 2) {
                std::fprintf(stderr, "sync_probe: a cut is ORDER:MS, not '%s'\n", argv[i]);
                return 2;
            }
            cutOrders.push_back(order);
            cutMs.push_back(ms);
        }
        return recordShow(std::atof(argv[2]), argv[3], cutMs, cutOrders, follow);
    }
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "control") == 0)
        return control(std::atoi(argv[2]), std::atof(argv[3]), argc == 5 ? argv[4] : nullptr);
    std::fprintf(stderr,
                 "usage: sync_probe record SECONDS CUE_MS [PIPE] | sync_probe control COUNT CUE_MS [PIPE]\n"
                 "       sync_probe show SECONDS REFERENCE [--follow] ORDER:MS...\n"
                 "  (on the X display in DISPLAY and the sound server in PULSE_SERVER)\n");
    return 2;
}

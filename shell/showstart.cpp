// `show --start`: the show begins part-way. At the first scene entry the scenes are fast-forwarded to the start moment, frame by frame at the show's
// nominal frame rate, on a clock of their own and on the music positions those frames would have
// read (followed ahead of time from a copy of the module). The music is loaded but not started
// (showStartPending): on arrival it is moved to that moment and started, so the first frame drawn
// and the first sound heard are both of that moment, and the show goes on in real time from there.
// A still (the browser page's) draws the frame of that moment on the same clock as the frames
// before it, with the song followed frame by frame at the rate the show asks of its output: the
// picture an off-line render at the nominal frame rate draws there.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/assets.h"
#include "loop/frameloop.h"
#include "music/song_timeline.h"
#include "shell/options.h"
#include "shell/shell.h"
#include "shell/showstart.h"

namespace {

constexpr std::uint32_t nominalFps = 60;
// The rate the show asks of its sound output (shell/musicload.cpp), which an off-line render
// plays the music at.
constexpr std::uint32_t askedFrequency = 44100;
// A time in decimal seconds that is a whole number of frames is that frame, not the one before
// (2.3 s is 137.99999… frames).
constexpr double frameEpsilon = 1e-6;

struct StartState {
    ShowStart start;
    bool pending = false;  // the music waits for the arrival
    // A viewer's seek: the frames skipped follow the song as an off-line render plays it (as a
    // still does), so the frame arrived at is the one capture draws for that moment.
    bool seek = false;
    bool prepared = false;
    SongTimeline timeline;
    std::uint64_t frame = 0;        // the frame being run
    std::uint64_t targetFrame = 0;  // the first frame drawn
    double rowSeconds = 0.0;        // where the row asked for starts (0: a moment was asked for)
};

StartState startState;

// The whole song, followed as a still follows it (for the viewer's seeks); `followed` once done.
struct WholeSong {
    SongTimeline timeline;
    bool tried = false, followed = false;
};
WholeSong wholeSong;

bool followWholeSong()
{
    WholeSong& w = wholeSong;
    if (w.tried)
        return w.followed;
    w.tried = true;
    unsigned char* data = nullptr;
    std::uint32_t size = 0;
    readArchiveEntry(&data, &size, musicEntryName, showArchivePath, "");
    w.followed = data != nullptr && buildSongTimeline(data, size, 1e9, askedFrequency, &w.timeline,
                                                      askedFrequency / nominalFps);
    std::free(data);
    return w.followed;
}

// floor(n × 1000 / fps), so that no fraction of a millisecond is lost over many frames.
std::uint32_t frameMilliseconds(std::uint64_t frame)
{
    return static_cast<std::uint32_t>(frame * 1000u / nominalFps);
}

// Where to go, as a frame (0: nowhere, from the beginning).
void findTarget()
{
    StartState& s = startState;
    bool followed = false;
    if (s.seek) {
        followed = followWholeSong();
        if (followed)
            s.timeline = wholeSong.timeline;
    } else {
        unsigned char* data = nullptr;
        std::uint32_t size = 0;
        readArchiveEntry(&data, &size, musicEntryName, showArchivePath, "");
        // A still follows the song one frame's samples at a time, the moment of the still
        // included.
        const double followSeconds = s.start.byPosition ? 1e9 : s.start.seconds + (s.start.still ? 1.0 : 0.0);
        followed = data != nullptr &&
                   (s.start.still ? buildSongTimeline(data, size, followSeconds, askedFrequency, &s.timeline,
                                                      askedFrequency / nominalFps)
                                  : buildSongTimeline(data, size, followSeconds, musicFrequency(), &s.timeline));
        std::free(data);
    }
    if (!followed) {
        std::fprintf(stderr, "show: without the music there is nothing to start part-way; "
                             "playing from the beginning\n");
        return;
    }
    double seconds = s.start.seconds;
    if (s.start.byPosition) {
        seconds = songSecondsAt(s.timeline, s.start.order, s.start.row);
        if (seconds < 0.0) {
            std::fprintf(stderr, "show: the music never reaches order %u, row %u; playing from the "
                                 "beginning\n", s.start.order, s.start.row);
            return;
        }
    }
    // The frame on screen at that moment; a row is arrived at on its first frame, not before.
    // (A still's timeline times a row at the end of the frame that first has it: that frame.)
    const double stillRounding = s.start.still || s.seek ? frameEpsilon : 0.0;
    s.targetFrame = s.start.byPosition
                        ? static_cast<std::uint64_t>(std::ceil(seconds * nominalFps - stillRounding))
                        : static_cast<std::uint64_t>(std::floor(seconds * nominalFps + frameEpsilon));
    s.rowSeconds = s.start.byPosition ? seconds : 0.0;
}

// The music's output starts (at the arrival, or at once when there is nowhere to go).
void startMusicHere()
{
    startState.pending = false;
    musicStart();
}

// At the first scene entry, with the music loaded.
void prepareStart()
{
    startState.prepared = true;
    findTarget();
    if (startState.targetFrame == 0 && !startState.start.still)
        startMusicHere();
}

bool skippingToStart()
{
    if (!startState.prepared)
        prepareStart();
    return startState.frame < startState.targetFrame;
}

std::uint32_t startTicks()
{
    return frameLoop.sceneClock.startTick + frameMilliseconds(startState.frame);
}

std::uint32_t startPosition()
{
    // A still's timeline has a change only at frame ends: the frame's exact moment, not its
    // millisecond, finds the position of its own frame.
    const double seconds = startState.start.still || startState.seek ? double(startState.frame) / nominalFps
                                                  : frameMilliseconds(startState.frame) / 1000.0;
    return songPositionAt(startState.timeline, seconds);
}

void startFrameSkipped()
{
    StartState& s = startState;
    s.frame += 1;
    if (s.frame < s.targetFrame || s.start.still)
        return;
    // Arrived: the music jumps to this frame's moment, and the clock is moved so that the next
    // frame counts only the time from now on.
    const std::uint32_t arrived = frameMilliseconds(s.frame);
    musicSeek(frameLoop.music, std::max(arrived / 1000.0, s.rowSeconds));
    startMusicHere();
    frameLoop.sceneClock.startTick = tickCount() - arrived;
}

// The fast-forward clock: frames before the start moment are skipped, and run (with a still,
// every frame) on the nominal frame rate's clock and the followed positions.
class StartClock : public FrameClock {
public:
    bool skipping() override { return skippingToStart(); }
    bool ownTime(bool skipping) override { return skipping || startState.start.still; }
    std::uint32_t ticks(bool skipping) override
    {
        return ownTime(skipping) ? startTicks() : FrameClock::ticks(skipping);
    }
    std::uint32_t position(bool skipping) override
    {
        return ownTime(skipping) ? startPosition() : FrameClock::position(skipping);
    }
    void frameSkipped() override { startFrameSkipped(); }
};

StartClock startClock;

}  // namespace

namespace {

// Digits only, at most 0xFFFF; `end` is left after them.
bool readWhole(const char* text, const char** end, std::uint32_t* value)
{
    std::uint32_t n = 0;
    const char* c = text;
    for (; *c >= '0' && *c <= '9'; ++c) {
        n = n * 10 + std::uint32_t(*c - '0');
        if (n > 0xFFFF)
            return false;
    }
    *end = c;
    *value = n;
    return c != text;
}

// A decimal number of seconds, 0 or more: digits with at most one point, no sign or exponent.
bool readSeconds(const char* text, double* seconds)
{
    if (*text == '\0' || std::strspn(text, "0123456789.") != std::strlen(text) ||
        std::strchr(text, '.') != std::strrchr(text, '.') || std::strcmp(text, ".") == 0)
        return false;
    *seconds = std::strtod(text, nullptr);
    return true;
}

std::string minutesText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d", int(seconds) / 60, int(seconds) % 60);
    return text;
}

}  // namespace

bool parseShowMoment(const char* text, double* seconds)
{
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr)
        return readSeconds(text, seconds);
    std::uint32_t minutes = 0;
    const char* end = nullptr;
    double secondsPart = 0.0;
    if (!readWhole(text, &end, &minutes) || end != colon || std::strspn(colon + 1, "0123456789") != 2 ||
        !readSeconds(colon + 1, &secondsPart) || secondsPart >= 60.0)
        return false;
    *seconds = minutes * 60.0 + secondsPart;
    return true;
}

bool parseShowStart(const char* text, ShowStart* start)
{
    *start = ShowStart{};
    const char* end = nullptr;
    if (text[0] == 'o' || text[0] == 'O') {
        if (!readWhole(text + 1, &end, &start->order))
            return false;
        if ((*end == 'r' || *end == 'R') && !readWhole(end + 1, &end, &start->row))
            return false;
        start->byPosition = *end == '\0';
        return start->byPosition;
    }
    // ORDER:R, the older form, where one digit after the colon cannot be M:SS.
    const char* colon = std::strchr(text, ':');
    if (colon != nullptr && std::strlen(colon + 1) == 1 && readWhole(text, &end, &start->order) &&
        end == colon && readWhole(colon + 1, &end, &start->row) && *end == '\0') {
        start->byPosition = true;
        return true;
    }
    start->order = 0;
    double seconds = 0.0;
    // A day of show is far past any end; the bound keeps the frame count sane.
    if (!parseShowMoment(text, &seconds) || seconds > 86400.0)
        return false;
    start->seconds = seconds;
    return true;
}

bool showReachesStart(const ShowStart& start, std::string* why)
{
    unsigned char* data = nullptr;
    std::uint32_t size = 0;
    readArchiveEntry(&data, &size, musicEntryName, showArchivePath, "");
    SongTimeline timeline;
    const bool followed = data != nullptr && buildSongTimeline(data, size, 1e9, askedFrequency, &timeline);
    std::free(data);
    if (!followed)
        return true;
    const double lastOrderSeconds = songSecondsAt(timeline, showLastOrder, 0);
    const double length = lastOrderSeconds >= 0.0 ? lastOrderSeconds + showFinalFadeSeconds
                                                  : timeline.lengthSeconds;
    char text[160];
    if (start.byPosition) {
        if (songSecondsAt(timeline, start.order, start.row) >= 0.0)
            return true;
        std::snprintf(text, sizeof text, "the music never reaches order %u, row %u (its orders are "
                      "0 to %u)", start.order, start.row, showLastOrder);
    } else {
        if (start.seconds < length)
            return true;
        std::snprintf(text, sizeof text, "%g s (%s) is past the end of the show, which runs %s "
                      "(%.1f s)", start.seconds, minutesText(start.seconds).c_str(),
                      minutesText(length).c_str(), std::floor(length * 10.0) / 10.0);
    }
    *why = text;
    return false;
}

void startShowAt(const ShowStart& start)
{
    startState = StartState{};
    startState.start = start;
    startState.pending = true;
    frameLoop.clock = &startClock;
}

bool showStartPending()
{
    return startState.pending;
}

void startShowForSeek(std::uint32_t order)
{
    ShowStart start;
    start.byPosition = true;
    start.order = order;
    startShowAt(start);
    startState.seek = true;
}

void startShowForSeekAt(double seconds)
{
    ShowStart start;
    start.seconds = std::max(0.0, seconds);
    startShowAt(start);
    startState.seek = true;
}

double seekableShowSeconds()
{
    if (!followWholeSong())
        return -1.0;
    const double lastOrder = songSecondsAt(wholeSong.timeline, showLastOrder, 0);
    return lastOrder >= 0.0 ? lastOrder + showFinalFadeSeconds : wholeSong.timeline.lengthSeconds;
}

double showOrderSeconds(std::uint32_t order, std::uint32_t row)
{
    return followWholeSong() ? songSecondsAt(wholeSong.timeline, order, row) : -1.0;
}

std::uint32_t showOrderAt(double seconds)
{
    return followWholeSong() ? songPositionAt(wholeSong.timeline, seconds) & 0xFFFFu : 0;
}

bool showSongHasOrder(std::uint32_t order)
{
    return followWholeSong() && songSecondsAt(wholeSong.timeline, order, 0) >= 0.0;
}

// `show --start`: the show begins part-way. At the first scene entry the scenes are fast-forwarded to the start moment, frame by frame at the show's
// nominal frame rate, on a clock of their own and on the music positions those frames would have
// read (followed ahead of time from a copy of the module). The music is loaded but not started
// (showStartPending): on arrival it is moved to that moment and started, so the first frame drawn
// and the first sound heard are both of that moment, and the show goes on in real time from there.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/assets.h"
#include "music/song_timeline.h"
#include "shell/frameloop.h"
#include "shell/options.h"
#include "shell/shell.h"
#include "shell/showstart.h"

namespace {

constexpr std::uint32_t nominalFps = 60;

struct StartState {
    ShowStart start;
    bool pending = false;  // the music waits for the arrival
    bool prepared = false;
    SongTimeline timeline;
    std::uint64_t frame = 0;        // the frame being run
    std::uint64_t targetFrame = 0;  // the first frame drawn
    double rowSeconds = 0.0;        // where the row asked for starts (0: a moment was asked for)
};

StartState startState;

// floor(n × 1000 / fps), so that no fraction of a millisecond is lost over many frames.
std::uint32_t frameMilliseconds(std::uint64_t frame)
{
    return static_cast<std::uint32_t>(frame * 1000u / nominalFps);
}

// Where to go, as a frame (0: nowhere, from the beginning).
void findTarget()
{
    StartState& s = startState;
    unsigned char* data = nullptr;
    std::uint32_t size = 0;
    readArchiveEntry(&data, &size, musicEntryName, showArchivePath, "");
    const double followSeconds = s.start.byPosition ? 1e9 : s.start.seconds;
    const bool followed = data != nullptr && buildSongTimeline(data, size, followSeconds, musicFrequency(), &s.timeline);
    std::free(data);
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
    s.targetFrame = s.start.byPosition ? static_cast<std::uint64_t>(std::ceil(seconds * nominalFps))
                                       : static_cast<std::uint64_t>(seconds * nominalFps);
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
    if (startState.targetFrame == 0)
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
    return sceneClock.startTick + frameMilliseconds(startState.frame);
}

std::uint32_t startPosition()
{
    return songPositionAt(startState.timeline, frameMilliseconds(startState.frame) / 1000.0);
}

void startFrameSkipped()
{
    StartState& s = startState;
    s.frame += 1;
    if (s.frame < s.targetFrame)
        return;
    // Arrived: the music jumps to this frame's moment, and the clock is moved so that the next
    // frame counts only the time from now on.
    const std::uint32_t arrived = frameMilliseconds(s.frame);
    musicSeek(musicHandle, std::max(arrived / 1000.0, s.rowSeconds));
    startMusicHere();
    sceneClock.startTick = tickCount() - arrived;
}

}  // namespace

bool parseShowStart(const char* text, ShowStart* start)
{
    *start = ShowStart{};
    char* end = nullptr;
    if (std::strchr(text, ':') != nullptr) {
        const unsigned long order = std::strtoul(text, &end, 10);
        if (end == text || *end != ':' || order > 0xFFFF)
            return false;
        const char* rowText = end + 1;
        const unsigned long row = std::strtoul(rowText, &end, 10);
        if (end == rowText || *end != '\0' || row > 0xFFFF || text[0] == '-' || rowText[0] == '-')
            return false;
        start->byPosition = true;
        start->order = std::uint32_t(order);
        start->row = std::uint32_t(row);
        return true;
    }
    const double seconds = std::strtod(text, &end);
    // A day of show is far past any end; the bound keeps the frame count sane.
    if (end == text || *end != '\0' || !(seconds >= 0.0) || seconds > 86400.0)
        return false;
    start->seconds = seconds;
    return true;
}

void startShowAt(const ShowStart& start)
{
    startState = StartState{};
    startState.start = start;
    startState.pending = true;
    fastForward.skipping = skippingToStart;
    fastForward.ticks = startTicks;
    fastForward.position = startPosition;
    fastForward.frameSkipped = startFrameSkipped;
}

bool showStartPending()
{
    return startState.pending;
}

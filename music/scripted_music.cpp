// Scripted music backend for tests: no sound; the position is whatever the test says.
#include "music/music.h"
#include "music/output_report.h"
#include "music/scripted.h"

namespace {

std::uint32_t scriptedWord = 0;
std::uint32_t (*scriptedSource)() = nullptr;
double (*scriptedSecondsUntil)(std::uint32_t) = nullptr;
int loads = 0, frees = 0, plays = 0, stops = 0, seeks = 0;
bool scriptedPaused = false;
double scriptedGain = 1.0;
double scriptedOffset = 0.0;
MusicHandle nextHandle = 1;
MusicHandle liveHandle = 0;

}  // namespace

void scriptedMusicSetPosition(std::uint32_t order, std::uint32_t row)
{
    scriptedWord = (order & 0xFFFFu) | (row << 16);
}

void scriptedMusicSetSource(std::uint32_t (*source)())
{
    scriptedSource = source;
}

void scriptedMusicSetSecondsUntilHeard(double (*secondsUntil)(std::uint32_t word))
{
    scriptedSecondsUntil = secondsUntil;
}

int scriptedMusicLoadCount() { return loads; }
int scriptedMusicFreeCount() { return frees; }
int scriptedMusicPlayCount() { return plays; }
int scriptedMusicStopCount() { return stops; }

std::int32_t musicInit(std::int32_t, std::uint32_t)
{
    return 1;
}

std::uint32_t musicFrequency()
{
    return 44100;
}

MusicHandle musicLoad(const void* data, std::size_t size)
{
    if (data == nullptr || size == 0)
        return 0;
    ++loads;
    liveHandle = nextHandle++;
    return liveHandle;
}

bool musicStart()
{
    return true;
}

bool musicPlay(MusicHandle)
{
    ++plays;
    return true;
}

std::uint32_t musicGetPosition(MusicHandle)
{
    return scriptedSource ? scriptedSource() : scriptedWord;
}

void musicSetLookAhead(double) {}

double musicSecondsUntilHeard(MusicHandle, std::uint32_t positionWord)
{
    return scriptedSecondsUntil ? scriptedSecondsUntil(positionWord) : 0.0;
}

MusicOutputReport musicOutputReport()
{
    MusicOutputReport report;
    report.driver = "none";
    report.basis = "no device: the music is rendered as asked";
    return report;
}

bool musicSeek(MusicHandle, double)
{
    ++seeks;
    return true;
}

// Paused, the position holds at once (whatever the test sets it to, it is the test's).
void musicPause(bool paused)
{
    scriptedPaused = paused;
}

bool musicHeld(MusicHandle)
{
    return scriptedPaused;
}

void musicSetVolume(double gain)
{
    scriptedGain = gain;
}

void musicSetPictureOffset(double seconds)
{
    scriptedOffset = seconds;
}

bool scriptedMusicPaused() { return scriptedPaused; }
double scriptedMusicVolume() { return scriptedGain; }
double scriptedMusicPictureOffset() { return scriptedOffset; }
int scriptedMusicSeekCount() { return seeks; }

void musicStop()
{
    ++stops;
}

void musicFree(MusicHandle music)
{
    if (music != 0 && music == liveHandle) {
        ++frees;
        liveHandle = 0;
    }
}

// No sound system: no output is listed, every name is taken.
bool musicListDevices(void (*)(const char*, void*), void*)
{
    return false;
}

void musicUseDevice(const char*) {}

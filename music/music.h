// The music layer: plays one tracker module from memory and reports where playback stands, as
// an order and a row of what is audible now.
//
// Backends: music/openmpt_music.cpp (libopenmpt, audio through SDL, or a silent device that
// keeps the music's clock running with no sound card), music/scripted_music.cpp (tests set the
// position by hand).
#pragma once

#include <cstddef>
#include <cstdint>

using MusicHandle = std::uint32_t;

constexpr std::int32_t musicDefaultDevice = -1;
constexpr std::int32_t musicSilentDevice = -2;

// Opens an output device: musicDefaultDevice (the system's sound output) or musicSilentDevice
// (no sound; the music still advances in real time). Returns 1 on success, a negative number
// when the device cannot be opened.
std::int32_t musicInit(std::int32_t device, std::uint32_t frequency);
// The sample rate the music is played at: the one asked of musicInit, or the device's own when
// it would not take that one.
std::uint32_t musicFrequency();
// Loads a module from memory. The layer keeps its own copy: the caller may free `data` as soon
// as this returns. Returns 0 when the bytes are not a module it can play.
MusicHandle musicLoad(const void* data, std::size_t size);
// Starts the output device; then musicPlay starts a loaded module from its first order.
bool musicStart();
bool musicPlay(MusicHandle music);
// The position word of what is audible now: order in the low 16 bits, row in the high 16.
// The module plays once: after its last row the position stays at the last row. For handle 0 or
// a freed handle it returns 0 without harm.
std::uint32_t musicGetPosition(MusicHandle music);
// How long from now the picture drawn with the next positions will be seen: musicGetPosition
// then reports what will be audible at that moment. 0 at start; the live layer honours up to a
// quarter of a second, the scripted and off-line ones ignore it (their position has no device
// behind it).
void musicSetLookAhead(double seconds);
// Seconds from now until the row of `positionWord` starts to be heard, on the device's own
// clock and latency, as musicGetPosition would first report it with no look-ahead: for a
// picture drawn ahead of its row, to be shown when the row is heard. 0 or less once it is heard;
// 0 as well when the row is not among what has been rendered, for handle 0 or a freed handle,
// while the output is stopped, and in the scripted and off-line layers (no device behind them).
double musicSecondsUntilHeard(MusicHandle music, std::uint32_t positionWord);
// Moves the module to `seconds` from the start of its song, to begin the show part-way. From
// the call on the position is the new place (held there while a device still plays what it was
// handed before); what was rendered ahead of the output is dropped. Best called while the
// output is stopped (musicStop, or before the first musicStart): then nothing of the old place
// is heard either. False when the handle is not the playing module.
bool musicSeek(MusicHandle music, double seconds);
// The viewer's controls. musicPause(true) ends the playing module's sound with a fade of a few
// milliseconds at the end of what the output was already given (what it plays before then is
// still heard); from the moment that end is heard the position holds and musicHeld says so.
// musicPause(false) hands the sound on from there with a fade in; the position holds (and
// musicHeld stays true) until it is heard. The scripted and off-line layers hold at once.
void musicPause(bool paused);
// Whether the position stands still for a pause at what a picture drawn now would show (the
// look-ahead counted): the frame loop's scene clock stands still meanwhile.
bool musicHeld(MusicHandle music);
// The sound's level: 1 as rendered, 0 silent, at most 2; changed over one buffer, not at once.
void musicSetVolume(double gain);
// The viewer's A/V offset in seconds: positive shows the picture later (the position reports what
// was audible that long ago), negative earlier (at most as far ahead as is rendered).
void musicSetPictureOffset(double seconds);
// The system's sound outputs by name, each handed to `each`; false when the sound system cannot
// be asked (then none is listed). musicUseDevice makes the next musicInit(musicDefaultDevice)
// open the output of that name (nullptr or "": the system's default).
bool musicListDevices(void (*each)(const char* name, void* context), void* context);
void musicUseDevice(const char* name);
// Stops the output device; musicFree releases a module (0 or an unknown handle does nothing).
void musicStop();
void musicFree(MusicHandle music);

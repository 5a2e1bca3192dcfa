// Controls of the off-line music backend (music/offline_music.cpp), for programs that render the
// show frame by frame rather than in real time. There is no device and no clock: the playing
// module advances only when the caller renders its samples, and musicGetPosition reports the
// position at the last sample rendered. Like the real layer it plays once and, after the song's
// last row, keeps reporting that row.
#pragma once

#include <cstddef>
#include <cstdint>

// The sample rate given to musicInit (44100 when none was given), or the one set here.
std::uint32_t offlineMusicFrequency();
// From the next musicInit on, the music is rendered at `rate` samples a second whatever rate
// musicInit is asked for (a render at its output's own rate); 0 goes back to musicInit's.
void offlineMusicSetFrequency(std::uint32_t rate);
// Length of the playing module in seconds, as the library estimates it; 0 when nothing plays.
double offlineMusicDurationSeconds();
// Where an order of the playing module starts, in seconds from the start of the song; negative
// when nothing plays or the module has no such order.
double offlineMusicOrderSeconds(int order);
// Renders the next `frames` sample frames of the playing module into `out` as interleaved stereo
// floats (2 × frames values): silence once the song is over, and when nothing plays or the
// output is stopped (the position then stays where it is).
void offlineMusicRender(float* out, std::size_t frames);
// Sample frames rendered since musicPlay started the playing module.
std::uint64_t offlineMusicFramesRendered();
// True once the playing module has played its last row.
bool offlineMusicEnded();

// Controls of the scripted music backend (music/scripted_music.cpp), for tests: the position
// word is whatever the test last set, or what its source function returns.
#pragma once

#include <cstdint>

void scriptedMusicSetPosition(std::uint32_t order, std::uint32_t row);
void scriptedMusicSetSource(std::uint32_t (*source)());
// What musicSecondsUntilHeard answers: this function's answer for the word (null, the default:
// 0, as a layer with no device behind it).
void scriptedMusicSetSecondsUntilHeard(double (*secondsUntil)(std::uint32_t word));
// Calls made so far, for tests of the shell: how many modules were loaded, freed, played.
int scriptedMusicLoadCount();
int scriptedMusicFreeCount();
int scriptedMusicPlayCount();
int scriptedMusicStopCount();
int scriptedMusicSeekCount();
// What the viewer's controls last asked of the layer.
bool scriptedMusicPaused();
double scriptedMusicVolume();
double scriptedMusicPictureOffset();

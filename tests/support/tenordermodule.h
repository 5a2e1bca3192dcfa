// A small module for tests of the music layers: ten orders of four rows, one pattern each, a
// sine note on every row, played at speed 1 (one tick a row) and the given tempo.
#pragma once

#include <vector>

constexpr int tenOrderCount = 10;
constexpr int tenOrderRowsPerPattern = 4;

// How the song ends: plainly after its last row; with a pattern loop over the first pattern
// (rows 0–3 three times) on the way; or with a jump back to the first order on its last row,
// which for a song played once is its end.
enum class Ending { plain, patternLoopAtStart, jumpBackToStart };

std::vector<unsigned char> tenOrderModule(Ending ending, int bpm);

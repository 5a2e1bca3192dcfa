// The five scenes and the random numbers they share.
#pragma once

#include <cstdint>

// The one generator of the show, never reseeded: state starts at 1; each call sets
// state = state × 214013 + 2531011 (mod 2^32) and returns (state >> 16) & 0x7FFF.
int showRandom();
// The generator's state, exposed so that tests can start from a known point.
extern std::uint32_t showRandomState;

bool runScene1();
bool runScene2();
bool runScene3();
bool runScene4();
bool runScene5();

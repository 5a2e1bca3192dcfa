// Helpers for scene tests: running updates over music positions and checking fields, counting the numbers a scene draws from the shared generator, a
// headless GL context with stand-in textures and a small ball, and reading the picture back in
// design coordinates (origin top left, y down).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// How many showRandom calls lead from `startState` to the current showRandomState; −1 when more
// than `limit` would be needed.
int randomDrawsSince(std::uint32_t startState, int limit = 1000000);
// The number showRandom would return after `draws` further calls from `state` (draws ≥ 1).
int randomValueAfter(std::uint32_t state, int draws);

// Makes the 640×480 headless context current (once per process), sets the show's fixed GL
// state and the 640×480 display size, fills all twenty texture names with flat stand-ins of
// grey level 255 at the show's sizes and compiles a small ball into ballList. False when no GL
// context can be made.
bool makeSceneGl();
// Refills one texture with a flat grey level (its size as in the show's texture table).
void setTextureGrey(unsigned texture, unsigned char grey);

// The current picture, RGBA, rows top first (design orientation).
std::vector<unsigned char> readPicture();

// The bounding box of the pixels whose `channel` (0 red … 2 blue) exceeds `threshold`.
struct LitRegion {
    int count = 0;  // pixels above the threshold; the box is empty when 0
    int left = 0, top = 0, right = -1, bottom = -1;  // inclusive pixel bounds
};
LitRegion litRegion(const std::vector<unsigned char>& picture, int channel, int threshold);
// The largest value of any of red, green and blue over the picture.
int brightest(const std::vector<unsigned char>& picture);
// One channel of one pixel at design coordinates (x across, y down).
int pixelChannel(const std::vector<unsigned char>& picture, int x, int y, int channel);

// Steps of one millisecond at one music position.
struct Stretch {
    std::uint32_t order, row;
    int steps;
};

// Runs a scene's update over the stretches in turn.
template <typename State>
void runStretches(State& state, const std::vector<Stretch>& stretches,
                  void (*update)(State&, std::uint32_t order, std::uint32_t row))
{
    for (const Stretch& stretch : stretches)
        for (int i = 0; i < stretch.steps; ++i)
            update(state, stretch.order, stretch.row);
}

// A field of a scene's state and the range it must lie in (bounds included).
template <typename State>
struct FieldRange {
    const char* field;
    float State::*value;
    float low, high;
};

template <typename State>
void expectFieldsIn(const State& state, const std::vector<FieldRange<State>>& ranges)
{
    for (const FieldRange<State>& range : ranges) {
        EXPECT_GE(state.*range.value, range.low) << range.field;
        EXPECT_LE(state.*range.value, range.high) << range.field;
    }
}

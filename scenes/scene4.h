// Scene 4, rising balls, falling cubes and the greets zoom (order 7): its state, per-step
// update and per-frame drawing, kept apart from the frame loop so that tests can drive them.
#pragma once

#include <cstdint>

constexpr int scene4ParticleCount = 50;

struct Scene4State {
    // One particle drives a ball on the right and, with its height negated, a cube on the left.
    float particleY[scene4ParticleCount];      // height along the column, −5 … 5
    float particleX[scene4ParticleCount];      // orbit offset along x
    float particleSize[scene4ParticleCount];   // scale of the textured ball
    float particleZ[scene4ParticleCount];      // orbit offset along z
    float particleSpeed[scene4ParticleCount];  // rise per step
    float fade;           // brightness of every colour
    float greetsAlpha;    // alpha of the greets copies
    float greetsSpacing;  // design pixels from one greets copy to the next, on every side
    float swirlAngle;     // degrees
    float tumbleAngle;    // degrees
};

// Fills the particles with 200 numbers of the shared generator.
void scene4SetUp(Scene4State& state);
// One one-millisecond step; a particle that wraps draws one number for its new size.
void scene4Update(Scene4State& state, std::uint32_t order, std::uint32_t row);
void scene4Draw(const Scene4State& state);

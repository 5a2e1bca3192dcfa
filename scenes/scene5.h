// Scene 5, the finale with the credit slides (orders 8 and 9): its state, per-step update,
// per-frame drawing and end condition, kept apart from the frame loop so that tests can drive
// them directly.
#pragma once

#include <cstdint>

constexpr int scene5ParticleCount = 200;
constexpr int scene5SlideCount = 4;

// One credit overlay, 256 × 64 design pixels at y = 5.
struct CreditSlide {
    float slideX;      // left edge, design pixels; drawn truncated towards zero
    float slideAlpha;
};

struct Scene5State {
    // One particle drives one ball in each of the two streams.
    float particleY[scene5ParticleCount];      // position along the stream, −10 … 10
    float particleX[scene5ParticleCount];      // offset along x
    float particleZ[scene5ParticleCount];      // offset along z
    float particleSpeed[scene5ParticleCount];  // travel per step
    float fade;         // brightness of every colour
    float swirlAngle;   // degrees
    float centreAngle;  // degrees: the centre ball and the rays
    float tumbleAngle;  // degrees: the small balls and the cube nest
    CreditSlide slides[scene5SlideCount];  // code, tsavel, music, hundo
};

// Fills the particles with 600 numbers of the shared generator.
void scene5SetUp(Scene5State& state);
// One one-millisecond step.
void scene5Update(Scene5State& state, std::uint32_t order, std::uint32_t row);
void scene5Draw(const Scene5State& state);
// The end of the scene, and of the show: order 9 with the fade at zero or below.
bool scene5Finished(const Scene5State& state, std::uint32_t order);

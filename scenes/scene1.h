// Scene 1, rising balls and the opening overlays (orders 0–3): its state, set-up, per-step
// update and per-frame drawing. runScene1 (scenes/scenes.h) runs them on the shared frame loop;
// the update is plain arithmetic, so tests drive it without a GL context.
#pragma once

#include <cstdint>

constexpr int scene1ParticleCount = 50;

// Everything one run of Scene 1 keeps; every value is a 32-bit float.
struct Scene1State {
    // The column of balls: height, orbit offsets, scale and rise per step of each ball.
    float particleY[scene1ParticleCount];
    float particleX[scene1ParticleCount];
    float particleSize[scene1ParticleCount];
    float particleZ[scene1ParticleCount];
    float particleSpeed[scene1ParticleCount];

    float fade;         // brightness of every colour, 0 … 1
    float swirlAngle;   // degrees, +0.005 per step
    float tumbleAngle;  // degrees, +0.08 per step; as radians, the phase of the korviac pulse

    // Alpha of each overlay's ten copies, and the growth in design pixels from copy to copy.
    float dravekAlpha, dravekSpacing;
    float gruvoAlpha, gruvoSpacing;
    float korviacAlpha, korviacSpacing;
    float mirtAlpha;
    float mirtTwist;  // degrees from one mirt copy to the next
};

// Fills the state for a new run; draws 200 numbers from showRandom (four per particle).
void scene1SetUp(Scene1State& state);
// One one-millisecond step at the given music position; a particle that wraps draws one number.
void scene1Update(Scene1State& state, std::uint32_t order, std::uint32_t row);
// One frame, from the clear to the mirt fan (no swap). Needs the GL context.
void scene1Draw(const Scene1State& state);

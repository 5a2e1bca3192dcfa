// Scene 2, streams of balls and rays (orders 4–5): its state, set-up, per-step update and
// per-frame drawing. runScene2 (scenes/scenes.h) runs them on the shared frame loop; the update
// is plain arithmetic, so tests drive it without a GL context.
#pragma once

#include <cstdint>

constexpr int scene2ParticleCount = 50;
// The three texts are each laid down this many times a frame, each copy with its own jitter.
constexpr int scene2TextPasses = 5;
constexpr int scene2TextCount = 3;

// Everything one run of Scene 2 keeps; every value is a 32-bit float.
struct Scene2State {
    // The fifty particles feed both ball paths and the rays: position along the path, orbit
    // offsets, scale and distance moved per step.
    float particleY[scene2ParticleCount];
    float particleX[scene2ParticleCount];
    float particleSize[scene2ParticleCount];
    float particleZ[scene2ParticleCount];
    float particleSpeed[scene2ParticleCount];

    float fade;  // brightness of every colour, 0 … 1
    float text01Alpha, text02Alpha, text03Alpha;
    float swirlAngle;   // degrees, +0.005 per step; as radians, the phase of the stack's flicker
    float twistAngle;   // degrees, +0.02 per step
    float tumbleAngle;  // degrees, +0.08 per step

    // This frame's draws from the shared generator, made by scene2FrameEffects and read by the
    // drawing: whether the balls go opaque, and the jitter of each text copy in design pixels
    // (pass by pass, text01 to text03 in each pass).
    bool opaqueBalls;
    std::int32_t textJitterX[scene2TextPasses][scene2TextCount];
    std::int32_t textJitterY[scene2TextPasses][scene2TextCount];
};

// Fills the state for a new run; draws 200 numbers from showRandom (four per particle).
void scene2SetUp(Scene2State& state);
// One one-millisecond step at the given music position; a particle that wraps draws one number.
void scene2Update(Scene2State& state, std::uint32_t order, std::uint32_t row);
// Once per frame, drawn or not: draws the frame's 31 numbers from showRandom (the opaque-ball
// toss, then the jitter of fifteen text copies, across before down).
void scene2FrameEffects(Scene2State& state);
// One frame, from the clear to the text overlays (no swap), with the toss and jitter that
// scene2FrameEffects left. Needs the GL context. `order` picks the path the rays follow.
void scene2Draw(const Scene2State& state, std::uint32_t order);

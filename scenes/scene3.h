// Scene 3, the pulsing ball lattice (order 6): its state, per-step update and per-frame
// drawing, kept apart from the frame loop so that tests can drive them directly.
#pragma once

#include <cstdint>

// 5 × 5 × 5 balls, 0.5 apart, filled z outermost, then y, then x innermost.
constexpr int scene3LatticeSide = 5;
constexpr int scene3LatticeCount = 125;

struct Scene3State {
    float lattice[scene3LatticeCount][3];  // x, y, z of every ball; fixed after set-up
    float fade;        // brightness of every colour
    float angleX;      // degrees; also the twist between the quads of the stack
    float angleY;      // degrees; taken as radians for the distance swing
    float angleZ;      // degrees
    float pulsePhase;  // radians: pulsation phase of the first ball in a frame
};

void scene3SetUp(Scene3State& state);
// One one-millisecond step. Only the row matters; the order is taken for symmetry with the
// other scenes.
void scene3Update(Scene3State& state, std::uint32_t order, std::uint32_t row);
void scene3Draw(const Scene3State& state);
// The pulsation phase of every lattice ball in one frame, in table order: a running phase
// that starts at pulsePhase, gains 0.06 per ball and 1.242 more after every 25th ball.
void scene3BallPhases(const Scene3State& state, float phases[scene3LatticeCount]);

// Pieces several scenes share: the turning stack of textured quads behind them, and the way a
// scene's state is run on the shared frame loop.
#pragma once

#include <cstdint>

#include "assets/assets.h"
#include "loop/frameloop.h"

// One corner of a stack quad in the plane z = 0: texture coordinate, then position.
struct StackCorner {
    float u, v;
    float x, y;
};

// With the current colour and texture: sets the projection to `fovDegrees`, then draws `count`
// copies of `quad` one unit in front of the eye. The whole stack is turned by `spin` degrees
// about the view axis; before copy n the matrix turns a further n × `turn` + 0.5 × `twist`
// degrees about (1, 1, 1), and the turns add up from copy to copy.
void drawTurningStack(const StackCorner (&quad)[4], int count, int turn, float fovDegrees,
                      float spin, float twist);

// The swirl behind Scenes 1, 4 and 5: ten 4 × 2 quads of texture3 at alpha 0.2, grey `fade`,
// 14 degrees apart, spin and twist both `swirlAngle`.
void drawSwirl(float fade, float swirlAngle, float fovDegrees);

// The largest distance of a vertex of `model` from its origin: a sphere that holds whatever a
// display list or drawRays makes of it, before the caller's scale.
float modelRadius(const Model& model);

// True when a sphere (centre in eye coordinates, radius in eye units) lies wholly outside the
// view of setPerspective(fovDegrees), behind the near plane or beyond a side of the picture by
// a margin of a few pixels. Nothing drawn inside such a sphere reaches a pixel, nor the depth
// buffer, so its drawing can be left out.
bool sphereOutsideView(float x, float y, float z, float radius, float fovDegrees);

// The GL states Scenes 1, 3, 4 and 5 begin with: blended, no depth test, no culling.
void setSceneEntryStates();

// Every scene but the last plays until its music order is over.
template <typename State, std::uint32_t EndOrder>
bool playsBeforeOrder(const State&, std::uint32_t order)
{
    return order < EndOrder;
}

// Runs `state` on the shared frame loop: every step calls Update with the frame's music
// position, every frame FrameEffects (when given) and then Draw, and the loop goes on while
// KeepGoing holds after the swap. A frame skipped by fast-forward runs FrameEffects but not Draw,
// so everything a frame changes besides the picture belongs in FrameEffects.
template <typename State, void (*Update)(State&, std::uint32_t, std::uint32_t),
          void (*Draw)(const State&), bool (*KeepGoing)(const State&, std::uint32_t),
          void (*FrameEffects)(State&) = nullptr>
bool runSceneFrames(State& state)
{
    SceneHooks hooks;
    hooks.state = &state;
    hooks.update = [](void* s) {
        Update(*static_cast<State*>(s), frameLoop.position.order, frameLoop.position.row);
    };
    if constexpr (FrameEffects != nullptr)
        hooks.frameEffects = [](void* s) { FrameEffects(*static_cast<State*>(s)); };
    hooks.draw = [](void* s) { Draw(*static_cast<const State*>(s)); };
    hooks.keepGoing = [](void* s) {
        return KeepGoing(*static_cast<const State*>(s), frameLoop.position.order);
    };
    hooks.musicLeftScene = [](void* s) {
        return !KeepGoing(*static_cast<const State*>(s), frameLoop.position.order);
    };
    return runFrameLoop(hooks);
}

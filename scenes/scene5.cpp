// Scene 5 (placeholder): black until order 9, then a ten-second fade that ends the show.
#include <GL/gl.h>

#include "scenes/scenes.h"
#include "shell/shell.h"

namespace {

struct Scene5State {
    float fade = 1.0f;
};

void update(void* state)
{
    auto* s = static_cast<Scene5State*>(state);
    if (musicPosition.order == 9 && s->fade > 0.0f)
        s->fade -= 0.0001f;
}

void draw(void*)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

bool keepGoing(void* state)
{
    auto* s = static_cast<Scene5State*>(state);
    return musicPosition.order != 9 || s->fade > 0.0f;
}

}  // namespace

bool runScene5()
{
    Scene5State state;
    SceneHooks hooks;
    hooks.state = &state;
    hooks.update = update;
    hooks.draw = draw;
    hooks.keepGoing = keepGoing;
    return runFrameLoop(hooks);
}

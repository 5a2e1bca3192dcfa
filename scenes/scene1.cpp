// Scene 1 (placeholder): a black picture until the music leaves the scene's orders.
#include <GL/gl.h>

#include "scenes/scenes.h"
#include "shell/shell.h"

namespace {

void update(void*) {}

void draw(void*)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

bool keepGoing(void*)
{
    return musicPosition.order < 4;
}

}  // namespace

bool runScene1()
{
    SceneHooks hooks;
    hooks.update = update;
    hooks.draw = draw;
    hooks.keepGoing = keepGoing;
    return runFrameLoop(hooks);
}

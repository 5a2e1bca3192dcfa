// The frame loop every scene runs, and the music position and frame clock it keeps.
// Per frame: read the music position, pump at most one window message, run one update step per
// elapsed millisecond (at least one), draw, swap, test the scene's continue condition.
#include "shell/shell.h"

MusicPosition musicPosition;
SceneClock sceneClock;

void setMusicPosition(std::uint32_t positionWord)
{
    musicPosition.order = positionWord & 0xFFFFu;
    musicPosition.row = positionWord >> 16;
}

bool runFrameLoop(const SceneHooks& hooks)
{
    // The first frame counts only the time after the scene's set-up.
    sceneClock.lastElapsed = tickCount() - sceneClock.startTick;
    beginSceneStats();
    for (;;) {
        noteFrameStart();
        setMusicPosition(musicGetPosition(musicHandle));

        Message message;
        if (peekMessage(&message)) {
            if (getMessage(&message) == 0)
                return false;
            translateMessage(&message);
            dispatchMessage(&message);
        }

        sceneClock.stepsDue =
            static_cast<std::int32_t>(tickCount() - sceneClock.lastElapsed - sceneClock.startTick);
        sceneClock.stepCount = 0;
        // A millisecond that ticks between these two readings is counted in neither frame.
        sceneClock.lastElapsed = tickCount() - sceneClock.startTick;
        do {
            hooks.update(hooks.state);
            sceneClock.stepCount += 1;
        } while (sceneClock.stepCount < sceneClock.stepsDue);

        hooks.draw(hooks.state);
        swapBuffers(showWindowHandle);
        noteFrameShown();
        if (!hooks.keepGoing(hooks.state))
            return true;
    }
}

// The anchor of bench/show_fps.sh: empty frames (a clear and a swap) through the show's own
// window, GL context and present path, at whatever screen size the X server has. Prints the
// frame rate; what a scene reaches beyond this is what its drawing leaves of the frame.
//
// Also prints the processor time of its thread per frame, as show --stats does, and when its
// first swap returned after the program's launch (shell/startup.h: bench/start_time.sh sets
// SHOW_LAUNCHED_AT_NS), the anchor of the show's first frame.
//
// Usage: present_anchor [SECONDS]   (default 5)
#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "render/render.h"
#include "shell/shell.h"
#include "shell/startup.h"

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    if (!registerWindowClass("OpenGL demo", windowProc))
        return 1;
    frameLoop.window = createWindow("OpenGL demo", "present anchor", displayWidth, displayHeight);
    if (frameLoop.window == 0) {
        std::fprintf(stderr, "present_anchor: no window (is there a display?)\n");
        return 1;
    }
    showWindow(frameLoop.window);
    changeDisplayMode(frameLoop.window, displayWidth, displayHeight);
    createGlContext();
    makeCurrent(frameLoop.window, glContext);
    initGlState();

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const double cpuAtStart = threadProcessorSeconds();
    long frames = 0;
    double elapsed = 0.0;
    double firstSwap = 0.0;
    while (elapsed < seconds) {
        Message message;
        if (peekMessage(&message)) {
            if (getMessage(&message) == 0)
                break;
            dispatchMessage(&message);
        }
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        swapBuffers(frameLoop.window);
        if (frames == 0)
            firstSwap = secondsSinceLaunch();
        ++frames;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double cpuSeconds = threadProcessorSeconds() - cpuAtStart;
    std::printf("empty frames: %ld in %.2f s, %.1f fps, %.2f cpu ms/frame\n", frames, elapsed,
                elapsed > 0.0 ? double(frames) / elapsed : 0.0,
                frames > 0 ? cpuSeconds * 1000.0 / double(frames) : 0.0);
    std::printf("first swap: %.1f ms after launch\n", firstSwap * 1000.0);
    sendMessage(frameLoop.window, msgClose, 0, 0);
    return 0;
}

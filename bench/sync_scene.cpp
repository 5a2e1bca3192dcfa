// The sync meter's show: the show's own frame loop, platform and music layer playing a small
// module of sharp, known cues, with a picture that is keyed to the row the way the scenes are.
// Every 16th row (640 ms) the module strikes a click and the picture turns from black to white
// or back, so each cue is one edge in the sound and one in the picture.
//
//   sync_scene [LAYERS]   LAYERS full-screen quads are drawn each frame (default 12) so that a
//                         frame takes about as long to draw as one of the show's own
//   sync_scene --cuts ARCHIVE ORDER...
//                         prints ORDER:MS for each order: when the show's module (in the archive)
//                         first reaches that order, in milliseconds of its song as it plays at
//                         44.1 kHz (the rate the show asks for and the meter's sink runs at)
//
// Prints the frames shown and the mean frame period on exit, and the sound driver with the
// latency the music layer allowed for it (its --stats line).
#include <GL/gl.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assets/assets.h"
#include "loop/frameloop.h"
#include "music/output_report.h"
#include "music/song_timeline.h"
#include "render/render.h"
#include "shell/shell.h"
#include "tools/musicwriter/xmwriter.h"

namespace {

constexpr int cueRows = 16;
constexpr int patternRows = 64;
constexpr int songOrders = 8;
// Speed 2 at 125 BPM: 20 ms ticks, 40 ms rows.
constexpr int songSpeed = 2;
constexpr int songBpm = 125;
constexpr double rowMs = 40.0;
constexpr std::uint32_t songMs = static_cast<std::uint32_t>(songOrders * patternRows * rowMs);
// The show goes on this long after the last row, so the last cue is seen.
constexpr std::uint32_t tailMs = 1000;

std::vector<unsigned char> cueModule()
{
    XmModule module;
    module.name = "sync cues";
    module.channels = 2;
    module.defaultSpeed = songSpeed;
    module.defaultBpm = songBpm;
    XmInstrument instrument;
    instrument.name = "click";
    XmSample sample;
    sample.name = "click";
    // A square wave at full level from its first sample: its start is sharp in the recording.
    for (int i = 0; i < 400; ++i)
        sample.data.push_back(static_cast<std::int16_t>((i / 20) % 2 ? -30000 : 30000));
    instrument.samples.push_back(sample);
    module.instruments.push_back(instrument);
    for (int order = 0; order < songOrders; ++order) {
        const int pattern = module.addPattern(patternRows);
        for (int row = 0; row < patternRows; row += cueRows) {
            if (order == 0 && row == 0)
                continue;  // the picture starts black: the first cue is the first change
            for (int channel = 0; channel < 2; ++channel) {
                XmCell& cell = module.cell(pattern, row, channel);
                cell.note = 49;
                cell.instrument = 1;
            }
        }
        module.orders.push_back(static_cast<std::uint8_t>(pattern));
    }
    return writeXm(module);
}

struct CueScene {
    int layers = 12;
    std::uint32_t startTick = 0;
    std::uint32_t frames = 0;
    std::chrono::steady_clock::time_point firstSwap, lastSwap;
};

void updateCue(void*) {}

void drawCue(void* state)
{
    const CueScene& scene = *static_cast<CueScene*>(state);
    const std::uint32_t cue = (frameLoop.position.order * patternRows + frameLoop.position.row) / cueRows;
    const float level = cue % 2 ? 1.0f : 0.0f;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3f(level, level, level);
    for (int i = 0; i < scene.layers; ++i) {
        glBegin(GL_QUADS);
            glVertex2f(-1.0f, -1.0f);
            glVertex2f(1.0f, -1.0f);
            glVertex2f(1.0f, 1.0f);
            glVertex2f(-1.0f, 1.0f);
        glEnd();
    }
}

bool keepCue(void* state)
{
    CueScene& scene = *static_cast<CueScene*>(state);
    const auto now = std::chrono::steady_clock::now();
    if (scene.frames++ == 0)
        scene.firstSwap = now;
    scene.lastSwap = now;
    return tickCount() - scene.startTick < songMs + tailMs;
}

MessageResult cueWindowProc(WindowHandle window, std::uint32_t message, MessageWParam wParam,
                            MessageLParam lParam)
{
    if (message == msgDestroy) {
        musicStop();
        postQuitMessage(0);
        return 0;
    }
    if (message == msgKeyDown && (wParam == keyEscape || wParam == keyF12)) {
        postMessage(window, msgClose, 0, 0);
        return 0;
    }
    return defaultWindowProcedure(window, message, wParam, lParam);
}

}  // namespace

// Where the show's module reaches each order, for the meter's scene cuts.
int printCuts(const char* archive, int count, char** orders)
{
    unsigned char* data = nullptr;
    std::uint32_t size = 0;
    readArchiveEntry(&data, &size, musicEntryName, archive, "");
    SongTimeline timeline;
    const bool followed = data != nullptr && buildSongTimeline(data, size, 1e9, 44100, &timeline);
    std::free(data);
    if (!followed) {
        std::fprintf(stderr, "sync_scene: no module %s in %s\n", musicEntryName, archive);
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        const int order = std::atoi(orders[i]);
        const double seconds = songSecondsAt(timeline, std::uint32_t(order), 0);
        if (seconds < 0.0) {
            std::fprintf(stderr, "sync_scene: the module never reaches order %d\n", order);
            return 1;
        }
        std::printf("%s%d:%.1f", i ? " " : "", order, seconds * 1000.0);
    }
    std::printf("\n");
    return 0;
}

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--cuts") == 0)
        return printCuts(argv[2], argc - 3, argv + 3);
    CueScene scene;
    if (argc > 1)
        scene.layers = std::atoi(argv[1]);
    if (argc > 2 || scene.layers < 1) {
        std::fprintf(stderr, "usage: sync_scene [LAYERS]  (LAYERS: quads drawn a frame, at least 1)\n");
        return 2;
    }
    if (!registerWindowClass("sync scene", cueWindowProc))
        return 1;
    frameLoop.window = createWindow("sync scene", "sync scene", displayWidth, displayHeight);
    if (frameLoop.window == 0) {
        std::fprintf(stderr, "sync_scene: could not open a window (is there a display?)\n");
        return 1;
    }
    showWindow(frameLoop.window);
    changeDisplayMode(frameLoop.window, displayWidth, displayHeight);
    const int format = choosePixelFormat(frameLoop.window, 16, 16, true);
    glContext = format != 0 && setPixelFormat(frameLoop.window, format) ? createGlContext(frameLoop.window) : 0;
    if (glContext == 0 || !makeCurrent(frameLoop.window, glContext)) {
        std::fprintf(stderr, "sync_scene: no GL context\n");
        return 1;
    }
    showCursor(false);

    if (musicInit(musicDefaultDevice, 44100) < 0) {
        std::fprintf(stderr, "sync_scene: no sound device\n");
        return 1;
    }
    const std::vector<unsigned char> module = cueModule();
    frameLoop.music = musicLoad(module.data(), module.size());
    if (frameLoop.music == 0) {
        std::fprintf(stderr, "sync_scene: the cue module does not load\n");
        return 1;
    }
    musicStart();
    musicPlay(frameLoop.music);
    frameLoop.sceneClock.startTick = scene.startTick = tickCount();

    SceneHooks hooks;
    hooks.state = &scene;
    hooks.update = updateCue;
    hooks.draw = drawCue;
    hooks.keepGoing = keepCue;
    runFrameLoop(hooks);
    // Written before the sound stops: a driver whose close hangs (SDL's OSS driver on
    // PulseAudio's emulation) has told it all the same.
    const MusicOutputReport output = musicOutputReport();
    const double spanMs =
        std::chrono::duration<double, std::milli>(scene.lastSwap - scene.firstSwap).count();
    std::printf("sound: driver=%s buffer_frames=%u latency_ms=%.1f (%s) model_ms=%.1f server_buffer_ms=%.1f"
                " server_sink_ms=%.1f server=\"%s\"\n",
                output.driver, output.bufferFrames, output.latencySeconds * 1000.0, output.basis,
                output.modelSeconds * 1000.0, output.serverBufferSeconds * 1000.0, output.serverSinkSeconds * 1000.0,
                output.server);
    std::printf("frames=%u frame_ms=%.1f\n", scene.frames,
                scene.frames > 1 ? spanMs / (scene.frames - 1) : 0.0);
    std::fflush(stdout);
    musicStop();
    musicFree(frameLoop.music);
    return 0;
}

// The show shell: entry, window procedure, GL context, the scene chain, screenshots, and the
// calls into the music layer; the state the show keeps for the whole run. The command line is
// in shell/options.h, the frame loop the scenes run on in loop/frameloop.h: the show window
// (frameLoop.window, made by showMain, read by the swaps and the clean-up) and the loaded module
// (frameLoop.music, 0 until loadMusic has loaded it, freed when the window is destroyed) are in
// its record.
#pragma once

#include <cstdint>
#include <string>

#include "loop/frameloop.h"
#include "music/music.h"
#include "platform/platform.h"

struct ShowOptions;
struct ShowStart;

// Makes the next showMain begin at `start`: the scenes are fast-forwarded there at 60 frames a
// second and the music is moved there.
void startShowAt(const ShowStart& start);

// Makes the folder holding the data the working folder, the first of dataFolderCandidates
// (shell/datafolder.h: --data DIR, else data/ beside the program, the program's own folder,
// PREFIX/share/zolda-qvx for an installed show, and last the working folder). When korvi.ac is in none of them, one line on stderr says where it was looked
// for (showArchiveMissing is raised) and the show goes on. Sets screenshotFolder.
void enterDataFolder(const ShowOptions& options);
// Where F2 writes: the folder the show was started in; empty for the current working folder.
extern std::string screenshotFolder;

// The picture showMain draws: 0 × 0 (the default) for the design's 640 × 480, else the 4:3 size
// a program asks for before it starts (capture --size). show --sharp takes the 4:3 area of the
// screen or window instead.
struct PictureRequest {
    int width = 0, height = 0;
};
extern PictureRequest pictureRequest;

// The GL context, made by createGlContext, deleted when the window is destroyed.
extern GlContextHandle glContext;
// Raised by F2 before each screenshot; 0 at start.
extern std::int32_t screenshotCounter;

// The program: startup, the scene chain, shutdown. Returns the process exit code: 0 when the
// show ends or the viewer leaves, 1 when no window or GL context could be made.
int showMain();
// What the show does at the frame loop's points (FrameLoopHost): the frame statistics, the
// warm-up in a black wait and after a scene's first frame, and the sync meter's test mark
// (shell/loophost.cpp). showMain installs it.
FrameLoopHost& showLoopHost();
// The scene of the chain whose loop runs next (0: the first), told by runSceneChain: after a seek
// the chain starts again, so the scenes entered are no count of which one runs.
void showSceneRuns(int scene);
// A quick start (scenes/warmup.h): once each scene has shown its first frame, the next scene's
// first frame is drawn off screen (warmUpSceneAfter). Off: nothing is done then.
void warmUpAfterFirstFrames(bool wanted);
MessageResult windowProc(WindowHandle window, std::uint32_t message, MessageWParam wParam,
                         MessageLParam lParam);
void createGlContext();
// Runs runScene1 … runScene5 while each returns true; false when one met the quit message.
bool runSceneChain();

// Reads "anoth2.xm" from the archive, opens the sound output (falling back to the silent
// device) and starts the module.
void loadMusic();
// Reads "anoth2.xm" from the archive now and loads it on a thread of its own; loadMusic then
// waits for that instead of reading and loading it itself.
void beginLoadingMusic();
// Where loadMusic is not called after beginLoadingMusic (the loading was stopped): waits for the
// loading and frees the module.
void abandonMusicLoading();
// F2: writes the 640×480 picture as "screen%02d.raw" in screenshotFolder, taking the first
// number from screenshotCounter on that is not yet taken (screenshotCounter follows it), and
// prints the path it wrote. A picture larger than 640×480 is averaged down to it for that file
// and written whole as "screen%02d.png" beside it, with the same number.
void saveScreenshot();

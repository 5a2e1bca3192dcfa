// The scenes' first frames, drawn once off screen while the show loads.
#pragma once

// Draws the first frame of every scene of the chain twice into the back buffer, without a swap,
// before the music starts: whatever a frame pays only the first time (the GL compiling code for
// state combinations it has not seen, first touches of textures, lists and memory) is paid
// here and not by the first frame after a scene change. The scenes' own set-up and steps run on
// states of their own; the shared random numbers, the music position and every GL state are
// put back as they were, and the back buffer is cleared. Each scene's frame cost (the second
// draw) goes to the music look-ahead, both draw times to the frame loop's record for the frame
// statistics.
void warmUpScenes();
// A quicker start: before the show starts only the first scene's first frame is drawn off screen,
// twice, in the same way, and only with `draw` (its cost is wanted: show --sharp chooses the
// scene's picture size from it; else the first frame on screen pays for itself what a warm-up
// would pay just before it); each later scene's are drawn by warmUpSceneAfter, once the scene
// before it has shown its first frame.
void warmUpFirstScene(bool draw);
// Called once the scene `scene` of the chain (0: the first) has shown its first frame: after
// warmUpFirstScene, draws the next scene's first frames off screen as warmUpScenes does (the
// frame on screen stays a little longer, just after a cut), unless they were drawn already.
void warmUpSceneAfter(int scene);
// The same for the first frame after a black picture inside a scene (scene 2's return in order
// 5), whose second draw is kept for the frame after the black picture of the moment.
// Draws scene `scene`'s first frame (0: the first of the chain) off screen twice more, in the
// same way, on the GL states of the moment: for the frame loop while the picture waits, black,
// for that scene (the show's FrameLoopHost::blackWait); in the black wait inside the scene before it, that scene's
// own frame after the wait; nothing in a black wait before an earlier order. Drawn once, or not
// at all, when the music says the frame is wanted too soon for two draws. A software GL keeps only so much compiled code, and what it compiled for a
// scene at start-up may be gone after a minute of other scenes. The second draw's time replaces
// the scene's frame cost in the look-ahead: measured under the load of the moment.
void warmUpScene(int scene);

// What scene `scene`'s first frames (its entry, and for scene 2 its return after the black
// picture inside it) cost per pixel of the picture they were drawn at, the larger of their
// warm-up's and their last draw's: the largest of them, or with `entryOnly` the entry's. 0 when
// none was drawn.
double firstFrameSecondsPerPixel(int scene, bool entryOnly);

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

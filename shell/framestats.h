// Frame statistics (show --stats, shell/framestats.cpp), off unless frameStatsWanted is set
// before the show starts. The show's frame loop host (shell/loophost.cpp) calls beginSceneStats
// at each scene's entry and noteStatsFrame after each swap; printFrameStats writes frames, mean
// fps and worst frame time per scene on stderr.
#pragma once

extern bool frameStatsWanted;
void beginSceneStats();
void noteStatsFrame();
void printFrameStats();

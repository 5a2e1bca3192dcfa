// `show --start` (shell/showstart.cpp) as the music's start-up sees it.
#pragma once

// True between startShowAt and the moment the show arrives where it starts: the music is loaded
// and played without starting the output, so nothing before that moment is heard; the arrival
// moves it there and starts the output.
bool showStartPending();

// Where the time to the show's first frame goes: a stamp per start-up step, printed by
// show --stats, and the time since the program was launched (bench/start_time.sh puts the show's
// first frame beside the anchor's first swap).
#pragma once

// Seconds since the program was launched: from SHOW_LAUNCHED_AT_NS (the wall clock in
// nanoseconds since 1970, set by a benchmark just before it starts the program) when that is
// given and not in the future, else from the program's static initialisation.
double secondsSinceLaunch();
// The show starts: the steps noted before are forgotten, and the scenes are counted afresh.
void beginStartUp();
// The start-up step `name` (a string that lives as long as the program) has just ended.
void noteStartUpStep(const char* name);
// A scene of the chain has been entered (the first: the step "first scene's set-up").
void noteSceneBegun();
// A frame has been swapped: the show's first is a step.
void noteFrameSwapped();
// "show: start-up: ..." lines on stderr: each step's time and when it ended.
void printStartUpSteps();


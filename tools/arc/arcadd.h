// `arc a`: creates an archive from files (the packer side of the archive tool).
#pragma once

// Runs `arc a ...`; argv[0] is "a". Returns the process exit code.
int arcAddCommand(int argc, char** argv);

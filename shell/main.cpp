// The show's entry: everything happens in showMain. The one option, --stats, prints the frame
// statistics of each scene on stderr when the show ends.
#include <cstdio>
#include <cstring>

#include "shell/shell.h"

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stats") == 0) {
            frameStatsWanted = true;
        } else {
            std::fprintf(stderr, "show: unknown option '%s' (the show takes only --stats)\n",
                         argv[i]);
            return 2;
        }
    }
    const int exitCode = showMain();
    printFrameStats();
    return exitCode;
}

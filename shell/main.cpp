// The show's entry: everything happens in showMain. `--start SECONDS` (or ORDER:ROW) begins the
// show part-way.
#include <cstdio>
#include <cstring>

#include "shell/shell.h"

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--start") == 0) {
        ShowStart start;
        if (!parseShowStart(argv[2], &start)) {
            std::fprintf(stderr, "show: --start needs SECONDS (0 or more) or ORDER:ROW, not '%s'\n",
                         argv[2]);
            return 2;
        }
        startShowAt(start);
    } else if (argc > 1) {
        std::fprintf(stderr, "usage: show [--start SECONDS | --start ORDER:ROW]\n");
        return 2;
    }
    return showMain();
}

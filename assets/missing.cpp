// The one line on stderr for an asset that could not be loaded; the show goes on without it.
#include <cstdio>
#include <cstring>

#include "assets/assets.h"

bool showArchiveMissing = false;

void reportMissingAsset(const char* what, const char* where)
{
    // The missing archive itself has been reported once already.
    if (showArchiveMissing && std::strcmp(where, showArchivePath) == 0)
        return;
    std::fprintf(stderr, "show: could not load %s from %s; going on without it\n", what, where);
}

// The one line on stderr for an asset that could not be loaded; the show goes on without it.
#include <cstdio>
#include <cstring>

#include "assets/assets.h"

bool showArchiveMissing = false;

void reportMissingAsset(const char* what, const char* where, const char* why)
{
    const bool fromArchive = std::strcmp(where, showArchivePath) == 0;
    // The missing archive itself has been reported once already.
    if (showArchiveMissing && fromArchive)
        return;
    if (why == nullptr && fromArchive)
        why = archiveReadProblem();
    if (why != nullptr && why[0] != 0)
        std::fprintf(stderr, "show: could not load %s from %s: %s; going on without it\n", what,
                     where, why);
    else
        std::fprintf(stderr, "show: could not load %s from %s; going on without it\n", what, where);
}

void reportPartialAsset(const char* what, const char* where, const char* reason)
{
    std::fprintf(stderr, "show: %s in %s: %s; going on with what was read\n", what, where,
                 reason);
}

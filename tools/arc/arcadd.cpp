// `arc a`: creates an archive from files (stub until the packer lands).
#include "tools/arc/arcadd.h"

#include <cstdio>

int arcAddCommand(int, char**)
{
    std::fprintf(stderr, "arc a: not available yet\n");
    return 1;
}

// arc: lists, tests, extracts and creates the show's archives (stub until the reader lands).
#include <cstdio>

int main()
{
    std::fprintf(stderr, "arc: not built yet\n");
    return 1;
}

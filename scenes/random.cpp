// The show's one random-number generator, shared by all scenes in the order they run.
#include "scenes/scenes.h"

std::uint32_t showRandomState = 1;

int showRandom()
{
    showRandomState = showRandomState * 214013u + 2531011u;
    return static_cast<int>((showRandomState >> 16) & 0x7FFFu);
}

// Music layer on libopenmpt (stub until the layer lands): silent, position 0.
#include "music/music.h"

std::int32_t musicInit(std::int32_t, std::uint32_t) { return 1; }
MusicHandle musicLoad(const void*, std::size_t) { return 0; }
bool musicStart() { return true; }
bool musicPlay(MusicHandle) { return false; }
std::uint32_t musicGetPosition(MusicHandle) { return 0; }
void musicStop() {}
void musicFree(MusicHandle) {}

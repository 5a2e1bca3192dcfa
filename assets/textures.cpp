// The twenty textures (stub until the texture set lands): names only.
#include <GL/gl.h>

#include "assets/assets.h"

unsigned env02, flare2, iao3, texture2, texture3, texture4, texture5;
unsigned back, korviac, gruvo, dravek, greets, mirt, text01, text02, text03, code, tsavel, music,
    hundo;

void uploadRgbTexture(const char*, std::int32_t, std::int32_t, unsigned) {}
void uploadGreyTexture(const char*, std::int32_t, std::int32_t, unsigned) {}
void loadTextures() {}

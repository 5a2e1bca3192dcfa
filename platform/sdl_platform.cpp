// SDL platform backend (stub until it lands).
#include "platform/platform.h"

namespace backend {
void pumpEvents(bool) {}
bool createNativeWindow(WindowHandle, const char*, int, int) { return false; }
void destroyNativeWindow(WindowHandle) {}
void showNativeWindow(WindowHandle) {}
}  // namespace backend

bool changeDisplayMode(WindowHandle, int, int) { return false; }
void restoreDisplayMode() {}
int choosePixelFormat(WindowHandle, int, int, bool) { return 0; }
bool setPixelFormat(WindowHandle, int) { return false; }
GlContextHandle createGlContext(WindowHandle) { return 0; }
bool makeCurrent(WindowHandle, GlContextHandle) { return false; }
void deleteGlContext(GlContextHandle) {}
void swapBuffers(WindowHandle) {}
void showErrorBox(const char*, const char*) {}
void showCursor(bool) {}
std::uint32_t tickCount() { return 0; }
void sleepMilliseconds(std::uint32_t) {}
int pictureWidth() { return 640; }
int pictureHeight() { return 480; }

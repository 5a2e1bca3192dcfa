// Windows only: a GUI-subsystem program gets no console, so what the show writes to stderr and
// stdout would be lost when a viewer starts it from one. At start-up the program attaches to
// the console of the process that started it, if there is one, and points the streams that are
// not already redirected there. Started by a double click (no parent console) it stays quiet;
// started with its output redirected (to a file, a pipe, NUL), that redirection is kept.
#include <windows.h>

#include <cstdio>

namespace {

// True when the stream already leads somewhere: a GUI program started from a console gets no
// standard handles unless they were redirected.
bool redirected(DWORD which)
{
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return false;
    return GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void attachParentConsole()
{
    const bool errRedirected = redirected(STD_ERROR_HANDLE);
    const bool outRedirected = redirected(STD_OUTPUT_HANDLE);
    if (errRedirected && outRedirected)
        return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!errRedirected && std::freopen("CONOUT$", "w", stderr) != nullptr)
        std::setvbuf(stderr, nullptr, _IONBF, 0);
    if (!outRedirected)
        std::freopen("CONOUT$", "w", stdout);
}

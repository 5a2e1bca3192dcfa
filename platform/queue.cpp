// The window-message queue and the windows it serves, shared by every platform backend.
// Posted messages are read in order; the quit message is read when nothing else waits; a
// destroyed window loses its waiting messages and ignores any sent or dispatched later.
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "platform/platform.h"

namespace {

struct WindowRecord {
    WindowProcedure procedure = nullptr;
    bool destroying = false;
};

std::map<std::string, WindowProcedure> windowClasses;
std::map<WindowHandle, WindowRecord> windows;
WindowHandle nextWindow = 1;

std::deque<Message> queue;
bool quitPosted = false;
int quitCode = 0;

bool nextMessage(Message* message)
{
    if (!queue.empty()) {
        *message = queue.front();
        return true;
    }
    if (quitPosted) {
        *message = Message{0, msgQuit, MessageWParam(quitCode), 0};
        return true;
    }
    return false;
}

}  // namespace

bool registerWindowClass(const char* className, WindowProcedure procedure)
{
    if (className == nullptr || procedure == nullptr)
        return false;
    return windowClasses.emplace(className, procedure).second;
}

WindowHandle createWindow(const char* className, const char* title, int width, int height)
{
    auto found = windowClasses.find(className ? className : "");
    if (found == windowClasses.end())
        return 0;
    const WindowHandle window = nextWindow++;
    if (!backend::createNativeWindow(window, title, width, height))
        return 0;
    windows[window].procedure = found->second;
    return window;
}

void showWindow(WindowHandle window)
{
    if (isWindow(window))
        backend::showNativeWindow(window);
}

void setFocus(WindowHandle) {}

bool isWindow(WindowHandle window)
{
    return windows.count(window) != 0;
}

bool destroyWindow(WindowHandle window)
{
    auto found = windows.find(window);
    if (found == windows.end() || found->second.destroying)
        return false;
    found->second.destroying = true;
    found->second.procedure(window, msgDestroy, 0, 0);
    windows.erase(window);
    for (auto it = queue.begin(); it != queue.end();)
        it = (it->window == window) ? queue.erase(it) : it + 1;
    backend::destroyNativeWindow(window);
    return true;
}

bool postMessage(WindowHandle window, std::uint32_t message, MessageWParam wParam,
                 MessageLParam lParam)
{
    if (window != 0 && !isWindow(window))
        return false;
    queue.push_back(Message{window, message, wParam, lParam});
    return true;
}

void backend::postWindowEvent(WindowHandle window, std::uint32_t message, MessageWParam wParam,
                              MessageLParam lParam)
{
    if (window != 0 && isWindow(window))
        postMessage(window, message, wParam, lParam);
}

MessageResult sendMessage(WindowHandle window, std::uint32_t message, MessageWParam wParam,
                          MessageLParam lParam)
{
    auto found = windows.find(window);
    if (found == windows.end())
        return 0;
    return found->second.procedure(window, message, wParam, lParam);
}

void postQuitMessage(int exitCode)
{
    quitPosted = true;
    quitCode = exitCode;
}

int quitExitCode()
{
    return quitCode;
}

bool peekMessage(Message* message)
{
    backend::pumpEvents(false);
    return nextMessage(message);
}

bool messageWaiting(bool (*test)(const Message& message))
{
    backend::pumpEvents(false);
    for (const Message& waiting : queue)
        if (test(waiting))
            return true;
    return false;
}

int getMessage(Message* message)
{
    for (;;) {
        if (!queue.empty()) {
            *message = queue.front();
            queue.pop_front();
            return 1;
        }
        if (quitPosted) {
            quitPosted = false;
            *message = Message{0, msgQuit, MessageWParam(quitCode), 0};
            return 0;
        }
        backend::pumpEvents(true);
    }
}

void translateMessage(const Message*) {}

MessageResult dispatchMessage(const Message* message)
{
    if (message == nullptr || message->window == 0)
        return 0;
    return sendMessage(message->window, message->message, message->wParam, message->lParam);
}

MessageResult defaultWindowProcedure(WindowHandle window, std::uint32_t message,
                                     MessageWParam wParam, MessageLParam lParam)
{
    switch (message) {
    case msgClose:
        destroyWindow(window);
        return 0;
    case msgSysKeyDown:
        if (wParam == keyF4 && (lParam & keyAltDownFlag) != 0)
            sendMessage(window, msgSysCommand, sysCommandClose, 0);
        return 0;
    case msgSysCommand:
        if ((wParam & 0xFFF0u) == sysCommandClose)
            sendMessage(window, msgClose, 0, 0);
        return 0;
    default:
        return 0;
    }
}

double threadProcessorSeconds()
{
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0.0;
    // Both times count 100-nanosecond intervals.
    const auto ticks = [](const FILETIME& t) {
        return double((std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) * 1e-7;
#else
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec) +
           (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1e6;
#endif
}

std::FILE* createNewFile(const char* path)
{
#ifdef _WIN32
    const int fd = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    std::FILE* file = fd < 0 ? nullptr : _fdopen(fd, "wb");
    if (fd >= 0 && file == nullptr)
        _close(fd);
#else
    // O_EXCL also refuses a link at the name, dangling or not.
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (fd >= 0 && file == nullptr)
        close(fd);
#endif
    return file;
}

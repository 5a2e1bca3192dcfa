// While SDL looks for a sound device, its ALSA driver (which loads the ALSA library at run time)
// opens the "default" device, and on a machine without a sound card the library reports each
// step of that failure on stderr ("ALSA lib confmisc.c:855:(parse_card) cannot find card '0'",
// eight lines) before the show says in its own line that it plays without sound. For as long as
// one QuietSoundProbe lives, those reports are dropped: the library is loaded here first, so
// that SDL gets the same instance, and its error handler is set to one that ignores them. When
// the probe ends the library's own handler is back, so whatever goes wrong while the music plays
// is reported as before.
#pragma once

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <dlfcn.h>

class QuietSoundProbe {
public:
    QuietSoundProbe()
    {
        library_ = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
        if (library_ != nullptr)
            setHandler_ = reinterpret_cast<SetHandler>(dlsym(library_, "snd_lib_error_set_handler"));
        if (setHandler_ != nullptr)
            setHandler_(&ignore);
    }
    ~QuietSoundProbe()
    {
        if (setHandler_ != nullptr)
            setHandler_(nullptr);  // the library's own handler, which writes to stderr
        if (library_ != nullptr)
            dlclose(library_);
    }
    QuietSoundProbe(const QuietSoundProbe&) = delete;
    QuietSoundProbe& operator=(const QuietSoundProbe&) = delete;

private:
    // The library's handler type: file, line, function, error number, printf format.
    using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(ErrorHandler);
    static void ignore(const char*, int, const char*, int, const char*, ...) {}
    void* library_ = nullptr;
    SetHandler setHandler_ = nullptr;
};
#else
// Elsewhere SDL's sound drivers probe quietly.
class QuietSoundProbe {
public:
    QuietSoundProbe() {}
    ~QuietSoundProbe() {}
};
#endif

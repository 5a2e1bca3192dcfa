// The A/V offset kept per sound device (shell/controls.h): a text file in the user's
// configuration folder, a line per device, "MS<tab>DEVICE". A file that cannot be read or is not
// of that form is said so in one line and left as it is (the show plays with no offset kept); a
// file that cannot be written is said so in one line.
#ifdef _WIN32
#include <direct.h>
#else
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/controls.h"

#ifdef __EMSCRIPTEN__
// In the browser the offset is kept in the page's local storage, one item per sound output
// ("zolda-qvx.av-offset.default": the page has only its own), as the decimal milliseconds. An
// item that is not such a number is said so in one line and not used; storage the browser
// refuses (a private window, turned off) likewise; either way the show plays on.
#include <emscripten.h>

namespace {

// 1 with *ms set, 0 when nothing is kept, -1 damaged, -2 no storage.
EM_JS(int, showReadKeptOffset, (const char* key, int* ms), {
    var value;
    try {
        value = window.localStorage.getItem(UTF8ToString(key));
    } catch (error) {
        return -2;
    }
    if (value === null)
        return 0;
    if (!/^-?[0-9]{1,4}$/.test(value) || Math.abs(Number(value)) > 1000)
        return -1;
    HEAP32[ms >> 2] = Number(value);
    return 1;
});

EM_JS(int, showWriteKeptOffset, (const char* key, int ms), {
    try {
        window.localStorage.setItem(UTF8ToString(key), String(ms));
        return 1;
    } catch (error) {
        return 0;
    }
});

std::string storageKey(const char* device)
{
    return std::string("zolda-qvx.av-offset.") + (device != nullptr && *device != '\0' ? device : "default");
}

}  // namespace

std::string offsetStorePath()
{
    return "the page's local storage";
}

bool loadStoredOffset(const char* device, int* offsetMs)
{
    const std::string key = storageKey(device);
    int ms = 0;
    const int got = showReadKeptOffset(key.c_str(), &ms);
    if (got == -1)
        std::fprintf(stderr, "show: the A/V offset kept in the page's local storage (%s) is damaged; it is "
                             "not used\n", key.c_str());
    else if (got == -2)
        std::fprintf(stderr, "show: the page's local storage cannot be read; no A/V offset kept is used\n");
    if (got != 1 || ms < -maxOffsetMs || ms > maxOffsetMs)
        return false;
    *offsetMs = ms;
    return true;
}

bool saveStoredOffset(const char* device, int offsetMs)
{
    const std::string key = storageKey(device);
    if (showWriteKeptOffset(key.c_str(), offsetMs) == 1)
        return true;
    // Kept at every change in the browser: said once.
    static bool said = false;
    if (!said)
        std::fprintf(stderr, "show: the page's local storage cannot be written; the A/V offset is not kept\n");
    said = true;
    return false;
}

#else

namespace {

struct StoredOffset {
    std::string device;
    int offsetMs = 0;
};

// The file's entries; false (with a line on stderr unless `quiet`) when it exists but cannot be
// used.
bool readOffsets(const std::string& path, std::vector<StoredOffset>* entries, bool quiet = false)
{
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        if (errno == ENOENT)
            return true;
        if (!quiet)
            std::fprintf(stderr, "show: cannot read %s (%s); no A/V offset kept is used\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    char line[512];
    bool damaged = false;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        const std::size_t length = std::strlen(line);
        if (length == 0 || line[length - 1] != '\n') {
            damaged = true;
            break;
        }
        line[length - 1] = '\0';
        char* end = nullptr;
        errno = 0;
        const long ms = std::strtol(line, &end, 10);
        if (end == line || *end != '\t' || errno != 0 || ms < -maxOffsetMs || ms > maxOffsetMs ||
            end[1] == '\0') {
            damaged = true;
            break;
        }
        entries->push_back({end + 1, int(ms)});
    }
    std::fclose(file);
    if (damaged) {
        if (!quiet)
            std::fprintf(stderr, "show: %s is damaged; no A/V offset kept is used, and it is left as it is\n",
                     path.c_str());
        entries->clear();
        return false;
    }
    return true;
}

// Makes `folder` and the folders above it that are missing.
void makeFolders(const std::string& folder)
{
    for (std::size_t at = folder.find_first_of("/\\", 1); ; at = folder.find_first_of("/\\", at + 1)) {
        const std::string part = folder.substr(0, at);
#ifdef _WIN32
        _mkdir(part.c_str());
#else
        mkdir(part.c_str(), 0755);
#endif
        if (at == std::string::npos)
            break;
    }
}

const char* deviceKey(const char* device)
{
    return device != nullptr && *device != '\0' ? device : "default";
}

}  // namespace

std::string offsetStorePath()
{
#ifdef _WIN32
    const char* appData = std::getenv("APPDATA");
    return appData != nullptr && *appData != '\0' ? std::string(appData) + "\\zolda-qvx\\av-offsets.txt" : "";
#else
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && *config != '\0')
        return std::string(config) + "/zolda-qvx/av-offsets.txt";
    const char* home = std::getenv("HOME");
    return home != nullptr && *home != '\0' ? std::string(home) + "/.config/zolda-qvx/av-offsets.txt" : "";
#endif
}

bool loadStoredOffset(const char* device, int* offsetMs)
{
    const std::string path = offsetStorePath();
    std::vector<StoredOffset> entries;
    if (path.empty() || !readOffsets(path, &entries))
        return false;
    for (const StoredOffset& entry : entries)
        if (entry.device == deviceKey(device)) {
            *offsetMs = entry.offsetMs;
            return true;
        }
    return false;
}

bool saveStoredOffset(const char* device, int offsetMs)
{
    const std::string path = offsetStorePath();
    if (path.empty())
        return false;
    std::vector<StoredOffset> entries;
    // A file that cannot be read or is damaged is not written over (said when it was read).
    if (!readOffsets(path, &entries, true))
        return false;
    bool found = false;
    for (StoredOffset& entry : entries)
        if (entry.device == deviceKey(device)) {
            entry.offsetMs = offsetMs;
            found = true;
        }
    if (!found)
        entries.push_back({deviceKey(device), offsetMs});
    // The folder is made if need be; the file is written beside and moved over the old one, so
    // that a write cut short leaves the old one whole.
    const std::string temporary = path + ".new";
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr) {
        makeFolders(path.substr(0, path.find_last_of("/\\")));
        file = std::fopen(temporary.c_str(), "w");
    }
    bool ok = file != nullptr;
    if (ok) {
        for (const StoredOffset& entry : entries)
            ok = std::fprintf(file, "%d\t%s\n", entry.offsetMs, entry.device.c_str()) > 0 && ok;
        ok = std::fclose(file) == 0 && ok;
        ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
    }
    if (!ok) {
        std::fprintf(stderr, "show: cannot write %s (%s); the A/V offset is not kept\n", path.c_str(),
                     std::strerror(errno));
        std::remove(temporary.c_str());
    }
    return ok;
}

#endif  // __EMSCRIPTEN__

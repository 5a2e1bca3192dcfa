// Where the show finds its data. The loaders read korvi.ac and data3d/ relative to the working
// folder, so the folder that holds them becomes the working folder before anything is loaded;
// screenshots still go to the folder the show was started in.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "shell/options.h"
#include "shell/shell.h"

std::string screenshotFolder;

namespace {

std::string currentFolder()
{
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return "";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// Reasons are kept per folder so that the one line can say why the last candidate failed.
bool archiveOpens(const std::string& folder, int* error)
{
    const std::string path = folder + "/" + showArchivePath;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        std::fclose(file);
        return true;
    }
    *error = errno;
    return false;
}

}  // namespace

void enterDataFolder(const ShowOptions& options)
{
    const std::string startFolder = currentFolder();
    screenshotFolder = startFolder;

    std::vector<std::string> candidates;
    if (options.dataDir != nullptr) {
        candidates.push_back(options.dataDir);
    } else {
        const std::string program = programFolder();
        if (!program.empty()) {
            candidates.push_back(program + "/data");
            candidates.push_back(program);
            // Installed: PREFIX/bin/zolda-qvx with its data in PREFIX/share/zolda-qvx.
            candidates.push_back(program + "/../share/zolda-qvx");
        }
        candidates.push_back(startFolder.empty() ? "." : startFolder);
    }

    int error = 0;
    for (const std::string& folder : candidates) {
        if (archiveOpens(folder, &error)) {
            if (chdir(folder.c_str()) != 0) {
                std::fprintf(stderr, "show: cannot enter %s: %s\n", folder.c_str(),
                             std::strerror(errno));
                continue;
            }
            return;
        }
    }

    // No archive anywhere: one line instead of one per entry, and the show goes on with what
    // it finds (the meshes of the given or the working folder).
    showArchiveMissing = true;
    std::string looked;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        looked += (i == 0 ? "" : i + 1 == candidates.size() ? " or " : ", ") + candidates[i];
    std::fprintf(stderr, "show: cannot open %s in %s (%s); playing without its music and "
                 "pictures\n", showArchivePath, looked.c_str(), std::strerror(error));
    if (options.dataDir != nullptr && chdir(options.dataDir) != 0)
        std::fprintf(stderr, "show: cannot enter %s: %s\n", options.dataDir, std::strerror(errno));
}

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
#include "shell/datafolder.h"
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

}  // namespace

std::vector<std::string> dataFolderCandidates(const char* dataDir, const std::string& programFolder,
                                              const std::string& workingFolder)
{
    if (dataDir != nullptr)
        return {dataDir};
    std::vector<std::string> candidates;
    if (!programFolder.empty()) {
        const std::string program = programFolder == "/" ? "" : programFolder;
        candidates.push_back(program + "/data");
        candidates.push_back(programFolder);
        candidates.push_back(program + "/" + installedDataFolder);
    }
    candidates.push_back(workingFolder.empty() ? "." : workingFolder);
    return candidates;
}

std::string findDataFolder(const std::vector<std::string>& candidates, int* error)
{
    *error = ENOENT;
    for (const std::string& folder : candidates) {
        const std::string path = folder + "/" + showArchivePath;
        // A korvi.ac that is no regular file (a FIFO) is refused at once, not waited on.
        bool notRegular = false;
        if (std::FILE* file = openRegularFile(path.c_str(), &notRegular)) {
            std::fclose(file);
            return folder;
        }
        *error = notRegular ? 0 : errno;
    }
    return "";
}

std::string folderList(const std::vector<std::string>& folders)
{
    std::string list;
    for (std::size_t i = 0; i < folders.size(); ++i)
        list += (i == 0 ? "" : i + 1 == folders.size() ? " or " : ", ") + folders[i];
    return list;
}

void enterDataFolder(const ShowOptions& options)
{
    const std::string startFolder = currentFolder();
    screenshotFolder = startFolder;

    const std::vector<std::string> candidates =
        dataFolderCandidates(options.dataDir, programFolder(), startFolder);
    int error = 0;
    // A folder that holds the archive but cannot be entered leaves the next ones to try.
    for (const std::string& candidate : candidates) {
        if (findDataFolder({candidate}, &error).empty())
            continue;
        if (chdir(candidate.c_str()) == 0)
            return;
        std::fprintf(stderr, "show: cannot enter %s: %s\n", candidate.c_str(), std::strerror(errno));
    }

    // No archive anywhere: one line instead of one per entry, and the show goes on with what
    // it finds (the meshes of the given or the working folder).
    showArchiveMissing = true;
    std::fprintf(stderr, "show: cannot open %s in %s (%s); playing without its music and "
                 "pictures\n", showArchivePath, folderList(candidates).c_str(),
                 error == 0 ? "not a regular file" : std::strerror(error));
    if (options.dataDir != nullptr && chdir(options.dataDir) != 0)
        std::fprintf(stderr, "show: cannot enter %s: %s\n", options.dataDir, std::strerror(errno));
}

// Temporary directories for tests, small file helpers, and running the project's own programs.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A temporary working directory: made and entered on construction, left and removed (with
// everything in it) on destruction.

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

std::vector<unsigned char> readFileBytes(const std::string& path);
bool writeFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);
bool fileExists(const std::string& path);

// A temporary directory that is not entered: `path` is empty when it could not be made.
struct ScratchDir {
    std::filesystem::path path;
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
};

// A path in double quotes, for a shell command line.
std::string quoted(const std::filesystem::path& path);
// Runs `program` with the (already quoted) arguments through the shell, its output discarded;
// the exit status, or −1 when it did not exit normally.
int runProgram(const std::filesystem::path& program, const std::string& arguments);

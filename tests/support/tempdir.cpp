/*
 * Makes uniquely named directories under the system's temporary path and removes them with their
 * owning object, reads and writes whole files, and runs programs through the shell. TempDir also
 * changes the working directory, which belongs to the whole process, so its objects must be
 * destroyed in reverse order of creation.
 */
#include "tests/support/tempdir.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::string madeTempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "show-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so pattern holds the real name afterwards; an empty
    // string means failure.
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

}  // namespace

TempDir::TempDir()
{
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) != nullptr)
        previous_ = cwd;
    path_ = madeTempDir();
    if (!path_.empty() && chdir(path_.c_str()) != 0)
        std::perror("chdir");
}

TempDir::~TempDir()
{
    // Goes back first, so that the process is not left in a deleted directory.
    if (!previous_.empty() && chdir(previous_.c_str()) != 0)
        std::perror("chdir");
    std::error_code ignored;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ignored);
}

std::vector<unsigned char> readFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, just like an empty file.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

bool writeFileBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

bool fileExists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

ScratchDir::ScratchDir() : path(madeTempDir()) {}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    if (!path.empty())
        std::filesystem::remove_all(path, ignored);
}

std::string quoted(const std::filesystem::path& path)
{
    return "\"" + path.string() + "\"";
}

int runProgram(const std::filesystem::path& program, const std::string& arguments)
{
    const std::string command = quoted(program) + " " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

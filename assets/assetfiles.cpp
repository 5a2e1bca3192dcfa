// The words for data files that cannot be opened, and the loaders' question whether to stop (see
// assetfiles.h).
#include "assets/assetfiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "assets/assets.h"

namespace {

bool stopped = false;
// The newest LoadingStopTest alive (null: none).
const LoadingStopTest* newestStopTest = nullptr;

// How often the inner loops ask: the program's test may look at the window system.
constexpr std::uint32_t callsPerStopTest = 1024;

// What a file that is not a regular one is, for the line that refuses it.
std::string kindOf(const char* path)
{
    struct stat status;
    if (stat(path, &status) != 0)
        return "not a regular file";
    if (S_ISDIR(status.st_mode))
        return std::strerror(EISDIR);
#ifdef S_ISFIFO
    if (S_ISFIFO(status.st_mode))
        return "a FIFO, not a regular file";
#endif
#ifdef S_ISCHR
    if (S_ISCHR(status.st_mode))
        return "a character device, not a regular file";
#endif
#ifdef S_ISBLK
    if (S_ISBLK(status.st_mode))
        return "a block device, not a regular file";
#endif
#ifdef S_ISSOCK
    if (S_ISSOCK(status.st_mode))
        return "a socket, not a regular file";
#endif
    return "not a regular file";
}

}  // namespace

std::FILE* openDataFile(const char* path, std::string* problem)
{
    bool notRegular = false;
    errno = 0;
    std::FILE* file = openRegularFile(path, &notRegular);
    if (file == nullptr)
        *problem = notRegular ? kindOf(path) : std::strerror(errno != 0 ? errno : EIO);
    return file;
}

bool dataFileOpens(const char* path, std::string* problem)
{
    std::FILE* file = openDataFile(path, problem);
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

LoadingStopTest::LoadingStopTest(bool (*test)()) : test_(test), older_(newestStopTest)
{
    newestStopTest = this;
}

LoadingStopTest::~LoadingStopTest()
{
    newestStopTest = older_;
}

bool LoadingStopTest::stopWanted() const
{
    return (older_ != nullptr && older_->stopWanted()) || (test_ != nullptr && test_());
}

bool loadingStopped()
{
    // With no test left (the loading is over) its answer is forgotten.
    if (newestStopTest == nullptr)
        stopped = false;
    else if (!stopped && newestStopTest->stopWanted())
        stopped = true;
    return stopped;
}

bool loadingStoppedNow(std::uint32_t* calls)
{
    if (newestStopTest == nullptr)
        return stopped = false;
    if (stopped)
        return true;
    if (++*calls < callsPerStopTest)
        return false;
    *calls = 0;
    return loadingStopped();
}

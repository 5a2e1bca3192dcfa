// Fuzz entry point for the archive reader: the input is an archive file. Every entry is walked
// and extracted as the archive tool's test does; then an absent name is read through
// readArchiveEntry, which walks the whole archive and in a solid one decodes every entry as
// not wanted. (Each call allocates the 1 MiB window, which the sanitizers make costly, so
// there are no more calls than that.) Nothing may crash, hang or touch memory outside a buffer;
// every buffer handed out is freed here.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "assets/archive_internal.h"
#include "assets/assets.h"

namespace {

constexpr int maxEntriesWalked = 16;

// The reader takes a path, so each input goes to one file of this process, in memory-backed
// storage when there is some.
struct InputFile {
    std::string path;
    InputFile()
    {
        const char* directory = std::getenv("TMPDIR");
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (directory ? directory : "/tmp");
        path = base + "/fuzz_archive." + std::to_string(getpid()) + ".rar";
    }
    ~InputFile() { std::remove(path.c_str()); }
};

const std::string& fuzzArchivePath()
{
    static const InputFile file;
    return file.path;
}

bool writeInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(fuzzArchivePath().c_str(), "wb");
    if (file == nullptr)
        return false;
    bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!writeInput(data, size))
        return 0;
    const char* path = fuzzArchivePath().c_str();

    if (archive::openArchive(path) == archive::archiveOk) {
        for (int count = 0; count < maxEntriesWalked; count++) {
            if (archive::nextFileHeader() != archive::walkFileHeader)
                break;
            unsigned char* entry = nullptr;
            std::uint32_t entrySize = 0;
            if (archive::processEntry(true, &entry, &entrySize) == archive::archiveOk)
                std::free(entry);
        }
        archive::closeArchive();
    }

    unsigned char* entry = nullptr;
    std::uint32_t entrySize = 0;
    if (readArchiveEntry(&entry, &entrySize, "no such entry", path, "") == 1)
        std::free(entry);
    else if (entry != nullptr || entrySize != 0)
        std::abort();  // a failure must hand out nothing
    return 0;
}

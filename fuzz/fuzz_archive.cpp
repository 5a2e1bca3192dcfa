// Fuzz entry point for the archive reader: the input is an archive, read from memory. Every
// entry is walked and extracted as the archive tool's test does; then an absent name is read
// through readArchiveEntryFromBytes, which walks the whole archive and in a solid one decodes
// every entry as not wanted. (Each call allocates the 1 MiB window, which the sanitizers make
// costly, so there are no more calls than that.) Nothing may crash, hang or touch memory
// outside a buffer; every buffer handed out is freed here.
#include <cstdint>
#include <cstdlib>

#include "assets/archive_internal.h"

namespace {

constexpr int maxEntriesWalked = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (archive::openArchiveBytes(data, size) == archive::archiveOk) {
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
    if (archive::readArchiveEntryFromBytes(&entry, &entrySize, "no such entry", data, size) == 1)
        std::free(entry);
    else if (entry != nullptr || entrySize != 0)
        std::abort();  // a failure must hand out nothing
    return 0;
}

// Fuzz entry point for the archive reader: the input is an archive, read from memory. Every
// entry is walked and extracted twice: along the show's walk, and along the archive tool's `t`
// (header CRCs checked, damaged blocks passed over to the next whole file header found, names
// that cannot be taken whole refused); then an absent name is read
// through readArchiveEntryFromBytes, which walks the whole archive and in a solid one decodes
// every entry as not wanted. (Each call allocates the 1 MiB window, which the sanitizers make
// costly, so there are no more calls than that.) Nothing may crash, hang or touch memory
// outside a buffer; every buffer handed out is freed here.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "assets/archive_internal.h"

namespace {

constexpr int maxEntriesWalked = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace archive;
    // Both walks: the show's, and the archive tool's `t` (header CRCs checked, damage passed
    // over to the next whole file header, names that are not whole refused).
    for (bool checked : {false, true}) {
        reader.checkHeaders = checked;
        if (openArchiveBytes(data, size) != archiveOk)
            continue;
        WalkResult result = checked && reader.mainStatus != archiveOk ? findNextFileHeader()
                                                                       : nextFileHeader();
        for (int count = 0; count < maxEntriesWalked; count++) {
            if (checked && result == walkBadBlock) {
                std::string name;
                nameInBlock(reader.walkStopPos, &name);
                result = findNextFileHeader();
                continue;
            }
            if (result != walkFileHeader)
                break;
            unsigned char* entry = nullptr;
            std::uint32_t entrySize = 0;
            if (checked && reader.currentHeader.nameProblem != archiveOk) {
                if (archiveIsSolid())
                    processEntry(false, nullptr, nullptr);
            } else if (processEntry(true, &entry, &entrySize) == archiveOk) {
                std::free(entry);
            }
            result = nextFileHeader();
        }
        closeArchive();
    }
    reader.checkHeaders = false;

    unsigned char* entry = nullptr;
    std::uint32_t entrySize = 0;
    if (readArchiveEntryFromBytes(&entry, &entrySize, "no such entry", data, size) == 1)
        std::free(entry);
    else if (entry != nullptr || entrySize != 0)
        std::abort();  // a failure must hand out nothing
    return 0;
}

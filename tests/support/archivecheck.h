// Reads one archive entry in a test and checks what every call must leave behind: on failure
// a null buffer and size 0, in any case the archive closed. Header-only; needs GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "assets/archive_internal.h"
#include "assets/assets.h"

namespace archivecheck {

struct ReadOutcome {
    bool ok = false;
    std::vector<unsigned char> data;
    archive::ArchiveStatus status = archive::archiveOk;
};

inline ReadOutcome readEntry(const std::string& path, const std::string& name)
{
    unsigned char* data = reinterpret_cast<unsigned char*>(&data);  // must be overwritten
    std::uint32_t size = 0xDEADBEEF;
    ReadOutcome outcome;
    outcome.ok = readArchiveEntry(&data, &size, name.c_str(), path.c_str(), "") == 1;
    outcome.status = archive::lastArchiveStatus;
    EXPECT_EQ(archive::archiveStream, nullptr) << "archive left open";
    if (outcome.ok) {
        EXPECT_NE(data, nullptr);
        outcome.data.assign(data, data + size);
        std::free(data);
    } else {
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(size, 0u);
    }
    return outcome;
}

}  // namespace archivecheck

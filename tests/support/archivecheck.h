// Reads one archive entry in a test, from the file and from its bytes in memory, and checks what
// every call must leave behind: on failure a null buffer and size 0, in any case the archive
// closed. Header-only; needs GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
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

// The reader over a file and over the same bytes in memory must agree in every respect.
inline ReadOutcome readEntry(const std::string& path, const std::string& name)
{
    auto checkedRead = [&](auto read) {
        unsigned char* data = reinterpret_cast<unsigned char*>(&data);  // must be overwritten
        std::uint32_t size = 0xDEADBEEF;
        ReadOutcome outcome;
        outcome.ok = read(&data, &size) == 1;
        outcome.status = archive::reader.status;
        EXPECT_FALSE(archive::reader.isOpen) << "archive left open";
        EXPECT_EQ(archive::reader.archiveStream, nullptr) << "archive left open";
        if (outcome.ok) {
            EXPECT_NE(data, nullptr);
            outcome.data.assign(data, data + size);
            std::free(data);
        } else {
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(size, 0u);
        }
        return outcome;
    };
    ReadOutcome fromFile = checkedRead([&](unsigned char** data, std::uint32_t* size) {
        return readArchiveEntry(data, size, name.c_str(), path.c_str(), "");
    });
    std::vector<unsigned char> bytes;
    if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
        unsigned char chunk[65536];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            bytes.insert(bytes.end(), chunk, chunk + got);
        std::fclose(file);
    } else {
        return fromFile;  // no file: nothing in memory to compare with
    }
    ReadOutcome fromBytes = checkedRead([&](unsigned char** data, std::uint32_t* size) {
        return archive::readArchiveEntryFromBytes(data, size, name.c_str(), bytes.data(), bytes.size());
    });
    EXPECT_EQ(fromBytes.ok, fromFile.ok) << "memory and file readers differ";
    EXPECT_EQ(fromBytes.status, fromFile.status) << "memory and file readers differ";
    EXPECT_TRUE(fromBytes.data == fromFile.data) << "memory and file readers differ";
    return fromFile;
}

}  // namespace archivecheck

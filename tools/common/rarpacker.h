// Writes archives in the RAR 1.5–2.0 container with RAR 2.0 compression: the show's own packer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PackEntry {
    std::string name;
    std::vector<unsigned char> data;
};

struct PackOptions {
    bool solid = false;  // one continuous stream over all entries
    bool store = false;  // no compression at all
};

// The whole archive file.
std::vector<unsigned char> packArchive(const std::vector<PackEntry>& entries,
                                       const PackOptions& options);

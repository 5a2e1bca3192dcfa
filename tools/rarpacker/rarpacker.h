// Writes archives in the RAR 1.5–2.0 container with RAR 2.0 compression: the show's own packer.
#pragma once

#include <cstddef>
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

// The whole archive file: marker, main header, then each entry in order under its own name.
// Throws std::invalid_argument for a name the container cannot hold (empty or over 259
// bytes) or an entry larger than a reader takes (256 MiB).
std::vector<unsigned char> packArchive(const std::vector<PackEntry>& entries,
                                       const PackOptions& options);

// The CRC-32 of zlib and PKZIP (reflected polynomial 0xEDB88320), as archives store it: the
// reader's crc32Update, complemented.
std::uint32_t crc32Of(const unsigned char* bytes, std::size_t count);

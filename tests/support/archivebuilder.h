// Builds small archive files for tests: marker, main header (optionally with a comment), file
// headers with any field set by hand, and blocks of other types. Header CRCs are sealed as a
// writer seals them (the show's reader ignores them, the archive tool checks them); header and
// entry CRCs come from zlib, an independent reference.
//   std::string path = writeFile("t.rar", ArchiveBuilder().stored("data\\tex.raw", bytes).bytes);
#pragma once

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace archivebuilder {

using Bytes = std::vector<unsigned char>;

// Assembles archive images in memory and moves them to and from disk for tests. An ArchiveBuilder
// starts with the marker and main header, and each chained call appends one more block to its
// public byte vector, which is complete after every call. Entries are described by a FileEntry,
// whose helpers derive size and CRC from the unpacked data, while its fields stay open to
// deliberate damage. The file helpers work on whole byte vectors, and writeFile places its files
// in a temporary directory shared by the process.
std::uint32_t zlibCrc(const Bytes& bytes);

// One file header plus its data, written by ArchiveBuilder::add. The defaults describe a
// compressed entry: 0x8000 marks a block with a data area, and storedEntry replaces the method
// with 0x30.
struct FileEntry {
    std::string name;
    Bytes packed;                    // the data area
    std::uint32_t unpackedSize = 0;
    std::uint32_t fileCrc = 0;
    std::uint16_t flags = 0x8000;
    std::uint8_t unpackVersion = 20;
    std::uint8_t method = 0x33;
    Bytes afterName;                 // header bytes between the name and the data
    // Overrides, when set: the headerSize and nameSize fields as written.
    int headerSizeField = -1;
    // -1 means unset, so 0 can itself be written as a bad value. Overrides change the written
    // field alone, not how many bytes follow.
    int nameSizeField = -1;
};

// A stored or compressed entry with size and CRC taken from its unpacked bytes.
FileEntry storedEntry(const std::string& name, const Bytes& data);
FileEntry compressedEntry(const std::string& name, const Bytes& packed, const Bytes& unpacked,
                          bool solid = false);

class ArchiveBuilder {
public:
    explicit ArchiveBuilder(std::uint16_t mainFlags = 0, const Bytes& mainComment = {},
                            bool vantorMarker = false);
    ArchiveBuilder& add(const FileEntry& entry);
    ArchiveBuilder& stored(const std::string& name, const Bytes& data);
    ArchiveBuilder& compressed(const std::string& name, const Bytes& packed, const Bytes& unpacked,
                               bool solid = false);
    // Any other block: 7-byte prefix, `rest` of the header, and with a data area the 0x8000
    // flag and addSize.
    ArchiveBuilder& block(std::uint8_t type, const Bytes& rest = {}, const Bytes& data = {},
                          bool withData = false);
    ArchiveBuilder& raw(const Bytes& bytes);
    // Writes the header CRC of the header that starts at `start` and ends at the end of bytes.
    void sealHeader(std::size_t start);

    // Holds the marker and main header from construction on. Tests may take it at the end of a
    // chain or edit it directly.
    Bytes bytes;
};

// A directory of its own for one test process, removed at exit.
const std::string& testDirectory();
// Writes bytes to testDirectory()/name and returns the path.
std::string writeFile(const std::string& name, const Bytes& bytes);
// Writes bytes to a file anywhere.
void writeFileAt(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);
Bytes toBytes(const std::string& text);

// --- definitions ---

inline void put16(Bytes& out, std::uint32_t value)
{
    // Low byte first; bits above 16 are dropped, so 0x12345 is written as 45 23.
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

inline void put32(Bytes& out, std::uint32_t value)
{
    // Low half first, so 0x11223344 comes out as 44 33 22 11.
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

inline std::uint32_t zlibCrc(const Bytes& bytes)
{
    // Empty input gives 0, the starting value passed in.
    return static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

inline Bytes toBytes(const std::string& text)
{
    // Takes the string's full length: embedded zero bytes are kept and no terminator is added.
    return Bytes(text.begin(), text.end());
}

inline FileEntry storedEntry(const std::string& name, const Bytes& data)
{
    FileEntry entry;
    entry.name = name;
    entry.packed = data;
    entry.unpackedSize = static_cast<std::uint32_t>(data.size());
    entry.fileCrc = zlibCrc(data);
    entry.method = 0x30;
    return entry;
}

inline FileEntry compressedEntry(const std::string& name, const Bytes& packed, const Bytes& unpacked,
                          bool solid)
{
    FileEntry entry;
    entry.name = name;
    entry.packed = packed;
    entry.unpackedSize = static_cast<std::uint32_t>(unpacked.size());
    // Size and CRC describe the unpacked bytes, since those are what a reader ends up with.
    // Nothing here checks that packed really decodes to them.
    entry.fileCrc = zlibCrc(unpacked);
    if (solid)
        entry.flags |= 0x10;
    return entry;
}

inline ArchiveBuilder::ArchiveBuilder(std::uint16_t mainFlags, const Bytes& mainComment, bool vantorMarker)
{
    if (vantorMarker)
        bytes = toBytes("Vantor!");
    else
        bytes = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    put16(bytes, 0);
    bytes.push_back(0x73);
    put16(bytes, mainFlags);
    put16(bytes, static_cast<std::uint32_t>(13 + mainComment.size()));
    put16(bytes, 0);
    put32(bytes, 0);
    bytes.insert(bytes.end(), mainComment.begin(), mainComment.end());
    sealHeader(7);
}

inline void ArchiveBuilder::sealHeader(std::size_t start)
{
    const std::uint32_t crc = static_cast<std::uint32_t>(
        crc32(0, bytes.data() + start + 2, static_cast<uInt>(bytes.size() - start - 2)));
    bytes[start] = static_cast<unsigned char>(crc);
    bytes[start + 1] = static_cast<unsigned char>(crc >> 8);
}

inline ArchiveBuilder& ArchiveBuilder::add(const FileEntry& entry)
{
    std::uint32_t nameSize = static_cast<std::uint32_t>(entry.name.size());
    std::uint32_t headerSize = 32 + nameSize + static_cast<std::uint32_t>(entry.afterName.size());
    const std::size_t start = bytes.size();
    put16(bytes, 0);
    bytes.push_back(0x74);
    put16(bytes, entry.flags);
    put16(bytes, entry.headerSizeField >= 0 ? std::uint32_t(entry.headerSizeField) : headerSize);
    put32(bytes, static_cast<std::uint32_t>(entry.packed.size()));
    put32(bytes, entry.unpackedSize);
    bytes.push_back(2);  // host OS
    put32(bytes, entry.fileCrc);
    put32(bytes, 0);     // time
    bytes.push_back(entry.unpackVersion);
    bytes.push_back(entry.method);
    put16(bytes, entry.nameSizeField >= 0 ? std::uint32_t(entry.nameSizeField) : nameSize);
    put32(bytes, 0x20);  // attributes
    bytes.insert(bytes.end(), entry.name.begin(), entry.name.end());
    bytes.insert(bytes.end(), entry.afterName.begin(), entry.afterName.end());
    sealHeader(start);
    bytes.insert(bytes.end(), entry.packed.begin(), entry.packed.end());
    return *this;
}

inline ArchiveBuilder& ArchiveBuilder::stored(const std::string& name, const Bytes& data)
{
    return add(storedEntry(name, data));
}

inline ArchiveBuilder& ArchiveBuilder::compressed(const std::string& name, const Bytes& packed,
                                           const Bytes& unpacked, bool solid)
{
    return add(compressedEntry(name, packed, unpacked, solid));
}

inline ArchiveBuilder& ArchiveBuilder::block(std::uint8_t type, const Bytes& rest, const Bytes& data,
                                      bool withData)
{
    const std::size_t start = bytes.size();
    put16(bytes, 0);
    bytes.push_back(type);
    put16(bytes, withData ? 0x8000 : 0);
    std::uint32_t headerSize = 7 + (withData ? 4 : 0) + static_cast<std::uint32_t>(rest.size());
    put16(bytes, headerSize);
    if (withData)
        put32(bytes, static_cast<std::uint32_t>(data.size()));
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    sealHeader(start);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
}

inline ArchiveBuilder& ArchiveBuilder::raw(const Bytes& more)
{
    // Adds no header and adjusts no earlier size field, which suits trailing junk or hand-made
    // blocks.
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
}

// Owns the directory on disk: the destructor deletes it with its contents, so a copy of this
// object would delete it too early.
struct TemporaryDirectory {
    std::string path;
    TemporaryDirectory()
    {
        const char* base = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp.
        path = std::string(base && *base ? base : "/tmp") + "/archivetest.XXXXXX";
        // mkdtemp replaces the six X characters in place, so path must be writable and afterwards
        // holds the real name.
        if (mkdtemp(&path[0]) == nullptr)
            throw std::runtime_error("cannot create a temporary directory");
    }
    ~TemporaryDirectory()
    {
        std::error_code ignored;
        // The error_code form does not throw on filesystem errors, which matters inside a
        // destructor.
        std::filesystem::remove_all(path, ignored);
    }
};

inline const std::string& testDirectory()
{
    // Created on the first call and destroyed at normal process exit, so the returned reference
    // must not be used after that.
    static const TemporaryDirectory directory;
    return directory.path;
}

inline void writeFileAt(const std::string& path, const Bytes& data)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        throw std::runtime_error("cannot write " + path);
    // An empty vector may have a null data pointer, so fwrite is skipped; the file is still
    // created, empty.
    if (!data.empty())
        std::fwrite(data.data(), 1, data.size(), file);
    std::fclose(file);
}

inline std::string writeFile(const std::string& name, const Bytes& data)
{
    // The same name overwrites the earlier file, and a name with a subdirectory needs that
    // directory to exist already.
    std::string path = testDirectory() + "/" + name;
    writeFileAt(path, data);
    return path;
}

inline Bytes readFile(const std::string& path)
{
    Bytes data;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened gives an empty result, the same as an empty file.
    if (file == nullptr)
        return data;
    unsigned char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        data.insert(data.end(), buffer, buffer + got);
    std::fclose(file);
    return data;
}

}  // namespace archivebuilder

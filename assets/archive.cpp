// Archive reader: reads one named entry out of the show's archive (RAR 1.5–2.0 container,
// stored or RAR 2.0-compressed entries, each checked by CRC-32). Every call opens the archive,
// walks its blocks from the start, extracts the first entry whose name matches (in a solid
// archive after decoding every entry before it) and closes the archive again.
// The same walk serves the archive tool's listing and testing (archive_internal.h).
#include <cstdlib>
#include <cstring>

#include "assets/archive_internal.h"
#include "assets/assets.h"

namespace archive {

MainHeader mainHeader;
FileHeader currentHeader;
std::FILE* archiveStream;
std::uint32_t packedLeft;
bool isWanted;
unsigned char* outputBuffer;
std::uint32_t outputSize;
ArchiveStatus lastArchiveStatus = archiveOk;

namespace {

unsigned char* decodeWindow;  // the decoder's window, allocated at the first compressed entry
std::int64_t walkPos;         // file offset of the next block to read
bool decodedInCall;           // an entry has been through the decoder since the archive opened

std::uint16_t read16(const unsigned char* bytes)
{
    return std::uint16_t(bytes[0] | bytes[1] << 8);
}

std::uint32_t read32(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
           std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
}

bool seekTo(std::int64_t offset)
{
    return offset >= 0 && fseeko(archiveStream, off_t(offset), SEEK_SET) == 0;
}

// The most bytes a compressed entry of packedSize bytes can produce before its input runs out:
// every loop step consumes at least one bit and writes at most maxMatchLength bytes, and the
// step after the last valid bit is the last one allowed (decodeEntry ends the entry there).
std::uint64_t mostDecodedBytes(std::uint32_t packedSize)
{
    return (std::uint64_t(packedSize) * 8 + 1) * maxMatchLength;
}

ArchiveStatus copyStored()
{
    outputSize = readPacked(outputBuffer, currentHeader.unpackedSize);
    return outputSize == currentHeader.unpackedSize ? archiveOk : archiveTruncated;
}

}  // namespace

const char* archiveStatusText(ArchiveStatus status)
{
    switch (status) {
    case archiveOk: return "ok";
    case archiveCannotOpen: return "cannot open the archive";
    case archiveNotArchive: return "not an archive (no marker or main header)";
    case archiveNotFound: return "entry not found";
    case archiveBadName: return "entry name too long";
    case archiveBadVersion: return "unsupported unpack version";
    case archiveOldCompression: return "unsupported: compressed with a method older than version 2.0";
    case archiveEncrypted: return "entry is encrypted";
    case archiveTooLarge: return "entry too large";
    case archiveNoMemory: return "out of memory";
    case archiveTruncated: return "packed data cut short";
    case archiveCorrupt: return "packed data corrupt (ran out before the entry was complete)";
    case archiveCrcMismatch: return "CRC-32 mismatch";
    }
    return "unknown error";
}

std::uint32_t readPacked(unsigned char* destination, std::uint32_t length)
{
    std::uint32_t wanted = length < packedLeft ? length : packedLeft;
    if (wanted == 0 || archiveStream == nullptr)
        return 0;
    std::uint32_t read = std::uint32_t(std::fread(destination, 1, wanted, archiveStream));
    packedLeft = read < wanted ? 0 : packedLeft - read;
    return read;
}

bool namesMatch(const char* wanted, const char* stored)
{
    // Backslash and slash count as underscore; only the ASCII letters change case.
    auto fold = [](unsigned char c) -> unsigned char {
        if (c == '\\' || c == '/')
            return '_';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 'A';
        return c;
    };
    for (std::size_t i = 0;; i++) {
        unsigned char a = fold(static_cast<unsigned char>(wanted[i]));
        unsigned char b = fold(static_cast<unsigned char>(stored[i]));
        if (a != b)
            return false;
        if (a == 0)
            return true;
    }
}

void closeArchive()
{
    if (archiveStream != nullptr)
        std::fclose(archiveStream);
    archiveStream = nullptr;
    std::free(decodeWindow);
    decodeWindow = nullptr;
    packedLeft = 0;
    decodedInCall = false;
}

bool archiveIsSolid()
{
    return (mainHeader.headerFlags & mainSolidFlag) != 0;
}

ArchiveStatus openArchive(const char* archivePath)
{
    closeArchive();
    mainHeader = MainHeader();
    currentHeader = FileHeader();
    archiveStream = std::fopen(archivePath, "rb");
    if (archiveStream == nullptr)
        return archiveCannotOpen;

    unsigned char marker[markerSize];
    unsigned char header[mainHeaderSize];
    if (std::fread(marker, 1, markerSize, archiveStream) != std::size_t(markerSize) ||
        (std::memcmp(marker, rarMarker, markerSize) != 0 &&
         std::memcmp(marker, altMarker, markerSize) != 0) ||
        std::fread(header, 1, mainHeaderSize, archiveStream) != std::size_t(mainHeaderSize)) {
        closeArchive();
        return archiveNotArchive;
    }
    mainHeader.headerCrc = read16(header);
    mainHeader.headerType = header[2];
    mainHeader.headerFlags = read16(header + 3);
    mainHeader.headerSize = read16(header + 5);
    // The rest of the main header (a comment, for example) is skipped unread.
    walkPos = markerSize + std::int64_t(mainHeader.headerSize);
    return archiveOk;
}

WalkResult nextFileHeader()
{
    for (;;) {
        std::int64_t start = walkPos;
        unsigned char bytes[blockHeaderSize];
        if (!seekTo(start))
            return walkEnd;
        std::size_t got = std::fread(bytes, 1, blockHeaderSize, archiveStream);
        if (got == 0)
            return walkEnd;
        if (got < std::size_t(minBlockHeaderSize))
            return walkBadBlock;
        std::memset(bytes + got, 0, blockHeaderSize - got);

        FileHeader header;
        header.headerCrc = read16(bytes);
        header.headerType = bytes[2];
        header.headerFlags = read16(bytes + 3);
        header.headerSize = read16(bytes + 5);
        header.packedSize = read32(bytes + 7);
        header.unpackedSize = read32(bytes + 11);
        header.hostOs = bytes[15];
        header.fileCrc = read32(bytes + 16);
        header.fileTime = read32(bytes + 20);
        header.unpackVersion = bytes[24];
        header.method = bytes[25];
        header.nameSize = read16(bytes + 26);
        header.attributes = read32(bytes + 28);
        header.blockPos = start;

        if (header.headerSize < minBlockHeaderSize)
            return walkBadBlock;
        // A block cut short by the end of the file: only a whole small block of another type
        // than a file header may end there.
        bool hasData = (header.headerFlags & blockHasDataFlag) != 0;
        if (got < std::size_t(blockHeaderSize) &&
            (header.headerType == fileHeaderType || header.headerSize > got || (hasData && got < 11)))
            return walkBadBlock;
        std::int64_t next = start + header.headerSize + (hasData ? header.packedSize : 0);

        if (header.headerType == subBlockType)
            return walkSubBlock;
        if (header.headerType != fileHeaderType) {
            walkPos = next;
            continue;
        }

        std::uint32_t nameBytes = header.nameSize < maxNameBytes ? header.nameSize : maxNameBytes;
        if (std::fread(header.name, 1, nameBytes, archiveStream) != nameBytes)
            return walkBadBlock;
        header.name[nameBytes] = 0;
        // Fields between the name and the data (or a name longer than we keep) are passed over
        // when the header says where it ends; a header too short for its own name gets its
        // data right after the name bytes read.
        if (header.headerSize >= blockHeaderSize + std::uint32_t(header.nameSize))
            header.dataPos = start + header.headerSize;
        else
            header.dataPos = start + blockHeaderSize + nameBytes;
        currentHeader = header;
        walkPos = next;
        return walkFileHeader;
    }
}

ArchiveStatus processEntry(bool wanted, unsigned char** data, std::uint32_t* size)
{
    const FileHeader& header = currentHeader;
    isWanted = wanted;
    outputBuffer = nullptr;
    outputSize = 0;

    if (header.headerFlags & fileEncryptedFlag)
        return archiveEncrypted;
    if (header.unpackVersion < minUnpackVersion || header.unpackVersion > maxUnpackVersion)
        return archiveBadVersion;
    bool stored = header.method == storedMethod;
    if (!stored && header.unpackVersion < rar20UnpackVersion)
        return archiveOldCompression;
    if (!wanted && stored)
        return archiveOk;  // nothing of a stored entry goes into the window

    if (wanted) {
        if (header.unpackedSize > maxEntrySize)
            return archiveTooLarge;
        if (stored && header.packedSize < header.unpackedSize)
            return archiveTruncated;
        if (!stored && header.unpackedSize > mostDecodedBytes(header.packedSize))
            return archiveTooLarge;
        // An empty entry still gets a buffer of its own for the caller to free.
        outputBuffer = static_cast<unsigned char*>(
            std::malloc(header.unpackedSize > 0 ? header.unpackedSize : 1));
        if (outputBuffer == nullptr)
            return archiveNoMemory;
    }

    ArchiveStatus status = archiveOk;
    packedLeft = header.packedSize;
    if (!seekTo(header.dataPos)) {
        packedLeft = 0;
        status = archiveTruncated;
    } else if (stored) {
        status = copyStored();
    } else {
        if (decodeWindow == nullptr) {
            decodeWindow = static_cast<unsigned char*>(std::calloc(windowSize, 1));
            windowDirtyEnd = 0;
        }
        if (decodeWindow == nullptr) {
            status = archiveNoMemory;
        } else {
            // The first entry decoded since the archive opened has no state to continue.
            bool fresh = (header.headerFlags & fileSolidFlag) == 0 || !decodedInCall;
            decodedInCall = true;
            if (!decodeEntry(decodeWindow, fresh))
                status = archiveCorrupt;
            else if (wanted && outputSize != header.unpackedSize)
                status = archiveCrcMismatch;  // the last match ran past the entry's end
        }
    }

    if (status == archiveOk && wanted &&
        ~crc32Update(0xFFFFFFFFu, outputBuffer, header.unpackedSize) != header.fileCrc)
        status = archiveCrcMismatch;
    if (status != archiveOk || !wanted) {
        std::free(outputBuffer);
        outputBuffer = nullptr;
        return status;
    }
    *data = outputBuffer;
    *size = header.unpackedSize;
    outputBuffer = nullptr;
    return archiveOk;
}

namespace {

ArchiveStatus searchArchive(unsigned char** data, std::uint32_t* size, const char* entryName,
                            const char* archivePath)
{
    // Stored names keep at most maxNameBytes bytes, so a longer request could only match a
    // name cut short.
    if (std::strlen(entryName) >= std::size_t(maxNameBytes))
        return archiveBadName;
    ArchiveStatus status = openArchive(archivePath);
    if (status != archiveOk)
        return status;
    bool solid = archiveIsSolid();
    for (;;) {
        if (nextFileHeader() != walkFileHeader)
            return archiveNotFound;
        bool wanted = namesMatch(entryName, currentHeader.name);
        // In a solid archive every entry before the wanted one is decoded for its window bytes.
        if (wanted || solid) {
            status = processEntry(wanted, data, size);
            if (status != archiveOk || wanted)
                return status;
        }
    }
}

}  // namespace

}  // namespace archive

int readArchiveEntry(unsigned char** data, std::uint32_t* size, const char* entryName,
                     const char* archivePath, const char* password)
{
    using namespace archive;
    (void)password;  // encrypted entries are refused, so no password ever takes part
    *data = nullptr;
    *size = 0;
    if (entryName == nullptr || archivePath == nullptr) {
        lastArchiveStatus = archiveNotFound;
        return 0;
    }
    lastArchiveStatus = searchArchive(data, size, entryName, archivePath);
    closeArchive();
    if (lastArchiveStatus != archiveOk) {
        *data = nullptr;
        *size = 0;
        return 0;
    }
    return 1;
}

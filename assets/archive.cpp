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

ArchiveReader reader;

namespace {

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
    if (offset < 0)
        return false;
    if (reader.archiveStream != nullptr)
        return fseeko(reader.archiveStream, off_t(offset), SEEK_SET) == 0;
    reader.sourcePos = std::uint64_t(offset);  // past the end, reads find nothing
    return reader.isOpen;
}

// Up to `count` bytes of the archive from the current position; fewer at its end.
std::size_t readSource(unsigned char* destination, std::size_t count)
{
    if (reader.archiveStream != nullptr)
        return std::fread(destination, 1, count, reader.archiveStream);
    if (!reader.isOpen || reader.sourcePos >= reader.sourceSize)
        return 0;
    std::uint64_t available = reader.sourceSize - reader.sourcePos;
    std::size_t got = count < available ? count : std::size_t(available);
    std::memcpy(destination, reader.sourceBytes + reader.sourcePos, got);
    reader.sourcePos += got;
    return got;
}

// The most bytes a compressed entry of packedSize bytes can produce before its input runs out:
// every loop step consumes at least one bit and writes at most maxMatchLength bytes, and the
// step after the last valid bit is the last one allowed (decodeEntry ends the entry there).
std::uint64_t mostDecodedBytes(std::uint32_t packedSize)
{
    return (std::uint64_t(packedSize) * 8 + 1) * rar20::maxMatchLength;
}

ArchiveStatus copyStored()
{
    reader.outputSize = readPacked(reader.outputBuffer, reader.currentHeader.unpackedSize);
    return reader.outputSize == reader.currentHeader.unpackedSize ? archiveOk : archiveTruncated;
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
    case archiveOverrun: return "packed data corrupt (the last match runs past the entry's end)";
    case archiveCrcMismatch: return "CRC-32 mismatch";
    }
    return "unknown error";
}

std::uint32_t readPacked(unsigned char* destination, std::uint32_t length)
{
    std::uint32_t wanted = length < reader.packedLeft ? length : reader.packedLeft;
    if (wanted == 0 || !reader.isOpen)
        return 0;
    std::uint32_t read = std::uint32_t(readSource(destination, wanted));
    reader.packedLeft = read < wanted ? 0 : reader.packedLeft - read;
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
    if (reader.archiveStream != nullptr)
        std::fclose(reader.archiveStream);
    reader.archiveStream = nullptr;
    reader.sourceBytes = nullptr;
    reader.sourceSize = 0;
    reader.sourcePos = 0;
    reader.isOpen = false;
    std::free(reader.decodeWindow);
    reader.decodeWindow = nullptr;
    reader.packedLeft = 0;
    reader.decodedInCall = false;
}

bool archiveIsSolid()
{
    return (reader.mainHeader.headerFlags & mainSolidFlag) != 0;
}

namespace {

// The marker and the main header, from the start of the source just opened.
ArchiveStatus readMainHeader()
{
    unsigned char marker[markerSize];
    unsigned char header[mainHeaderSize];
    if (readSource(marker, markerSize) != std::size_t(markerSize) ||
        (std::memcmp(marker, rarMarker, markerSize) != 0 &&
         std::memcmp(marker, altMarker, markerSize) != 0) ||
        readSource(header, mainHeaderSize) != std::size_t(mainHeaderSize)) {
        closeArchive();
        return archiveNotArchive;
    }
    MainHeader& main = reader.mainHeader;
    main.headerCrc = read16(header);
    main.headerType = header[2];
    main.headerFlags = read16(header + 3);
    main.headerSize = read16(header + 5);
    // The rest of the main header (a comment, for example) is skipped unread.
    reader.walkPos = markerSize + std::int64_t(main.headerSize);
    return archiveOk;
}

void startOpen()
{
    closeArchive();
    reader.mainHeader = MainHeader();
    reader.currentHeader = FileHeader();
}

}  // namespace

ArchiveStatus openArchive(const char* archivePath)
{
    startOpen();
    reader.archiveStream = std::fopen(archivePath, "rb");
    if (reader.archiveStream == nullptr)
        return archiveCannotOpen;
    reader.isOpen = true;
    // Its size bounds what a stored entry can hold.
    if (fseeko(reader.archiveStream, 0, SEEK_END) == 0) {
        off_t end = ftello(reader.archiveStream);
        reader.sourceSize = end > 0 ? std::uint64_t(end) : 0;
    }
    if (!seekTo(0)) {
        closeArchive();
        return archiveCannotOpen;
    }
    return readMainHeader();
}

ArchiveStatus openArchiveBytes(const unsigned char* bytes, std::size_t count)
{
    startOpen();
    reader.sourceBytes = bytes;
    reader.sourceSize = bytes != nullptr ? count : 0;
    reader.sourcePos = 0;
    reader.isOpen = true;
    return readMainHeader();
}

WalkResult nextFileHeader()
{
    for (;;) {
        std::int64_t start = reader.walkPos;
        unsigned char bytes[blockHeaderSize];
        if (!seekTo(start))
            return walkEnd;
        std::size_t got = readSource(bytes, blockHeaderSize);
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
            reader.walkPos = next;
            continue;
        }

        std::uint32_t nameBytes = header.nameSize < maxNameBytes ? header.nameSize : maxNameBytes;
        if (readSource(reinterpret_cast<unsigned char*>(header.name), nameBytes) != nameBytes)
            return walkBadBlock;
        header.name[nameBytes] = 0;
        // Fields between the name and the data (or a name longer than we keep) are passed over
        // when the header says where it ends; a header too short for its own name gets its
        // data right after the name bytes read.
        if (header.headerSize >= blockHeaderSize + std::uint32_t(header.nameSize))
            header.dataPos = start + header.headerSize;
        else
            header.dataPos = start + blockHeaderSize + nameBytes;
        reader.currentHeader = header;
        reader.walkPos = next;
        return walkFileHeader;
    }
}

namespace {

// Bytes of the archive from `offset` to its end.
std::uint64_t bytesFrom(std::int64_t offset)
{
    if (offset < 0 || std::uint64_t(offset) >= reader.sourceSize)
        return 0;
    return reader.sourceSize - std::uint64_t(offset);
}

// Why the wanted entry cannot be extracted before anything is allocated for it, or archiveOk.
ArchiveStatus checkWantedEntry(const FileHeader& header, bool stored)
{
    if (header.unpackedSize > maxEntrySize)
        return archiveTooLarge;
    if (stored && header.packedSize < header.unpackedSize)
        return archiveTruncated;
    // A stored entry's bytes must be in the file; a compressed one's packed data bounds what
    // it can produce.
    if (stored && header.unpackedSize > bytesFrom(header.dataPos))
        return archiveTooLarge;
    if (!stored && header.unpackedSize > mostDecodedBytes(header.packedSize))
        return archiveTooLarge;
    return archiveOk;
}

ArchiveStatus decodeCompressed(const FileHeader& header, bool wanted)
{
    if (reader.decodeWindow == nullptr) {
        reader.decodeWindow = static_cast<unsigned char*>(std::calloc(windowSize, 1));
        reader.windowDirtyEnd = 0;
    }
    if (reader.decodeWindow == nullptr)
        return archiveNoMemory;
    // The first entry decoded since the archive opened has no state to continue.
    bool fresh = (header.headerFlags & fileSolidFlag) == 0 || !reader.decodedInCall;
    reader.decodedInCall = true;
    ArchiveStatus status = decodeEntry(fresh);
    if (status == archiveOk && wanted && reader.outputSize != header.unpackedSize)
        status = archiveOverrun;  // every byte due is delivered unless the last match overran
    return status;
}

}  // namespace

ArchiveStatus processEntry(bool wanted, unsigned char** data, std::uint32_t* size)
{
    const FileHeader& header = reader.currentHeader;
    reader.isWanted = wanted;
    reader.outputBuffer = nullptr;
    reader.outputSize = 0;

    // An earlier entry of a solid archive is only checked for its version: flagged encrypted
    // or not, its bytes go through the decoder as they stand.
    if (wanted && (header.headerFlags & fileEncryptedFlag))
        return archiveEncrypted;
    if (header.unpackVersion < minUnpackVersion || header.unpackVersion > maxUnpackVersion)
        return archiveBadVersion;
    bool stored = header.method == storedMethod;
    if (!stored && header.unpackVersion < rar20UnpackVersion)
        return archiveOldCompression;
    if (!wanted && stored)
        return archiveOk;  // nothing of a stored entry goes into the window

    if (wanted) {
        ArchiveStatus refused = checkWantedEntry(header, stored);
        if (refused != archiveOk)
            return refused;
        // An empty entry still gets a buffer of its own for the caller to free.
        reader.outputBuffer = static_cast<unsigned char*>(
            std::malloc(header.unpackedSize > 0 ? header.unpackedSize : 1));
        if (reader.outputBuffer == nullptr)
            return archiveNoMemory;
    }

    ArchiveStatus status = archiveOk;
    reader.packedLeft = header.packedSize;
    if (!seekTo(header.dataPos)) {
        reader.packedLeft = 0;
        status = archiveTruncated;
    } else if (stored) {
        status = copyStored();
    } else {
        status = decodeCompressed(header, wanted);
    }

    if (status == archiveOk && wanted &&
        ~crc32Update(0xFFFFFFFFu, reader.outputBuffer, header.unpackedSize) != header.fileCrc)
        status = archiveCrcMismatch;
    if (status != archiveOk || !wanted) {
        std::free(reader.outputBuffer);
        reader.outputBuffer = nullptr;
        return status;
    }
    *data = reader.outputBuffer;
    *size = header.unpackedSize;
    reader.outputBuffer = nullptr;
    return archiveOk;
}

namespace {

// Walks the open archive to the entry asked for and extracts it.
ArchiveStatus searchArchive(unsigned char** data, std::uint32_t* size, const char* entryName)
{
    bool solid = archiveIsSolid();
    for (;;) {
        if (nextFileHeader() != walkFileHeader)
            return archiveNotFound;
        // A stored name longer than we keep is cut short, and is nobody's request.
        const FileHeader& header = reader.currentHeader;
        bool wanted = header.nameSize <= maxNameBytes && namesMatch(entryName, header.name);
        // In a solid archive every entry before the wanted one is decoded for its window bytes.
        if (wanted || solid) {
            ArchiveStatus status = processEntry(wanted, data, size);
            if (status != archiveOk || wanted)
                return status;
        }
    }
}

// Both readers: a request no stored name can match is refused before the archive is opened.
template <typename Open>
int readEntry(unsigned char** data, std::uint32_t* size, const char* entryName, Open open)
{
    *data = nullptr;
    *size = 0;
    if (entryName == nullptr) {
        reader.status = archiveNotFound;
        return 0;
    }
    if (std::strlen(entryName) > std::size_t(maxNameBytes)) {
        reader.status = archiveBadName;
        return 0;
    }
    reader.status = open();
    if (reader.status == archiveOk)
        reader.status = searchArchive(data, size, entryName);
    closeArchive();
    if (reader.status != archiveOk) {
        *data = nullptr;
        *size = 0;
        return 0;
    }
    return 1;
}

}  // namespace

int readArchiveEntryFromBytes(unsigned char** data, std::uint32_t* size, const char* entryName,
                              const unsigned char* archiveBytes, std::size_t archiveSize)
{
    return readEntry(data, size, entryName,
                     [&] { return openArchiveBytes(archiveBytes, archiveSize); });
}

}  // namespace archive

int readArchiveEntry(unsigned char** data, std::uint32_t* size, const char* entryName,
                     const char* archivePath, const char* password)
{
    using namespace archive;
    (void)password;  // encrypted entries are refused, so no password ever takes part
    if (archivePath == nullptr) {
        *data = nullptr;
        *size = 0;
        reader.status = archiveNotFound;
        return 0;
    }
    return readEntry(data, size, entryName, [&] { return openArchive(archivePath); });
}

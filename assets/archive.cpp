// Archive reader: reads one named entry out of the show's archive (RAR 1.5–2.0 container,
// stored or RAR 2.0-compressed entries, each checked by CRC-32). Every call opens the archive,
// walks its blocks from the start, extracts the first entry whose name matches (in a solid
// archive after decoding every entry before it) and closes the archive again; a solid archive
// file is decoded once, at the first call, and the later calls answered from what that pass kept.
// The same walk serves the archive tool's listing and testing (archive_internal.h), there with
// every header's CRC checked and damage passed over (docs/archive.md).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
    case archiveNotRegular: return "not a regular file";
    case archiveHeaderCrc: return "damaged block header (header CRC mismatch)";
    case archiveBadBlock: return "damaged block header (size below 7, or cut short by the end of the file)";
    case archivePastEnd: return "packed data cut short (the block runs past the end of the archive)";
    case archiveNameTooLong: return "name longer than 259 bytes: refused, not cut";
    case archiveNameHasZero: return "name with a zero byte inside: refused, not cut";
    case archiveStopped: return "left off: the program is ending";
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

// A block's whole header, read from its start (the checked walk's CRC covers all of it).
unsigned char wholeHeader[65536];

bool readWholeHeader(std::int64_t start, std::uint32_t size)
{
    return std::uint64_t(start) + size <= reader.sourceSize && seekTo(start) &&
           readSource(wholeHeader, size) == size;
}

// Checked walk: a main header with an archive comment may leave the comment out of its CRC.
// A damaged one is noted in mainStatus; the entries are then looked for from the marker on.
void checkMainHeader(const unsigned char* fixedPart)
{
    const MainHeader& main = reader.mainHeader;
    bool ok = false;
    if (main.headerSize >= mainHeaderSize && readWholeHeader(markerSize, main.headerSize))
        ok = headerCrcMatches(wholeHeader, main.headerSize, main.headerCrc) ||
             ((main.headerFlags & mainCommentFlag) &&
              headerCrcMatches(fixedPart, mainHeaderSize, main.headerCrc));
    if (!ok) {
        reader.mainStatus = main.headerSize < mainHeaderSize ? archiveBadBlock : archiveHeaderCrc;
        reader.walkStopPos = markerSize;
    }
}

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
    if (reader.checkHeaders)
        checkMainHeader(header);
    return archiveOk;
}

void startOpen()
{
    closeArchive();
    reader.mainHeader = MainHeader();
    reader.currentHeader = FileHeader();
    reader.mainStatus = archiveOk;
    reader.walkStatus = archiveOk;
    reader.walkStopPos = -1;
    reader.searchBudget = 0;
}

}  // namespace

}  // namespace archive

std::FILE* openRegularFile(const char* path, bool* notRegular)
{
    *notRegular = false;
#ifdef _WIN32
    struct stat status;
    if (stat(path, &status) == 0 && !S_ISREG(status.st_mode)) {
        *notRegular = true;
        return nullptr;
    }
    return std::fopen(path, "rb");
#else
    // Without O_NONBLOCK the open of a FIFO would wait for a writer.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int error = errno;
        close(fd);
        *notRegular = true;
        errno = error;
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
#endif
}

namespace archive {

bool headerCrcMatches(const unsigned char* header, std::uint32_t size, std::uint16_t headerCrc)
{
    return size >= 2 && (~crc32Update(0xFFFFFFFFu, header + 2, size - 2) & 0xFFFFu) == headerCrc;
}

ArchiveStatus openArchive(const char* archivePath)
{
    startOpen();
    bool notRegular = false;
    reader.archiveStream = openRegularFile(archivePath, &notRegular);
    if (reader.archiveStream == nullptr)
        return notRegular ? archiveNotRegular : archiveCannotOpen;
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
    reader.searchBudget = 4 * reader.sourceSize + (1u << 20);
    return readMainHeader();
}

ArchiveStatus openArchiveBytes(const unsigned char* bytes, std::size_t count)
{
    startOpen();
    reader.sourceBytes = bytes;
    reader.sourceSize = bytes != nullptr ? count : 0;
    reader.sourcePos = 0;
    reader.isOpen = true;
    reader.searchBudget = 4 * reader.sourceSize + (1u << 20);
    return readMainHeader();
}

namespace {

WalkResult stopWalk(ArchiveStatus why, std::int64_t at)
{
    reader.walkStatus = why;
    reader.walkStopPos = at;
    return walkBadBlock;
}

// Checked walk: the block's header CRC over its whole header. An entry comment of the oldest
// kind inside a file header may be left out of it.
ArchiveStatus checkBlockHeader(const FileHeader& header)
{
    if (!readWholeHeader(header.blockPos, header.headerSize))
        return archiveBadBlock;
    if (headerCrcMatches(wholeHeader, header.headerSize, header.headerCrc))
        return archiveOk;
    const std::uint32_t nameEnd = blockHeaderSize + std::uint32_t(header.nameSize);
    if (header.headerType == fileHeaderType && (header.headerFlags & fileCommentFlag) &&
        nameEnd <= header.headerSize && headerCrcMatches(wholeHeader, nameEnd, header.headerCrc))
        return archiveOk;
    return archiveHeaderCrc;
}

}  // namespace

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
            return stopWalk(archiveBadBlock, start);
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
            return stopWalk(archiveBadBlock, start);
        // A block cut short by the end of the file: only a whole small block of another type
        // than a file header may end there.
        bool hasData = (header.headerFlags & blockHasDataFlag) != 0;
        if (got < std::size_t(blockHeaderSize) &&
            (header.headerType == fileHeaderType || header.headerSize > got || (hasData && got < 11)))
            return stopWalk(archiveBadBlock, start);
        std::int64_t next = start + header.headerSize + (hasData ? header.packedSize : 0);
        header.pastEnd = std::uint64_t(next) > reader.sourceSize;

        if (reader.checkHeaders) {
            const ArchiveStatus checked = checkBlockHeader(header);
            if (checked != archiveOk)
                return stopWalk(checked, start);
            // An entry whose data runs past the end is still named (processEntry refuses it).
            if (header.pastEnd && header.headerType != fileHeaderType)
                return stopWalk(archivePastEnd, start);
        } else if (header.pastEnd) {
            // Not a stop for the show's reader, only the reason a later "not found" is given.
            reader.walkStatus = archivePastEnd;
            reader.walkStopPos = start;
        }

        if (header.headerType == subBlockType)
            return walkSubBlock;
        if (header.headerType != fileHeaderType) {
            reader.walkPos = next;
            continue;
        }

        std::uint32_t nameBytes = header.nameSize < maxNameBytes ? header.nameSize : maxNameBytes;
        if (!seekTo(start + blockHeaderSize) ||
            readSource(reinterpret_cast<unsigned char*>(header.name), nameBytes) != nameBytes)
            return stopWalk(archiveBadBlock, start);
        header.name[nameBytes] = 0;
        if (header.nameSize > maxNameBytes)
            header.nameProblem = archiveNameTooLong;
        else if (std::strlen(header.name) != nameBytes)
            header.nameProblem = archiveNameHasZero;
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

// A whole file header at `offset` whose CRC matches: where a walk may go on after damage.
bool fileHeaderAt(std::int64_t offset)
{
    unsigned char bytes[blockHeaderSize];
    if (!seekTo(offset) || readSource(bytes, blockHeaderSize) != std::size_t(blockHeaderSize) ||
        bytes[2] != fileHeaderType)
        return false;
    const std::uint32_t headerSize = read16(bytes + 5);
    const std::uint32_t nameSize = read16(bytes + 26);
    if (nameSize == 0 || headerSize < blockHeaderSize + nameSize ||
        std::uint64_t(offset) + headerSize > reader.sourceSize)
        return false;
    // Candidates may overlap: their CRCs together are held to a few times the archive's size.
    if (reader.searchBudget < headerSize) {
        reader.searchBudget = 0;
        return false;
    }
    reader.searchBudget -= headerSize;
    return readWholeHeader(offset, headerSize) && headerCrcMatches(wholeHeader, headerSize, read16(bytes));
}

}  // namespace

bool nameInBlock(std::int64_t offset, std::string* name)
{
    unsigned char bytes[blockHeaderSize];
    if (!seekTo(offset) || readSource(bytes, blockHeaderSize) != std::size_t(blockHeaderSize))
        return false;
    const std::uint32_t headerSize = read16(bytes + 5);
    const std::uint32_t nameSize = read16(bytes + 26);
    if (nameSize == 0 || nameSize > std::uint32_t(maxNameBytes) ||
        headerSize < blockHeaderSize + nameSize)
        return false;
    char text[maxNameBytes];
    if (readSource(reinterpret_cast<unsigned char*>(text), nameSize) != nameSize ||
        std::memchr(text, 0, nameSize) != nullptr)
        return false;
    name->assign(text, nameSize);
    return true;
}

WalkResult findNextFileHeader()
{
    unsigned char chunk[65536];
    std::int64_t base = reader.walkStopPos + 1;
    while (base >= 0 && std::uint64_t(base) + blockHeaderSize <= reader.sourceSize &&
           reader.searchBudget > 0) {
        if (!seekTo(base))
            return walkEnd;
        const std::size_t got = readSource(chunk, sizeof chunk);
        if (got < 3)
            return walkEnd;
        std::int64_t nextBase = base + std::int64_t(got - 2);  // the last two offsets again
        for (std::size_t i = 0; i + 2 < got; i++) {
            const std::int64_t candidate = base + std::int64_t(i);
            if (chunk[i + 2] != fileHeaderType || !fileHeaderAt(candidate))
                continue;
            reader.walkPos = candidate;
            if (nextFileHeader() == walkFileHeader)
                return walkFileHeader;
            // Only a file changing under us gets here: look on after it.
            reader.walkStopPos = candidate;
            nextBase = candidate + 1;
            break;
        }
        base = nextBase;
    }
    return walkEnd;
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
    reader.entriesDecoded++;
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

    if (reader.checkHeaders && header.pastEnd)
        return archivePastEnd;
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

// How the last search ended, for archiveReadProblem.
WalkResult lastWalk = walkEnd;

// A stored name that is not whole (longer than we keep, or cut by a zero byte) is nobody's
// request.
bool isRequested(const FileHeader& header, const char* entryName)
{
    return header.nameProblem == archiveOk && namesMatch(entryName, header.name);
}

// Walks the open archive to the entry asked for and extracts it.
ArchiveStatus searchArchive(unsigned char** data, std::uint32_t* size, const char* entryName)
{
    bool solid = archiveIsSolid();
    for (;;) {
        if ((lastWalk = nextFileHeader()) != walkFileHeader)
            return archiveNotFound;
        const FileHeader& header = reader.currentHeader;
        bool wanted = isRequested(header, entryName);
        // In a solid archive every entry before the wanted one is decoded for its window bytes.
        if (wanted || solid) {
            ArchiveStatus status = processEntry(wanted, data, size);
            if (status != archiveOk || wanted)
                return status;
        }
    }
}

// --- Solid archive decoded once -------------------------------------------------------------------
// The show reads its archive's entries one call at a time, and in a solid archive every call would
// decode all entries before its own again. For a solid archive file the reader therefore keeps,
// between calls, a table of what it has met so far and where it stands: for every entry passed,
// the answer a call asking for it gets (its bytes, up to solidKeptBudget in all, or why it
// fails) and whether walking past it fails; and the decoder's state after the last entry with the walk's
// position, so that a call for an entry further on goes on from there. Every compressed entry is
// thus decoded once, whatever the order of the calls, as long as the bytes asked for again fit
// the budget. The answers are those of a read from the start: what the table cannot vouch for
// (an entry not kept or handed out already, a match that overran, another archive decoded since)
// is read that way. The archive is closed between calls as ever; the table holds only while the
// file has the same size and CRC-32 of all its bytes, checked at every call.
}  // namespace

std::size_t solidKeptBudget = 64u << 20;

namespace {

constexpr std::size_t keptEntryLimit = 4096;

struct KeptEntry {
    std::string name;
    bool requestable;           // the stored name is whole
    ArchiveStatus passStatus;   // walking past it for a later entry: archiveOk or why that fails
    bool known;                 // wantedStatus (and data) are what a call asking for it gets
    ArchiveStatus wantedStatus;
    unsigned char* data;        // its bytes when known and archiveOk; null once handed out
    std::uint32_t size;
};

struct SolidTable {
    bool valid = false;
    std::string path;
    std::uint64_t fileSize = 0;
    std::uint32_t fileCrc = 0;
    std::vector<KeptEntry> entries;   // in archive order, up to the first that fails to pass
    bool complete = false;            // the walk reached its end: a name not met is not there
    bool stalled = false;             // the walk can go on no further: read from the start
    WalkResult endWalk = walkEnd;     // how it ended, and the reader's notes on why
    ArchiveStatus endWalkStatus = archiveOk;
    std::int64_t endWalkStopPos = -1;
    std::size_t keptBytes = 0;
    // Where the walk stands: the next block, and the decoder's state after the last entry (the
    // window here, the rest in the decoder's own records while no other decoding has run).
    std::int64_t walkPos = 0;
    bool decodedAny = false;
    unsigned char* window = nullptr;
    std::uint32_t windowDirtyEnd = 0;
    std::uint64_t decodedMark = 0;    // reader.entriesDecoded when the walk stopped
};
SolidTable solidTable;

void dropSolidTable()
{
    for (KeptEntry& entry : solidTable.entries)
        std::free(entry.data);
    std::free(solidTable.window);
    solidTable = SolidTable();
}

// The kept entries and the window are freed at exit as well: the table's own destructor frees
// only the list that points at them. Defined after solidTable, so destroyed before it.
struct SolidTableAtExit {
    ~SolidTableAtExit() { dropSolidTable(); }
} solidTableAtExit;

// Size and CRC-32 of a whole file, read in one stream; false when it cannot be read.
bool fileDigest(const char* path, std::uint64_t* size, std::uint32_t* crc)
{
    bool notRegular = false;
    std::FILE* file = openRegularFile(path, &notRegular);
    if (file == nullptr)
        return false;
    std::vector<unsigned char> chunk(1u << 16);
    std::uint32_t state = 0xFFFFFFFFu;
    std::uint64_t total = 0;
    std::size_t got;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
        state = crc32Update(state, chunk.data(), got);
        total += got;
    }
    const bool ok = !std::ferror(file);
    std::fclose(file);
    *size = total;
    *crc = ~state;
    return ok;
}

// What processEntry(true) refuses before it decodes anything, or archiveOk.
ArchiveStatus refusalBeforeDecoding(const FileHeader& header)
{
    if (header.headerFlags & fileEncryptedFlag)
        return archiveEncrypted;
    if (header.unpackVersion < minUnpackVersion || header.unpackVersion > maxUnpackVersion)
        return archiveBadVersion;
    const bool stored = header.method == storedMethod;
    if (!stored && header.unpackVersion < rar20UnpackVersion)
        return archiveOldCompression;
    return checkWantedEntry(header, stored);
}

// Takes the open archive's walk position and decoder window into the table, so that the next
// call can go on from there.
void parkWalk()
{
    SolidTable& table = solidTable;
    table.walkPos = reader.walkPos;
    table.decodedAny = reader.decodedInCall;
    std::free(table.window);
    table.window = reader.decodeWindow;
    table.windowDirtyEnd = reader.windowDirtyEnd;
    table.decodedMark = reader.entriesDecoded;
    reader.decodeWindow = nullptr;
}

// Opens the table's archive where its walk stood; false when it cannot go on from there.
bool resumeWalk(const char* archivePath)
{
    SolidTable& table = solidTable;
    if (table.decodedAny && table.decodedMark != reader.entriesDecoded)
        return false;  // another decoding has changed the decoder's state
    if (openArchive(archivePath) != archiveOk || !archiveIsSolid() ||
        reader.sourceSize != table.fileSize) {
        closeArchive();
        return false;
    }
    if (table.walkPos != 0)
        reader.walkPos = table.walkPos;
    reader.decodedInCall = table.decodedAny;
    reader.decodeWindow = table.window;
    reader.windowDirtyEnd = table.windowDirtyEnd;
    table.window = nullptr;
    return true;
}

// Walks the open archive on from where the table stands, adding every entry met, until the
// entry asked for: true with its answer, false when the walk stalls before it.
bool walkOnTo(unsigned char** data, std::uint32_t* size, const char* entryName,
              ArchiveStatus* status)
{
    SolidTable& table = solidTable;
    for (;;) {
        const WalkResult walk = (lastWalk = nextFileHeader());
        if (walk != walkFileHeader) {
            table.complete = true;
            table.endWalk = walk;
            table.endWalkStatus = reader.walkStatus;
            table.endWalkStopPos = reader.walkStopPos;
            *status = archiveNotFound;
            return true;
        }
        const FileHeader& header = reader.currentHeader;
        const bool stored = header.method == storedMethod;
        const bool wanted = isRequested(header, entryName);
        if (table.entries.size() >= keptEntryLimit && !wanted) {
            table.stalled = true;
            return false;
        }
        KeptEntry entry{header.name, header.nameProblem == archiveOk, archiveOk, false, archiveOk,
                        nullptr, 0};
        const ArchiveStatus refusal = refusalBeforeDecoding(header);
        if (refusal != archiveOk) {
            // Refused when asked for; walked past, its bytes go through the decoder as they stand.
            entry.passStatus = processEntry(false, nullptr, nullptr);
            entry.known = true;
            entry.wantedStatus = refusal;
            if (wanted)
                *status = refusal;
        } else if (wanted || table.keptBytes + header.unpackedSize <= solidKeptBudget) {
            // Decoded as a wanted entry is; that leaves the decoder as walking past it does,
            // unless the last match overran, where the wanted read stops early.
            unsigned char* bytes = nullptr;
            std::uint32_t count = 0;
            const ArchiveStatus result = processEntry(true, &bytes, &count);
            if (result == archiveOverrun)
                table.stalled = true;
            entry.known = true;
            entry.wantedStatus = result;
            // Walking past a stored entry reads none of it; a compressed one fails as it does.
            if (!stored && result != archiveOk && result != archiveCrcMismatch)
                entry.passStatus = result;
            if (wanted) {
                // Handed out at once: a second call for it reads from the start.
                if (result == archiveOk) {
                    *data = bytes;
                    *size = count;
                }
                *status = result;
            } else if (result == archiveOk) {
                entry.data = bytes;
                entry.size = count;
                table.keptBytes += count;
            }
        } else {
            entry.passStatus = processEntry(false, nullptr, nullptr);
        }
        if (entry.wantedStatus == archiveStopped || entry.passStatus == archiveStopped) {
            // The program is ending: nothing of this walk is kept as an answer.
            table.stalled = true;
            *status = archiveStopped;
            return true;
        }
        if (table.stalled) {
            if (!wanted)
                return false;
            // The wanted entry's answer stands; nothing after it is known.
            return true;
        }
        table.entries.push_back(entry);
        if (wanted)
            return true;
        if (entry.passStatus != archiveOk) {
            // Every later entry fails here too: the walk ends.
            table.complete = true;
            table.endWalk = walkEnd;
            *status = entry.passStatus;
            return true;
        }
    }
}

enum TableAnswer {
    tableAnswered,    // *status (and the bytes) are the call's answer
    tableNotMet,      // the entry lies beyond what the table has met: walk on
    tableReadAgain,   // met, but its answer is not kept: read from the start
};

// A call answered from the entries the table has met.
TableAnswer answerFromTable(unsigned char** data, std::uint32_t* size, const char* entryName,
                            ArchiveStatus* status)
{
    for (KeptEntry& entry : solidTable.entries) {
        if (entry.requestable && namesMatch(entryName, entry.name.c_str())) {
            if (!entry.known || (entry.wantedStatus == archiveOk && entry.data == nullptr))
                return tableReadAgain;
            *status = entry.wantedStatus;
            if (entry.wantedStatus == archiveOk) {
                *data = entry.data;
                *size = entry.size;
                solidTable.keptBytes -= entry.size;
                entry.data = nullptr;  // the caller frees it; a second call reads again
            }
            return tableAnswered;
        }
        if (entry.passStatus != archiveOk) {
            *status = entry.passStatus;
            return tableAnswered;
        }
    }
    if (!solidTable.complete)
        return tableNotMet;
    *status = archiveNotFound;
    lastWalk = solidTable.endWalk;
    reader.walkStatus = solidTable.endWalkStatus;
    reader.walkStopPos = solidTable.endWalkStopPos;
    return tableAnswered;
}

// Both readers: a request no stored name can match is refused before the archive is opened.
template <typename Open>
int readEntry(unsigned char** data, std::uint32_t* size, const char* entryName, Open open)
{
    *data = nullptr;
    *size = 0;
    lastWalk = walkEnd;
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

int readFileEntry(unsigned char** data, std::uint32_t* size, const char* entryName,
                  const char* archivePath)
{
    auto plainRead = [&] {
        return readEntry(data, size, entryName, [&] { return openArchive(archivePath); });
    };
    if (entryName == nullptr || std::strlen(entryName) > std::size_t(maxNameBytes))
        return plainRead();
    // Only a solid archive is worth the table; the others are read as ever.
    const bool solid = openArchive(archivePath) == archiveOk && archiveIsSolid();
    closeArchive();
    std::uint64_t fileSize = 0;
    std::uint32_t fileCrc = 0;
    if (!solid || !fileDigest(archivePath, &fileSize, &fileCrc)) {
        dropSolidTable();
        return plainRead();
    }
    if (!solidTable.valid || solidTable.path != archivePath || solidTable.fileSize != fileSize ||
        solidTable.fileCrc != fileCrc) {
        dropSolidTable();
        solidTable.valid = true;
        solidTable.path = archivePath;
        solidTable.fileSize = fileSize;
        solidTable.fileCrc = fileCrc;
    }

    *data = nullptr;
    *size = 0;
    lastWalk = walkEnd;
    ArchiveStatus status = archiveOk;
    const TableAnswer answer = answerFromTable(data, size, entryName, &status);
    bool answered = answer == tableAnswered;
    if (answer == tableNotMet && !solidTable.stalled) {
        // A decoding since (a read from the start) leaves the decoder elsewhere: the table
        // starts again from the archive's start, once.
        if (solidTable.decodedAny && solidTable.decodedMark != reader.entriesDecoded) {
            dropSolidTable();
            solidTable.valid = true;
            solidTable.path = archivePath;
            solidTable.fileSize = fileSize;
            solidTable.fileCrc = fileCrc;
        }
        if (resumeWalk(archivePath)) {
            answered = walkOnTo(data, size, entryName, &status);
            if (!solidTable.stalled && !solidTable.complete)
                parkWalk();
            closeArchive();
        }
    }
    if (!answered)
        return plainRead();
    reader.status = status;
    if (status != archiveOk) {
        std::free(*data);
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
    return readFileEntry(data, size, entryName, archivePath);
}

const char* archiveReadProblem()
{
    using namespace archive;
    static std::string text;
    text.clear();
    if (reader.status == archiveOk)
        return "";
    text = archiveStatusText(reader.status);
    const std::string offset = std::to_string(reader.walkStopPos);
    if (reader.status == archiveNotFound) {
        if (lastWalk == walkSubBlock)
            text += " (the walk stops at a sub block)";
        else if (lastWalk == walkBadBlock)
            text += std::string(" (the archive is damaged at offset ") + offset + ": " +
                    archiveStatusText(reader.walkStatus) + ")";
        else if (reader.walkStatus == archivePastEnd)
            text += " (the archive ends inside the block at offset " + offset + ")";
    }
    return text.c_str();
}

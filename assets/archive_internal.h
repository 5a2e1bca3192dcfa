// Internals of the archive reader: the container walk (archive.cpp), the RAR 2.0 decoder
// (rar20_input.cpp: bit input and Huffman tables; rar20_decoder.cpp: LZ and audio decoding) and
// CRC-32 (crc32.cpp). Shared with the archive tool, the fuzz entry point, the benches and the
// tests; the show itself only calls readArchiveEntry (assets.h). The format's own rules are in
// rar_container.h (the container) and rar20_format.h (the compression).
//
// All state is process-wide and single-threaded: one archive is open at a time. It lives in
// three records: `reader` (the open archive, its current entry, the bit input, the window and
// the output), `decoder` (the RAR 2.0 state between symbols) and `tables` (the decode tables).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "assets/rar20_format.h"
#include "assets/rar_container.h"

namespace archive {

using rar20::audioSymbols;
using rar20::distanceSymbols;
using rar20::lengthCodeSymbols;
using rar20::literalSymbols;
using rar20::lzTableLengths;
using rar20::maxAudioChannels;
using rar20::maxTableLengths;
using rar20::repeatSymbols;
using rar20::windowMask;
using rar20::windowSize;
using AudioChannelState = rar20::AudioChannelState;

// --- Container format (rar_container.h) ---------------------------------------------------------
using namespace rarcontainer;
constexpr int blockHeaderSize = fileHeaderFixedSize;  // bytes read for every block after the main header

// --- Status ---------------------------------------------------------------------------------------
enum ArchiveStatus {
    archiveOk,
    archiveCannotOpen,       // the file cannot be opened
    archiveNotArchive,       // no marker, or the main header is cut short
    archiveNotFound,         // walk ended without a matching name
    archiveBadName,          // requested name longer than maxNameBytes bytes
    archiveBadVersion,       // unpackVersion outside 13..20
    archiveOldCompression,   // compressed with a method older than RAR 2.0
    archiveEncrypted,
    archiveTooLarge,         // unpackedSize above what we allocate or the packed data can give
    archiveNoMemory,
    archiveTruncated,        // packed data shorter than the entry needs
    archiveCorrupt,          // the packed stream ran out before the entry was complete
    archiveOverrun,          // the last match ran past the entry's end
    archiveCrcMismatch,
    archiveNotRegular,       // the path names a FIFO, a device or a folder
    archiveHeaderCrc,        // a block header's CRC does not match (checked walk only)
    archiveBadBlock,         // headerSize below 7, or a block header cut short by the file's end
    archivePastEnd,          // the block's data runs past the end of the archive
    archiveNameTooLong,      // a stored name longer than maxNameBytes bytes
    archiveNameHasZero,      // a stored name with a zero byte inside
    archiveStopped,          // the decoding was left off: the program is ending (loadingStopped)
};
const char* archiveStatusText(ArchiveStatus status);

// --- Container walk (archive.cpp) ------------------------------------------------------------------
struct MainHeader {
    std::uint16_t headerCrc = 0;
    std::uint8_t headerType = 0;
    std::uint16_t headerFlags = 0;
    std::uint16_t headerSize = 0;
};

// A block header unpacked in the file header layout, whatever the block's type.
struct FileHeader {
    std::uint16_t headerCrc = 0;
    std::uint8_t headerType = 0;
    std::uint16_t headerFlags = 0;
    std::uint16_t headerSize = 0;
    std::uint32_t packedSize = 0;  // the block's addSize
    std::uint32_t unpackedSize = 0;
    std::uint8_t hostOs = 0;
    std::uint32_t fileCrc = 0;
    std::uint32_t fileTime = 0;
    std::uint8_t unpackVersion = 0;
    std::uint8_t method = 0;
    std::uint16_t nameSize = 0;    // as stored, before clamping to maxNameBytes
    std::uint32_t attributes = 0;
    char name[maxNameBytes + 1] = {};
    std::int64_t blockPos = 0;     // offset of the block in the archive
    std::int64_t dataPos = 0;      // offset of the packed data
    bool pastEnd = false;          // the block's data runs past the end of the archive
    // Why the stored name cannot be taken whole (name holds its first maxNameBytes bytes), or
    // archiveOk.
    ArchiveStatus nameProblem = archiveOk;
};

// Why a walk stopped.
enum WalkResult {
    walkFileHeader,  // a file header was met: it is in reader.currentHeader
    walkEnd,         // end of the archive
    walkSubBlock,    // a sub block (0x77): the walk goes no further
    walkBadBlock,    // a damaged block: reader.walkStatus says why, reader.walkStopPos where
};

// --- Bit input (rar20_input.cpp) -------------------------------------------------------------------
constexpr int inputBufferSize = 8192;
constexpr int refillKeep = 32;               // bytes carried to the front on a refill
constexpr int refillDataStart = inputBufferSize - refillKeep;  // 8160
constexpr int mainLoopRefillAt = 8162;       // inputPos above these triggers a refill
constexpr int tablesRefillAt = 8167;
constexpr int lengthSymbolRefillAt = 8187;

struct BitInput {
    unsigned char inputBuffer[inputBufferSize];
    std::uint32_t inputPos;   // current byte
    std::uint32_t inputBit;   // bits of the current byte consumed, from the most significant
    std::uint32_t inputTop;   // valid bytes after the last refill
};

// --- The reader ------------------------------------------------------------------------------------
// One archive at a time, read from a file or from bytes in memory.
struct ArchiveReader {
    // The byte source: archiveStream when a file is open, else sourceBytes when bytes are.
    std::FILE* archiveStream = nullptr;
    const unsigned char* sourceBytes = nullptr;
    std::uint64_t sourceSize = 0;     // bytes in the archive
    std::uint64_t sourcePos = 0;      // read position in sourceBytes
    bool isOpen = false;

    MainHeader mainHeader;
    FileHeader currentHeader;
    std::int64_t walkPos = 0;         // offset of the next block to read
    std::uint32_t packedLeft = 0;     // packed bytes of the current entry not yet read

    BitInput input;

    unsigned char* decodeWindow = nullptr;  // allocated at the first compressed entry
    std::uint32_t windowDirtyEnd = 0;       // window bytes past this are still zero
    bool decodedInCall = false;             // an entry went through the decoder since opening

    bool isWanted = false;                  // the current entry's bytes go to outputBuffer
    unsigned char* outputBuffer = nullptr;  // the wanted entry's bytes
    std::uint32_t outputSize = 0;           // bytes put into outputBuffer so far

    ArchiveStatus status = archiveOk;       // why the last read failed; archiveOk after success

    // The checked walk (the archive tool): every header's CRC is verified and a block whose data
    // runs past the end of the file is damage. The show's reader leaves it off, as its design
    // has it: a damaged header there costs at most the entries it hides.
    bool checkHeaders = false;
    ArchiveStatus mainStatus = archiveOk;   // archiveHeaderCrc: the main header is damaged
    ArchiveStatus walkStatus = archiveOk;   // why the last walk stopped at a damaged block,
    std::int64_t walkStopPos = -1;          // and where; unchecked, where a block ran past the end
    std::uint64_t searchBudget = 0;         // header bytes findNextFileHeader may still check
    std::uint64_t entriesDecoded = 0;       // compressed entries run through the decoder, ever
};
extern ArchiveReader reader;

// Opens an archive file (or bytes in memory, which must stay while it is open), checks the
// marker and the main header, and places the walk at the first block. On failure nothing stays
// open.
ArchiveStatus openArchive(const char* archivePath);
ArchiveStatus openArchiveBytes(const unsigned char* bytes, std::size_t count);
// Walks to the next file header and reads its name into reader.currentHeader.
WalkResult nextFileHeader();
// After walkBadBlock (checked walk): looks for the next whole file header with a matching CRC
// beyond the damaged block and walks on from it; walkEnd when there is none.
WalkResult findNextFileHeader();
// The name a damaged block at `offset` would have if it were a file header whose name is whole,
// for reports; false when it does not read as one.
bool nameInBlock(std::int64_t offset, std::string* name);
// The header's CRC-32 over its bytes after the CRC field (the low 16 bits are headerCrc).
bool headerCrcMatches(const unsigned char* header, std::uint32_t size, std::uint16_t headerCrc);
// Processes the entry of reader.currentHeader. wanted: extract it into a malloc'd buffer
// (handed to *data, *size on success) and check its CRC-32; otherwise only run it through the
// decoder so that the window holds it for the solid entries after it (a stored entry is
// skipped).
ArchiveStatus processEntry(bool wanted, unsigned char** data, std::uint32_t* size);
// Closes the archive and frees the decode window (safe when nothing is open).
void closeArchive();
bool archiveIsSolid();

// The most bytes of a solid archive's entries readArchiveEntry keeps between calls for the calls
// that ask for them later (64 MiB).
extern std::size_t solidKeptBudget;

// readArchiveEntry over an archive held in memory.
int readArchiveEntryFromBytes(unsigned char** data, std::uint32_t* size, const char* entryName,
                              const unsigned char* archiveBytes, std::size_t archiveSize);

// Letter case, backslash, slash and underscore do not count.
bool namesMatch(const char* wanted, const char* stored);

// The only reader of packed bytes: at most min(length, packedLeft) bytes. A short read (end of
// the archive) sets packedLeft to 0, as nothing more can come.
std::uint32_t readPacked(unsigned char* destination, std::uint32_t length);

// --- CRC-32 (crc32.cpp) ------------------------------------------------------------------------------
// The reflected polynomial 0xEDB88320 without inversions: start from 0xFFFFFFFF, complement the
// result. crc32Update reads sixteen bytes per step; crc32UpdatePlain is the byte-wise original.
std::uint32_t crc32Update(std::uint32_t crc, const unsigned char* bytes, std::size_t count);
std::uint32_t crc32UpdatePlain(std::uint32_t crc, const unsigned char* bytes, std::size_t count);

// --- RAR 2.0 decoder: Huffman tables (rar20_input.cpp) ---------------------------------------------
constexpr int quickBits = 12;  // code prefix resolved by one lookup in decodeSymbol

// A canonical Huffman decoder for one alphabet. Every table has room for the largest alphabet.
struct DecodeTable {
    std::uint32_t symbolCount;     // size of the alphabet, symbols of length 0 included
    std::uint32_t limits[16];      // left-justified 16-bit end of the codes of each length
    std::uint32_t positions[16];   // index in symbols of the first code of each length
    std::uint16_t symbols[literalSymbols];  // by code length, equal lengths by symbol value
    // Codes of up to quickBits bits, by their quickBits-bit prefix: symbol << 4 | length, or 0
    // when the prefix does not settle the code (the limits decide then).
    std::uint16_t quick[1 << quickBits];
};

struct DecodeTables {
    DecodeTable literalTable;
    DecodeTable distanceTable;
    DecodeTable repeatTable;
    DecodeTable lengthCodeTable;
    DecodeTable audioTables[maxAudioChannels];
};

// The decoder's state and tables; kept between entries and calls, reset by resetDecoder.
extern rar20::DecoderState decoder;
extern DecodeTables tables;

void refillInput(bool initial);

inline std::uint32_t peekBits()
{
    const BitInput& in = reader.input;
    std::uint32_t bits = (std::uint32_t(in.inputBuffer[in.inputPos]) << 16) |
                         (std::uint32_t(in.inputBuffer[in.inputPos + 1]) << 8) |
                         in.inputBuffer[in.inputPos + 2];
    return (bits >> (8 - in.inputBit)) & 0xFFFF;
}

inline void skipBits(std::uint32_t count)
{
    BitInput& in = reader.input;
    in.inputBit += count;
    in.inputPos += in.inputBit >> 3;
    in.inputBit &= 7;
}

inline std::uint32_t readExtraBits(std::uint32_t count)
{
    if (count == 0)
        return 0;
    std::uint32_t value = peekBits() >> (16 - count);
    skipBits(count);
    return value;
}

void buildDecodeTable(const unsigned char* lengths, DecodeTable& table, std::uint32_t count);
// The plain decoder over the limits; decodeSymbol resolves short codes by one lookup first.
std::uint32_t decodeSymbolPlain(const DecodeTable& table);
inline std::uint32_t decodeSymbol(const DecodeTable& table)
{
    std::uint32_t bits = peekBits();
    std::uint32_t quick = table.quick[bits >> (16 - quickBits)];
    if (quick != 0) {
        skipBits(quick & 15);
        return quick >> 4;
    }
    return decodeSymbolPlain(table);
}
void readTables();

// --- RAR 2.0 decoder: LZ and audio decoding (rar20_decoder.cpp) --------------------------------------
constexpr std::uint32_t flushMargin = 270;  // a single step writes at most 260 bytes

// The decoding loop runs most steps in an equivalent inner loop on local copies of the bit
// input; false keeps to the plain loop (for tests comparing the two).
extern bool fastDecoding;

// fresh: reset the whole state (an entry not flagged solid, or the first decoded in a call);
// otherwise only the bit input.
void resetDecoder(bool fresh);
// Decodes the entry of reader.currentHeader into reader.decodeWindow, delivering to
// outputBuffer when isWanted: archiveOk, archiveCorrupt when the packed data ran out before the
// entry was complete, or archiveOverrun when the last match ran past the entry's end.
ArchiveStatus decodeEntry(bool fresh);
unsigned char decodeAudioByte(std::uint32_t delta);
// Delivers the window bytes between flushPos and windowPos; false, delivering nothing, when
// they would carry outputSize past the entry's unpackedSize.
bool flushWindow();

}  // namespace archive

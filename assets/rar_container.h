// The RAR 1.5–2.0 container, written once for the reader (assets/archive.cpp), the archive tool
// (tools/arc/) and the packer (tools/rarpacker/): the markers, the block types, the header
// layouts' sizes, the flags, the method and version bytes, and the limits both sides keep.
// Every block after the marker starts with headerCrc (2), headerType (1), headerFlags (2) and
// headerSize (2); headerCrc is the low 16 bits of the CRC-32 of the header's bytes after it.
#pragma once

#include <cstdint>

namespace rarcontainer {

// --- Markers and sizes ----------------------------------------------------------------------------
constexpr unsigned char rarMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr unsigned char altMarker[7] = {'V', 'a', 'n', 't', 'o', 'r', '!'};
constexpr int markerSize = 7;
constexpr int mainHeaderSize = 13;        // fixed part of the main header
constexpr int fileHeaderFixedSize = 32;   // fixed part of a file header, before the name
constexpr int minBlockHeaderSize = 7;     // headerCrc, headerType, headerFlags, headerSize

// --- Block types ----------------------------------------------------------------------------------
constexpr std::uint8_t mainHeaderType = 0x73;
constexpr std::uint8_t fileHeaderType = 0x74;
constexpr std::uint8_t subBlockType = 0x77;

// --- Flags ----------------------------------------------------------------------------------------
constexpr std::uint16_t mainVolumeFlag = 0x01;       // archive is one volume of several
constexpr std::uint16_t mainCommentFlag = 0x02;      // an archive comment inside the main header
constexpr std::uint16_t mainSolidFlag = 0x08;        // entries form one continuous stream
constexpr std::uint16_t fileSplitBeforeFlag = 0x01;  // entry continues from the previous volume
constexpr std::uint16_t fileSplitAfterFlag = 0x02;   // entry continues in the next volume
constexpr std::uint16_t fileEncryptedFlag = 0x04;
constexpr std::uint16_t fileCommentFlag = 0x08;      // an entry comment inside the file header
constexpr std::uint16_t fileSolidFlag = 0x10;        // decoder continues the previous entry's state
constexpr std::uint16_t fileDictionaryMask = 0xE0;   // all set: a folder entry
constexpr std::uint16_t blockHasDataFlag = 0x8000;   // addSize bytes of data follow the header

// --- Entries --------------------------------------------------------------------------------------
constexpr std::uint8_t storedMethod = 0x30;
constexpr std::uint8_t normalMethod = 0x33;          // the usual method byte of a "normal" level
constexpr std::uint8_t minUnpackVersion = 13;
constexpr std::uint8_t maxUnpackVersion = 20;
constexpr std::uint8_t rar20UnpackVersion = 20;      // compressed entries of older versions are refused
constexpr std::uint8_t hostOsDos = 0;
constexpr std::uint32_t attributeArchive = 0x20;

// The longest name a reader keeps (a 260-byte buffer with its terminator): a longer one could be
// neither found nor extracted whole, so it is never written and never cut on reading.
constexpr int maxNameBytes = 259;
// The largest entry a reader allocates (256 MiB); the packer refuses larger inputs, as they could
// never be read back.
constexpr std::uint32_t maxEntrySize = 256u << 20;

}  // namespace rarcontainer

// The 3D Studio mesh reader's format constants and its table-driven chunk walker, shared by the
// reader (assets/models.cpp), the mesh maker (tools/meshgen) and the tests.
//
// A .3ds file is a tree of chunks. Each chunk starts with a 6-byte little-endian header: a 16-bit
// identifier and a 32-bit length that counts the header itself. A container chunk's body is a
// sequence of chunks.
#pragma once

#include <cstdint>
#include <cstdio>

// Chunk header.
constexpr long chunkHeaderSize = 6;  // 2-byte identifier, 4-byte length

// Chunk identifiers the reader knows.
constexpr std::uint16_t chunkRgbFloat = 0x0010;
constexpr std::uint16_t chunkRgbByte = 0x0011;
constexpr std::uint16_t chunkWord = 0x0030;
constexpr std::uint16_t chunkMain = 0x4D4D;
constexpr std::uint16_t chunkObjectMesh = 0x3D3D;
constexpr std::uint16_t chunkObjectBlock = 0x4000;
constexpr std::uint16_t chunkTriMesh = 0x4100;
constexpr std::uint16_t chunkVertexList = 0x4110;
constexpr std::uint16_t chunkVertexFlagList = 0x4111;
constexpr std::uint16_t chunkFaceList = 0x4120;
constexpr std::uint16_t chunkMappingsList = 0x4140;
constexpr std::uint16_t chunkMatrix = 0x4160;
constexpr std::uint16_t chunkCamera = 0x4700;

// Chunks the reader does not know but our mesh maker writes (and the reader skips whole).
constexpr std::uint16_t chunkMaterialBlock = 0xAFFF;
constexpr std::uint16_t chunkMaterialName = 0xA000;
constexpr std::uint16_t chunkMaterialAmbient = 0xA010;
constexpr std::uint16_t chunkMaterialDiffuse = 0xA020;
constexpr std::uint16_t chunkFaceMaterial = 0x4130;

// Body sizes of the fixed-size chunks.
constexpr int matrixBodySize = 36 + 12;  // 3×3 rotation, then a translation, as floats
constexpr int cameraBodySize = 32;       // position, target, bank, lens as floats

// The deepest nesting the walker follows (in levels); deeper chunks are skipped whole. Real
// meshes nest six or seven levels; the limit keeps a crafted file from exhausting the stack.
constexpr int maxChunkNesting = 64;

// A handler gets the open file, the indentation depth of its chunk and the file offset at which
// the chunk ends.
using ChunkHandler = void (*)(std::FILE* file, int depth, long end);

// One row of the chunk table; a row without a handler is a container that is descended into.
struct ChunkHandlerEntry {
    std::uint16_t id;
    const char* name;
    ChunkHandler handler;
};

// The table, in search order.
extern const ChunkHandlerEntry chunkHandlers[];
extern const int chunkHandlerCount;

// Walks the chunks from the file position up to `end`; `depth` only indents the printouts.
void walkChunks(std::FILE* file, int depth, long end);
// Row index of the identifier in the chunk table, or -1.
int findChunkHandler(std::uint16_t id);
// Moves the file position to `position`, as fseek(SEEK_SET) does; a short way forward is read
// through the stream's buffer instead, since a seek costs a system call, and a file of millions
// of small chunks would cost one for each of them.
void moveTo(std::FILE* file, long position);

// Frees a model's arrays and leaves it empty (the show keeps its models; tools and tests don't).
struct Model;
void freeModel(Model* model);

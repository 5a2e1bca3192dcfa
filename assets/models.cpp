// The 3D Studio mesh reader: a table-driven walk over the file's nested chunks that gathers one
// triangle mesh (positions, texture coordinates, faces) into a Model.
//
// The handlers fill one set of scratch arrays; loadModel copies them into the Model at the end.
// Files are read with the C library's buffered file functions, straight from disk, and only when
// they are regular files (assets/assetfiles.h). The complaints about texture coordinates and
// faces go to modelReaderOutput (standard output in the show, nowhere in the tools that keep
// standard output for their own); the colour printouts and object-name dots are a debug log,
// modelReaderLog, off unless asked for.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "assets/assetfiles.h"
#include "assets/assets.h"
#include "assets/modelreader.h"
#include "platform/platform.h"

std::FILE* modelReaderOutput = stdout;
std::FILE* modelReaderLog = nullptr;

namespace {

void printTo(std::FILE* stream, const char* format, std::va_list arguments)
{
    if (stream != nullptr)
        std::vfprintf(stream, format, arguments);
}

void readerPrint(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    printTo(modelReaderOutput, format, arguments);
    va_end(arguments);
}

void logPrint(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    printTo(modelReaderLog, format, arguments);
    va_end(arguments);
}

// The load in progress: the file's size, whether a chunk claimed bytes past it, and how many
// steps of work have passed since the loaders' stop test was last asked.
long loadFileSize = 0;
bool loadCutShort = false;
std::uint32_t workSinceStopTest = 0;

// The mapping-list complaints are followed by a pause, so they can be read on a console. One
// pause per file is enough to read them: a file of many small mapping lists must not hold the
// start-up (which reads no window messages) for minutes.
const std::uint32_t mappingComplaintPauseMs = 2000;
const std::uint32_t complaintPauseSliceMs = 50;
bool pausedThisLoad = false;

// Scratch state, one set reused by every load.
std::uint32_t scratchVertexCount = 0;
ModelVertex* scratchVertices = nullptr;
std::uint32_t scratchFaceCount = 0;
ModelFace* scratchFaces = nullptr;

void clearScratch()
{
    std::free(scratchVertices);
    std::free(scratchFaces);
    scratchVertices = nullptr;
    scratchFaces = nullptr;
    scratchVertexCount = 0;
    scratchFaceCount = 0;
}

// Little-endian fields, assembled byte by byte. Each returns false on a short read.
bool readBytes(std::FILE* file, unsigned char* bytes, std::size_t count)
{
    return std::fread(bytes, 1, count, file) == count;
}

bool readU16(std::FILE* file, std::uint16_t* value)
{
    unsigned char bytes[2];
    if (!readBytes(file, bytes, 2))
        return false;
    *value = std::uint16_t(bytes[0] | (bytes[1] << 8));
    return true;
}

bool readU32(std::FILE* file, std::uint32_t* value)
{
    unsigned char bytes[4];
    if (!readBytes(file, bytes, 4))
        return false;
    *value = std::uint32_t(bytes[0]) | (std::uint32_t(bytes[1]) << 8) |
             (std::uint32_t(bytes[2]) << 16) | (std::uint32_t(bytes[3]) << 24);
    return true;
}

bool readFloat(std::FILE* file, float* value)
{
    std::uint32_t bits;
    if (!readU32(file, &bits))
        return false;
    std::memcpy(value, &bits, sizeof bits);
    return true;
}

// How many records of `recordSize` bytes fit between the file position and `end`: a count read
// from the file is cut to this, so that a short chunk costs no more work than its length.
std::uint32_t recordsThatFit(std::FILE* file, long end, long recordSize)
{
    const long position = std::ftell(file);
    return position >= 0 && end > position ? std::uint32_t((end - position) / recordSize) : 0;
}

std::uint32_t atMost(std::uint32_t count, std::uint32_t limit) { return count < limit ? count : limit; }

void pauseForComplaint()
{
    if (modelReaderOutput != nullptr)
        std::fflush(modelReaderOutput);
    if (pausedThisLoad)
        return;
    pausedThisLoad = true;
    // In short sleeps, so that a viewer who leaves (or a signal) is not kept waiting for it.
    for (std::uint32_t slept = 0; slept < mappingComplaintPauseMs && !loadingStopped();
         slept += complaintPauseSliceMs)
        sleepMilliseconds(complaintPauseSliceMs);
}

void skipBytes(std::FILE* file, std::size_t count)
{
    unsigned char discard[64];
    while (count > 0) {
        const std::size_t part = count < sizeof discard ? count : sizeof discard;
        if (!readBytes(file, discard, part))
            return;
        count -= part;
    }
}

// --- Handlers ---------------------------------------------------------------------------------

void readRgbFloat(std::FILE* file, int depth, long)
{
    float r, g, b;
    if (readFloat(file, &r) && readFloat(file, &g) && readFloat(file, &b))
        logPrint("%*s    Red: %f, Green: %f, Blue: %f\n", depth, "", r, g, b);
}

void readRgbByte(std::FILE* file, int depth, long)
{
    unsigned char rgb[3];
    if (readBytes(file, rgb, 3))
        logPrint("%*s    Red: %d, Green: %d, Blue: %d\n", depth, "", rgb[0], rgb[1], rgb[2]);
}

void readWord(std::FILE* file, int, long)
{
    skipBytes(file, 2);
}

// Vertex flags: not used; the walker's seek to the chunk's end skips them.
void skipChunkBody(std::FILE*, int, long) {}

// The object's name (a zero-terminated string) is logged as one dot per character, the line
// ended after it; the rest of the block is a sequence of chunks at the same depth. The name is
// looked for only within the block: a name without its terminator ends at the block's end.
void readObjectBlock(std::FILE* file, int depth, long end)
{
    long position = std::ftell(file);
    if (position < 0)
        return;
    unsigned char block[4096];
    std::size_t nameLength = 0;
    while (position < end) {
        const long left = end - position;
        const std::size_t want = left < long(sizeof block) ? std::size_t(left) : sizeof block;
        const std::size_t got = std::fread(block, 1, want, file);
        if (got == 0)
            break;
        const auto* zero = static_cast<const unsigned char*>(std::memchr(block, 0, got));
        const std::size_t part = zero != nullptr ? std::size_t(zero - block) : got;
        nameLength += part;
        for (std::size_t i = 0; modelReaderLog != nullptr && i < part; i++)
            std::fputc('.', modelReaderLog);
        if (zero != nullptr) {
            position += long(part) + 1;
            std::fseek(file, position, SEEK_SET);
            break;
        }
        position += long(got);
        if (loadingStoppedNow(&workSinceStopTest))
            return;
    }
    if (nameLength > 0)
        logPrint("\n");
    walkChunks(file, depth, end);
}

// Vertex list: a 16-bit count, then X, Y, Z floats per vertex. The file's Z axis points up; the
// show's Y does, so (X, Y, Z) becomes (X, Z, -Y). The count is cut to the whole vertices the
// chunk holds.
void readVertexList(std::FILE* file, int, long end)
{
    std::uint16_t stated;
    if (!readU16(file, &stated))
        return;
    const std::uint32_t count = atMost(stated, recordsThatFit(file, end, 12));
    std::free(scratchVertices);
    scratchVertices = nullptr;
    if (count > 0)
        scratchVertices = static_cast<ModelVertex*>(std::calloc(count, sizeof(ModelVertex)));
    scratchVertexCount = scratchVertices != nullptr ? count : 0;
    for (std::uint32_t i = 0; i < scratchVertexCount; i++) {
        float x, y, z;
        if (!readFloat(file, &x) || !readFloat(file, &y) || !readFloat(file, &z))
            return;
        scratchVertices[i].x = x;
        scratchVertices[i].y = z;
        scratchVertices[i].z = -y;
    }
}

// Face list: a 16-bit count, then corner indices a, b, c and a flags word per face; sub-chunks
// (face materials, smoothing groups) follow inside the same chunk. The count is cut to the whole
// faces the chunk holds.
void readFaceList(std::FILE* file, int depth, long end)
{
    std::uint16_t stated;
    if (!readU16(file, &stated))
        return;
    const std::uint32_t count = atMost(stated, recordsThatFit(file, end, 8));
    std::free(scratchFaces);
    scratchFaces = nullptr;
    if (count > 0)
        scratchFaces = static_cast<ModelFace*>(std::calloc(count, sizeof(ModelFace)));
    scratchFaceCount = scratchFaces != nullptr ? count : 0;
    for (std::uint32_t i = 0; i < scratchFaceCount; i++) {
        std::uint16_t a, b, c, flags;
        if (!readU16(file, &a) || !readU16(file, &b) || !readU16(file, &c) ||
            !readU16(file, &flags))
            return;
        scratchFaces[i] = ModelFace{a, b, c};
    }
    walkChunks(file, depth, end);
}

// Mappings list: a 16-bit count, then U, V floats per vertex, in vertex order. The complaints
// compare the stated count; only the pairs the chunk holds are read.
void readMappingsList(std::FILE* file, int, long end)
{
    std::uint16_t count;
    if (!readU16(file, &count))
        return;
    if (count != scratchVertexCount) {
        readerPrint("uv co-ordinates count does not match the vertex count\n");
        pauseForComplaint();
    }
    if (count > scratchVertexCount) {
        readerPrint("there are more uv coordinates than vertexes.\nABORTING!!\n");
        pauseForComplaint();
        return;
    }
    const std::uint32_t readable = atMost(count, recordsThatFit(file, end, 8));
    for (std::uint32_t i = 0; i < readable; i++) {
        float u, v;
        if (!readFloat(file, &u) || !readFloat(file, &v))
            return;
        scratchVertices[i].u = u;
        scratchVertices[i].v = v;
    }
}

// Local axes and position of the object: read and dropped.
void readMatrix(std::FILE* file, int, long)
{
    skipBytes(file, matrixBodySize);
}

// Camera position, target, bank and lens: read and dropped.
void readCamera(std::FILE* file, int, long)
{
    skipBytes(file, cameraBodySize);
}

}  // namespace

const ChunkHandlerEntry chunkHandlers[] = {
    {chunkRgbFloat, "RGB float", readRgbFloat},
    {chunkRgbByte, "RGB byte", readRgbByte},
    {chunkWord, "WORD", readWord},
    {chunkMain, "Main", nullptr},
    {chunkObjectMesh, "Object Mesh", nullptr},
    {chunkObjectBlock, "Object Block", readObjectBlock},
    {chunkTriMesh, "Tri-Mesh", nullptr},
    {chunkVertexList, "Vertex list", readVertexList},
    {chunkVertexFlagList, "Vertex flag list", skipChunkBody},
    {chunkFaceList, "Face list", readFaceList},
    {chunkMappingsList, "Mappings list", readMappingsList},
    {chunkMatrix, "Matrix", readMatrix},
    {chunkCamera, "Camera", readCamera},
};
const int chunkHandlerCount = int(sizeof chunkHandlers / sizeof chunkHandlers[0]);

int findChunkHandler(std::uint16_t id)
{
    for (int i = 0; i < chunkHandlerCount; i++)
        if (chunkHandlers[i].id == id)
            return i;
    return -1;
}

void moveTo(std::FILE* file, long position)
{
    const long now = std::ftell(file);
    if (now == position)
        return;
    if (now >= 0 && position > now && position - now <= 4096) {
        skipBytes(file, std::size_t(position - now));
        if (!std::feof(file) && !std::ferror(file))
            return;
    }
    std::fseek(file, position, SEEK_SET);
}

void walkChunks(std::FILE* file, int depth, long end)
{
    if (std::ftell(file) >= end)
        return;
    do {
        const long start = std::ftell(file);
        std::uint16_t id;
        std::uint32_t length;
        if (!readU16(file, &id) || !readU32(file, &length))
            return;
        if (length == 0 || loadingStoppedNow(&workSinceStopTest))
            return;
        // A chunk never reaches past the one that holds it: a length that claims more is cut to
        // the enclosing end, so that no part of the file is walked twice.
        long chunkEnd = start + long(length);
        if (chunkEnd > loadFileSize)
            loadCutShort = true;
        if (chunkEnd > end)
            chunkEnd = end;
        const int row = findChunkHandler(id);
        if (row >= 0 && depth / 2 < maxChunkNesting) {
            if (chunkHandlers[row].handler != nullptr)
                chunkHandlers[row].handler(file, depth + 2, chunkEnd);
            else
                walkChunks(file, depth + 2, chunkEnd);
        }
        moveTo(file, chunkEnd);
        if (std::feof(file))
            return;
    } while (std::ftell(file) < end);
}

void freeModel(Model* model)
{
    std::free(model->vertices);
    std::free(model->faces);
    *model = Model{};
}

bool readModel(const char* fileName, Model* model, std::string* problem)
{
    *model = Model{};
    clearScratch();
    pausedThisLoad = false;
    loadCutShort = false;
    problem->clear();

    std::FILE* file = openDataFile(fileName, problem);
    if (file == nullptr)
        return false;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    // Every 3D Studio file is one main chunk; anything else (text, a picture, random bytes, a
    // file of zeros) is refused before it is walked.
    unsigned char first[2] = {0, 0};
    if (size < chunkHeaderSize || std::fread(first, 1, 2, file) != 2 ||
        (first[0] | (first[1] << 8)) != chunkMain) {
        const bool readFailed = std::ferror(file) != 0;
        *problem = readFailed ? std::string("cannot read it: ") + std::strerror(errno)
                   : size == 0 ? "not a 3D Studio mesh (the file is empty)"
                               : "not a 3D Studio mesh (it does not start with a main chunk)";
        std::fclose(file);
        return false;
    }
    std::fseek(file, 0, SEEK_SET);
    loadFileSize = size;
    walkChunks(file, 0, size);
    const bool readFailed = std::ferror(file) != 0;
    const int readError = errno;
    std::fclose(file);
    if (readFailed) {
        *problem = std::string("cannot read it: ") + std::strerror(readError);
        clearScratch();
        return false;
    }
    if (loadingStopped()) {
        *problem = "loading stopped";
        clearScratch();
        return false;
    }
    if (loadCutShort)
        *problem = "it is cut short (a chunk runs past the end of the file)";
    if (scratchVertexCount > 0) {
        model->vertices =
            static_cast<ModelVertex*>(std::calloc(scratchVertexCount, sizeof(ModelVertex)));
        if (model->vertices == nullptr)
            scratchVertexCount = 0;  // no room: the faces below are then all left out
        else
            std::memcpy(model->vertices, scratchVertices,
                        scratchVertexCount * sizeof(ModelVertex));
    }
    model->vertexCount = scratchVertexCount;
    // Faces that name a vertex the mesh does not have are left out, so that drawing the model
    // never reads outside its vertex array. One line tells how many, and the first of them.
    if (scratchFaceCount > 0)
        model->faces = static_cast<ModelFace*>(std::calloc(scratchFaceCount, sizeof(ModelFace)));
    if (model->faces != nullptr) {
        std::uint32_t skipped = 0, firstSkipped = 0, firstIndex = 0;
        for (std::uint32_t i = 0; i < scratchFaceCount; i++) {
            const ModelFace& face = scratchFaces[i];
            const std::uint32_t highest =
                face.a > face.b ? (face.a > face.c ? face.a : face.c)
                                : (face.b > face.c ? face.b : face.c);
            if (highest < scratchVertexCount) {
                model->faces[model->faceCount++] = face;
            } else if (skipped++ == 0) {
                firstSkipped = i;
                firstIndex = highest;
            }
        }
        if (skipped > 0)
            readerPrint("%u faces skipped: they name vertices beyond the vertex count %u "
                        "(the first, face %u, names vertex %u)\n",
                        skipped, scratchVertexCount, firstSkipped, firstIndex);
        if (model->faceCount == 0) {
            std::free(model->faces);
            model->faces = nullptr;
        }
    }
    clearScratch();
    return true;
}

void openModelReaderLog(bool asked)
{
    const char* variable = std::getenv("SHOW_VERBOSE");
    if (asked || (variable != nullptr && *variable != '\0' && std::strcmp(variable, "0") != 0))
        modelReaderLog = stderr;
}

void loadModel(const char* fileName, Model* model)
{
    std::string problem;
    const bool read = readModel(fileName, model, &problem);
    if (problem.empty() || loadingStopped())
        return;
    char directory[4096];
    const char* folder =
        getcwd(directory, sizeof directory) != nullptr ? directory : "the working directory";
    if (read)
        reportPartialAsset(fileName, folder, problem.c_str());
    else
        reportMissingAsset(fileName, folder, problem.c_str());
}

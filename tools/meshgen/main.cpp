// meshgen OUTDIR: writes the show's three meshes as 3D Studio files OUTDIR/pallo.3ds,
// OUTDIR/tikkut.3ds and OUTDIR/cuuba.3ds (the same bytes every run).
// meshgen --info FILE...: loads each file through the show's own reader and prints what the show
// would get of it: vertices, faces and texture coordinates.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "assets/assetfiles.h"
#include "assets/assets.h"
#include "assets/modelreader.h"
#include "shell/programname.h"
#include "tools/meshgen/meshdesign.h"

using namespace meshdesign;

namespace {

// The stream decides the exit status: help that was asked for goes to stdout and gives 0, a
// mistake goes to stderr and gives 2, so main can return the result directly.
int usage(std::FILE* out)
{
    std::fprintf(out,
                 "usage: meshgen OUTDIR\n"
                 "         writes OUTDIR/pallo.3ds (ball), OUTDIR/tikkut.3ds (ray tips) and\n"
                 "         OUTDIR/cuuba.3ds (cube), making OUTDIR if needed\n"
                 "       meshgen --info FILE...\n"
                 "         loads each mesh file as the show does and prints its vertex, face\n"
                 "         and texture-coordinate counts; a file that is not a 3D Studio\n"
                 "         mesh is an error\n"
                 "       meshgen --version | --help\n"
                 "Exit status: 0 success, 1 failure, 2 wrong usage.\n");
    return out == stdout ? 0 : 2;
}

// Encodes the whole mesh in memory before opening the file. Each failure prints its own message,
// so the caller only has to stop.
bool writeMesh(const std::string& path, const Mesh& mesh)
{
    // Must come before encoding: counts and face indices are stored in 16 bits, so 65,536 vertices
    // would be written as a count of 0. Exactly 65,535 still passes.
    if (mesh.vertices.size() > maxMeshElements || mesh.faces.size() > maxMeshElements) {
        std::fprintf(stderr, "meshgen: %s has more than %zu vertices or faces\n",
                     mesh.name.c_str(), maxMeshElements);
        return false;
    }
    const Bytes bytes = encode3ds(mesh);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "meshgen: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    // A short write doesn't return here, because the file must still be closed. Its errno is kept
    // since fclose may overwrite it.
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int writeError = errno;
    // Buffered bytes may reach the disk only in fclose, so a full disk can show up here even when
    // fwrite took everything.
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "meshgen: cannot write %s: %s\n", path.c_str(),
                     std::strerror(written ? errno : writeError));
        // Leaves no truncated mesh behind for a later step to pick up.
        std::remove(path.c_str());
        return false;
    }
    return true;
}

// Stops at the first mesh that fails; those already written stay in place.
int writeAll(const std::string& outDir)
{
    // With an error_code the call reports failure instead of throwing, and a directory that
    // already exists is no error.
    std::error_code error;
    std::filesystem::create_directories(outDir, error);
    if (error) {
        std::fprintf(stderr, "meshgen: cannot make %s: %s\n", outDir.c_str(),
                     error.message().c_str());
        return 1;
    }
    // With the default constants the ball has 9 rows of 13 vertices, 117 in all, and 168 faces;
    // the rays have 400 vertices and 360 faces, the cube 24 and 12.
    const Mesh meshes[] = {makeBall(palloSlices, palloStacks), makeRays(tikkutSpikes),
                           makeCube()};
    for (const Mesh& mesh : meshes)
        if (!writeMesh(outDir + "/" + mesh.name + ".3ds", mesh))
            return 1;
    return 0;
}

// The count of the last mapping list inside a Tri-Mesh, or -1 when the file has none. Walks
// only the containers that lead to it, reading their headers (and an object's name) and never
// outside the chunk that holds them: the rest of the file is seeked over, not read.
long lastMappingCount(std::FILE* file, long position, long end, int level)
{
    long found = -1;
    while (level < maxChunkNesting && position < end && end - position >= chunkHeaderSize) {
        unsigned char header[chunkHeaderSize];
        moveTo(file, position);
        if (std::fread(header, 1, sizeof header, file) != sizeof header)
            break;
        const unsigned id = header[0] | (header[1] << 8);
        const std::uint32_t length = std::uint32_t(header[2]) | (std::uint32_t(header[3]) << 8) |
                                     (std::uint32_t(header[4]) << 16) |
                                     (std::uint32_t(header[5]) << 24);
        if (length < std::uint32_t(chunkHeaderSize))
            break;
        const long chunkEnd = long(length) > end - position ? end : position + long(length);
        long body = position + chunkHeaderSize;
        long inner = -1;
        if (id == chunkObjectBlock) {
            int c = 0;
            while (body < chunkEnd && (c = std::fgetc(file)) != EOF && c != 0)
                body++;
            inner = lastMappingCount(file, body + 1, chunkEnd, level + 1);
        } else if (id == chunkMain || id == chunkObjectMesh || id == chunkTriMesh) {
            inner = lastMappingCount(file, body, chunkEnd, level + 1);
        } else if (id == chunkMappingsList && chunkEnd - body >= 2) {
            unsigned char count[2];
            if (std::fread(count, 1, 2, file) == 2)
                inner = count[0] | (count[1] << 8);
        }
        if (inner >= 0)
            found = inner;
        position = chunkEnd;
    }
    return found;
}

int showInfo(int count, char** files)
{
    int status = 0;
    for (int i = 0; i < count; i++) {
        const char* path = files[i];
        // The show's own reader says what is wrong with a file it cannot use: not a regular
        // file, unreadable, or not a 3D Studio mesh (one that does not start with the main chunk;
        // saying "0 vertices" of it would hide that).
        Model model;
        std::string problem;
        if (!dataFileOpens(path, &problem)) {
            std::fprintf(stderr, "meshgen: cannot open %s: %s\n", path, problem.c_str());
            status = 1;
            continue;
        }
        if (!readModel(path, &model, &problem)) {
            std::fprintf(stderr, "meshgen: %s: %s\n", path, problem.c_str());
            status = 1;
            continue;
        }
        if (!problem.empty())
            std::fprintf(stderr, "meshgen: %s: %s\n", path, problem.c_str());
        long mappings = -1;
        if (std::FILE* file = openDataFile(path, &problem)) {
            std::fseek(file, 0, SEEK_END);
            const long size = std::ftell(file);
            mappings = lastMappingCount(file, 0, size, 0);
            std::fclose(file);
        }
        std::printf("%s: %u vertices, %u faces, %ld texture coordinates%s\n", path, model.vertexCount,
                    model.faceCount, mappings < 0 ? 0 : mappings,
                    mappings > long(model.vertexCount) ? " (more than vertices: all ignored)"
                                                       : "");
        freeModel(&model);
    }
    return status;
}

// Everything written on standard output has reached it (a full disk, a closed pipe are errors).
int checkOutput(int status)
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "meshgen: cannot write the output: %s\n", std::strerror(errno));
        return 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage(stderr);
    // Standard output carries the counts alone.
    modelReaderOutput = nullptr;
    const std::string first = argv[1];
    if (first == "--help" || first == "-h")
        return checkOutput(usage(stdout));
    if (first == "--version") {
        printVersionLine("meshgen");
        return checkOutput(0);
    }
    if (first == "--info") {
        if (argc < 3) {
            std::fprintf(stderr, "meshgen: --info needs at least one FILE\n");
            return usage(stderr);
        }
        return checkOutput(showInfo(argc - 2, argv + 2));
    }
    if (first.size() > 1 && first[0] == '-') {
        std::fprintf(stderr, "meshgen: unknown option %s\n", first.c_str());
        return usage(stderr);
    }
    if (argc != 2) {
        std::fprintf(stderr, "meshgen: give one OUTDIR\n");
        return usage(stderr);
    }
    return writeAll(first);
}

// meshgen OUTDIR: writes the show's three meshes as 3D Studio files OUTDIR/pallo.3ds,
// OUTDIR/tikkut.3ds and OUTDIR/cuuba.3ds (the same bytes every run).
// meshgen --info FILE...: loads each file through the show's own reader and prints what the show
// would get of it: vertices, faces and texture coordinates.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "assets/assets.h"
#include "assets/modelreader.h"
#include "shell/programname.h"
#include "tools/meshgen/meshdesign.h"

using namespace meshdesign;

namespace {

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

bool writeMesh(const std::string& path, const Mesh& mesh)
{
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
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int writeError = errno;
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "meshgen: cannot write %s: %s\n", path.c_str(),
                     std::strerror(written ? errno : writeError));
        std::remove(path.c_str());
        return false;
    }
    return true;
}

int writeAll(const std::string& outDir)
{
    std::error_code error;
    std::filesystem::create_directories(outDir, error);
    if (error) {
        std::fprintf(stderr, "meshgen: cannot make %s: %s\n", outDir.c_str(),
                     error.message().c_str());
        return 1;
    }
    const Mesh meshes[] = {makeBall(palloSlices, palloStacks), makeRays(tikkutSpikes),
                           makeCube()};
    for (const Mesh& mesh : meshes)
        if (!writeMesh(outDir + "/" + mesh.name + ".3ds", mesh))
            return 1;
    return 0;
}

// The count of the last mapping list inside a Tri-Mesh, or -1 when the file has none. Walks
// only the containers that lead to it, never outside the bytes it was given.
long lastMappingCount(const Bytes& bytes, std::size_t position, std::size_t end, int level)
{
    long found = -1;
    while (level < maxChunkNesting && position < end &&
           end - position >= std::size_t(chunkHeaderSize)) {
        const unsigned id = bytes[position] | (bytes[position + 1] << 8);
        const std::uint32_t length = std::uint32_t(bytes[position + 2]) |
                                     (std::uint32_t(bytes[position + 3]) << 8) |
                                     (std::uint32_t(bytes[position + 4]) << 16) |
                                     (std::uint32_t(bytes[position + 5]) << 24);
        if (length < std::size_t(chunkHeaderSize))
            break;
        const std::size_t chunkEnd = length > end - position ? end : position + length;
        std::size_t body = position + chunkHeaderSize;
        long inner = -1;
        if (id == chunkObjectBlock) {
            while (body < chunkEnd && bytes[body] != 0)
                body++;
            inner = lastMappingCount(bytes, body + 1, chunkEnd, level + 1);
        } else if (id == chunkMain || id == chunkObjectMesh || id == chunkTriMesh) {
            inner = lastMappingCount(bytes, body, chunkEnd, level + 1);
        } else if (id == chunkMappingsList && chunkEnd - body >= 2) {
            inner = bytes[body] | (bytes[body + 1] << 8);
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
        std::FILE* file = std::fopen(path, "rb");
        if (file == nullptr) {
            std::fprintf(stderr, "meshgen: cannot open %s: %s\n", path, std::strerror(errno));
            status = 1;
            continue;
        }
        Bytes bytes;
        unsigned char block[65536];
        std::size_t got;
        while ((got = std::fread(block, 1, sizeof block, file)) > 0)
            bytes.insert(bytes.end(), block, block + got);
        const bool readFailed = std::ferror(file) != 0;
        const int readError = errno;
        std::fclose(file);
        if (readFailed) {
            std::fprintf(stderr, "meshgen: cannot read %s: %s\n", path, std::strerror(readError));
            status = 1;
            continue;
        }
        // The show's reader takes any file; one that does not start with the main chunk is not
        // a mesh, and saying "0 vertices" of it would hide that.
        if (bytes.size() < std::size_t(chunkHeaderSize) ||
            (bytes[0] | (bytes[1] << 8)) != chunkMain) {
            std::fprintf(stderr, "meshgen: %s: not a 3D Studio mesh (no main chunk at the start)\n",
                         path);
            status = 1;
            continue;
        }

        Model model;
        loadModel(path, &model);
        const long mappings = lastMappingCount(bytes, 0, bytes.size(), 0);
        std::printf("%s: %u vertices, %u faces, %ld texture coordinates%s\n", path, model.vertexCount,
                    model.faceCount, mappings < 0 ? 0 : mappings,
                    mappings > long(model.vertexCount) ? " (more than vertices: all ignored)"
                                                       : "");
        freeModel(&model);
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
        return usage(stdout);
    if (first == "--version") {
        printVersionLine("meshgen");
        return 0;
    }
    if (first == "--info") {
        if (argc < 3) {
            std::fprintf(stderr, "meshgen: --info needs at least one FILE\n");
            return usage(stderr);
        }
        return showInfo(argc - 2, argv + 2);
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

// A small builder of 3D Studio chunk files for tests: each piece is a byte vector, chunks wrap
// their bodies with the 6-byte header, and pieces join with +. A case reads like the file:
//   meshFile(objectBlock("ball", triMesh(vertexList({{1, 2, 3}}) + faceList({{0, 0, 0}}))))
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "assets/modelreader.h"

namespace chunkwriter {

using Bytes = std::vector<unsigned char>;

inline Bytes operator+(Bytes left, const Bytes& right)
{
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

inline Bytes u16(std::uint32_t value)
{
    return {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
}

inline Bytes u32(std::uint32_t value)
{
    return {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
            static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
}

inline Bytes f32(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return u32(bits);
}

// A chunk whose length field says `length` whatever the body holds (cut or zero-length chunks).
inline Bytes chunkWithLength(std::uint16_t id, std::uint32_t length, const Bytes& body = {})
{
    return u16(id) + u32(length) + body;
}

inline Bytes chunk(std::uint16_t id, const Bytes& body = {})
{
    return chunkWithLength(id, std::uint32_t(chunkHeaderSize + body.size()), body);
}

struct Xyz {
    float x, y, z;
};
struct Uv {
    float u, v;
};
struct Abc {
    std::uint32_t a, b, c;
};

inline Bytes vertexList(const std::vector<Xyz>& vertices)
{
    Bytes body = u16(std::uint32_t(vertices.size()));
    for (const Xyz& p : vertices)
        body = body + f32(p.x) + f32(p.y) + f32(p.z);
    return chunk(chunkVertexList, body);
}

// Faces with flags 0, then any sub-chunks.
inline Bytes faceList(const std::vector<Abc>& faces, const Bytes& subChunks = {})
{
    Bytes body = u16(std::uint32_t(faces.size()));
    for (const Abc& f : faces)
        body = body + u16(f.a) + u16(f.b) + u16(f.c) + u16(0);
    return chunk(chunkFaceList, body + subChunks);
}

inline Bytes mappingsList(const std::vector<Uv>& coordinates)
{
    Bytes body = u16(std::uint32_t(coordinates.size()));
    for (const Uv& t : coordinates)
        body = body + f32(t.u) + f32(t.v);
    return chunk(chunkMappingsList, body);
}

inline Bytes rgbByte(unsigned r, unsigned g, unsigned b)
{
    return chunk(chunkRgbByte, Bytes{static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                     static_cast<unsigned char>(b)});
}

inline Bytes rgbFloat(float r, float g, float b)
{
    return chunk(chunkRgbFloat, f32(r) + f32(g) + f32(b));
}

inline Bytes objectBlock(const std::string& name, const Bytes& body)
{
    Bytes named(name.begin(), name.end());
    named.push_back(0);
    return chunk(chunkObjectBlock, named + body);
}

inline Bytes triMesh(const Bytes& body)
{
    return chunk(chunkTriMesh, body);
}

// Main holding one Object Mesh with the given body.
inline Bytes meshFile(const Bytes& objectMeshBody)
{
    return chunk(chunkMain, chunk(chunkObjectMesh, objectMeshBody));
}

inline bool writeFile(const std::string& path, const Bytes& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace chunkwriter

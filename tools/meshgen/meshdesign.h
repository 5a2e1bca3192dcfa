// The show's three meshes, designed here, and their encoding as 3D Studio chunk files.
// Header-only so that the ball benchmark (bench/bench_ball.cpp) builds the same ball as meshgen.
//
// Meshes are designed in the show's axes (y up, z towards the viewer) with counter-clockwise
// front faces seen from outside. The file's axes have z up; the reader turns file (X, Y, Z) into
// show (X, Z, -Y), so the writer stores show (x, y, z) as file (x, -z, y).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "assets/modelreader.h"

namespace meshdesign {

struct MeshVertex {
    float x, y, z;  // show axes
    float u, v;     // texture coordinates: u across, v down the image (row 0 at v = 0)
};
struct MeshFace {
    std::uint16_t a, b, c;
};
struct Mesh {
    std::string name;  // the object's name in the file
    std::vector<MeshVertex> vertices;
    std::vector<MeshFace> faces;
};

// A .3ds file holds at most 65,535 vertices and faces per object (16-bit counts and indices).
constexpr std::size_t maxMeshElements = 65535;

// The ball: a globe of `slices` segments around the vertical axis and `stacks` bands from pole
// to pole, with a spherical mapping (u around, v from the top pole down). Each pole is a row of
// vertices, one per slice, so that every slice's tip gets its own u. Triangles:
// 2 × slices × (stacks − 1).
// 12 × 8 (168 triangles) is where the ball stops being the main cost of the heaviest frame
// (Scene 5 calls it 401 times) on the software renderer, measured by bench/bench_ball.cpp and
// bench_scenes; the balls are at most about 35 pixels in radius on screen, where the 12-sided
// outline stays within about a pixel of a circle.
constexpr int palloSlices = 12;
constexpr int palloStacks = 8;

inline int ballTriangleCount(int slices, int stacks)
{
    return 2 * slices * (stacks - 1);
}

inline Mesh makeBall(int slices, int stacks)
{
    const double pi = 3.14159265358979323846;
    Mesh mesh{"pallo", {}, {}};
    for (int i = 0; i <= stacks; i++) {
        const double theta = pi * i / stacks;  // 0 at the top pole
        for (int j = 0; j <= slices; j++) {
            // φ = 0 faces the viewer (+z); u grows to the viewer's right (+x).
            const double phi = 2 * pi * j / slices;
            mesh.vertices.push_back({float(std::sin(theta) * std::sin(phi)),
                                     float(std::cos(theta)),
                                     float(std::sin(theta) * std::cos(phi)),
                                     float(double(j) / slices), float(double(i) / stacks)});
        }
    }
    const int row = slices + 1;
    for (int i = 0; i < stacks; i++) {
        for (int j = 0; j < slices; j++) {
            const auto topLeft = std::uint16_t(i * row + j);
            const auto topRight = std::uint16_t(topLeft + 1);
            const auto bottomLeft = std::uint16_t(topLeft + row);
            const auto bottomRight = std::uint16_t(bottomLeft + 1);
            if (i > 0)
                mesh.faces.push_back({topLeft, bottomRight, topRight});
            if (i < stacks - 1)
                mesh.faces.push_back({topLeft, bottomLeft, bottomRight});
        }
    }
    return mesh;
}

// The cube: edge 2, centred on the origin, each face carrying the whole texture upright (its
// first row along the face's top edge). Four vertices a face, so no corner shares coordinates.
inline Mesh makeCube()
{
    struct Side {
        float normal[3], right[3], up[3];  // right × up = normal
    };
    static const Side sides[] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},    // front
        {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},  // back
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},   // right
        {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},   // left
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},   // top
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},   // bottom
    };
    // Corners top left, bottom left, bottom right, top right: (right, up) signs and (u, v).
    static const float corners[4][4] = {
        {-1, 1, 0, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}, {1, 1, 1, 0}};
    Mesh mesh{"cuuba", {}, {}};
    for (const Side& side : sides) {
        const auto first = std::uint16_t(mesh.vertices.size());
        for (const auto& corner : corners) {
            float p[3];
            for (int k = 0; k < 3; k++)
                p[k] = side.normal[k] + corner[0] * side.right[k] + corner[1] * side.up[k];
            mesh.vertices.push_back({p[0], p[1], p[2], corner[2], corner[3]});
        }
        mesh.faces.push_back({first, std::uint16_t(first + 1), std::uint16_t(first + 2)});
        mesh.faces.push_back({first, std::uint16_t(first + 2), std::uint16_t(first + 3)});
    }
    return mesh;
}

// The ray tips: `spikeCount` thin cones pointing out of the origin, spread evenly over all
// directions (a golden-angle spiral). Each spike is ten vertices: its tip first, so that every
// tenth vertex (the ones the show draws rays to) is a tip, then a ring of nine around its base.
// Tips lie at radii from 0.55 to 1 in an irregular order, bases at 0.4.
constexpr int tikkutSpikes = 40;
constexpr int verticesPerSpike = 10;
constexpr double spikeBaseRadius = 0.4;
constexpr double spikeShortestTip = 0.55;
constexpr double spikeLongestTip = 1.0;
constexpr double spikeBaseWidth = 0.035;  // radius of the ring around the base

inline Mesh makeRays(int spikeCount)
{
    const double pi = 3.14159265358979323846;
    const double goldenAngle = pi * (3 - std::sqrt(5.0));
    const double goldenFraction = (std::sqrt(5.0) - 1) / 2;
    const int ringSize = verticesPerSpike - 1;
    Mesh mesh{"tikkut", {}, {}};
    for (int k = 0; k < spikeCount; k++) {
        // Direction: the k-th point of the spiral on the unit sphere.
        const double y = 1 - 2 * (k + 0.5) / spikeCount;
        const double across = std::sqrt(1 - y * y);
        const double d[3] = {across * std::sin(goldenAngle * k), y,
                             across * std::cos(goldenAngle * k)};
        // Two unit vectors across the direction, for the base ring: e1 = d × x̂, or d × ŷ when
        // d lies near the x axis, then e2 = d × e1.
        double e1[3] = {0, d[2], -d[1]};
        if (std::fabs(d[0]) > 0.9) {
            e1[0] = -d[2];
            e1[1] = 0;
            e1[2] = d[0];
        }
        const double e1Length = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
        for (double& c : e1)
            c /= e1Length;
        const double e2[3] = {d[1] * e1[2] - d[2] * e1[1], d[2] * e1[0] - d[0] * e1[2],
                              d[0] * e1[1] - d[1] * e1[0]};

        // Tip length: the fractional part of k × φ⁻¹ scatters lengths evenly but irregularly.
        const double spread = std::fmod(k * goldenFraction, 1.0);
        const double tipRadius = spikeShortestTip + (spikeLongestTip - spikeShortestTip) * spread;
        const float u = float((k + 0.5) / spikeCount);
        const auto tip = std::uint16_t(mesh.vertices.size());
        mesh.vertices.push_back({float(d[0] * tipRadius), float(d[1] * tipRadius),
                                 float(d[2] * tipRadius), u, 0});
        for (int m = 0; m < ringSize; m++) {
            const double angle = 2 * pi * m / ringSize;
            double p[3];
            for (int c = 0; c < 3; c++)
                p[c] = d[c] * spikeBaseRadius +
                       spikeBaseWidth * (std::cos(angle) * e1[c] + std::sin(angle) * e2[c]);
            mesh.vertices.push_back({float(p[0]), float(p[1]), float(p[2]), u, 1});
        }
        for (int m = 0; m < ringSize; m++)
            mesh.faces.push_back({tip, std::uint16_t(tip + 1 + m),
                                  std::uint16_t(tip + 1 + (m + 1) % ringSize)});
    }
    return mesh;
}

// --- Encoding ---------------------------------------------------------------------------------

using Bytes = std::vector<unsigned char>;

// Appends little-endian fields and chunks whose lengths are filled in when they close.
class ChunkFileWriter {
public:
    void u8(unsigned value) { bytes.push_back(static_cast<unsigned char>(value)); }
    void u16(unsigned value)
    {
        u8(value & 0xFF);
        u8((value >> 8) & 0xFF);
    }
    void u32(std::uint32_t value)
    {
        u16(value & 0xFFFF);
        u16(value >> 16);
    }
    void f32(float value)
    {
        std::uint32_t bits;
        static_assert(sizeof bits == sizeof value, "32-bit floats");
        std::memcpy(&bits, &value, sizeof bits);
        u32(bits);
    }
    void text(const std::string& value)
    {
        bytes.insert(bytes.end(), value.begin(), value.end());
        u8(0);
    }
    void open(std::uint16_t id)
    {
        openChunks.push_back(bytes.size());
        u16(id);
        u32(0);
    }
    void close()
    {
        const std::size_t start = openChunks.back();
        openChunks.pop_back();
        const auto length = std::uint32_t(bytes.size() - start);
        for (int i = 0; i < 4; i++)
            bytes[start + 2 + i] = static_cast<unsigned char>(length >> (8 * i));
    }

    Bytes bytes;

private:
    std::vector<std::size_t> openChunks;
};

// Chunks of a full file that the show's reader does not use but a 3D Studio file carries.
constexpr std::uint16_t chunkFileVersion = 0x0002;
constexpr std::uint16_t chunkMeshVersion = 0x3D3E;
constexpr std::uint32_t fileVersion = 3;

// Main > [version] Object Mesh > [mesh version] material block (name, ambient colour as bytes,
// diffuse colour as floats) and Object Block (name) > Tri-Mesh > vertex list, mapping list,
// matrix, face list > [face material].
inline Bytes encode3ds(const Mesh& mesh)
{
    ChunkFileWriter w;
    const std::string material = mesh.name + "-material";
    w.open(chunkMain);
        w.open(chunkFileVersion);
            w.u32(fileVersion);
        w.close();
        w.open(chunkObjectMesh);
            w.open(chunkMeshVersion);
                w.u32(fileVersion);
            w.close();
            w.open(chunkMaterialBlock);
                w.open(chunkMaterialName);
                    w.text(material);
                w.close();
                w.open(chunkMaterialAmbient);
                    w.open(chunkRgbByte);
                        w.u8(51), w.u8(51), w.u8(51);
                    w.close();
                w.close();
                w.open(chunkMaterialDiffuse);
                    w.open(chunkRgbFloat);
                        w.f32(0.8f), w.f32(0.8f), w.f32(0.8f);
                    w.close();
                w.close();
            w.close();
            w.open(chunkObjectBlock);
                w.text(mesh.name);
                w.open(chunkTriMesh);
                    w.open(chunkVertexList);
                        w.u16(unsigned(mesh.vertices.size()));
                        for (const MeshVertex& p : mesh.vertices)
                            w.f32(p.x), w.f32(-p.z), w.f32(p.y);
                    w.close();
                    w.open(chunkMappingsList);
                        w.u16(unsigned(mesh.vertices.size()));
                        for (const MeshVertex& p : mesh.vertices)
                            w.f32(p.u), w.f32(p.v);
                    w.close();
                    w.open(chunkMatrix);  // identity axes, no translation
                        for (int row = 0; row < 3; row++)
                            for (int column = 0; column < 3; column++)
                                w.f32(row == column ? 1.0f : 0.0f);
                        for (int k = 0; k < 3; k++)
                            w.f32(0.0f);
                    w.close();
                    w.open(chunkFaceList);
                        w.u16(unsigned(mesh.faces.size()));
                        for (const MeshFace& f : mesh.faces)
                            w.u16(f.a), w.u16(f.b), w.u16(f.c), w.u16(0);
                        w.open(chunkFaceMaterial);
                            w.text(material);
                            w.u16(unsigned(mesh.faces.size()));
                            for (std::size_t i = 0; i < mesh.faces.size(); i++)
                                w.u16(unsigned(i));
                        w.close();
                    w.close();
                w.close();
            w.close();
        w.close();
    w.close();
    return w.bytes;
}

}  // namespace meshdesign

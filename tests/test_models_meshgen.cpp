// The three meshes meshgen designs, checked as the show reads them back: the ball's shape and
// spherical mapping, the cube's faces and upright textures, the ray tips' spread; the meshgen
// command itself; and the meshes the build made, when they exist.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "assets/assets.h"
#include "assets/modelreader.h"
#include "tests/support/tempdir.h"
#include "tools/meshgen/meshdesign.h"

namespace {

namespace fs = std::filesystem;
const double pi = 3.14159265358979323846;

struct Vec {
    double x, y, z;
};
Vec position(const ModelVertex& v) { return {v.x, v.y, v.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(Vec a) { return std::sqrt(dot(a, a)); }

class MeshDesigns : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch.emplace();
        directory = scratch->path.string();
        ASSERT_FALSE(directory.empty());
    }
    void TearDown() override { scratch.reset(); }

    // Encodes the mesh, reads it with the show's reader and returns what was printed.
    std::string readBack(const meshdesign::Mesh& mesh, Model* model)
    {
        const std::string path = directory + "/" + mesh.name + ".3ds";
        const meshdesign::Bytes bytes = meshdesign::encode3ds(mesh);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // With the debug log: one dot per character of the object's name.
        modelReaderLog = stdout;
        ::testing::internal::CaptureStdout();
        loadModel(path.c_str(), model);
        std::fflush(stdout);
        modelReaderLog = nullptr;
        return ::testing::internal::GetCapturedStdout();
    }

    // Every face is non-degenerate and counter-clockwise seen from outside (its normal points
    // away from the origin, through the face's centre).
    static void expectOutwardFaces(const Model& model)
    {
        for (std::uint32_t i = 0; i < model.faceCount; i++) {
            const Vec a = position(model.vertices[model.faces[i].a]);
            const Vec b = position(model.vertices[model.faces[i].b]);
            const Vec c = position(model.vertices[model.faces[i].c]);
            const Vec normal = cross(b - a, c - a);
            const Vec centre = {(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
            EXPECT_GT(length(normal), 1e-6) << "face " << i;
            EXPECT_GT(dot(normal, centre), 0) << "face " << i;
        }
    }

    std::optional<ScratchDir> scratch;
    std::string directory;
};

TEST_F(MeshDesigns, BallIsAUnitGlobeWithASphericalMapping)
{
    for (const auto& size : {std::pair<int, int>{8, 6}, {meshdesign::palloSlices, meshdesign::palloStacks}}) {
        const int slices = size.first, stacks = size.second;
        SCOPED_TRACE(std::to_string(slices) + "x" + std::to_string(stacks));
        Model ball;
        EXPECT_EQ(readBack(meshdesign::makeBall(slices, stacks), &ball), ".....\n");
        ASSERT_EQ(ball.vertexCount, std::uint32_t((slices + 1) * (stacks + 1)));
        ASSERT_EQ(ball.faceCount, std::uint32_t(meshdesign::ballTriangleCount(slices, stacks)));
        // The first vertex is the top pole, at the top of the image.
        EXPECT_NEAR(ball.vertices[0].y, 1, 1e-6);
        EXPECT_EQ(ball.vertices[0].v, 0);
        for (std::uint32_t i = 0; i < ball.vertexCount; i++) {
            const ModelVertex& p = ball.vertices[i];
            EXPECT_NEAR(length(position(p)), 1, 1e-5) << "vertex " << i;
            // v runs from the top pole (0) to the bottom one (1); u around from +z towards +x.
            EXPECT_NEAR(p.v, std::acos(std::max(-1.0, std::min(1.0, double(p.y)))) / pi, 1e-5)
                << "vertex " << i;
            const double across = std::hypot(p.x, p.z);
            if (across > 1e-3 && p.u > 1e-6 && p.u < 1 - 1e-6) {
                double phi = std::atan2(p.x, p.z);
                if (phi < 0)
                    phi += 2 * pi;
                EXPECT_NEAR(p.u, phi / (2 * pi), 1e-5) << "vertex " << i;
            }
        }
        expectOutwardFaces(ball);
        freeModel(&ball);
    }
}

TEST_F(MeshDesigns, CubeHasEdgeTwoAndTheWholeTextureUprightOnEverySide)
{
    Model cube;
    EXPECT_EQ(readBack(meshdesign::makeCube(), &cube), ".....\n");
    ASSERT_EQ(cube.vertexCount, 24u);
    ASSERT_EQ(cube.faceCount, 12u);
    for (std::uint32_t i = 0; i < cube.vertexCount; i++) {
        const ModelVertex& p = cube.vertices[i];
        for (float c : {p.x, p.y, p.z})
            EXPECT_EQ(std::fabs(c), 1.0f) << "vertex " << i;
        EXPECT_TRUE(p.u == 0 || p.u == 1) << "vertex " << i;
        EXPECT_TRUE(p.v == 0 || p.v == 1) << "vertex " << i;
    }
    expectOutwardFaces(cube);
    // Each side is two faces sharing its four corners, which carry all four texture corners;
    // on the four upright sides the image's first row (v = 0) lies along the top edge.
    for (std::uint32_t side = 0; side < 6; side++) {
        const ModelFace& first = cube.faces[2 * side];
        const ModelFace& second = cube.faces[2 * side + 1];
        const std::uint32_t corners[4] = {first.a, first.b, first.c, second.c};
        EXPECT_EQ(second.a, first.a);
        EXPECT_EQ(second.b, first.c);
        double uvSum = 0;
        for (std::uint32_t k : corners)
            uvSum += cube.vertices[k].u + 2 * cube.vertices[k].v;
        EXPECT_EQ(uvSum, 0 + 1 + 2 + 3) << "side " << side;
        const Vec normal = cross(position(cube.vertices[first.b]) - position(cube.vertices[first.a]),
                                 position(cube.vertices[first.c]) - position(cube.vertices[first.a]));
        if (std::fabs(normal.y) < 1e-9) {
            for (std::uint32_t k : corners)
                EXPECT_EQ(cube.vertices[k].v, (1 - cube.vertices[k].y) / 2) << "side " << side;
        }
    }
    freeModel(&cube);
}

TEST_F(MeshDesigns, RayTipsSpreadEvenlyBetweenRadiiPointFourAndOne)
{
    Model rays;
    readBack(meshdesign::makeRays(meshdesign::tikkutSpikes), &rays);
    ASSERT_GE(rays.vertexCount, 200u);
    ASSERT_LE(rays.vertexCount, 900u);
    std::vector<Vec> tips;
    double shortest = 2, longest = 0;
    for (std::uint32_t i = 0; i < rays.vertexCount; i++) {
        const double r = length(position(rays.vertices[i]));
        EXPECT_GE(r, 0.4) << "vertex " << i;
        EXPECT_LE(r, 1.0 + 1e-6) << "vertex " << i;
        if (i % 10 == 0) {
            tips.push_back(position(rays.vertices[i]));
            shortest = std::min(shortest, r);
            longest = std::max(longest, r);
        }
    }
    // Spiky: tip lengths spread over most of the range.
    EXPECT_LT(shortest, 0.6);
    EXPECT_GT(longest, 0.95);
    // Even: no two tips close together, and the fan balanced about the origin.
    Vec sum{0, 0, 0};
    double closest = pi;
    for (std::size_t i = 0; i < tips.size(); i++) {
        const Vec d = {tips[i].x / length(tips[i]), tips[i].y / length(tips[i]), tips[i].z / length(tips[i])};
        sum = {sum.x + d.x, sum.y + d.y, sum.z + d.z};
        for (std::size_t j = 0; j < i; j++) {
            const double cosine = dot(tips[i], tips[j]) / (length(tips[i]) * length(tips[j]));
            closest = std::min(closest, std::acos(std::min(1.0, cosine)));
        }
    }
    EXPECT_GT(closest, 0.25) << "radians between the two closest tips";
    EXPECT_LT(length(sum) / double(tips.size()), 0.05);
    freeModel(&rays);
}

// --- The command ------------------------------------------------------------------------------

std::string meshgenPath()
{
    return std::string(SHOW_BINARY_DIR) + "/meshgen";
}

int run(const std::string& command, std::string* output = nullptr)
{
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return -1;
    std::string text;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, got);
    const int status = pclose(pipe);
    if (output != nullptr)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

meshdesign::Bytes fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return meshdesign::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(MeshDesigns, MeshgenWritesTheDesignsAndReportsWhatTheShowGets)
{
    if (!fs::exists(meshgenPath()))
        GTEST_SKIP() << "meshgen not built at " << meshgenPath();
    const std::string outDir = directory + "/made/data3d";
    ASSERT_EQ(run(meshgenPath() + " " + outDir), 0);
    EXPECT_TRUE(fileBytes(outDir + "/pallo.3ds") ==
                meshdesign::encode3ds(meshdesign::makeBall(meshdesign::palloSlices,
                                                           meshdesign::palloStacks)));
    EXPECT_TRUE(fileBytes(outDir + "/tikkut.3ds") ==
                meshdesign::encode3ds(meshdesign::makeRays(meshdesign::tikkutSpikes)));
    EXPECT_TRUE(fileBytes(outDir + "/cuuba.3ds") == meshdesign::encode3ds(meshdesign::makeCube()));

    std::string info;
    ASSERT_EQ(run(meshgenPath() + " --info " + outDir + "/cuuba.3ds", &info), 0);
    EXPECT_NE(info.find("24 vertices, 12 faces, 24 texture coordinates"), std::string::npos)
        << info;

    struct Refusal {
        const char* arguments;
        const char* says;
    };
    const Refusal refusals[] = {
        {"", "usage"},
        {"--info", "needs at least one FILE"},
        {"--info /no/such/file.3ds", "cannot open /no/such/file.3ds"},
        {"--bogus", "unknown option --bogus"},
        {"a b", "one OUTDIR"},
        {"/proc/no-such-place", "cannot"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.arguments);
        std::string said;
        EXPECT_NE(run(meshgenPath() + " " + r.arguments, &said), 0);
        EXPECT_NE(said.find(r.says), std::string::npos) << said;
    }
    EXPECT_EQ(run(meshgenPath() + " --help"), 0);
}

TEST_F(MeshDesigns, TheBuiltMeshesLoadWhole)
{
    const std::string built = std::string(SHOW_DATA_DIR) + "/data3d";
    if (!fs::exists(built + "/pallo.3ds"))
        GTEST_SKIP() << "no built meshes in " << built;
    for (const char* name : {"pallo", "tikkut", "cuuba"}) {
        SCOPED_TRACE(name);
        Model model;
        ::testing::internal::CaptureStdout();
        loadModel((built + "/" + name + ".3ds").c_str(), &model);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.find("uv"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("skipped"), std::string::npos) << printed;
        EXPECT_GT(model.vertexCount, 0u);
        EXPECT_GT(model.faceCount, 0u);
        freeModel(&model);
    }
}

}  // namespace

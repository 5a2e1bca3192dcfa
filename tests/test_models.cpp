// The mesh reader on chunk files composed in the tests, and the display lists and ray fan made
// from the loaded meshes (recorded through GL feedback under the headless context). The fuzzer's
// seeds and findings (tests/fixtures/fuzz/model-*) run again through its entry point.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "assets/assetfiles.h"
#include "assets/assets.h"
#include "assets/modelreader.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "fuzz/fuzz_model.cpp"
#include "tests/support/chunkwriter.h"
#include "tests/support/tempdir.h"

using namespace chunkwriter;

namespace {

// Matched byte for byte against standard output. In the cases below, a mapping list shorter than
// the vertex list prints this message alone, and a longer one prints it followed by abortMessage.
const char* const mismatchMessage = "uv co-ordinates count does not match the vertex count\n";
const char* const abortMessage = "there are more uv coordinates than vertexes.\nABORTING!!\n";

// Runs each test in a fresh temporary working directory.
class ModelFiles : public ::testing::Test {
protected:
    // The debug log goes to standard output too, so that each case sees every line the reader
    // writes in its order.
    void SetUp() override
    {
        workDir.emplace();
        directory = workDir->path();
        ASSERT_FALSE(directory.empty());
        modelReaderLog = stdout;
    }
    void TearDown() override
    {
        modelReaderLog = nullptr;
        workDir.reset();
    }

    // Loads the bytes as a file; returns what went to standard output (the complaints and the
    // debug log) and, in `pausedMs`, how far the headless ticks moved.
    std::string load(const Bytes& bytes, Model* model, std::uint32_t* pausedMs = nullptr)
    {
        // Each load overwrites the same file name, so a test may call this many times, and each
        // call sees just the bytes it was given.
        EXPECT_TRUE(writeFile("mesh.3ds", bytes));
        // Starting the clock at zero makes the tick count after the load equal to the pause
        // itself.
        headlessSetTicks(0);
        ::testing::internal::CaptureStdout();
        loadModel("mesh.3ds", model);
        // The reader's text may still sit in the C library's buffer. It has to reach the captured
        // stream before that is read back.
        std::fflush(stdout);
        if (pausedMs != nullptr)
            *pausedMs = tickCount();
        return ::testing::internal::GetCapturedStdout();
    }

    std::optional<TempDir> workDir;  // the working directory while a test runs
    // Kept so that a test can check that an error report names the folder a relative path was
    // looked up in.
    std::string directory;
};

// A vertex as the show sees it: u, v, x, y, z.
struct Vertex {
    float u, v, x, y, z;
};

// One file and everything loading it must leave behind. Vertices are given after the turn into the
// show's axes, and faces are those that survive the load. An empty list also means that the
// model's pointer is null.
struct LoadCase {
    const char* name;
    Bytes file;
    std::vector<Vertex> vertices;
    std::vector<Abc> faces;
    std::string output;  // everything printed, exactly
    std::uint32_t pausedMs;
};

// The body is twelve floats, 0 to 11, or 48 bytes. The case that uses it expects the vertices to
// come out as if the chunk were absent, so the matrix must not be applied to them.
Bytes matrixChunk()
{
    Bytes body;
    for (int i = 0; i < 12; i++)
        body = body + f32(float(i));
    return chunk(chunkMatrix, body);
}

// Nests `inner` in `levels` Main chunks without copying it once per level.
Bytes nestInMains(const Bytes& inner, std::size_t levels)
{
    // Headers are written outermost first, each length covering its own header and all that
    // follows. With two levels round a 20-byte chunk the lengths are 2 × 6 + 20 = 32, then 26.
    // Wrapping from the inside out would copy the growing data once per level, which a million
    // levels could not afford.
    Bytes out;
    out.reserve(levels * chunkHeaderSize + inner.size());
    for (std::size_t i = 0; i < levels; i++) {
        const Bytes header =
            u16(chunkMain) + u32(std::uint32_t((levels - i) * chunkHeaderSize + inner.size()));
        out.insert(out.end(), header.begin(), header.end());
    }
    out.insert(out.end(), inner.begin(), inner.end());
    return out;
}

// Needs just insert, begin and end, so it serves both chunk bytes and the expected text, which is
// a std::string.
template <typename Sequence>
Sequence repeated(const Sequence& part, std::size_t times)
{
    Sequence out;
    for (std::size_t i = 0; i < times; i++)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes cutTo(Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

// The same three points as the file states them and as the model must hold them: (x, y, z) becomes
// (x, z, -y), so (1, 2, 3) turns into (1, 3, -2). Texture coordinates are zero where no mapping
// list supplies them. Negating the last point's y may give -0, which still compares equal to 0.
const std::vector<Xyz> threePoints = {{1, 2, 3}, {4, 5, 6}, {-1, 0, 0.5f}};
const std::vector<Vertex> threeTurned = {{0, 0, 1, 3, -2}, {0, 0, 4, 6, -5}, {0, 0, -1, 0.5f, 0}};

std::vector<LoadCase> loadCases()
{
    const Bytes materialBlock =
        chunk(chunkMaterialBlock, chunk(chunkMaterialName, Bytes{'m', 0}) +
                                      chunk(chunkMaterialDiffuse, rgbByte(1, 2, 3)) +
                                      vertexList({{9, 9, 9}}));
    const Bytes colours = rgbByte(10, 20, 30) + rgbFloat(0.5f, 0.25f, 1);
    const Bytes bigUnknown = chunk(0x1234, Bytes(70000, chunkRgbByte));
    const Bytes cutVertices = meshFile(faceList({{0, 1, 2}}) + vertexList(threePoints));
    const std::size_t cutInSecondVertex = cutVertices.size() - 12 - 6;

    return {
        {"whole object in the file's axes",
         meshFile(materialBlock +
                  objectBlock("ball", triMesh(vertexList(threePoints) +
                                              mappingsList({{0.25f, 0.5f}, {0.75f, 1}, {0, 0.125f}}) +
                                              faceList({{0, 1, 2}, {2, 1, 0}}) + matrixChunk()))),
         {{0.25f, 0.5f, 1, 3, -2}, {0.75f, 1, 4, 6, -5}, {0, 0.125f, -1, 0.5f, 0}},
         {{0, 1, 2}, {2, 1, 0}},
         "....\n",
         0},
        {"colour printouts indented by depth",
         meshFile(colours),
         {},
         {},
         "          Red: 10, Green: 20, Blue: 30\n"
         "          Red: 0.500000, Green: 0.250000, Blue: 1.000000\n",
         0},
        {"unknown chunks and vertex flags skipped whole",
         meshFile(bigUnknown + chunk(chunkVertexFlagList, rgbByte(1, 1, 1)) +
                  chunk(0x4130, rgbByte(2, 2, 2)) + rgbByte(4, 5, 6)),
         {},
         {},
         "          Red: 4, Green: 5, Blue: 6\n",
         0},
        {"zero-length chunk ends its level only",
         chunk(chunkMain, chunk(chunkObjectMesh, vertexList(threePoints) +
                                                     chunkWithLength(chunkFaceList, 0) +
                                                     faceList({{0, 0, 0}})) +
                              chunk(chunkObjectMesh, faceList({{1, 1, 1}}))),
         threeTurned,
         {{1, 1, 1}},
         "",
         0},
        {"face list sub-chunks walked at the list's depth",
         meshFile(vertexList(threePoints) +
                  faceList({{0, 1, 2}}, chunk(0x4130, Bytes{'m', 0, 1, 0, 0, 0}) +
                                            rgbByte(7, 8, 9)) +
                  mappingsList({{1, 1}, {2, 2}, {3, 3}})),
         {{1, 1, 1, 3, -2}, {2, 2, 4, 6, -5}, {3, 3, -1, 0.5f, 0}},
         {{0, 1, 2}},
         "            Red: 7, Green: 8, Blue: 9\n",
         0},
        {"fewer mappings than vertices",
         meshFile(vertexList(threePoints) + mappingsList({{0.5f, 0.5f}, {1, 0}})),
         {{0.5f, 0.5f, 1, 3, -2}, {1, 0, 4, 6, -5}, {0, 0, -1, 0.5f, 0}},
         {},
         mismatchMessage,
         2000},
        {"more mappings than vertices",
         meshFile(vertexList({{1, 2, 3}, {4, 5, 6}}) +
                  mappingsList({{0.5f, 0.5f}, {1, 0}, {1, 1}})),
         {{0, 0, 1, 3, -2}, {0, 0, 4, 6, -5}},
         {},
         std::string(mismatchMessage) + abortMessage,
         2000},
        {"mappings before any vertex list",
         meshFile(mappingsList({{0.5f, 0.5f}}) + vertexList({{1, 2, 3}})),
         {{0, 0, 1, 3, -2}},
         {},
         std::string(mismatchMessage) + abortMessage,
         2000},
        {"file cut inside a vertex list keeps the whole vertices read",
         cutTo(cutVertices, cutInSecondVertex),
         {{0, 0, 1, 3, -2}},
         {},
         "1 faces skipped: they name vertices beyond the vertex count 1 (the first, face 0, "
         "names vertex 2)\n",
         0},
        // Each list states 65535 entries but holds fewer; reading on would take the next
        // chunk's bytes as entries (and a few bytes could cost 65535 records of work).
        {"counts are cut to the entries each chunk holds",
         meshFile(chunk(chunkVertexList, u16(65535) + f32(1) + f32(2) + f32(3) + f32(4) +
                                             f32(5) + f32(6) + u16(7)) +
                  chunk(chunkFaceList, u16(65535) + u16(0) + u16(1) + u16(1) + u16(0)) +
                  chunk(chunkMappingsList, u16(2) + f32(0.5f) + f32(0.25f)) +
                  rgbByte(1, 2, 3)),
         {{0.5f, 0.25f, 1, 3, -2}, {0, 0, 4, 6, -5}},
         {{0, 1, 1}},
         "          Red: 1, Green: 2, Blue: 3\n",
         0},
        // Six bytes per complaint: without a bound on the pauses this file holds the start-up
        // for over an hour.
        {"many mapping complaints pause once",
         chunk(chunkMain, repeated(Bytes{0x40, 0x41, 0x06, 0x00, 0x00, 0x00}, 1000)),
         {},
         {},
         repeated(std::string(mismatchMessage) + abortMessage, 999),
         2000},
        {"two objects: the last lists win",
         meshFile(objectBlock("a", triMesh(vertexList(threePoints) + faceList({{0, 1, 2}}))) +
                  objectBlock("b", triMesh(vertexList({{7, 8, 9}}) + faceList({{0, 0, 0}})))),
         {{0, 0, 7, 9, -8}},
         {{0, 0, 0}},
         ".\n.\n",
         0},
        // The name is looked for within its block only: the vertex list after the block is not
        // taken for more of the name (nor, in a large file, the rest of the file).
        {"an object name without its terminator ends with its block",
         meshFile(chunk(chunkObjectBlock, Bytes{'a', 'b', 'c'}) + vertexList({{1, 2, 3}})),
         {{0, 0, 1, 3, -2}},
         {},
         "...\n",
         0},
        {"faces naming missing vertices are left out",
         meshFile(vertexList(threePoints) +
                  faceList({{0, 1, 2}, {0, 3, 1}, {2, 1, 0}, {9, 0, 0}})),
         threeTurned,
         {{0, 1, 2}, {2, 1, 0}},
         "2 faces skipped: they name vertices beyond the vertex count 3 (the first, face 1, "
         "names vertex 3)\n",
         0},
        {"faces without any vertex list are all left out",
         meshFile(faceList({{0, 0, 0}})),
         {},
         {},
         "1 faces skipped: they name vertices beyond the vertex count 0 (the first, face 0, "
         "names vertex 0)\n",
         0},
        // Object Mesh claims 100 bytes inside a 12-byte Main; the colour after Main must be read
        // once, at the top level, not also as a child of the overlong chunk.
        {"a chunk never reaches past its parent",
         chunkWithLength(chunkMain, 12, chunkWithLength(chunkObjectMesh, 100)) +
             rgbByte(1, 2, 3) + Bytes(100, 0xEE),
         {},
         {},
         "      Red: 1, Green: 2, Blue: 3\n",
         0},
        {"lists nested 64 levels deep are read",
         nestInMains(vertexList({{1, 2, 3}}), 63),
         {{0, 0, 1, 3, -2}},
         {},
         "",
         0},
        {"deeper nesting is skipped",
         nestInMains(vertexList({{1, 2, 3}}), 64),
         {},
         {},
         "",
         0},
        {"a million levels do not exhaust the stack",
         nestInMains(vertexList({{1, 2, 3}}), 1000000),
         {},
         {},
         "",
         0},
        {"empty file", {}, {}, {}, "", 0},
    };
}

TEST_F(ModelFiles, LoadsChunkFiles)
{
    // The table returned by loadCases is a temporary that the loop keeps alive until its last
    // pass, so the reference to each case stays valid.
    for (const LoadCase& c : loadCases()) {
        SCOPED_TRACE(c.name);
        Model model;
        std::uint32_t pausedMs = 0;
        const std::string output = load(c.file, &model, &pausedMs);
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(pausedMs, c.pausedMs);
        // The counts are fatal checks because the loops below index the model's arrays by the
        // expected sizes.
        ASSERT_EQ(model.vertexCount, c.vertices.size());
        ASSERT_EQ(model.faceCount, c.faces.size());
        // An empty list must be a null pointer and a filled one must not be, whichever of the two
        // lists is concerned.
        EXPECT_EQ(model.vertices == nullptr, c.vertices.empty());
        EXPECT_EQ(model.faces == nullptr, c.faces.empty());
        for (std::size_t i = 0; i < c.vertices.size(); i++) {
            const ModelVertex& got = model.vertices[i];
            const Vertex& want = c.vertices[i];
            // Exact float comparison is right here: the values are small binary fractions that are
            // at most moved to another axis and negated, so nothing is rounded.
            EXPECT_EQ(got.u, want.u) << "vertex " << i;
            EXPECT_EQ(got.v, want.v) << "vertex " << i;
            EXPECT_EQ(got.x, want.x) << "vertex " << i;
            EXPECT_EQ(got.y, want.y) << "vertex " << i;
            EXPECT_EQ(got.z, want.z) << "vertex " << i;
        }
        for (std::size_t i = 0; i < c.faces.size(); i++) {
            EXPECT_EQ(model.faces[i].a, c.faces[i].a) << "face " << i;
            EXPECT_EQ(model.faces[i].b, c.faces[i].b) << "face " << i;
            EXPECT_EQ(model.faces[i].c, c.faces[i].c) << "face " << i;
        }
        freeModel(&model);
    }
}

// The second file holds neither list, so counts of 3 and 1 left over from the first load would
// show up in its model. The first model is checked after the second load, which also proves that a
// later load leaves it alone.
TEST_F(ModelFiles, EachLoadStartsFromEmptyScratchState)
{
    Model full, bare;
    load(meshFile(vertexList(threePoints) + faceList({{0, 1, 2}})), &full);
    load(meshFile(rgbByte(0, 0, 0)), &bare);
    EXPECT_EQ(full.vertexCount, 3u);
    EXPECT_EQ(full.faceCount, 1u);
    EXPECT_EQ(bare.vertexCount, 0u);
    EXPECT_EQ(bare.faceCount, 0u);
    freeModel(&full);
    freeModel(&bare);
}

TEST_F(ModelFiles, UnopenableFileGivesEmptyModelAndOneLineOnStderr)
{
    Model model;
    model.vertexCount = 7;  // whatever was there before is replaced
    ::testing::internal::CaptureStderr();
    // The folder does not exist in the fresh working directory, so opening is certain to fail.
    loadModel("no-such-folder/pallo.3ds", &model);
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(model.vertexCount, 0u);
    EXPECT_EQ(model.faceCount, 0u);
    EXPECT_EQ(model.vertices, nullptr);
    EXPECT_EQ(model.faces, nullptr);
    EXPECT_NE(report.find("no-such-folder/pallo.3ds"), std::string::npos) << report;
    // The path is relative, so the report must also say which directory it was resolved against.
    EXPECT_NE(report.find(directory), std::string::npos) << report;
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
}

// Files the show cannot use as a mesh: each is refused at once, without being read whole or waited
// on, with one line on stderr that names the file and says why, and an empty model.
TEST_F(ModelFiles, FilesThatAreNoMeshGiveOneLineWithTheReason)
{
    Bytes noise(5000);
    std::uint32_t state = 12345;
    for (unsigned char& byte : noise)
        byte = static_cast<unsigned char>((state = state * 1103515245u + 12345u) >> 24);
    noise[0] = 0x12;  // not the main chunk's identifier
    struct Case {
        const char* name;
        std::string path;
        bool (*make)(const std::string& path);
        const char* reason;
    };
    const Case cases[] = {
        {"random bytes", "noise.3ds", nullptr,
         "not a 3D Studio mesh (it does not start with a main chunk)"},
        {"an empty file", "empty.3ds", [](const std::string& path) { return writeFile(path, {}); },
         "not a 3D Studio mesh (the file is empty)"},
        {"a folder", "folder.3ds",
         [](const std::string& path) { return std::filesystem::create_directory(path); },
         "Is a directory"},
        // Opening a FIFO for reading would wait for a writer that never comes.
        {"a FIFO", "fifo.3ds",
         [](const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; },
         "a FIFO, not a regular file"},
        {"a device that never ends", "/dev/zero", nullptr,
         "a character device, not a regular file"},
        // 2 GiB of nothing on disk: refused from its first bytes, never read whole.
        {"a sparse 2 GiB file", "sparse.3ds",
         [](const std::string& path) {
             return writeFile(path, {}) && truncate(path.c_str(), 2L << 30) == 0;
         },
         "not a 3D Studio mesh (it does not start with a main chunk)"},
        {"no such file", "missing.3ds", nullptr, "No such file or directory"},
    };
    ASSERT_TRUE(writeFile("noise.3ds", noise));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.make != nullptr) {
            ASSERT_TRUE(c.make(c.path));
        }
        Model model;
        model.vertexCount = 7;
        ::testing::internal::CaptureStderr();
        loadModel(c.path.c_str(), &model);
        const std::string report = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(model.vertexCount, 0u);
        EXPECT_EQ(model.faceCount, 0u);
        EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
        EXPECT_NE(report.find("could not load " + c.path), std::string::npos) << report;
        EXPECT_NE(report.find(c.reason), std::string::npos) << report;
    }
}

// A program that is ending (the viewer left, a signal came) stops a long walk part-way: a file of
// many chunks is left at the first look, and the vertex list after them is never read.
TEST_F(ModelFiles, AStopAskedForEndsTheWalk)
{
    const Bytes many = repeated(chunk(0x1234), 5000) + vertexList({{1, 2, 3}});
    ASSERT_TRUE(writeFile("many.3ds", meshFile(many)));
    Model model;
    std::string problem;
    ASSERT_TRUE(readModel("many.3ds", &model, &problem)) << problem;
    EXPECT_EQ(model.vertexCount, 1u);
    freeModel(&model);

    static int asked = 0;
    {
        const LoadingStopTest stop([] { return ++asked > 0; });
        EXPECT_FALSE(readModel("many.3ds", &model, &problem));
    }
    EXPECT_EQ(model.vertexCount, 0u);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(problem, "loading stopped");
}

// Inputs the fuzzer starts from or once found harmful: each loads without a fault (the entry point
// aborts on a face naming a missing vertex; a sanitizer build, SHOW_SANITIZE=ON, shows memory
// faults).
TEST(ModelFuzzFindings, LoadAgainWithoutFaults)
{
    const std::filesystem::path fixtures = std::string(SHOW_SOURCE_DIR) + "/tests/fixtures/fuzz";
    int count = 0;
    for (const auto& item : std::filesystem::directory_iterator(fixtures)) {
        const std::string name = item.path().filename().string();
        // Searching backwards from position 0 can match at the very start only, which makes this a
        // test for the prefix. Fixtures of other fuzzers are passed over.
        if (name.rfind("model-", 0) != 0)
            continue;
        SCOPED_TRACE(name);
        std::ifstream in(item.path(), std::ios::binary);
        // The extra parentheses round the first iterator keep the line from being parsed as a
        // function declaration.
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ::testing::internal::CaptureStdout();
        // Called directly from the fuzz source included above, so a finding takes the same path
        // here as under the fuzzer. Its printed text is captured and dropped to keep the test log
        // readable.
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ::testing::internal::GetCapturedStdout();
        count++;
    }
    // Without this, a folder holding no matching files would pass having tested nothing.
    EXPECT_GT(count, 0) << "no model-* files in " << fixtures;
}

// --- Display lists and rays, recorded through GL feedback -------------------------------------

// One primitive as GL feedback reports it, in window coordinates (640×480, identity matrices:
// x = (X + 1) × 320, y = (Y + 1) × 240).
struct FedVertex {
    // Holds 8 of the 11 floats GL reports for a vertex; depth and the last two texture coordinates
    // are left out.
    float x, y, r, g, b, a, s, t;
};
struct FedPrimitive {
    GLfloat token;
    std::vector<FedVertex> vertices;
};

// Runs `draw` in feedback mode with identity matrices and returns what it produced.
template <typename Draw>
std::vector<FedPrimitive> recordFeedback(Draw draw)
{
    // Static because 65536 floats take 256 KB, a lot for the stack, and because GL writes through
    // the pointer it was given until feedback mode ends.
    static GLfloat buffer[1 << 16];
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The buffer has to be named before feedback mode is entered; GL refuses the mode change
    // otherwise.
    glFeedbackBuffer(GLsizei(sizeof buffer / sizeof buffer[0]), GL_3D_COLOR_TEXTURE, buffer);
    glRenderMode(GL_FEEDBACK);
    draw();
    // Leaving feedback mode returns the number of floats written, or a negative number if the
    // buffer overflowed. In that case the loop below does not run and the result is empty.
    const GLint count = glRenderMode(GL_RENDER);
    std::vector<FedPrimitive> primitives;
    // Position x, y, z, then colour r, g, b, a, then texture s, t, r, q: the layout of
    // GL_3D_COLOR_TEXTURE.
    const int vertexFloats = 3 + 4 + 4;
    // Skips offset 2, the depth, and stops before offsets 9 and 10, the unused texture
    // coordinates.
    auto readVertex = [&](GLint at) {
        return FedVertex{buffer[at],     buffer[at + 1], buffer[at + 3], buffer[at + 4],
                         buffer[at + 5], buffer[at + 6], buffer[at + 7], buffer[at + 8]};
    };
    // Walks records of varying length: a token, for polygons a corner count, then 11 floats a
    // corner. A line takes 1 + 2 × 11 = 23 floats and a triangle 2 + 3 × 11 = 35. Other tokens are
    // taken to have no corners, so `draw` should produce only points, lines and polygons.
    for (GLint i = 0; i < count;) {
        FedPrimitive primitive{buffer[i++], {}};
        int corners = 0;
        if (primitive.token == GL_LINE_TOKEN || primitive.token == GL_LINE_RESET_TOKEN)
            corners = 2;
        else if (primitive.token == GL_POLYGON_TOKEN)
            corners = int(buffer[i++]);
        else if (primitive.token == GL_POINT_TOKEN)
            corners = 1;
        for (int k = 0; k < corners; k++, i += vertexFloats)
            primitive.vertices.push_back(readVertex(i));
        primitives.push_back(primitive);
    }
    return primitives;
}

// One GL context serves the whole suite, while the inherited SetUp still gives each test its own
// working directory.
class ModelDrawing : public ModelFiles {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(headlessMakeGlContext()); }
};

TEST_F(ModelDrawing, RaysGoToEveryTenthTikkutVertex)
{
    struct RayCase {
        std::uint32_t vertexCount;
        std::vector<std::uint32_t> tips;
    };
    // Counts on both sides of a multiple of ten: 10 vertices give a single ray to vertex 0, and
    // the eleventh adds the ray to vertex 10.
    const RayCase cases[] = {{0, {}}, {1, {0}}, {10, {0}}, {11, {0, 10}}, {25, {0, 10, 20}}};
    for (const RayCase& c : cases) {
        SCOPED_TRACE(c.vertexCount);
        std::vector<ModelVertex> vertices(c.vertexCount);
        // Every vertex gets its own place, so a tip's position tells which vertex the ray went to.
        // The largest index, 24, lands at (0.72, -0.48), inside the view, so no ray is shortened
        // by clipping.
        for (std::uint32_t k = 0; k < c.vertexCount; k++)
            vertices[k] = ModelVertex{0, 0, 0.03f * float(k), -0.02f * float(k), 0.5f};
        // The global model borrows the vector's memory for the one drawing call. It is reset
        // straight afterwards and must not go to freeModel, since the vector owns the array.
        tikkut = Model{c.vertexCount, 0, vertices.data(), nullptr};
        const auto rays = recordFeedback([] { drawRays(0.25f, 0.5f, 0.75f, 1.0f); });
        tikkut = Model{};
        ASSERT_EQ(rays.size(), c.tips.size());
        for (std::size_t i = 0; i < rays.size(); i++) {
            const std::uint32_t k = c.tips[i];
            ASSERT_EQ(rays[i].vertices.size(), 2u);
            const FedVertex& origin = rays[i].vertices[0];
            const FedVertex& tip = rays[i].vertices[1];
            EXPECT_FLOAT_EQ(origin.x, 320);
            EXPECT_FLOAT_EQ(origin.y, 240);
            EXPECT_NEAR(origin.r, 0.25f, 0.01f);
            EXPECT_NEAR(origin.g, 0.5f, 0.01f);
            EXPECT_NEAR(origin.b, 0.75f, 0.01f);
            EXPECT_NEAR(origin.a, 1.0f, 0.01f);
            // For vertex 10 this is 1.3 × 320 = 416 across and, below, 0.8 × 240 = 192 up.
            EXPECT_NEAR(tip.x, (1 + 0.03f * float(k)) * 320, 0.01f) << "ray to vertex " << k;
            EXPECT_NEAR(tip.y, (1 - 0.02f * float(k)) * 240, 0.01f) << "ray to vertex " << k;
            // Reported colours are not negative, so a zero sum means all four parts are zero: the
            // ray fades from the given colour at the origin to nothing at its tip.
            EXPECT_EQ(tip.r + tip.g + tip.b + tip.a, 0.0f);
        }
    }
}

TEST_F(ModelDrawing, ListsHoldTheTrianglesAndMissingMeshesLeaveEmptyOnes)
{
    std::filesystem::create_directory("data3d");
    // pallo: two triangles; tikkut: absent; cuuba: vertices but no faces.
    ASSERT_TRUE(writeFile(palloPath,
                          meshFile(vertexList({{-0.5f, 0, 0}, {0.5f, 0, 0}, {0, 0, 0.5f}}) +
                                   mappingsList({{0, 0}, {1, 0}, {0.5f, 1}}) +
                                   faceList({{0, 1, 2}, {2, 0, 1}}))));
    // A mesh with vertices but no faces still loads, yet its display list has nothing to draw.
    ASSERT_TRUE(writeFile(cuubaPath, meshFile(vertexList({{1, 1, 1}}))));

    ::testing::internal::CaptureStderr();
    // Must carry on past the absent mesh: the report names it, and the other two models are loaded
    // all the same.
    loadModelsAndLists();
    const std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find(tikkutPath), std::string::npos) << report;
    EXPECT_EQ(pallo.faceCount, 2u);
    EXPECT_EQ(tikkut.vertexCount, 0u);
    EXPECT_EQ(cuuba.vertexCount, 1u);
    // Zero is never a valid display list name, so a non-zero value shows that a list was made,
    // even for the mesh without faces.
    EXPECT_NE(ballList, 0u);
    EXPECT_NE(cubeList, 0u);
    EXPECT_NE(ballList, cubeList);

    const auto ball = recordFeedback([] { glCallList(ballList); });
    // In window coordinates the first corner, x = -0.5, lands at 0.5 × 320 = 160. The third, z =
    // 0.5 in the file, is turned to y = 0.5 and lands at 1.5 × 240 = 360. The colour fields of the
    // expected corners are placeholders that are not compared.
    ASSERT_EQ(ball.size(), 2u);
    // Corners a, b, c of the first face: file (x, y, z) turned to (x, z, -y), with their
    // texture coordinates.
    const FedVertex want[3] = {{160, 240, 0, 0, 0, 0, 0, 0},
                               {480, 240, 0, 0, 0, 0, 1, 0},
                               {320, 360, 0, 0, 0, 0, 0.5f, 1}};
    ASSERT_EQ(ball[0].vertices.size(), 3u);
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(ball[0].vertices[k].x, want[k].x, 0.01f) << "corner " << k;
        EXPECT_NEAR(ball[0].vertices[k].y, want[k].y, 0.01f) << "corner " << k;
        EXPECT_FLOAT_EQ(ball[0].vertices[k].s, want[k].s) << "corner " << k;
        EXPECT_FLOAT_EQ(ball[0].vertices[k].t, want[k].t) << "corner " << k;
    }
    EXPECT_NEAR(ball[1].vertices[0].y, 360, 0.01f);  // second face starts at corner c

    // Calling the list of the faceless mesh, and drawing rays with no tikkut vertices, must both
    // produce no primitives at all.
    EXPECT_TRUE(recordFeedback([] { glCallList(cubeList); }).empty());
    EXPECT_TRUE(recordFeedback([] { drawRays(1, 1, 1, 1); }).empty());
    // GL holds an error until it is read, so this one check at the end covers the calls made
    // above.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // These models are globals that outlive the test, and the fixture's tear-down removes only the
    // directory.
    freeModel(&pallo);
    freeModel(&tikkut);
    freeModel(&cuuba);
}

}  // namespace

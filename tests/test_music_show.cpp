// The whole show driven by the real music layer and a real clock: a working directory holding
// only korvi.ac with a small ten-order anoth2.xm (no textures, no meshes: the show plays on
// without them), the headless platform with its tick counter on the steady clock, and showMain
// must run the scene chain to the end by itself, following the music alone, and return 0.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "loop/frameloop.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "tools/musicwriter/xmwriter.h"
#include "tools/rarpacker/rarpacker.h"

namespace {

using Clock = std::chrono::steady_clock;

// Ten orders of four rows at speed 2, 255 BPM: 78 ms an order, under a second of music. Scene 5
// fades in during order 8 and out during order 9 at a twentieth of that speed, so the show ends
// about two seconds after the music's last order begins.
std::vector<unsigned char> showModule()
{
    XmModule module;
    module.name = "anoth2 stand-in";
    module.channels = 2;
    module.defaultSpeed = 2;
    module.defaultBpm = 255;
    XmInstrument instrument;
    instrument.name = "square";
    XmSample sample;
    sample.name = "square";
    for (int i = 0; i < 32; ++i)
        sample.data.push_back(static_cast<std::int16_t>(i < 16 ? 6000 : -6000));
    sample.loopLength = 32;
    instrument.samples.push_back(sample);
    module.instruments.push_back(instrument);
    for (int order = 0; order < 10; ++order) {
        const int pattern = module.addPattern(4);
        module.cell(pattern, 0, 0).note = static_cast<std::uint8_t>(49 + order);
        module.cell(pattern, 0, 0).instrument = 1;
        module.orders.push_back(static_cast<std::uint8_t>(pattern));
    }
    return writeXm(module);
}

const Clock::time_point testStart = Clock::now();
// A show still running after this would never end on its own: close it so the test fails
// rather than hangs.
constexpr std::uint32_t giveUpMs = 60000;
bool gaveUp = false;

std::uint32_t steadyTicks()
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - testStart);
    const std::uint32_t ticks = static_cast<std::uint32_t>(elapsed.count());
    if (ticks > giveUpMs && !gaveUp && frameLoop.window != 0) {
        gaveUp = true;
        postMessage(frameLoop.window, msgClose, 0, 0);
    }
    return ticks;
}

struct TempDirectory {
    std::string path;
    std::string previous;

    TempDirectory()
    {
        char buffer[4096];
        if (getcwd(buffer, sizeof buffer) != nullptr)
            previous = buffer;
        char name[] = "/tmp/music-show-XXXXXX";
        if (mkdtemp(name) != nullptr && chdir(name) == 0)
            path = name;
    }
    ~TempDirectory()
    {
        if (path.empty())
            return;
        std::remove((path + "/" + showArchivePath).c_str());
        if (!previous.empty() && chdir(previous.c_str()) != 0)
            std::perror("chdir");
        rmdir(path.c_str());
    }
};

bool writeFile(const char* name, const std::vector<unsigned char>& bytes)
{
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

TEST(MusicShow, SceneChainFollowsTheRealMusicToTheEnd)
{
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    const std::vector<unsigned char> module = showModule();
    ASSERT_FALSE(module.empty());

    TempDirectory directory;
    ASSERT_FALSE(directory.path.empty()) << "no temporary working directory";
    const std::vector<unsigned char> archive =
        packArchive({{musicEntryName, module}}, PackOptions{false, true});
    ASSERT_TRUE(writeFile(showArchivePath, archive));

    unsigned char* data = nullptr;
    std::uint32_t size = 0;
    const int read = readArchiveEntry(&data, &size, musicEntryName, showArchivePath, "");
    const bool readBack = read == 1 && data != nullptr &&
                          std::vector<unsigned char>(data, data + size) == module;
    std::free(data);
    ASSERT_TRUE(readBack) << "the archive reader did not read back the stored entry the packer "
                             "wrote (read returned "
                          << read << ", " << size << " bytes); the show would play without music";

    headlessSetTickSource(steadyTicks);
    const Clock::time_point start = Clock::now();
    const int exitCode = showMain();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("show ran %.2f s, last position order %u row %u\n", seconds, frameLoop.position.order,
                frameLoop.position.row);

    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(gaveUp) << "the show did not end by itself";
    // Orders last 39 ms here, so Scene 5 may start in order 8 or already in order 9 (then its
    // fade is 0 and it ends at once): the row it ends on depends on the machine's speed.
    EXPECT_EQ(frameLoop.position.order, 9u) << "the last position the scenes saw";
    EXPECT_LE(frameLoop.position.row, 3u);
}

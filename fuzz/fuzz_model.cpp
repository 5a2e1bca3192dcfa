// Fuzz entry point for the mesh reader: each input is written to a temporary file, loaded with
// readModel as the show loads its meshes (without the show's line on stderr about a file it
// cannot use), and freed. The reader's complaints go to standard output (run the fuzzer with
// -close_fd_mask=1 to silence them); its pauses go through the
// platform layer, instant under the headless platform, which counts them on its tick counter.
// The show reads its meshes at start-up without reading window messages, so an input that asks
// for more than a few seconds of pauses is a finding (a stall), as a crash is.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "assets/assets.h"
#include "assets/modelreader.h"
#include "platform/headless.h"
#include "platform/platform.h"

namespace {

// The most pause time one input may ask for.
const std::uint32_t maxPauseMs = 3000;

const std::string& inputPath()
{
    static const std::string path = [] {
        char pattern[] = "/tmp/fuzz-model-XXXXXX";
        const int descriptor = mkstemp(pattern);
        if (descriptor < 0) {
            std::perror("fuzz_model: mkstemp");
            std::abort();
        }
        close(descriptor);
        std::atexit([] { unlink(inputPath().c_str()); });
        return std::string(pattern);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(inputPath().c_str(), "wb");
    if (file == nullptr)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);

    headlessSetTickSource(nullptr);
    headlessSetInstantSleep(true);
    headlessSetTicks(0);
    Model model;
    std::string problem;
    readModel(inputPath().c_str(), &model, &problem);
    const std::uint32_t pausedMs = tickCount();
    if (pausedMs > maxPauseMs) {
        std::fprintf(stderr, "fuzz_model: the input asks for %u ms of pauses\n", unsigned(pausedMs));
        std::abort();
    }
    // Every face must name vertices the model has: drawing it reads them.
    for (std::uint32_t i = 0; i < model.faceCount; i++)
        if (model.faces[i].a >= model.vertexCount || model.faces[i].b >= model.vertexCount ||
            model.faces[i].c >= model.vertexCount)
            std::abort();
    freeModel(&model);
    return 0;
}

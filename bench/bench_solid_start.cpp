// The show's start-up reads of its archive when korvi.ac is solid: every entry read once, the
// textures first and the music last, as the show loads them. The built korvi.ac's entries are
// packed again solid (packArchive) and read three ways, best of several rounds (wall time):
//   - from the solid file with readArchiveEntry (decoded once, the answers kept);
//   - from the same bytes in memory with readArchiveEntryFromBytes, which decodes every entry
//     before the one asked for at every call (how each call went before);
//   - from the built (not solid) korvi.ac with readArchiveEntry, the anchor.
// Also the number of entries run through the decoder for one start-up.
// Arguments: rounds (default 5).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/archive_internal.h"
#include "assets/assets.h"
#include "tools/rarpacker/rarpacker.h"

namespace {

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Reads every name once, textures (all but the first entry) first, then the music.
template <typename Read>
bool startUp(const std::vector<std::string>& names, Read read)
{
    for (std::size_t i = 1; i <= names.size(); i++) {
        const std::string& name = names[i % names.size()];
        unsigned char* data = nullptr;
        std::uint32_t size = 0;
        if (read(&data, &size, name.c_str()) != 1)
            return false;
        std::free(data);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace archive;
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    const std::string built = SHOW_DATA_DIR "/korvi.ac";

    std::vector<PackEntry> entries;
    if (openArchive(built.c_str()) != archiveOk) {
        std::fprintf(stderr, "bench: cannot open %s\n", built.c_str());
        return 1;
    }
    while (nextFileHeader() == walkFileHeader) {
        PackEntry entry;
        entry.name = reader.currentHeader.name;
        unsigned char* data = nullptr;
        std::uint32_t size = 0;
        if (processEntry(true, &data, &size) != archiveOk) {
            std::fprintf(stderr, "bench: %s: cannot read %s\n", built.c_str(), entry.name.c_str());
            return 1;
        }
        entry.data.assign(data, data + size);
        std::free(data);
        entries.push_back(std::move(entry));
    }
    closeArchive();
    std::vector<std::string> names;
    for (const PackEntry& entry : entries)
        names.push_back(entry.name);

    PackOptions solid;
    solid.solid = true;
    const std::vector<unsigned char> solidBytes = packArchive(entries, solid);
    char folder[] = "/tmp/bench_solid.XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    const std::string solidPath = std::string(folder) + "/korvi.ac";
    std::FILE* file = std::fopen(solidPath.c_str(), "wb");
    if (file == nullptr || std::fwrite(solidBytes.data(), 1, solidBytes.size(), file) != solidBytes.size())
        return 1;
    std::fclose(file);

    auto fromFile = [](const std::string& path) {
        return [path](unsigned char** data, std::uint32_t* size, const char* name) {
            return readArchiveEntry(data, size, name, path.c_str(), "");
        };
    };
    auto fromBytes = [&](unsigned char** data, std::uint32_t* size, const char* name) {
        return readArchiveEntryFromBytes(data, size, name, solidBytes.data(), solidBytes.size());
    };

    double best[3] = {1e9, 1e9, 1e9};
    std::uint64_t decoded[3] = {};
    for (int round = 0; round < rounds; round++) {
        for (int way = 0; way < 3; way++) {
            // A fresh copy each round, so that no answer is left from the round before.
            const std::string path = solidPath + std::to_string(round);
            if (way == 0) {
                std::remove(path.c_str());
                if (std::rename(solidPath.c_str(), path.c_str()) != 0)
                    return 1;
            }
            const std::uint64_t before = reader.entriesDecoded;
            const auto start = std::chrono::steady_clock::now();
            const bool ok = way == 0   ? startUp(names, fromFile(path))
                            : way == 1 ? startUp(names, fromBytes)
                                       : startUp(names, fromFile(built));
            const double took = seconds(std::chrono::steady_clock::now() - start);
            if (way == 0 && std::rename(path.c_str(), solidPath.c_str()) != 0)
                return 1;
            if (!ok) {
                std::fprintf(stderr, "bench: a read failed (way %d)\n", way);
                return 1;
            }
            best[way] = took < best[way] ? took : best[way];
            decoded[way] = reader.entriesDecoded - before;
        }
    }
    std::remove(solidPath.c_str());
    rmdir(folder);

    std::printf("start-up reads of %zu entries (%zu bytes solid), best of %d rounds:\n",
                names.size(), solidBytes.size(), rounds);
    std::printf("  %-44s %8.1f ms  %4llu entries decoded\n", "solid file, readArchiveEntry",
                best[0] * 1e3, static_cast<unsigned long long>(decoded[0]));
    std::printf("  %-44s %8.1f ms  %4llu entries decoded\n", "solid bytes, decoded again per call",
                best[1] * 1e3, static_cast<unsigned long long>(decoded[1]));
    std::printf("  %-44s %8.1f ms  %4llu entries decoded\n", "anchor: built korvi.ac (not solid)",
                best[2] * 1e3, static_cast<unsigned long long>(decoded[2]));
    return 0;
}

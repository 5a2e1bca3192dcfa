// RAR 2.0 stream encoder: turns the bytes of one archive entry into the packed data that the
// RAR 2.0 decoder reads back. LZ77 over the 1 MiB window (binary-tree match finder, optimal
// parsing priced by the symbol statistics), the four-distance history, repeat-last and short
// matches, Huffman tables rebuilt where the statistics change, and the audio mode
// (per-channel byte deltas through the decoder's adaptive predictor) wherever it codes shorter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct RarStreamSettings {
    int searchDepth = 48;            // match-finder tree nodes visited per position
    std::uint32_t treeLength = 128;  // bytes the match finder's trees compare
    std::uint32_t takeLength = 64;   // the parser takes a match this long at once
};

class RarStreamEncoder {
public:
    // `totalBytes`: the most bytes that will pass through this encoder (the entry, or all
    // entries of a solid archive); it sizes the match finder.
    explicit RarStreamEncoder(std::size_t totalBytes,
                              const RarStreamSettings& settings = RarStreamSettings());
    ~RarStreamEncoder();
    RarStreamEncoder(const RarStreamEncoder&) = delete;
    RarStreamEncoder& operator=(const RarStreamEncoder&) = delete;

    // Packs data[begin, end) as one entry. data[0, begin) is what the decoder's window already
    // holds from the entries before it in a solid archive, each of them packed by this encoder
    // in order and from the same buffer (the buffer may be reallocated between calls as long
    // as its bytes stay). `continuesSolid`: the entry is flagged solid, so the decoder keeps
    // its state from the previous entry instead of resetting it. `moreFollow`: a solid entry
    // will continue from this one's state.
    std::vector<unsigned char> encodeEntry(const unsigned char* data, std::size_t begin,
                                           std::size_t end, bool continuesSolid,
                                           bool moreFollow);

    struct State;

private:
    RarStreamSettings settings_;
    std::size_t totalBytes_;
    std::unique_ptr<State> state_;
};

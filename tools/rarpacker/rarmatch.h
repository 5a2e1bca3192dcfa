// Match finder of the RAR 2.0 stream encoder: binary trees over the decoder's 1 MiB window.
// Every position whose next `treeLength` bytes are known is a node of the tree of its first
// three bytes; the tree is ordered by those bytes, so the longest earlier matches lie on the
// path that inserting a position walks. Positions are offsets into one buffer that may grow
// (a solid archive's entries one after another).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::uint32_t rarMaxMatch = 257;         // the longest match every match form can code

struct RarMatch {
    std::uint32_t length;
    std::uint32_t distance;
};

class RarMatchFinder {
public:
    // `searchDepth`: tree nodes visited per position; `treeLength`: bytes the trees compare
    // (3..rarMaxMatch); longer matches are found by extending the best one. `totalBytes`: the
    // most the buffer will hold, which sizes the tables (no more than the window needs).
    RarMatchFinder(int searchDepth, std::uint32_t treeLength, std::size_t totalBytes);

    // The buffer and how much of it may be read; may grow (same bytes, larger `available`).
    void setData(const unsigned char* data, std::size_t available);

    // Matches of 3 bytes or more at `pos`, at most `limit` long, each longer than the one
    // before it. Positions before `pos` are added first; `pos` itself is added too when its
    // bytes are known far enough ahead. Calls go forward through the buffer.
    void findMatches(std::size_t pos, std::uint32_t limit, std::vector<RarMatch>& matches);
    // The nearest earlier position added with the same two bytes as `pos`, or SIZE_MAX.
    std::size_t nearestPair(std::size_t pos) const;
    // Adds the positions before `pos`, as far as the data allows.
    void insertUpTo(std::size_t pos);
    // Leaves the positions before `pos` out (bytes the decoder cannot refer to).
    void skipTo(std::size_t pos);

    // Length of the common run at `pos` and `pos - distance`, at most `limit`.
    std::uint32_t matchLength(std::size_t pos, std::uint32_t distance, std::uint32_t limit) const;

private:
    std::uint32_t hashAt(std::size_t pos) const;
    bool canInsert(std::size_t pos) const { return pos + treeLength_ <= available_; }
    // Walks the tree of `pos`; with `insert` makes `pos` its new root.
    void walkTree(std::size_t pos, std::uint32_t limit, bool insert, std::vector<RarMatch>* matches);

    const unsigned char* data_ = nullptr;
    std::size_t available_ = 0;
    std::size_t inserted_ = 0;  // positions before this are in the trees (or skipped)
    int hashBits_;
    std::uint32_t ringMask_;  // the children ring covers the last ringMask_ + 1 positions
    int searchDepth_;
    std::uint32_t treeLength_;
    std::vector<std::uint32_t> root_;      // newest position of each 3-byte hash
    std::vector<std::uint32_t> children_;  // ring of positions: smaller child, greater child
    std::vector<std::uint32_t> pairHead_;  // newest position of each 2-byte value
};

// Binary-tree match finder over the 1 MiB window.
#include "tools/rarpacker/rarmatch.h"

#include <algorithm>
#include <cstring>

namespace {

const std::uint32_t noPosition = 0xFFFFFFFFu;

int bitsFor(std::size_t count)
{
    int bits = 0;
    while (bits < 31 && (std::size_t(1) << bits) < count)
        bits++;
    return bits;
}

}  // namespace

RarMatchFinder::RarMatchFinder(int searchDepth, std::uint32_t treeLength, std::size_t totalBytes)
    : hashBits_(std::min(18, std::max(8, bitsFor(totalBytes)))),
      ringMask_((std::uint32_t(1) << std::min(20, std::max(8, bitsFor(totalBytes)))) - 1),
      searchDepth_(searchDepth),
      treeLength_(std::min(rarMaxMatch, std::max<std::uint32_t>(3, treeLength))),
      root_(std::size_t(1) << hashBits_, noPosition),
      children_(2 * (std::size_t(ringMask_) + 1), noPosition),
      pairHead_(65536, noPosition)
{
}

void RarMatchFinder::setData(const unsigned char* data, std::size_t available)
{
    data_ = data;
    available_ = available;
}

std::uint32_t RarMatchFinder::hashAt(std::size_t pos) const
{
    std::uint32_t v = (std::uint32_t(data_[pos]) << 16) | (std::uint32_t(data_[pos + 1]) << 8) |
                      data_[pos + 2];
    return (v * 2654435761u) >> (32 - hashBits_);
}

std::uint32_t RarMatchFinder::matchLength(std::size_t pos, std::uint32_t distance,
                                          std::uint32_t limit) const
{
    const unsigned char* a = data_ + pos;
    const unsigned char* b = a - distance;
    std::uint32_t n = 0;
    while (n + 8 <= limit) {
        std::uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y)
            return n + static_cast<std::uint32_t>(__builtin_ctzll(x ^ y) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n])
        n++;
    return n;
}

void RarMatchFinder::walkTree(std::size_t pos, std::uint32_t limit, bool insert,
                              std::vector<RarMatch>* matches)
{
    std::uint32_t& root = root_[hashAt(pos)];
    std::uint32_t candidate = root;
    // Where the next node found smaller (greater) than `pos` is to hang, and how many bytes
    // `pos` shares with the nearest smaller (greater) node met so far: every node still ahead
    // shares at least the lesser of the two.
    std::uint32_t* smallerSlot = nullptr;
    std::uint32_t* greaterSlot = nullptr;
    if (insert) {
        root = static_cast<std::uint32_t>(pos);
        smallerSlot = &children_[2 * (pos & ringMask_)];
        greaterSlot = smallerSlot + 1;
    }
    std::uint32_t smallerLength = 0, greaterLength = 0;
    std::uint32_t best = 2;
    for (int depth = searchDepth_;; depth--) {
        // A node a whole ring back shares its slot with `pos`: the walk stops short of it.
        if (candidate == noPosition || pos - candidate > ringMask_ || depth == 0) {
            if (insert)
                *smallerSlot = *greaterSlot = noPosition;
            return;
        }
        std::uint32_t distance = static_cast<std::uint32_t>(pos - candidate);
        std::uint32_t length = std::min(smallerLength, greaterLength);
        length += matchLength(pos + length, distance, limit - length);
        if (matches && length > best) {
            best = length;
            matches->push_back({length, distance});
        }
        std::uint32_t* node = &children_[2 * (candidate & ringMask_)];
        if (length >= limit) {
            // Equal as far as the trees look: `pos` takes the node's place and its subtrees.
            if (insert) {
                *smallerSlot = node[0];
                *greaterSlot = node[1];
            }
            return;
        }
        if (data_[candidate + length] < data_[pos + length]) {
            if (insert) {
                *smallerSlot = candidate;
                smallerSlot = &node[1];
            }
            candidate = node[1];
            smallerLength = length;
        } else {
            if (insert) {
                *greaterSlot = candidate;
                greaterSlot = &node[0];
            }
            candidate = node[0];
            greaterLength = length;
        }
    }
}

void RarMatchFinder::insertUpTo(std::size_t pos)
{
    while (inserted_ < pos && canInsert(inserted_)) {
        walkTree(inserted_, treeLength_, true, nullptr);
        pairHead_[(data_[inserted_] << 8) | data_[inserted_ + 1]] =
            static_cast<std::uint32_t>(inserted_);
        inserted_++;
    }
}

void RarMatchFinder::skipTo(std::size_t pos)
{
    inserted_ = std::max(inserted_, pos);
}

void RarMatchFinder::findMatches(std::size_t pos, std::uint32_t limit,
                                 std::vector<RarMatch>& matches)
{
    matches.clear();
    insertUpTo(pos);
    if (pos + 2 >= available_ || limit < 3)
        return;
    if (inserted_ == pos && canInsert(pos)) {
        walkTree(pos, treeLength_, true, &matches);
        pairHead_[(data_[pos] << 8) | data_[pos + 1]] = static_cast<std::uint32_t>(pos);
        inserted_++;
    } else {
        // Too close to the end of the data to join the trees: search only.
        walkTree(pos, std::min<std::uint32_t>(treeLength_, static_cast<std::uint32_t>(available_ - pos)),
                 false, &matches);
    }
    // Matches are reported as the trees see them; the longest may go on further.
    while (matches.size() >= 2 && matches[matches.size() - 2].length >= limit)
        matches.pop_back();
    if (!matches.empty() && matches.back().length > limit)
        matches.back().length = limit;
    if (!matches.empty() && matches.back().length == treeLength_ && limit > treeLength_)
        matches.back().length = matchLength(pos, matches.back().distance, limit);
}

std::size_t RarMatchFinder::nearestPair(std::size_t pos) const
{
    if (pos + 1 >= available_)
        return SIZE_MAX;
    std::uint32_t candidate = pairHead_[(data_[pos] << 8) | data_[pos + 1]];
    return candidate == noPosition ? SIZE_MAX : candidate;
}

// A bit writer for composing compressed streams in tests: bits go out most significant first,
// as the RAR 2.0 bit input reads them, and canonical Huffman codes are assigned from code
// lengths the way the decoder's tables read them (shorter codes first, equal lengths by symbol).
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <queue>
#include <stdexcept>
#include <utility>
#include <vector>

namespace bitwriter {

class BitWriter {
public:
    // Appends the low `count` bits of value (count 0..32), highest first.
    void put(std::uint32_t value, int count)
    {
        for (int bit = count - 1; bit >= 0; bit--) {
            if (bitCount % 8 == 0)
                data.push_back(0);
            if ((value >> bit) & 1)
                data.back() |= static_cast<unsigned char>(0x80 >> (bitCount % 8));
            bitCount++;
        }
    }
    // The bytes so far, the last one padded with zero bits.
    const std::vector<unsigned char>& bytes() const { return data; }
    std::uint64_t bits() const { return bitCount; }

private:
    std::vector<unsigned char> data;
    std::uint64_t bitCount = 0;
};

// Canonical code over an alphabet: codes[s] holds the lengths[s]-bit code of symbol s.
struct HuffmanCode {
    std::vector<std::uint8_t> lengths;
    std::vector<std::uint32_t> codes;

    HuffmanCode() = default;
    explicit HuffmanCode(const std::vector<std::uint8_t>& codeLengths) : lengths(codeLengths)
    {
        std::uint32_t lengthCount[16] = {};
        for (std::uint8_t length : lengths) {
            if (length > 15)
                throw std::invalid_argument("code length above 15");
            lengthCount[length]++;
        }
        lengthCount[0] = 0;
        std::uint32_t nextCode[16] = {};
        std::uint32_t code = 0;
        for (int l = 1; l < 16; l++) {
            code = (code + lengthCount[l - 1]) << 1;
            nextCode[l] = code;
        }
        codes.assign(lengths.size(), 0);
        for (std::size_t s = 0; s < lengths.size(); s++)
            if (lengths[s] != 0)
                codes[s] = nextCode[lengths[s]]++;
    }

    void put(BitWriter& out, std::uint32_t symbol) const
    {
        if (symbol >= lengths.size() || lengths[symbol] == 0)
            throw std::invalid_argument("symbol without a code");
        out.put(codes[symbol], lengths[symbol]);
    }
};

// Code lengths (at most maxLength) for the given symbol frequencies: Huffman's construction,
// with the frequencies flattened until no code is longer than maxLength. Symbols of frequency 0
// get no code; a single used symbol gets length 1.
std::vector<std::uint8_t> huffmanLengths(const std::vector<std::uint64_t>& frequencies,
                                         int maxLength = 15);

// --- definitions ---

inline std::vector<std::uint8_t> huffmanLengths(const std::vector<std::uint64_t>& frequencies,
                                         int maxLength)
{
    std::vector<std::uint64_t> weights = frequencies;
    std::vector<std::uint8_t> lengths(weights.size(), 0);
    for (;;) {
        std::vector<std::size_t> used;
        for (std::size_t s = 0; s < weights.size(); s++)
            if (weights[s] != 0)
                used.push_back(s);
        if (used.empty())
            return lengths;
        if (used.size() == 1) {
            lengths[used[0]] = 1;
            return lengths;
        }
        // Nodes: leaves first, then the merged ones; parent links give each leaf its depth.
        std::vector<std::size_t> parent(2 * used.size(), 0);
        using Node = std::pair<std::uint64_t, std::size_t>;
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
        for (std::size_t i = 0; i < used.size(); i++)
            queue.push({weights[used[i]], i});
        std::size_t next = used.size();
        while (queue.size() > 1) {
            Node a = queue.top();
            queue.pop();
            Node b = queue.top();
            queue.pop();
            parent[a.second] = parent[b.second] = next;
            queue.push({a.first + b.first, next++});
        }
        std::size_t root = next - 1;
        int longest = 0;
        for (std::size_t i = 0; i < used.size(); i++) {
            int depth = 0;
            for (std::size_t node = i; node != root; node = parent[node])
                depth++;
            lengths[used[i]] = static_cast<std::uint8_t>(depth);
            longest = std::max(longest, depth);
        }
        if (longest <= maxLength)
            return lengths;
        // Too deep: flatten the distribution and try again.
        for (std::size_t s : used)
            weights[s] = weights[s] / 2 + 1;
    }
}

}  // namespace bitwriter

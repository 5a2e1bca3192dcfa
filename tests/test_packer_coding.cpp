// Parts of the packer on their own: length-limited Huffman codes, canonical code order, table
// headers read back by a small bit-by-bit reader written here, and the match finder checked
// against a plain search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <queue>
#include <random>
#include <vector>

#include "tools/rarpacker/rarcoding.h"
#include "tools/rarpacker/rarmatch.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Unrestricted Huffman code lengths, the textbook way.
std::vector<int> plainHuffmanLengths(const std::vector<std::uint32_t>& frequencies)
{
    // A subtree under construction: the sum of its symbols' frequencies, held in 64 bits because
    // sums can outgrow 32, and the symbols below it.
    struct Node {
        std::uint64_t weight;
        std::vector<int> symbols;
    };
    // priority_queue keeps the greatest element on top, so the reversed comparison brings out the
    // lightest node.
    auto heavier = [](const Node& a, const Node& b) { return a.weight > b.weight; };
    std::priority_queue<Node, std::vector<Node>, decltype(heavier)> queue(heavier);
    std::vector<int> lengths(frequencies.size(), 0);
    // Symbols that never occur stay out of the queue and keep length 0, meaning no code.
    for (std::size_t s = 0; s < frequencies.size(); s++) {
        if (frequencies[s] > 0)
            queue.push({frequencies[s], {static_cast<int>(s)}});
    }
    // A lone symbol is never merged and would be left with length 0, yet it needs one bit to be
    // written.
    if (queue.size() == 1)
        lengths[queue.top().symbols[0]] = 1;
    // Each merge puts one more bit in front of every symbol in both halves. Frequencies 1, 1, 2
    // merge first into lengths 1, 1, 0 and then into 2, 2, 1.
    while (queue.size() > 1) {
        Node a = queue.top();
        queue.pop();
        Node b = queue.top();
        queue.pop();
        for (int s : a.symbols)
            lengths[s]++;
        for (int s : b.symbols)
            lengths[s]++;
        a.symbols.insert(a.symbols.end(), b.symbols.begin(), b.symbols.end());
        queue.push({a.weight + b.weight, a.symbols});
    }
    return lengths;
}

// The lengths themselves are not compared with the plain code's, because ties can be broken in
// several equally good ways. What must agree is the total number of bits, whenever the plain code
// fits the limit.
TEST(PackerHuffman, LengthsAreCompleteLimitedAndOptimal)
{
    struct Case {
        const char* name;
        std::vector<std::uint32_t> frequencies;
        int maxLength;
    };
    std::vector<Case> cases;
    cases.push_back({"one symbol", {0, 0, 5, 0}, 15});
    cases.push_back({"two symbols", {1, 1000000}, 15});
    cases.push_back({"flat", std::vector<std::uint32_t>(298, 3), 15});
    // Fibonacci weights make the plain tree a chain: with 40 symbols the two rarest get 39 bits,
    // far over either limit. The limit of 6 can still be met, since 2^6 = 64 codes are enough for
    // 40 symbols.
    std::vector<std::uint32_t> fibonacci(40);
    fibonacci[0] = fibonacci[1] = 1;
    for (std::size_t i = 2; i < fibonacci.size(); i++)
        fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2];
    cases.push_back({"fibonacci, limit binds", fibonacci, 15});
    cases.push_back({"fibonacci, tight limit", fibonacci, 6});
    std::mt19937 rng(3);
    std::vector<std::uint32_t> skewed(257);
    // About a quarter of the symbols are unused; the others get powers of two from 1 to 2^19.
    for (auto& f : skewed)
        f = (rng() % 4 == 0) ? 0 : static_cast<std::uint32_t>(1u << (rng() % 20));
    cases.push_back({"random skewed", skewed, 15});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.frequencies.size());
        std::vector<std::uint8_t> lengths(c.frequencies.size());
        buildCodeLengths(c.frequencies.data(), n, c.maxLength, lengths.data());
        int used = 0;
        double kraft = 0;
        for (int s = 0; s < n; s++) {
            EXPECT_EQ(lengths[s] == 0, c.frequencies[s] == 0) << "symbol " << s;
            EXPECT_LE(lengths[s], c.maxLength);
            if (lengths[s]) {
                used++;
                // The sum of 2^-length is 1 when the codes fill the code space with no gap or
                // overlap: lengths 1, 2, 2 give 0.5 + 0.25 + 0.25. With lengths up to 15 these
                // sums are exact in a double.
                kraft += 1.0 / static_cast<double>(1u << lengths[s]);
            }
        }
        // A single one-bit code fills only half the space, so completeness is asked only from two
        // symbols up.
        if (used >= 2) {
            EXPECT_DOUBLE_EQ(kraft, 1.0);
        }
        std::vector<int> plain = plainHuffmanLengths(c.frequencies);
        std::uint64_t plainBits = 0, bits = 0;
        for (int s = 0; s < n; s++) {
            plainBits += static_cast<std::uint64_t>(c.frequencies[s]) * plain[s];
            bits += static_cast<std::uint64_t>(c.frequencies[s]) * lengths[s];
        }
        // If the plain code fits the limit, the limited one must cost the same; if it does not,
        // the limit has to show as extra bits.
        if (*std::max_element(plain.begin(), plain.end()) <= c.maxLength)
            EXPECT_EQ(bits, plainBits);
        else
            EXPECT_GT(bits, plainBits);
    }
}

// --- A small reader of the bits the encoder writes ------------------------------------------

class BitReader {
public:
    explicit BitReader(const Bytes& bytes) : bytes_(bytes) {}
    // Takes bits from the top of each byte down: from 0xAA, bits(1) gives 1 and bits(3) then gives
    // 010, or 2. Past the end it yields zeros but still advances, so position() reveals an
    // overrun.
    std::uint32_t bits(int count)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < count; i++) {
            std::size_t byte = position_ >> 3;
            int bit = byte < bytes_.size() ? (bytes_[byte] >> (7 - (position_ & 7))) & 1 : 0;
            value = (value << 1) | static_cast<std::uint32_t>(bit);
            position_++;
        }
        return value;
    }
    std::size_t position() const { return position_; }

private:
    // A reference, so the stream must outlive the reader.
    const Bytes& bytes_;
    std::size_t position_ = 0;
};

// Canonical decoding the slow way: shorter codes first, equal lengths by symbol, one bit at
// a time until the code read so far is some symbol's code.
int readSymbol(BitReader& in, const std::vector<std::uint8_t>& lengths)
{
    // The key includes the length because codes such as 0 and 00 have the same value.
    std::map<std::pair<int, std::uint32_t>, int> codes;
    std::uint32_t code = 0;
    for (int length = 1; length <= 15; length++) {
        for (std::size_t s = 0; s < lengths.size(); s++) {
            // Lengths {2, 1, 2} give symbol 1 the code 0, then symbol 0 the code 10 and symbol 2
            // the code 11. Length 0 is never visited, so unused symbols get no code.
            if (lengths[s] == length)
                codes[{length, code++}] = static_cast<int>(s);
        }
        code <<= 1;
    }
    std::uint32_t value = 0;
    for (int length = 1; length <= 15; length++) {
        value = (value << 1) | in.bits(1);
        auto found = codes.find({length, value});
        if (found != codes.end())
            return found->second;
    }
    ADD_FAILURE() << "no code matches";
    return -1;
}

// One header as decoded: channels stays 0 for a header that is not audio, and lengths holds final
// values with the differences already added in.
struct ReadHeader {
    bool audio = false;
    bool keep = false;
    int channels = 0;
    std::vector<std::uint8_t> lengths;
};

// `previous` is both input and output: pass the same vector for each header of a stream, in order,
// with room for the largest table, 4 * 257 = 1028 lengths.
ReadHeader readTableHeader(BitReader& in, std::vector<std::uint8_t>& previous)
{
    ReadHeader h;
    h.audio = in.bits(1) != 0;
    h.keep = in.bits(1) != 0;
    // With the old lengths cleared, the differences below are the lengths themselves.
    if (!h.keep)
        std::fill(previous.begin(), previous.end(), 0);
    int count = 374;
    if (h.audio) {
        // The two bits hold the channel count less one, so 0 to 3 mean 1 to 4 channels.
        h.channels = static_cast<int>(in.bits(2)) + 1;
        count = 257 * h.channels;
    }
    // Nineteen 4-bit lengths define the code in which the table itself is written: symbols 0 to 15
    // are differences, 16 repeats a length, and 17 and 18 are runs of zeros.
    std::vector<std::uint8_t> codeLengths(19);
    for (auto& l : codeLengths)
        l = static_cast<std::uint8_t>(in.bits(4));
    h.lengths.assign(static_cast<std::size_t>(count), 0);
    int i = 0;
    while (i < count) {
        int s = readSymbol(in, codeLengths);
        // The remaining lengths stay 0, so a broken stream ends the loop instead of running on.
        if (s < 0)
            break;
        if (s < 16) {
            // Differences wrap modulo 16, so a decrease needs no sign: going from 9 to 3 is
            // written as 10, and (9 + 10) & 15 is 3.
            h.lengths[i] = static_cast<std::uint8_t>((previous[i] + s) & 15);
            i++;
        } else if (s == 16) {
            EXPECT_GT(i, 0) << "repeat with nothing before it";
            // Repeats 3 to 6 times the length just decoded in this header, not the one in
            // `previous`.
            int n = static_cast<int>(in.bits(2)) + 3;
            for (; n > 0 && i < count; n--, i++)
                h.lengths[i] = h.lengths[i - 1];
        } else {
            // Symbol 17 stands for 3 to 10 zeros and symbol 18 for 11 to 138. These are real
            // zeros, not zero differences.
            int n = s == 17 ? static_cast<int>(in.bits(3)) + 3 : static_cast<int>(in.bits(7)) + 11;
            for (; n > 0 && i < count; n--, i++)
                h.lengths[i] = 0;
        }
    }
    // Only the part this header covers is overwritten; after a shorter table the rest of
    // `previous` keeps what it held.
    std::copy(h.lengths.begin(), h.lengths.end(), previous.begin());
    return h;
}

// zeroShare is the percentage of zero lengths; the others fall in 1 to 15. They need not form a
// usable code, since only headers are written with them.
std::vector<std::uint8_t> randomLengths(std::size_t count, std::mt19937& rng, int zeroShare)
{
    std::vector<std::uint8_t> lengths(count);
    for (auto& l : lengths)
        l = static_cast<std::uint8_t>(static_cast<int>(rng() % 100) < zeroShare ? 0 : 1 + rng() % 15);
    return lengths;
}

}  // namespace

TEST(PackerTableHeader, SequencesOfHeadersReadBackExactly)
{
    // Each row is one header of a sequence written into one stream, as a long entry switches
    // tables; the reader keeps its own previous lengths, as the decoder does.
    std::mt19937 rng(9);
    std::vector<std::uint8_t> lz1 = randomLengths(374, rng, 40);
    std::vector<std::uint8_t> lz2 = lz1;  // a few changes: delta coding pays
    lz2[5] = 3;
    lz2[300] = 0;
    lz2[373] = 9;
    std::vector<std::uint8_t> allZero(374, 0);
    std::vector<std::uint8_t> zeroTail = randomLengths(374, rng, 10);
    std::fill(zeroTail.begin() + 200, zeroTail.end(), 0);  // a zero run to the very end
    std::vector<std::uint8_t> repeats(374, 7);              // long runs of one length
    struct Row {
        const char* name;
        int channels;
        std::vector<std::uint8_t> lengths;
        bool mayKeep;  // whether delta coding is allowed at this point
    };
    // All rows draw from one generator in order, so adding or moving a random row changes the
    // lengths of those after it.
    const std::vector<Row> rows = {
        {"first LZ", 0, lz1, true},
        {"LZ, nearly the same", 0, lz2, true},
        {"all zero", 0, allZero, true},
        {"zeros to the end", 0, zeroTail, true},
        {"repeated lengths", 0, repeats, true},
        {"audio, 1 channel", 1, randomLengths(257, rng, 20), true},
        {"audio, 4 channels after 257 known", 4, randomLengths(1028, rng, 30), false},
        {"audio, 3 channels", 3, randomLengths(771, rng, 5), true},
        {"audio, 2 channels", 2, randomLengths(514, rng, 60), true},
        {"LZ after audio", 0, lz1, true},
        {"audio, 4 channels after 374 known", 4, randomLengths(1028, rng, 0), false},
    };
    RarBitWriter out;
    // The writer starts from a full table of zeros, matching the zeroed `previous` on the reading
    // side. Both variables live outside the loop so that each header can build on the one before.
    std::uint8_t previousLengths[rar20::maxTableLengths] = {};
    int knownLengths = rar20::maxTableLengths;
    for (const Row& row : rows)
        writeTableHeader(out, row.channels, row.lengths.data(), previousLengths, knownLengths);
    Bytes stream = out.finish();

    BitReader in(stream);
    std::vector<std::uint8_t> previous(1028, 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ReadHeader h = readTableHeader(in, previous);
        EXPECT_EQ(h.audio, row.channels > 0);
        EXPECT_EQ(h.channels, row.channels);
        if (!row.mayKeep) {
            EXPECT_FALSE(h.keep) << "delta coded against lengths the decoder may not hold";
        }
        EXPECT_EQ(h.lengths, row.lengths);
    }
    // The reader must stop inside the last byte, leaving at most 7 bits of padding: with 26 bits
    // in 4 bytes, 26 does not exceed 32 and 26 + 8 does.
    EXPECT_LE(in.position(), stream.size() * 8);
    EXPECT_GT(in.position() + 8, stream.size() * 8);
}

TEST(PackerBits, WriterPacksMostSignificantBitFirst)
{
    RarBitWriter out;
    out.put(1, 1);
    out.put(0x2, 3);
    // Starts in the middle of the first byte and ends exactly at the end of the third: 1 + 3 + 20
    // = 24 bits.
    out.put(0xABCDE, 20);
    out.put(0x3, 2);
    EXPECT_EQ(out.bitCount(), 26u);
    Bytes bytes = out.finish();
    // 1 010 10101011110011011110 11, padded with zeros
    EXPECT_EQ(bytes, (Bytes{0xAA, 0xBC, 0xDE, 0xC0}));
}

TEST(PackerMatchFinder, AgreesWithAPlainSearch)
{
    // Small alphabets make many candidates; a deep search must find the plain longest match.
    struct Case {
        const char* name;
        int alphabet;
        std::size_t size;
    };
    const Case cases[] = {{"two letters", 2, 20000}, {"four letters", 4, 30000}, {"bytes", 256, 30000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(static_cast<unsigned>(c.alphabet));
        Bytes data(c.size);
        // The first 300 of every 1000 bytes repeat earlier ones, each twice in a row, so even the
        // 256-letter case has matches. The index i / 2 never runs ahead of i, and the opening 300
        // bytes all stay zero.
        for (std::size_t i = 0; i < data.size(); i++)
            data[i] = static_cast<unsigned char>(i % 1000 < 300 ? data[i / 2] : rng() % c.alphabet);
        RarMatchFinder finder(1 << 20, rarMaxMatch, data.size());
        finder.setData(data.data(), data.size());
        std::vector<RarMatch> matches;
        for (std::size_t pos = 0; pos < data.size(); pos += 7) {
            // Keeps both searches from comparing past the end of the data.
            std::uint32_t limit = static_cast<std::uint32_t>(std::min<std::size_t>(rarMaxMatch, data.size() - pos));
            std::size_t pair = finder.nearestPair(pos);
            finder.findMatches(pos, limit, matches);
            std::uint32_t plainBest = 0;
            // A match may run on into the bytes being matched: within a run of equal bytes,
            // starting at pos - 1 matches the rest of the run.
            for (std::size_t from = 0; from < pos; from++) {
                std::uint32_t n = 0;
                while (n < limit && data[from + n] == data[pos + n])
                    n++;
                plainBest = std::max(plainBest, n);
            }
            // Matches must come in strictly rising length, which is why the last one can be taken
            // as the longest below.
            std::uint32_t previous = 0;
            for (const RarMatch& m : matches) {
                ASSERT_GT(m.length, previous);
                ASSERT_LE(m.distance, pos);
                ASSERT_TRUE(std::equal(data.begin() + pos, data.begin() + pos + m.length,
                                       data.begin() + pos - m.distance));
                previous = m.length;
            }
            // Positions whose next bytes run past the data join the trees only later, so near
            // the end the search is not exhaustive.
            bool exhaustive = pos + rarMaxMatch <= data.size();
            std::uint32_t found = matches.empty() ? 0 : matches.back().length;
            if (!exhaustive) {
                ASSERT_LE(found, plainBest);
            } else if (plainBest >= 3) {
                ASSERT_EQ(found, plainBest) << "at " << pos;
            } else {
                // Matches shorter than 3 bytes must not be listed; two-byte ones are the business
                // of nearestPair.
                ASSERT_TRUE(matches.empty()) << "at " << pos;
            }
            // SIZE_MAX means no pair. It has to be the answer at the last byte, where pos + 1
            // would lie outside the data.
            if (pair != SIZE_MAX) {
                ASSERT_LT(pair, pos);
                ASSERT_EQ(data[pair], data[pos]);
                ASSERT_EQ(data[pair + 1], data[pos + 1]);
            }
            // Brings the finder up to the next position visited. On the last round this lies past
            // the end (19999 + 7 = 20006 for 20000 bytes), which the call has to accept.
            finder.insertUpTo(pos + 7);
        }
    }
}

// Bit writer, length-limited Huffman codes and table headers of the RAR 2.0 stream encoder.
#include "tools/rarpacker/rarcoding.h"

#include <algorithm>
#include <cstring>

// Appends the low `count` bits of `value` behind the bits already waiting and emits each byte as
// it fills. At most 7 bits wait between calls, so 24 more still fit the 32-bit accumulator. Higher
// bits of `value` are masked off. With 101 waiting, putting 01101 in 5 bits makes 10101101, so
// 0xAD goes out and nothing waits.
void RarBitWriter::put(std::uint32_t value, int count)
{
    // Callers pass a count of 0 freely, for instance for the extra bits of a symbol that has none.
    if (count == 0)
        return;
    accumulator_ = (accumulator_ << count) | (value & ((1u << count) - 1));
    pending_ += count;
    while (pending_ >= 8) {
        pending_ -= 8;
        bytes_.push_back(static_cast<unsigned char>(accumulator_ >> pending_));
    }
    // Keeps the invariant that the accumulator holds the waiting bits and zeros above them.
    accumulator_ &= (1u << pending_) - 1;
}

// Leaves the writer empty, so it can start a new stream and bitCount() counts from 0 again.
std::vector<unsigned char> RarBitWriter::finish()
{
    if (pending_ > 0)
        put(0, 8 - pending_);
    std::vector<unsigned char> result;
    result.swap(bytes_);
    accumulator_ = 0;
    pending_ = 0;
    return result;
}

// `lengths` must have room for `count` entries; with no used symbol they all stay 0. A code within
// the limit exists only if 2^maxLength is at least the number of used symbols, which the caller
// has to ensure.
void buildCodeLengths(const std::uint32_t* frequencies, int count, int maxLength,
                      std::uint8_t* lengths)
{
    struct Item {
        // 64 bits wide because sums of 32-bit frequencies can exceed 32 bits.
        std::uint64_t weight;
        int symbol;  // -1 for a package of two items of the level below
    };
    std::memset(lengths, 0, static_cast<std::size_t>(count));
    std::vector<Item> leaves;
    for (int s = 0; s < count; s++) {
        if (frequencies[s] > 0)
            leaves.push_back({frequencies[s], s});
    }
    // A stable sort keeps symbols of equal frequency in symbol order, so the same counts give the
    // same lengths with any library.
    std::stable_sort(leaves.begin(), leaves.end(),
                     [](const Item& a, const Item& b) { return a.weight < b.weight; });
    const std::size_t n = leaves.size();
    if (n == 0)
        return;
    // A tree of one leaf would give depth 0, which means "unused", so the lone symbol gets one
    // bit.
    if (n == 1) {
        lengths[leaves[0].symbol] = 1;
        return;
    }

    // An unrestricted Huffman code first: two queues, the sorted leaves and the nodes made so
    // far (made in order of weight). Only when its longest code is too long, package-merge.
    {
        // Indices 0 to n - 1 are the sorted leaves, and n to 2n - 2 the merged nodes in the order
        // they are made; the last one is the root.
        std::vector<std::uint64_t> weight(2 * n - 1);
        std::vector<std::size_t> parent(2 * n - 1);
        for (std::size_t i = 0; i < n; i++)
            weight[i] = leaves[i].weight;
        std::size_t leaf = 0, node = n;
        // A merged node can be taken only once it exists, hence the test against `made`. On equal
        // weights the leaf goes first, which keeps the tree as shallow as an optimal one can be
        // and the fallback below rarer.
        auto takeLightest = [&](std::size_t made) {
            if (leaf < n && (node >= made || weight[leaf] <= weight[node]))
                return leaf++;
            return node++;
        };
        // Weights 1, 1, 2, 4 merge as 1+1=2, then 2+2=4, then 4+4=8, which gives the leaves depths
        // 3, 3, 2 and 1.
        for (std::size_t made = n; made < 2 * n - 1; made++) {
            std::size_t a = takeLightest(made);
            std::size_t b = takeLightest(made);
            weight[made] = weight[a] + weight[b];
            parent[a] = parent[b] = made;
        }
        std::vector<int> depth(2 * n - 1, 0);
        int longest = 0;
        // A parent has a higher index than its children, so going downwards finds its depth
        // already set. The root has no parent and stays at 0.
        for (std::size_t i = 2 * n - 1; i-- > 0;) {
            if (i < 2 * n - 2)
                depth[i] = depth[parent[i]] + 1;
            if (i < n)
                longest = std::max(longest, depth[i]);
        }
        if (longest <= maxLength) {
            for (std::size_t i = 0; i < n; i++)
                lengths[leaves[i].symbol] = static_cast<std::uint8_t>(depth[i]);
            return;
        }
    }

    // Package-merge: level k holds the leaves merged with the pairs of level k - 1. Choosing
    // the 2n - 2 lightest items of the top level and following the packages down gives each
    // leaf its code length as the number of times it is chosen.
    const std::size_t needed = 2 * n - 2;
    std::vector<std::vector<Item>> levels(static_cast<std::size_t>(maxLength));
    levels[0] = leaves;
    for (int k = 1; k < maxLength; k++) {
        const std::vector<Item>& below = levels[k - 1];
        std::vector<Item>& level = levels[k];
        std::size_t leaf = 0, pair = 0;
        // Stops at 2n - 2 items, as many as are ever taken from the top level. An odd item left at
        // the end of the level below forms no pair and is dropped.
        while (level.size() < needed && (leaf < n || pair + 1 < below.size())) {
            bool havePackage = pair + 1 < below.size();
            std::uint64_t packageWeight =
                havePackage ? below[pair].weight + below[pair + 1].weight : 0;
            if (leaf < n && (!havePackage || leaves[leaf].weight <= packageWeight)) {
                level.push_back(leaves[leaf++]);
            } else {
                level.push_back({packageWeight, -1});
                pair += 2;
            }
        }
    }
    // Packages stand in a level in the order of their pairs, so choosing the first p of them means
    // choosing the first 2p items below. For weights 1, 1, 2, 4 and a limit of 2, the top level
    // gives 6 items: four leaves and two packages. Those packages select all 4 leaves below, so
    // each symbol ends with length 2.
    std::size_t take = needed;
    for (int k = maxLength - 1; k >= 0; k--) {
        std::size_t packages = 0;
        for (std::size_t i = 0; i < take && i < levels[k].size(); i++) {
            if (levels[k][i].symbol >= 0)
                lengths[levels[k][i].symbol]++;
            else
                packages++;
        }
        take = 2 * packages;
    }
}

// Codes are right-aligned, ready for RarBitWriter::put, and unused symbols get 0. Lengths must not
// exceed maxCodeLength, as they index the count table. Lengths 2, 1, 3, 3 give the codes 10, 0,
// 110, 111.
void buildCanonicalCodes(const std::uint8_t* lengths, int count, std::uint32_t* codes)
{
    int lengthCount[maxCodeLength + 2] = {};
    for (int s = 0; s < count; s++)
        lengthCount[lengths[s]]++;
    // Unused symbols take no code space; left in, their count would shift the first code of every
    // length.
    lengthCount[0] = 0;
    std::uint32_t next[maxCodeLength + 2] = {};
    std::uint32_t code = 0;
    for (int l = 1; l <= maxCodeLength; l++) {
        code = (code + lengthCount[l - 1]) << 1;
        next[l] = code;
    }
    for (int s = 0; s < count; s++)
        codes[s] = lengths[s] ? next[lengths[s]]++ : 0;
}

// Counts the prefix codes alone; extra bits that follow a symbol are for the caller to add.
std::uint64_t codedBits(const std::uint32_t* frequencies, const std::uint8_t* lengths, int count)
{
    std::uint64_t bits = 0;
    for (int s = 0; s < count; s++)
        bits += static_cast<std::uint64_t>(frequencies[s]) * lengths[s];
    return bits;
}

namespace {

const int runRepeatPrevious = rar20::repeatLengthSymbol;
const int runShortZeros = rar20::shortZeroRunSymbol;
const int runLongZeros = rar20::longZeroRunSymbol;

// One operation on the coded lengths: a delta of 0–15, whose `extra` is 0, or one of the three run
// symbols.
struct LengthOp {
    std::uint8_t symbol;
    std::uint8_t extra;  // the run's extra-bit value
};

// These widths set the run ranges used below: 2 bits for 3–6 copies, 3 bits for 3–10 zeros, 7 bits
// for 11–138 zeros.
int extraBitsOf(int symbol)
{
    return symbol == runRepeatPrevious ? 2 : symbol == runShortZeros ? 3
                                         : symbol == runLongZeros    ? 7
                                                                     : 0;
}

int lengthCountFor(int channels)
{
    return channels == 0 ? lzTableLengths : audioSymbols * channels;
}

// The cheapest sequence of length-code operations that turns `previous` into `target` under
// the given prices (bits per length-code symbol, before extra bits).
std::vector<LengthOp> planLengths(const std::uint8_t* target, const std::uint8_t* previous,
                                  int count, const std::uint32_t* price)
{
    // A shortest path over positions: cost[i] is the fewest bits that code the first i lengths,
    // while from[i] and via[i] record the last step there. Each operation moves forward, so
    // cost[i] is final when the loop reaches i.
    const std::uint32_t unreachable = 0xFFFFFFFFu;
    std::vector<std::uint32_t> cost(static_cast<std::size_t>(count) + 1, unreachable);
    std::vector<int> from(static_cast<std::size_t>(count) + 1, -1);
    std::vector<LengthOp> via(static_cast<std::size_t>(count) + 1);
    cost[0] = 0;

    // Runs of equal lengths and of zeros starting at each position.
    std::vector<int> sameRun(static_cast<std::size_t>(count) + 1, 0);
    std::vector<int> zeroRun(static_cast<std::size_t>(count) + 1, 0);
    // Filled from the end so each entry extends its right neighbour: for 0, 0, 5, 5 zeroRun is 2,
    // 1, 0, 0 and sameRun is 2, 1, 2, 1.
    for (int i = count - 1; i >= 0; i--) {
        zeroRun[i] = target[i] == 0 ? zeroRun[i + 1] + 1 : 0;
        sameRun[i] = (i + 1 < count && target[i + 1] == target[i]) ? sameRun[i + 1] + 1 : 1;
    }
    auto relax = [&](int at, int to, int symbol, int extra) {
        std::uint32_t c = cost[at] + price[symbol] + static_cast<std::uint32_t>(extraBitsOf(symbol));
        if (c < cost[to]) {
            cost[to] = c;
            from[to] = at;
            via[to] = {static_cast<std::uint8_t>(symbol), static_cast<std::uint8_t>(extra)};
        }
    };
    for (int i = 0; i < count; i++) {
        if (cost[i] == unreachable)
            continue;
        // Deltas wrap modulo 16: going from 5 to 3 is coded as 14, and 5 + 14 gives 3 again modulo
        // 16.
        relax(i, i + 1, (target[i] - previous[i]) & 15, 0);
        // A run may reach past the last length; the decoder stops it there.
        int left = count - i;
        // A repeat copies the length just before it in this table, not the one in `previous`, so
        // position 0 cannot use it.
        if (i > 0 && target[i] == target[i - 1]) {
            // copies of target[i - 1]: the run of equal values starting at i
            int run = sameRun[i];
            for (int n = 3; n <= 6; n++) {
                int k = std::min(n, left);
                if (k <= run)
                    relax(i, i + k, runRepeatPrevious, n - 3);
            }
        }
        int zeros = zeroRun[i];
        // Fewer than three zeros qualify only when they end the table, where a longer run is cut
        // short.
        if (zeros >= 3 || (zeros == left && zeros > 0)) {
            for (int n = 3; n <= 10; n++) {
                int k = std::min(n, left);
                if (k <= zeros)
                    relax(i, i + k, runShortZeros, n - 3);
            }
            for (int n = 11; n <= 138; n++) {
                int k = std::min(n, left);
                if (k > zeros)
                    break;
                relax(i, i + k, runLongZeros, n - 11);
            }
        }
    }
    std::vector<LengthOp> ops;
    // The steps are recorded at their end positions, so they are collected backwards and then
    // reversed.
    for (int at = count; at > 0; at = from[at])
        ops.push_back(via[at]);
    std::reverse(ops.begin(), ops.end());
    return ops;
}

// A quick sequence of operations: runs wherever a run can start, deltas elsewhere.
std::vector<LengthOp> greedyLengths(const std::uint8_t* target, const std::uint8_t* previous,
                                    int count)
{
    // Needs no prices, which is why planHeader can start from it. Its runs stay within the table:
    // 140 zeros become one run of 138 and two deltas.
    std::vector<LengthOp> ops;
    for (int i = 0; i < count;) {
        int run = 1;
        if (target[i] == 0) {
            while (i + run < count && target[i + run] == 0 && run < 138)
                run++;
            if (run >= 11) {
                ops.push_back({static_cast<std::uint8_t>(runLongZeros), static_cast<std::uint8_t>(run - 11)});
                i += run;
                continue;
            }
            if (run >= 3) {
                run = std::min(run, 10);
                ops.push_back({static_cast<std::uint8_t>(runShortZeros), static_cast<std::uint8_t>(run - 3)});
                i += run;
                continue;
            }
        } else if (i > 0 && target[i] == target[i - 1]) {
            // The first of several equal lengths goes out as a delta and the repeats follow: 7, 7,
            // 7, 7, 7 gives a delta, then a repeat of 4 with extra value 1.
            while (i + run < count && target[i + run] == target[i] && run < 6)
                run++;
            if (run >= 3) {
                ops.push_back({static_cast<std::uint8_t>(runRepeatPrevious), static_cast<std::uint8_t>(run - 3)});
                i += run;
                continue;
            }
        }
        ops.push_back({static_cast<std::uint8_t>((target[i] - previous[i]) & 15), 0});
        i++;
    }
    return ops;
}

// `codeLengths` must stay paired with `ops`, since it gives a code to just the symbols they use.
// `bits` leaves out the flags and the channel count.
struct HeaderPlan {
    std::vector<LengthOp> ops;
    std::uint8_t codeLengths[lengthCodeSymbols];
    std::uint64_t bits;
};

// Plans the coded lengths: the quick sequence, then `rounds` times the cheapest operations
// for the length-code lengths that fit the best plan so far; the shortest plan wins.
HeaderPlan planHeader(const std::uint8_t* target, const std::uint8_t* previous, int count,
                      int rounds)
{
    HeaderPlan plan;
    std::uint32_t price[lengthCodeSymbols];
    // The largest value makes round 0 always win, so the plan and the prices are set before
    // planLengths reads them.
    plan.bits = ~std::uint64_t(0);
    for (int round = 0; round <= rounds; round++) {
        std::vector<LengthOp> ops = round == 0 ? greedyLengths(target, previous, count)
                                               : planLengths(target, previous, count, price);
        std::uint32_t frequencies[lengthCodeSymbols] = {};
        std::uint64_t extraBits = 0;
        for (const LengthOp& op : ops) {
            frequencies[op.symbol]++;
            extraBits += static_cast<std::uint64_t>(extraBitsOf(op.symbol));
        }
        std::uint8_t codeLengths[lengthCodeSymbols];
        buildCodeLengths(frequencies, lengthCodeSymbols, maxCodeLength, codeLengths);
        std::uint64_t bits = lengthCodeSymbols * 4 + extraBits +
                             codedBits(frequencies, codeLengths, lengthCodeSymbols);
        if (bits < plan.bits) {
            plan.bits = bits;
            plan.ops = std::move(ops);
            std::memcpy(plan.codeLengths, codeLengths, sizeof codeLengths);
        }
        // Symbols unused so far are priced as long codes.
        for (int s = 0; s < lengthCodeSymbols; s++)
            price[s] = plan.codeLengths[s] ? plan.codeLengths[s] : 12;
    }
    return plan;
}

struct HeaderChoice {
    HeaderPlan plan;
    bool keepPrevious;
};

// Plain coding is planned as deltas against zeros, so both forms share planHeader. On a tie plain
// coding stays.
HeaderChoice chooseHeader(int channels, const std::uint8_t* lengths,
                          const std::uint8_t* previousLengths, int knownLengths, int rounds)
{
    const int count = lengthCountFor(channels);
    static const std::uint8_t zeros[maxTableLengths] = {};
    HeaderChoice choice{planHeader(lengths, zeros, count, rounds), false};
    // Against all-zero previous lengths delta coding is the same as plain coding.
    bool previousAllZero = std::all_of(previousLengths, previousLengths + count,
                                       [](std::uint8_t l) { return l == 0; });
    // After an LZ header 374 lengths are known, too few for deltas in a two-channel audio header,
    // which needs 514; the other way round is possible.
    if (count <= knownLengths && !previousAllZero) {
        HeaderPlan delta = planHeader(lengths, previousLengths, count, rounds);
        if (delta.bits < choice.plan.bits) {
            choice.plan = std::move(delta);
            choice.keepPrevious = true;
        }
    }
    return choice;
}

}  // namespace

// The caller must keep `previousLengths` and `knownLengths` from one header to the next, in stream
// order, because later deltas build on them.
void writeTableHeader(RarBitWriter& out, int channels, const std::uint8_t* lengths,
                      std::uint8_t* previousLengths, int& knownLengths)
{
    const int count = lengthCountFor(channels);
    HeaderChoice choice = chooseHeader(channels, lengths, previousLengths, knownLengths, 3);
    out.put(channels > 0 ? 1 : 0, 1);
    out.put(choice.keepPrevious ? 1 : 0, 1);
    if (channels > 0)
        out.put(static_cast<std::uint32_t>(channels - 1), 2);
    for (int s = 0; s < lengthCodeSymbols; s++)
        out.put(choice.plan.codeLengths[s], 4);
    std::uint32_t codes[lengthCodeSymbols];
    buildCanonicalCodes(choice.plan.codeLengths, lengthCodeSymbols, codes);
    for (const LengthOp& op : choice.plan.ops) {
        out.put(codes[op.symbol], choice.plan.codeLengths[op.symbol]);
        out.put(op.extra, extraBitsOf(op.symbol));
    }
    // Updated only after the choice is made, as the deltas are taken against the old lengths.
    std::memcpy(previousLengths, lengths, static_cast<std::size_t>(count));
    knownLengths = count;
}

// Plans with the quick sequence alone and changes no state, so candidate tables can be compared
// before one is written.
std::uint64_t tableHeaderBits(int channels, const std::uint8_t* lengths,
                              const std::uint8_t* previousLengths, int knownLengths)
{
    HeaderChoice choice = chooseHeader(channels, lengths, previousLengths, knownLengths, 0);
    // The audio flag and the keep-previous flag take 2 bits; audio mode adds 2 for the channel
    // count.
    return (channels > 0 ? 4 : 2) + choice.plan.bits;
}

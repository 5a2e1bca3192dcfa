// RAR 2.0 stream encoder. Every entry goes through three steps:
//  1. parse: the match finder and a price-driven optimal parser turn the bytes into tokens
//     (literals and matches of length and distance);
//  2. plan: the entry is cut into segments, each priced as LZ and as audio with one to four
//     channels, and a shortest path over the segments picks the mode of each run;
//  3. write: the tokens become symbols against the exact decoder state (distance history,
//     audio predictor, remembered code lengths), blocks get their own Huffman tables where the
//     statistics change, and the bits go out.
// The plan that codes shorter is kept (the planned mix, or LZ alone).
#include "tools/rarpacker/rarstream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "assets/rar20_format.h"
#include "tools/rarpacker/rarcoding.h"
#include "tools/rarpacker/rarmatch.h"

namespace {

using namespace rar20;

// How entries are cut for planning and for table changes.
const std::size_t segmentBytes = 8192;
const std::size_t segmentContext = 1;  // neighbours on each side that share a segment's tables
const std::size_t lzChunkTokens = 4096;
const std::size_t audioChunkBytes = 4096;
// The modes tried for a planned run: those the planner prices within this factor of the best.
const double settleMargin = 1.3;
// A change of tables costs its header and the switch symbol (269, or 256 in audio mode) coded
// in the tables being left. That symbol is rare, and its code length is not known while the
// change is being weighed: about eight bits is what such a code takes.
const std::uint64_t switchSymbolBits = 8;
// Tokens between two updates of the parser's prices.
const std::size_t priceRefreshTokens = 4096;

struct SlotTables {
    std::uint8_t length[256];         // length code of a length value 0..255
    std::uint8_t shortDistance[256];  // short-match code of a distance − 1 of 0..255
    SlotTables()
    {
        for (int v = 0, slot = 0; v < 256; v++) {
            while (slot + 1 < 28 && lengthBases[slot + 1] <= static_cast<std::uint32_t>(v))
                slot++;
            length[v] = static_cast<std::uint8_t>(slot);
        }
        for (int v = 0, slot = 0; v < 256; v++) {
            while (slot + 1 < 8 && shortDistanceBases[slot + 1] <= static_cast<std::uint32_t>(v))
                slot++;
            shortDistance[v] = static_cast<std::uint8_t>(slot);
        }
    }
};

const SlotTables& slots()
{
    static const SlotTables tables;
    return tables;
}

// The distance code of a distance − 1: two codes per power of two up to 0x40000, then one per
// 0x10000.
int distanceSlot(std::uint32_t value)
{
    if (value < 4)
        return static_cast<int>(value);
    if (value < 0x40000) {
        int k = 31 - __builtin_clz(value);
        return 2 * k + static_cast<int>((value >> (k - 1)) & 1);
    }
    return 36 + static_cast<int>((value - 0x40000) >> 16);
}

bool canCodeMatch(std::uint32_t length, std::uint32_t distance)
{
    std::uint32_t minimum = matchMinLength + matchLengthBonus(distance);
    return length >= minimum && length - minimum <= 255;
}

bool canCodeOldDistance(std::uint32_t length, std::uint32_t distance)
{
    std::uint32_t minimum = oldDistanceMinLength + oldDistanceLengthBonus(distance);
    return length >= minimum && length - minimum <= 255;
}

// The delta symbol that makes the decoder produce `value` as the channel's next byte; moves
// the channel on as the decoder will.
int audioSymbolFor(AudioChannelState& channel, std::int32_t& channelDelta, int value)
{
    std::int32_t prediction = predictAudio(channel, channelDelta);
    std::uint32_t delta = std::uint32_t(prediction - value) & 0xFF;
    addAudioErrors(channel, channelDelta, delta);
    recordAudioByte(channel, channelDelta, prediction - std::int32_t(delta));
    adaptAudioWeights(channel);
    return int(delta);
}

// --- What the decoder will hold ----------------------------------------------------------------

// The decoder's state at a point of the stream, and what the writer knows of its tables.
struct Model {
    rar20::DecoderState decoder;
    // Positions of decoder.previousLengths that are certain: a table header that was not delta
    // coded leaves the ones past its own lengths either as they were or zero.
    int knownLengths = maxTableLengths;
    // The tables in force: LZ (0 channels) or audio, with their code lengths.
    int tableChannels;
    std::uint8_t literalLengths[literalSymbols];
    std::uint8_t audioLengths[maxAudioChannels][audioSymbols];
};

// A literal (length 1, distance 0) or a match, packed into 32 bits: 9 of length, 20 of
// distance.
class Token {
public:
    Token(std::uint32_t length, std::uint32_t distance) : packed_(length | (distance << 9)) {}
    std::uint32_t length() const { return packed_ & 0x1FF; }
    std::uint32_t distance() const { return packed_ >> 9; }

private:
    std::uint32_t packed_;
};

struct LzOp {
    std::uint16_t symbol;
    std::uint8_t second;  // distance symbol (270–297) or repeat-table symbol (257–260)
    std::uint8_t lengthBits;
    std::uint8_t distanceBits;
    std::uint32_t lengthExtra;  // length extra bits, or the short match's distance bits
    std::uint32_t distanceExtra;
};

struct LzStats {
    std::uint32_t literal[literalSymbols];
    std::uint32_t distance[distanceSymbols];
    std::uint32_t repeat[repeatSymbols];
    std::uint64_t extraBits;

    void add(const LzOp& op)
    {
        literal[op.symbol]++;
        if (op.symbol >= firstMatchSymbol)
            distance[op.second]++;
        else if (op.symbol >= firstOldDistanceSymbol && op.symbol < firstShortMatchSymbol)
            repeat[op.second]++;
        extraBits += static_cast<std::uint64_t>(op.lengthBits + op.distanceBits);
    }
    void add(const LzStats& other)
    {
        for (int i = 0; i < literalSymbols; i++)
            literal[i] += other.literal[i];
        for (int i = 0; i < distanceSymbols; i++)
            distance[i] += other.distance[i];
        for (int i = 0; i < repeatSymbols; i++)
            repeat[i] += other.repeat[i];
        extraBits += other.extraBits;
    }
};

// Code lengths of an LZ table header: literals, distances, repeat lengths, one after another.
void lzLengths(const LzStats& stats, std::uint8_t* lengths)
{
    buildCodeLengths(stats.literal, literalSymbols, maxCodeLength, lengths);
    buildCodeLengths(stats.distance, distanceSymbols, maxCodeLength,
                     lengths + literalSymbols);
    buildCodeLengths(stats.repeat, repeatSymbols, maxCodeLength,
                     lengths + literalSymbols + distanceSymbols);
}

std::uint64_t lzBits(const LzStats& stats, std::uint8_t* lengths)
{
    lzLengths(stats, lengths);
    return codedBits(stats.literal, lengths, literalSymbols) +
           codedBits(stats.distance, lengths + literalSymbols, distanceSymbols) +
           codedBits(stats.repeat, lengths + literalSymbols + distanceSymbols,
                     repeatSymbols) +
           stats.extraBits;
}

struct AudioStats {
    std::uint32_t counts[4][audioSymbols];
};

std::uint64_t audioBits(const AudioStats& stats, int channels, std::uint8_t* lengths)
{
    std::uint64_t bits = 0;
    for (int c = 0; c < channels; c++) {
        std::uint8_t* l = lengths + c * audioSymbols;
        buildCodeLengths(stats.counts[c], audioSymbols, maxCodeLength, l);
        bits += codedBits(stats.counts[c], l, audioSymbols);
    }
    return bits;
}

void addAudioStats(AudioStats& total, const AudioStats& more, int channels)
{
    for (int c = 0; c < channels; c++)
        for (int s = 0; s < audioSymbols; s++)
            total.counts[c][s] += more.counts[c][s];
}

// Turns one token into symbols against the decoder state `m`, and moves that state on.
// A match no symbol can code (possible when the history differs from what the parser
// assumed) goes out as literals.
void symbolizeToken(const Token& token, const unsigned char* bytes, Model& m,
                    std::vector<LzOp>& ops)
{
    const SlotTables& t = slots();
    if (token.distance() == 0) {
        ops.push_back({bytes[0], 0, 0, 0, 0, 0});
        return;
    }
    const std::uint32_t length = token.length();
    const std::uint32_t distance = token.distance();
    rar20::DecoderState& d = m.decoder;
    if (d.lastLength == length && d.lastDistance == distance) {
        ops.push_back({static_cast<std::uint16_t>(repeatLastSymbol), 0, 0, 0, 0, 0});
        d.repeatLastMatch();
        return;
    }
    LzOp op{};
    bool coded = false;
    for (std::uint32_t k = 1; k <= 4 && !coded; k++) {
        if (d.oldDistance(repeatLastSymbol + k) == distance &&
            canCodeOldDistance(length, distance)) {
            std::uint32_t v = length - oldDistanceMinLength - oldDistanceLengthBonus(distance);
            int slot = t.length[v];
            op.symbol = static_cast<std::uint16_t>(firstOldDistanceSymbol + k - 1);
            op.second = static_cast<std::uint8_t>(slot);
            op.lengthBits = static_cast<std::uint8_t>(lengthExtraBits[slot]);
            op.lengthExtra = v - lengthBases[slot];
            coded = true;
        }
    }
    if (!coded && length == shortMatchLength && distance <= 256) {
        int slot = t.shortDistance[distance - 1];
        op.symbol = static_cast<std::uint16_t>(firstShortMatchSymbol + slot);
        op.lengthBits = static_cast<std::uint8_t>(shortDistanceExtraBits[slot]);
        op.lengthExtra = distance - 1 - shortDistanceBases[slot];
        coded = true;
    }
    if (!coded && canCodeMatch(length, distance)) {
        std::uint32_t v = length - matchMinLength - matchLengthBonus(distance);
        int slot = t.length[v];
        int dslot = distanceSlot(distance - 1);
        op.symbol = static_cast<std::uint16_t>(firstMatchSymbol + slot);
        op.second = static_cast<std::uint8_t>(dslot);
        op.lengthBits = static_cast<std::uint8_t>(lengthExtraBits[slot]);
        op.lengthExtra = v - lengthBases[slot];
        op.distanceBits = static_cast<std::uint8_t>(distanceExtraBits[dslot]);
        op.distanceExtra = distance - 1 - distanceBases[dslot];
        coded = true;
    }
    if (!coded) {
        for (std::uint32_t i = 0; i < length; i++)
            ops.push_back({bytes[i], 0, 0, 0, 0, 0});
        return;
    }
    ops.push_back(op);
    d.recordMatch(length, distance);
}

// --- Parser ------------------------------------------------------------------------------------

struct ParseHistory {
    std::uint32_t oldDistances[4];
    std::uint32_t oldDistanceIndex;
    std::uint32_t lastDistance;
    std::uint32_t lastLength;

    void push(std::uint32_t distance, std::uint32_t length)
    {
        oldDistances[oldDistanceIndex & 3] = distance;
        oldDistanceIndex++;
        lastDistance = distance;
        lastLength = length;
    }
};

// Bits per symbol estimated from what the parser has chosen so far.
struct PriceModel {
    double literalCount[literalSymbols];
    double distanceCount[distanceSymbols];
    double repeatCount[repeatSymbols];
    float literal[literalSymbols];
    float distance[distanceSymbols];
    float repeat[repeatSymbols];
    float byteCost;  // what a byte costs when left to literals, on average

    PriceModel()
    {
        std::fill(literalCount, literalCount + literalSymbols, 1.0);
        std::fill(distanceCount, distanceCount + distanceSymbols, 1.0);
        std::fill(repeatCount, repeatCount + repeatSymbols, 1.0);
        refresh();
    }

    static void pricesOf(double* counts, float* prices, int n)
    {
        double total = 0;
        for (int i = 0; i < n; i++)
            total += counts[i];
        for (int i = 0; i < n; i++) {
            double bits = std::log2(total / counts[i]);
            prices[i] = static_cast<float>(std::min(15.0, std::max(1.0, bits)));
            // Old statistics fade; a small floor keeps unseen symbols possible.
            counts[i] = counts[i] * 0.5 + 0.25;
        }
    }

    void refresh()
    {
        double literalTotal = 0, literalBits = 0;
        double total = 0;
        for (int i = 0; i < literalSymbols; i++)
            total += literalCount[i];
        for (int i = 0; i < 256; i++) {
            literalTotal += literalCount[i];
            literalBits += literalCount[i] * std::log2(total / literalCount[i]);
        }
        byteCost = static_cast<float>(std::max(1.0, literalBits / literalTotal));
        pricesOf(literalCount, literal, literalSymbols);
        pricesOf(distanceCount, distance, distanceSymbols);
        pricesOf(repeatCount, repeat, repeatSymbols);
    }
};

enum class MatchKind { literal, repeatLast, oldDistance, shortMatch, match };

struct Choice {
    MatchKind kind = MatchKind::literal;
    std::uint32_t length = 1;
    std::uint32_t distance = 0;
    int index = 0;      // which old distance
    float gain = 0.0f;  // bits saved against coding the bytes at `byteCost` each
};

class Parser {
public:
    Parser(RarMatchFinder& finder, const unsigned char* data, std::size_t windowStart,
           std::size_t end, const ParseHistory& history)
        : finder_(finder), data_(data), windowStart_(windowStart), end_(end), history_(history)
    {
    }

    // Optimal parsing: over a stretch of positions, the cheapest path of literals and
    // matches under the current prices, each position seeing the distance history of the
    // best path that reaches it. A match of `takeLength` bytes or more is taken at once.
    void run(std::size_t begin, std::vector<Token>& tokens, std::uint32_t takeLength)
    {
        std::size_t pos = begin;
        std::vector<Node> nodes(optimalStretch + 1);
        std::vector<Choice> path;
        while (pos < end_) {
            const std::uint32_t stretch =
                static_cast<std::uint32_t>(std::min<std::size_t>(optimalStretch, end_ - pos));
            nodes[0].cost = 0.0f;
            nodes[0].history = history_;
            for (std::uint32_t j = 1; j <= stretch; j++)
                nodes[j].cost = std::numeric_limits<float>::infinity();
            std::uint32_t last = stretch;
            Choice taken;  // a long match that ends the stretch early
            for (std::uint32_t i = 0; i < stretch; i++) {
                Node& node = nodes[i];
                if (i > 0) {
                    const Node& from = nodes[node.from];
                    node.history = from.history;
                    if (node.arc.kind != MatchKind::literal)
                        node.history.push(node.arc.distance, node.arc.length);
                }
                if (relaxFrom(nodes, i, pos, stretch, takeLength, taken)) {
                    last = i;
                    break;
                }
            }
            // Walk the cheapest path back from its end and emit it in order.
            path.clear();
            for (std::uint32_t j = last; j > 0; j = nodes[j].from)
                path.push_back(nodes[j].arc);
            for (std::size_t k = path.size(); k-- > 0;) {
                if (path[k].kind == MatchKind::literal)
                    emitLiteral(pos, tokens);
                else
                    emitMatch(path[k], tokens);
                pos += path[k].length;
            }
            if (taken.kind != MatchKind::literal) {
                emitMatch(taken, tokens);
                pos += taken.length;
            }
            finder_.insertUpTo(pos);
        }
    }

private:
    static const std::uint32_t optimalStretch = 4096;

    struct Node {
        float cost;
        std::uint32_t from;
        Choice arc;             // how the path arrives here
        ParseHistory history;   // the distance history after that arc
    };

    void relax(std::vector<Node>& nodes, std::uint32_t i, MatchKind kind, std::uint32_t length,
               std::uint32_t distance, int index, float price)
    {
        Node& target = nodes[i + length];
        float cost = nodes[i].cost + price;
        if (cost < target.cost) {
            target.cost = cost;
            target.from = i;
            target.arc.kind = kind;
            target.arc.length = length;
            target.arc.distance = distance;
            target.arc.index = index;
        }
    }

    // Every way to code from stretch position i; returns true (with `taken` set) when a match
    // long enough to take at once starts here.
    bool relaxFrom(std::vector<Node>& nodes, std::uint32_t i, std::size_t base,
                   std::uint32_t stretch, std::uint32_t takeLength, Choice& taken)
    {
        const std::size_t pos = base + i;
        const ParseHistory& h = nodes[i].history;
        const std::uint32_t limit =
            static_cast<std::uint32_t>(std::min<std::size_t>(rarMaxMatch, end_ - pos));
        const std::uint32_t room = stretch - i;  // arcs end inside the stretch
        std::size_t pair = finder_.nearestPair(pos);
        finder_.findMatches(pos, limit, matches_);
        const std::size_t reach = pos - windowStart_;

        // A long match is taken as it is, old distance or new, whichever gains more.
        std::uint32_t longest = matches_.empty() ? 0 : matches_.back().length;
        std::uint32_t repLength[5] = {};
        for (int k = 1; k <= 4; k++) {
            std::uint32_t distance = h.oldDistances[(h.oldDistanceIndex - k) & 3];
            if (distance != 0 && distance <= reach)
                repLength[k] = finder_.matchLength(pos, distance, limit);
            longest = std::max(longest, repLength[k]);
        }
        if (longest >= takeLength) {
            taken = Choice();
            taken.gain = -std::numeric_limits<float>::infinity();
            for (int k = 1; k <= 4; k++) {
                std::uint32_t distance = h.oldDistances[(h.oldDistanceIndex - k) & 3];
                if (repLength[k] >= 2 && canCodeOldDistance(repLength[k], distance))
                    consider(taken, MatchKind::oldDistance, repLength[k], distance, k,
                             priceOfOldDistance(k, repLength[k], distance));
            }
            if (!matches_.empty() && canCodeMatch(matches_.back().length, matches_.back().distance))
                consider(taken, MatchKind::match, matches_.back().length,
                         matches_.back().distance, 0,
                         priceOfMatch(matches_.back().length, matches_.back().distance));
            if (h.lastLength >= 2 && h.lastLength <= limit && h.lastDistance <= reach &&
                finder_.matchLength(pos, h.lastDistance, h.lastLength) == h.lastLength)
                consider(taken, MatchKind::repeatLast, h.lastLength, h.lastDistance, 0,
                         prices_.literal[repeatLastSymbol]);
            if (taken.kind != MatchKind::literal)
                return true;
        }

        relax(nodes, i, MatchKind::literal, 1, 0, 0, prices_.literal[data_[pos]]);
        if (h.lastLength >= 2 && h.lastLength <= std::min(limit, room) && h.lastDistance <= reach &&
            finder_.matchLength(pos, h.lastDistance, h.lastLength) == h.lastLength)
            relax(nodes, i, MatchKind::repeatLast, h.lastLength, h.lastDistance, 0,
                  prices_.literal[repeatLastSymbol]);
        const SlotTables& t = slots();
        for (int k = 1; k <= 4; k++) {
            std::uint32_t distance = h.oldDistances[(h.oldDistanceIndex - k) & 3];
            std::uint32_t bonus = oldDistanceLengthBonus(distance);
            float symbolPrice = prices_.literal[firstOldDistanceSymbol + k - 1];
            for (std::uint32_t length = oldDistanceMinLength + bonus;
                 length <= std::min(repLength[k], room); length++) {
                int slot = t.length[length - oldDistanceMinLength - bonus];
                relax(nodes, i, MatchKind::oldDistance, length, distance, k,
                      symbolPrice + prices_.repeat[slot] + lengthExtraBits[slot]);
            }
        }
        if (pair != SIZE_MAX && pos - pair <= 256 && pair >= windowStart_ && limit >= 2 && room >= 2)
            relax(nodes, i, MatchKind::shortMatch, 2, static_cast<std::uint32_t>(pos - pair), 0,
                  priceOfShort(static_cast<std::uint32_t>(pos - pair)));
        std::uint32_t length = 3;
        for (const RarMatch& m : matches_) {
            if (m.distance > reach)
                continue;
            std::uint32_t bonus = matchLengthBonus(m.distance);
            int dslot = distanceSlot(m.distance - 1);
            float distancePrice = prices_.distance[dslot] + distanceExtraBits[dslot];
            std::uint32_t top = std::min(m.length, room);
            for (length = std::max(length, matchMinLength + bonus); length <= top; length++) {
                int slot = t.length[length - matchMinLength - bonus];
                relax(nodes, i, MatchKind::match, length, m.distance, 0,
                      prices_.literal[firstMatchSymbol + slot] + lengthExtraBits[slot] + distancePrice);
            }
        }
        return false;
    }

    float priceOfMatch(std::uint32_t length, std::uint32_t distance) const
    {
        std::uint32_t v = length - matchMinLength - matchLengthBonus(distance);
        int slot = slots().length[v];
        int dslot = distanceSlot(distance - 1);
        return prices_.literal[firstMatchSymbol + slot] + lengthExtraBits[slot] +
               prices_.distance[dslot] + distanceExtraBits[dslot];
    }

    float priceOfOldDistance(int k, std::uint32_t length, std::uint32_t distance) const
    {
        std::uint32_t v = length - oldDistanceMinLength - oldDistanceLengthBonus(distance);
        int slot = slots().length[v];
        return prices_.literal[firstOldDistanceSymbol + k - 1] + prices_.repeat[slot] +
               lengthExtraBits[slot];
    }

    float priceOfShort(std::uint32_t distance) const
    {
        int slot = slots().shortDistance[distance - 1];
        return prices_.literal[firstShortMatchSymbol + slot] + shortDistanceExtraBits[slot];
    }

    void consider(Choice& best, MatchKind kind, std::uint32_t length, std::uint32_t distance,
                  int index, float price) const
    {
        float gain = static_cast<float>(length) * prices_.byteCost - price;
        if (gain > best.gain || (gain == best.gain && length > best.length)) {
            best.kind = kind;
            best.length = length;
            best.distance = distance;
            best.index = index;
            best.gain = gain;
        }
    }

    void emitLiteral(std::size_t pos, std::vector<Token>& tokens)
    {
        tokens.push_back(Token(1, 0));
        prices_.literalCount[data_[pos]] += 1;
        counted();
    }

    void emitMatch(const Choice& c, std::vector<Token>& tokens)
    {
        tokens.push_back(Token(c.length, c.distance));
        switch (c.kind) {
        case MatchKind::repeatLast:
            prices_.literalCount[repeatLastSymbol] += 1;
            break;
        case MatchKind::oldDistance: {
            int slot = slots().length[c.length - oldDistanceMinLength - oldDistanceLengthBonus(c.distance)];
            prices_.literalCount[firstOldDistanceSymbol + c.index - 1] += 1;
            prices_.repeatCount[slot] += 1;
            break;
        }
        case MatchKind::shortMatch:
            prices_.literalCount[firstShortMatchSymbol + slots().shortDistance[c.distance - 1]] += 1;
            break;
        case MatchKind::match:
            prices_.literalCount[firstMatchSymbol +
                                 slots().length[c.length - matchMinLength - matchLengthBonus(c.distance)]] += 1;
            prices_.distanceCount[distanceSlot(c.distance - 1)] += 1;
            break;
        case MatchKind::literal:
            break;
        }
        history_.push(c.distance, c.length);
        counted();
    }

    void counted()
    {
        if (++sinceRefresh_ >= priceRefreshTokens) {
            prices_.refresh();
            sinceRefresh_ = 0;
        }
    }

    RarMatchFinder& finder_;
    const unsigned char* data_;
    std::size_t windowStart_;
    std::size_t end_;
    ParseHistory history_;
    PriceModel prices_;
    std::size_t sinceRefresh_ = 0;
    std::vector<RarMatch> matches_;
};

// --- Plans -------------------------------------------------------------------------------------

struct Run {
    int channels;  // 0: LZ; 1–4: audio
    std::size_t tokenBegin, tokenEnd;
    std::size_t byteBegin, byteEnd;
    double estimatedBits[5];  // by the planner, in each mode
};

bool samePlan(const std::vector<Run>& a, const std::vector<Run>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); i++) {
        if (a[i].channels != b[i].channels || a[i].tokenBegin != b[i].tokenBegin ||
            a[i].tokenEnd != b[i].tokenEnd)
            return false;
    }
    return true;
}

}  // namespace

struct RarStreamEncoder::State {
    State(const RarStreamSettings& settings, std::size_t totalBytes)
        : finder(settings.searchDepth, settings.treeLength, totalBytes)
    {
        model = Model();
    }
    RarMatchFinder finder;
    Model model;
    std::size_t windowStart = 0;
};

namespace {

class EntryWriter {
public:
    EntryWriter(Model& model, const unsigned char* data, const std::vector<Token>& tokens,
                bool continuesSolid, bool moreFollow)
        : m_(model),
          data_(data),
          tokens_(tokens),
          needInitialHeader_(!continuesSolid),
          moreFollow_(moreFollow)
    {
    }

    std::vector<unsigned char> write(const std::vector<Run>& plan)
    {
        if (plan.empty()) {
            if (needInitialHeader_) {
                // A non-solid entry always starts with tables, even an empty one.
                LzStats stats{};
                if (moreFollow_)
                    stats.literal[newTablesSymbol] = 1;
                std::uint8_t lengths[lzTableLengths];
                lzLengths(stats, lengths);
                beginTables(0, lengths);
            }
            return out_.finish();
        }
        for (std::size_t r = 0; r < plan.size(); r++)
            writeRun(plan[r], r + 1 == plan.size());
        return out_.finish();
    }

    // Bits that `run` takes when it is written next, with more of the entry after it; the
    // writer and its model then stand after the run.
    std::uint64_t writeRunAndCount(const Run& run)
    {
        std::uint64_t before = out_.bitCount();
        writeRun(run, false);
        return out_.bitCount() - before;
    }

private:
    void writeRun(const Run& run, bool lastRun)
    {
        if (run.channels == 0)
            writeLzRun(run, lastRun);
        else
            writeAudioRun(run, lastRun);
    }

    // Announces new tables: the switch symbol in the tables in force (unless these are the
    // entry's first tables, which the decoder reads unasked), then the table header.
    void beginTables(int channels, const std::uint8_t* lengths)
    {
        if (needInitialHeader_) {
            needInitialHeader_ = false;
        } else if (m_.tableChannels == 0) {
            std::uint32_t codes[literalSymbols];
            buildCanonicalCodes(m_.literalLengths, literalSymbols, codes);
            out_.put(codes[newTablesSymbol], m_.literalLengths[newTablesSymbol]);
        } else {
            const std::uint8_t* l = m_.audioLengths[m_.decoder.currentChannel];
            std::uint32_t codes[audioSymbols];
            buildCanonicalCodes(l, audioSymbols, codes);
            out_.put(codes[audioNewTablesSymbol], l[audioNewTablesSymbol]);
        }
        writeTableHeader(out_, channels, lengths, m_.decoder.previousLengths, m_.knownLengths);
        m_.tableChannels = channels;
        if (channels == 0) {
            std::memcpy(m_.literalLengths, lengths, literalSymbols);
        } else {
            for (int c = 0; c < channels; c++)
                std::memcpy(m_.audioLengths[c], lengths + c * audioSymbols, audioSymbols);
            if (m_.decoder.currentChannel >= std::uint32_t(channels))
                m_.decoder.currentChannel = 0;
        }
    }

    // The tables of a run change where a chunk of tokens codes shorter with a table of its
    // own than with the one before: a first pass over the run gathers the statistics of each
    // chunk and decides, the second writes block after block.
    void writeLzRun(const Run& run, bool lastRun)
    {
        std::vector<LzStats> blocks = planLzBlocks(run);
        std::vector<LzOp> ops;
        std::size_t t = run.tokenBegin;
        std::size_t pos = run.byteBegin;
        for (std::size_t b = 0; b < blocks.size(); b++) {
            LzStats& stats = blocks[b];
            bool last = lastRun && b + 1 == blocks.size();
            if (!last || moreFollow_)
                stats.literal[newTablesSymbol]++;
            std::uint8_t lengths[lzTableLengths];
            lzLengths(stats, lengths);
            beginTables(0, lengths);
            std::uint32_t literalCodes[literalSymbols], distanceCodes[distanceSymbols],
                repeatCodes[repeatSymbols];
            const std::uint8_t* distanceLengths = lengths + literalSymbols;
            const std::uint8_t* repeatLengths = distanceLengths + distanceSymbols;
            buildCanonicalCodes(lengths, literalSymbols, literalCodes);
            buildCanonicalCodes(distanceLengths, distanceSymbols, distanceCodes);
            buildCanonicalCodes(repeatLengths, repeatSymbols, repeatCodes);
            const std::size_t blockEnd = std::min(run.tokenEnd, t + blockTokens_[b]);
            for (; t < blockEnd; t++) {
                ops.clear();
                symbolizeToken(tokens_[t], data_ + pos, m_, ops);
                pos += tokens_[t].length();
                for (const LzOp& op : ops) {
                    out_.put(literalCodes[op.symbol], lengths[op.symbol]);
                    if (op.symbol >= firstMatchSymbol) {
                        out_.put(op.lengthExtra, op.lengthBits);
                        out_.put(distanceCodes[op.second], distanceLengths[op.second]);
                        out_.put(op.distanceExtra, op.distanceBits);
                    } else if (op.symbol >= firstOldDistanceSymbol && op.symbol < firstShortMatchSymbol) {
                        out_.put(repeatCodes[op.second], repeatLengths[op.second]);
                        out_.put(op.lengthExtra, op.lengthBits);
                    } else if (op.symbol >= firstShortMatchSymbol) {
                        out_.put(op.lengthExtra, op.lengthBits);
                    }
                }
            }
        }
    }

    // The statistics of each block of the run, and its length in tokens (blockTokens_).
    std::vector<LzStats> planLzBlocks(const Run& run)
    {
        Model probe = m_;
        std::vector<LzStats> blocks;
        blockTokens_.clear();
        std::vector<LzOp> ops;
        std::uint8_t currentLengths[lzTableLengths], lengths[lzTableLengths],
            mergedLengths[lzTableLengths];
        std::uint64_t currentBits = 0;
        std::size_t pos = run.byteBegin;
        for (std::size_t t = run.tokenBegin; t < run.tokenEnd;) {
            const std::size_t chunkEnd = std::min(run.tokenEnd, t + lzChunkTokens);
            LzStats chunk{};
            const std::size_t chunkTokens = chunkEnd - t;
            for (; t < chunkEnd; t++) {
                ops.clear();
                symbolizeToken(tokens_[t], data_ + pos, probe, ops);
                pos += tokens_[t].length();
                for (const LzOp& op : ops)
                    chunk.add(op);
            }
            std::uint64_t chunkBits = lzBits(chunk, lengths);
            if (!blocks.empty()) {
                std::uint64_t headerBits =
                    tableHeaderBits(0, lengths, currentLengths, lzTableLengths) + switchSymbolBits;
                LzStats merged = blocks.back();
                merged.add(chunk);
                std::uint64_t mergedBits = lzBits(merged, mergedLengths);
                if (mergedBits <= currentBits + chunkBits + headerBits) {
                    blocks.back() = merged;
                    blockTokens_.back() += chunkTokens;
                    currentBits = mergedBits;
                    std::memcpy(currentLengths, mergedLengths, sizeof mergedLengths);
                    continue;
                }
            }
            blocks.push_back(chunk);
            blockTokens_.push_back(chunkTokens);
            currentBits = chunkBits;
            std::memcpy(currentLengths, lengths, sizeof lengths);
        }
        return blocks;
    }

    void writeAudioRun(const Run& run, bool lastRun)
    {
        const int channels = run.channels;
        // The header about to come resets the channel when it is out of range.
        const int startChannel = m_.decoder.currentChannel >= std::uint32_t(channels)
                                     ? 0
                                     : int(m_.decoder.currentChannel);
        std::vector<AudioStats> blocks = planAudioBlocks(run, startChannel);
        std::size_t pos = run.byteBegin;
        int channel = startChannel;
        for (std::size_t b = 0; b < blocks.size(); b++) {
            AudioStats& stats = blocks[b];
            const std::size_t blockEnd = std::min(run.byteEnd, pos + blockBytes_[b]);
            bool last = lastRun && b + 1 == blocks.size();
            if (!last || moreFollow_) {
                // The switch is read with the table of the channel whose byte comes next.
                int next = static_cast<int>((channel + (blockEnd - pos)) % channels);
                stats.counts[next][audioNewTablesSymbol]++;
            }
            std::uint8_t lengths[maxTableLengths];
            audioBits(stats, channels, lengths);
            if (b > 0)
                m_.decoder.currentChannel = channel;
            beginTables(channels, lengths);
            std::uint32_t codes[4][audioSymbols];
            for (int c = 0; c < channels; c++)
                buildCanonicalCodes(lengths + c * audioSymbols, audioSymbols, codes[c]);
            for (; pos < blockEnd; pos++) {
                int symbol = audioSymbolFor(m_.decoder.audioStates[channel], m_.decoder.channelDelta, data_[pos]);
                out_.put(codes[channel][symbol], lengths[channel * audioSymbols + symbol]);
                if (++channel == channels)
                    channel = 0;
            }
        }
        m_.decoder.currentChannel = channel;
    }

    // The statistics of each block of an audio run, and its length in bytes (blockBytes_).
    std::vector<AudioStats> planAudioBlocks(const Run& run, int startChannel)
    {
        const int channels = run.channels;
        Model probe = m_;
        std::vector<AudioStats> blocks;
        blockBytes_.clear();
        std::uint8_t currentLengths[maxTableLengths], lengths[maxTableLengths],
            mergedLengths[maxTableLengths];
        std::uint64_t currentBits = 0;
        int channel = startChannel;
        for (std::size_t pos = run.byteBegin; pos < run.byteEnd;) {
            const std::size_t chunkEnd = std::min(run.byteEnd, pos + audioChunkBytes);
            const std::size_t chunkBytes = chunkEnd - pos;
            AudioStats chunk{};
            for (; pos < chunkEnd; pos++) {
                chunk.counts[channel][audioSymbolFor(probe.decoder.audioStates[channel],
                                                     probe.decoder.channelDelta, data_[pos])]++;
                if (++channel == channels)
                    channel = 0;
            }
            std::uint64_t chunkBits = audioBits(chunk, channels, lengths);
            if (!blocks.empty()) {
                std::uint64_t headerBits =
                    tableHeaderBits(channels, lengths, currentLengths, maxTableLengths) +
                    switchSymbolBits;
                AudioStats merged = blocks.back();
                addAudioStats(merged, chunk, channels);
                std::uint64_t mergedBits = audioBits(merged, channels, mergedLengths);
                if (mergedBits <= currentBits + chunkBits + headerBits) {
                    blocks.back() = merged;
                    blockBytes_.back() += chunkBytes;
                    currentBits = mergedBits;
                    std::memcpy(currentLengths, mergedLengths, sizeof mergedLengths);
                    continue;
                }
            }
            blocks.push_back(chunk);
            blockBytes_.push_back(chunkBytes);
            currentBits = chunkBits;
            std::memcpy(currentLengths, lengths, sizeof lengths);
        }
        return blocks;
    }

    Model& m_;
    const unsigned char* data_;
    const std::vector<Token>& tokens_;
    bool needInitialHeader_;
    bool moreFollow_;
    RarBitWriter out_;
    std::vector<std::size_t> blockTokens_;  // of each LZ block being planned
    std::vector<std::size_t> blockBytes_;   // of each audio block being planned
};

// --- Planning the modes ---------------------------------------------------------------------------
// The planner cuts the entry into segments, prices each segment in every mode (LZ, audio with
// one to four channels), finds the cheapest sequence of modes, and joins neighbouring segments
// of one mode into runs.

const int planModeCount = 5;  // index 0: LZ; 1–4: audio with that many channels

struct Segment {
    std::size_t tokenBegin, tokenEnd, byteBegin, byteEnd;
};

// What the segments cost: by segment s and mode m at s * planModeCount + m, the bits of the
// segment's symbols and of a table header that would start a run there.
struct SegmentPrices {
    std::vector<double> bits, headerBits;
};

// Segments of whole tokens, each starting once the one before holds segmentBytes bytes.
std::vector<Segment> cutSegments(std::size_t begin, const std::vector<Token>& tokens)
{
    std::vector<Segment> segments;
    std::size_t pos = begin, t = 0;
    while (t < tokens.size()) {
        Segment s{t, t, pos, pos};
        while (t < tokens.size() && pos - s.byteBegin < segmentBytes)
            pos += tokens[t++].length();
        s.tokenEnd = t;
        s.byteEnd = pos;
        segments.push_back(s);
    }
    return segments;
}

// The symbol statistics of one segment in every mode.
struct SegmentStats {
    LzStats lz;
    AudioStats audio[planModeCount];  // by channel count, 1–4
};

// Prices segment s of n in every mode. A segment is priced with the code its neighbourhood
// would share (the tables of a run cover many segments), and a header with those lengths;
// `recent` holds the statistics of the segments around it, s at s % recent.size().
void priceSegment(std::size_t s, std::size_t n, const std::vector<SegmentStats>& recent,
                  SegmentPrices& prices)
{
    static const std::uint8_t noLengths[maxTableLengths] = {};
    const std::size_t kept = recent.size();
    const std::size_t first = s >= segmentContext ? s - segmentContext : 0;
    const std::size_t last = std::min(n - 1, s + segmentContext);
    const SegmentStats& own = recent[s % kept];
    std::uint8_t lengths[maxTableLengths];

    LzStats context{};
    for (std::size_t c = first; c <= last; c++)
        context.add(recent[c % kept].lz);
    lzLengths(context, lengths);
    prices.bits[s * planModeCount] = static_cast<double>(
        codedBits(own.lz.literal, lengths, literalSymbols) +
        codedBits(own.lz.distance, lengths + literalSymbols, distanceSymbols) +
        codedBits(own.lz.repeat, lengths + literalSymbols + distanceSymbols, repeatSymbols) +
        own.lz.extraBits);
    prices.headerBits[s * planModeCount] =
        static_cast<double>(tableHeaderBits(0, lengths, noLengths, maxTableLengths));

    for (int channels = 1; channels <= 4; channels++) {
        AudioStats audioContext{};
        for (std::size_t c = first; c <= last; c++)
            addAudioStats(audioContext, recent[c % kept].audio[channels], channels);
        audioBits(audioContext, channels, lengths);
        std::uint64_t ownBits = 0;
        for (int ch = 0; ch < channels; ch++)
            ownBits += codedBits(own.audio[channels].counts[ch], lengths + ch * audioSymbols,
                                 audioSymbols);
        prices.bits[s * planModeCount + channels] = static_cast<double>(ownBits);
        prices.headerBits[s * planModeCount + channels] =
            static_cast<double>(tableHeaderBits(channels, lengths, noLengths, maxTableLengths));
    }
}

// Runs every mode over the whole entry, segment after segment, each from the decoder state
// `start`, and prices each segment once its neighbours' statistics are in.
SegmentPrices priceSegments(const Model& start, const unsigned char* data,
                            const std::vector<Token>& tokens,
                            const std::vector<Segment>& segments)
{
    const std::size_t n = segments.size();
    SegmentPrices prices;
    prices.bits.resize(n * planModeCount);
    prices.headerBits.resize(n * planModeCount);
    std::vector<SegmentStats> recent(2 * segmentContext + 1);
    Model lzModel = start;
    Model audioModels[planModeCount];
    int audioChannel[planModeCount] = {};
    for (int channels = 1; channels <= 4; channels++) {
        audioModels[channels] = start;
        // The header that starts audio mode resets a channel out of its range.
        audioChannel[channels] = start.decoder.currentChannel >= std::uint32_t(channels)
                                     ? 0
                                     : int(start.decoder.currentChannel);
    }
    std::vector<LzOp> ops;
    for (std::size_t s = 0; s < n; s++) {
        SegmentStats& stats = recent[s % recent.size()];
        stats.lz = LzStats{};
        std::size_t pos = segments[s].byteBegin;
        for (std::size_t t = segments[s].tokenBegin; t < segments[s].tokenEnd; t++) {
            ops.clear();
            symbolizeToken(tokens[t], data + pos, lzModel, ops);
            pos += tokens[t].length();
            for (const LzOp& op : ops)
                stats.lz.add(op);
        }
        for (int channels = 1; channels <= 4; channels++) {
            AudioStats& counts = stats.audio[channels];
            counts = AudioStats{};
            Model& model = audioModels[channels];
            int& channel = audioChannel[channels];
            for (std::size_t p = segments[s].byteBegin; p < segments[s].byteEnd; p++) {
                counts.counts[channel][audioSymbolFor(model.decoder.audioStates[channel],
                                                      model.decoder.channelDelta, data[p])]++;
                if (++channel == channels)
                    channel = 0;
            }
        }
        // The segment `segmentContext` back now has all its neighbours.
        if (s >= segmentContext)
            priceSegment(s - segmentContext, n, recent, prices);
    }
    for (std::size_t s = n >= segmentContext ? n - segmentContext : 0; s < n; s++)
        priceSegment(s, n, recent, prices);
    return prices;
}

// The cheapest mode of each segment: a shortest path in which cost[s][m] is the bits of
// segments 0..s with segment s in mode m, and a change of mode costs the new run's table header
// and the switch symbol that announces it.
std::vector<int> cheapestModes(const SegmentPrices& prices, std::size_t n)
{
    const int modes = planModeCount;
    const std::vector<double>& bits = prices.bits;
    const std::vector<double>& headerBits = prices.headerBits;
    std::vector<double> cost(n * modes);
    std::vector<int> from(n * modes, -1);
    for (int m = 0; m < modes; m++)
        cost[m] = bits[m] + headerBits[m];  // the entry's first tables come unannounced
    for (std::size_t s = 1; s < n; s++) {
        for (int m = 0; m < modes; m++) {
            double best = cost[(s - 1) * modes + m];
            int bestFrom = m;
            for (int p = 0; p < modes; p++) {
                double c = cost[(s - 1) * modes + p] + headerBits[s * modes + m] +
                           static_cast<double>(switchSymbolBits);
                if (p != m && c < best) {
                    best = c;
                    bestFrom = p;
                }
            }
            cost[s * modes + m] = best + bits[s * modes + m];
            from[s * modes + m] = bestFrom;
        }
    }
    std::vector<int> modeOf(n);
    int m = 0;
    for (int k = 1; k < modes; k++) {
        if (cost[(n - 1) * modes + k] < cost[(n - 1) * modes + m])
            m = k;
    }
    for (std::size_t s = n; s-- > 0;) {
        modeOf[s] = m;
        if (s > 0)
            m = from[s * modes + m];
    }
    return modeOf;
}

// Neighbouring segments of one mode become one run, with the bits the planner estimated for
// it in every mode.
std::vector<Run> joinRuns(const std::vector<Segment>& segments, const std::vector<int>& modeOf,
                          const SegmentPrices& prices)
{
    std::vector<Run> plan;
    for (std::size_t s = 0; s < segments.size(); s++) {
        if (plan.empty() || plan.back().channels != modeOf[s]) {
            plan.push_back({modeOf[s], segments[s].tokenBegin, segments[s].tokenEnd,
                            segments[s].byteBegin, segments[s].byteEnd, {}});
        }
        plan.back().tokenEnd = segments[s].tokenEnd;
        plan.back().byteEnd = segments[s].byteEnd;
        for (int k = 0; k < planModeCount; k++)
            plan.back().estimatedBits[k] += prices.bits[s * planModeCount + k];
    }
    return plan;
}

// Chooses LZ or audio (and its channel count) for each segment of the entry by the bits each
// would take, charging a table header wherever the mode changes.
std::vector<Run> planModes(const Model& start, const unsigned char* data, std::size_t begin,
                           const std::vector<Token>& tokens)
{
    std::vector<Segment> segments = cutSegments(begin, tokens);
    SegmentPrices prices = priceSegments(start, data, tokens, segments);
    std::vector<int> modeOf = cheapestModes(prices, segments.size());
    return joinRuns(segments, modeOf, prices);
}

// Settles the mode of each planned run by trying them all: each run is written in every mode
// from the state the runs before it leave, and the shortest is kept. Neighbouring runs that
// end up in the same mode become one.
std::vector<Run> settleModes(const std::vector<Run>& plan, const Model& start,
                             const unsigned char* data, const std::vector<Token>& tokens,
                             bool continuesSolid, bool moreFollow)
{
    std::vector<Run> settled;
    Model model = start;
    bool first = true;
    for (const Run& run : plan) {
        Model bestModel;
        std::uint64_t bestBits = ~std::uint64_t(0);
        Run best = run;
        const double* estimate = run.estimatedBits;
        const double cheapest = *std::min_element(estimate, estimate + 5);
        for (int channels = 0; channels <= 4; channels++) {
            // Modes the planner found far worse are not worth a trial.
            if (channels != run.channels && estimate[channels] > cheapest * settleMargin)
                continue;
            Model trialModel = model;
            EntryWriter trial(trialModel, data, tokens, continuesSolid || !first, moreFollow);
            Run candidate = run;
            candidate.channels = channels;
            std::uint64_t bits = trial.writeRunAndCount(candidate);
            if (bits < bestBits) {
                bestBits = bits;
                best = candidate;
                bestModel = trialModel;
            }
        }
        model = bestModel;
        first = false;
        if (!settled.empty() && settled.back().channels == best.channels) {
            settled.back().tokenEnd = best.tokenEnd;
            settled.back().byteEnd = best.byteEnd;
        } else {
            settled.push_back(best);
        }
    }
    return settled;
}

}  // namespace

RarStreamEncoder::RarStreamEncoder(std::size_t totalBytes, const RarStreamSettings& settings)
    : settings_(settings), totalBytes_(totalBytes)
{
}

RarStreamEncoder::~RarStreamEncoder() = default;

std::vector<unsigned char> RarStreamEncoder::encodeEntry(const unsigned char* data,
                                                         std::size_t begin, std::size_t end,
                                                         bool continuesSolid, bool moreFollow)
{
    if (!continuesSolid || !state_) {
        // The decoder zeroes its window and state: nothing before `begin` can be referred to.
        state_.reset(new State(settings_, totalBytes_));
        state_->windowStart = begin;
    }
    State& st = *state_;
    ParseHistory history{};
    const rar20::DecoderState& decoder = st.model.decoder;
    std::memcpy(history.oldDistances, decoder.oldDistances, sizeof history.oldDistances);
    history.oldDistanceIndex = decoder.oldDistanceIndex;
    history.lastDistance = decoder.lastDistance;
    history.lastLength = decoder.lastLength;

    std::vector<Token> tokens;
    st.finder.setData(data, end);
    st.finder.skipTo(st.windowStart);
    st.finder.insertUpTo(begin);
    Parser parser(st.finder, data, st.windowStart, end, history);
    parser.run(begin, tokens, settings_.takeLength);

    std::vector<Run> lzOnly;
    if (!tokens.empty())
        lzOnly.push_back({0, 0, tokens.size(), begin, end, {}});
    std::vector<Run> planned = lzOnly;
    if (!tokens.empty())
        planned = planModes(st.model, data, begin, tokens);

    std::vector<Run> settled = planned;
    if (!planned.empty())
        settled = settleModes(planned, st.model, data, tokens, continuesSolid, moreFollow);

    // The shortest of the plans, written in full.
    Model model = st.model;
    std::vector<unsigned char> best =
        EntryWriter(model, data, tokens, continuesSolid, moreFollow).write(lzOnly);
    for (const std::vector<Run>* plan : {&planned, &settled}) {
        if (samePlan(*plan, lzOnly) || (plan == &settled && samePlan(settled, planned)))
            continue;
        Model planModel = st.model;
        std::vector<unsigned char> packed =
            EntryWriter(planModel, data, tokens, continuesSolid, moreFollow).write(*plan);
        if (packed.size() < best.size()) {
            best.swap(packed);
            model = planModel;
        }
    }
    st.model = model;
    return best;
}

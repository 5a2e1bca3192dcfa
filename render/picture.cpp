// The picture's size in a frame, and the averaging that brings a picture drawn at one size to
// another (supersampling, the design-size screenshot of a larger picture).
#include <cstdint>
#include <vector>

#include "render/render.h"

PictureFit fitPicture(int frameWidth, int frameHeight)
{
    PictureFit fit{};
    if (std::int64_t(frameWidth) * 3 >= std::int64_t(frameHeight) * 4) {
        fit.height = frameHeight & ~1;
        fit.width = int(std::int64_t(fit.height) * 4 / 3) & ~1;
    } else {
        fit.width = frameWidth & ~1;
        fit.height = int(std::int64_t(fit.width) * 3 / 4) & ~1;
    }
    fit.x = (frameWidth - fit.width) / 2;
    fit.y = (frameHeight - fit.height) / 2;
    return fit;
}

namespace {

// Weights of the source cells a result cell covers along one axis, in units of 1/to of a source
// cell: result cell d spans [d × from, (d + 1) × from), source cell i spans [i × to, (i + 1) × to).
// The weights of each result cell add up to `from`.
struct Span {
    int first;                  // the first source cell
    std::vector<std::uint32_t> weights;
};

std::vector<Span> spans(int from, int to)
{
    std::vector<Span> result(std::size_t(to > 0 ? to : 0));
    for (int d = 0; d < to; ++d) {
        const std::int64_t begin = std::int64_t(d) * from, end = begin + from;
        Span& span = result[std::size_t(d)];
        span.first = int(begin / to);
        for (std::int64_t i = span.first; i * to < end; ++i) {
            const std::int64_t low = std::max(begin, i * to), high = std::min(end, (i + 1) * to);
            span.weights.push_back(std::uint32_t(high - low));
        }
    }
    return result;
}

}  // namespace

void averagePicture(const unsigned char* from, int fromWidth, int fromHeight, int channels,
                    unsigned char* to, int toWidth, int toHeight)
{
    const std::vector<Span> across = spans(fromWidth, toWidth);
    const std::vector<Span> down = spans(fromHeight, toHeight);
    const std::size_t fromRow = std::size_t(fromWidth) * channels;
    // Each source row averaged across first (sums weighted by up to fromWidth), then the rows.
    std::vector<std::uint64_t> rows(std::size_t(fromHeight) * toWidth * channels);
    for (int y = 0; y < fromHeight; ++y) {
        const unsigned char* row = from + fromRow * y;
        std::uint64_t* out = rows.data() + std::size_t(y) * toWidth * channels;
        for (int x = 0; x < toWidth; ++x) {
            const Span& span = across[std::size_t(x)];
            for (int c = 0; c < channels; ++c) {
                std::uint64_t sum = 0;
                for (std::size_t k = 0; k < span.weights.size(); ++k)
                    sum += std::uint64_t(row[(span.first + int(k)) * channels + c]) * span.weights[k];
                out[std::size_t(x) * channels + c] = sum;
            }
        }
    }
    const std::uint64_t total = std::uint64_t(fromWidth) * std::uint64_t(fromHeight);
    for (int y = 0; y < toHeight; ++y) {
        const Span& span = down[std::size_t(y)];
        unsigned char* out = to + std::size_t(y) * toWidth * channels;
        for (std::size_t i = 0; i < std::size_t(toWidth) * channels; ++i) {
            std::uint64_t sum = 0;
            for (std::size_t k = 0; k < span.weights.size(); ++k)
                sum += rows[(std::size_t(span.first) + k) * toWidth * channels + i] * span.weights[k];
            out[i] = static_cast<unsigned char>((sum + total / 2) / total);
        }
    }
}

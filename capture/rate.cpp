// Frame rates as fractions (see rate.h).
#include "capture/rate.h"

#include <cerrno>
#include <cstdlib>
#include <numeric>

namespace {

bool parseTerm(const std::string& text, std::uint32_t* value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || parsed < 1 || parsed > maxFrameRateTerm)
        return false;
    *value = std::uint32_t(parsed);
    return true;
}

}  // namespace

std::string frameRateText(const FrameRate& rate)
{
    return rate.seconds == 1 ? std::to_string(rate.frames)
                             : std::to_string(rate.frames) + "/" + std::to_string(rate.seconds);
}

bool parseFrameRate(const std::string& text, std::uint32_t low, std::uint32_t high, FrameRate* rate)
{
    const std::size_t slash = text.find('/');
    std::uint32_t frames = 0, seconds = 1;
    if (!parseTerm(text.substr(0, slash), &frames))
        return false;
    if (slash != std::string::npos && !parseTerm(text.substr(slash + 1), &seconds))
        return false;
    if (std::uint64_t(frames) < std::uint64_t(low) * seconds ||
        std::uint64_t(frames) > std::uint64_t(high) * seconds)
        return false;
    const std::uint32_t common = std::gcd(frames, seconds);
    *rate = FrameRate(frames / common, seconds / common);
    return true;
}

// Waiting in tests for something another thread (a sound output, a server) brings about.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

// Until `condition` holds or 20 s have passed (a loaded machine may start a stream or run an
// output late); polls every 2 ms.
template <typename Condition>
bool waitFor(Condition condition)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (Clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace testsupport

// What a render may take of the machine: the jobs that fit beside the encoder in the memory
// there is, and the cores of this process's affinity.
#include <gtest/gtest.h>

#include <sched.h>

#include "capture/machine.h"

TEST(CaptureMachine, JobsThatFitTheMemory)
{
    constexpr std::uint64_t mb = 1024 * 1024;
    const RenderMemory need{300 * mb, 2000 * mb};
    const struct {
        std::uint64_t available;
        unsigned cores;
        unsigned jobs;
    } cases[] = {
        {0, 6, 6},                // unknown: the cores decide
        {1000 * mb, 6, 1},        // not even the encoder fits: one process is all there is
        {2300 * mb, 6, 1},
        {2899 * mb, 6, 2},
        {2900 * mb, 6, 3},
        {64000 * mb, 6, 206},     // the cores are not this function's limit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.available / mb) + " MB");
        EXPECT_EQ(jobsThatFit(need, c.available, c.cores), c.jobs);
    }
    // A larger picture needs more of both; supersampling more of the worker's only.
    const RenderMemory small = renderMemory(640, 480, 1), large = renderMemory(3840, 2160, 1);
    const RenderMemory sharp = renderMemory(640, 480, 4);
    EXPECT_LT(small.perWorker, large.perWorker);
    EXPECT_LT(small.encoder, large.encoder);
    EXPECT_LT(small.perWorker, sharp.perWorker);
    EXPECT_EQ(small.encoder, sharp.encoder);
}

TEST(CaptureMachine, CoresAreTheAffinitys)
{
    cpu_set_t all, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(usableCores(), unsigned(CPU_COUNT(&all)));
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(usableCores(), 1u);
    sched_setaffinity(0, sizeof all, &all);
}

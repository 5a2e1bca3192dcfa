/*
 * Checks that the shared generator, seeded with 1, starts with a fixed sequence.
 */
#include <gtest/gtest.h>

#include "scenes/scenes.h"

TEST(Random, FirstOutputs)
{
    showRandomState = 1;
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected)
        EXPECT_EQ(showRandom(), value);
}

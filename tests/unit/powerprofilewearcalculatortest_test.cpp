#include "powerprofilewearcalculatortest.h"

#include <gtest/gtest.h>

#include <vector>

namespace railmeas {

namespace {

TEST(PowerProfileWearCalculatorTestSuite, SwapCoordinates)
{
    // Two blocks: the z block written first changes places with the y block.
    std::vector<double> blocks = {1, 2, 3, 10, 20, 30};
    PowerProfileWearCalculatorTest::swapCoordinates(blocks.data(), blocks.size() * sizeof(double), false);
    EXPECT_EQ((std::vector<double>{10, 20, 30, 1, 2, 3}), blocks);

    // Pairs: (z, y) becomes (y, z).
    std::vector<double> pairs = {1, 10, 2, 20};
    PowerProfileWearCalculatorTest::swapCoordinates(pairs.data(), pairs.size() * sizeof(double), true);
    EXPECT_EQ((std::vector<double>{10, 1, 20, 2}), pairs);

    // A size of an odd number of doubles: the index bound is the size / 16.
    std::vector<double> odd = {1, 2, 3, 4, 5};
    PowerProfileWearCalculatorTest::swapCoordinates(odd.data(), odd.size() * sizeof(double), false);
    EXPECT_EQ((std::vector<double>{3, 4, 1, 2, 5}), odd);
}

} // namespace

} // namespace railmeas

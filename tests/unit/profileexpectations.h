#pragma once
// Small helpers of the profile unit tests: building lines, comparing point
// and line lists with NaN gap points.

#include "profiletypes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace railmeas {

inline ProfileLine line(double x1, double y1, double x2, double y2)
{
    return ProfileLine{Eigen::Vector2d(x1, y1), Eigen::Vector2d(x2, y2)};
}

// Coordinates within tolerance (exactly equal with the default), NaN only
// where NaN is expected.
inline void expectPoints(const ProfilePoints& expected, const ProfilePoints& actual, double tolerance = 0)
{
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        for (int c = 0; c < 2; ++c) {
            if (std::isnan(expected[i][c]))
                EXPECT_TRUE(std::isnan(actual[i][c])) << "point " << i;
            else
                EXPECT_NEAR(expected[i][c], actual[i][c], tolerance) << "point " << i;
        }
    }
}

inline void expectLines(const ProfileLines& expected, const ProfileLines& actual)
{
    ASSERT_EQ(expected.size(), actual.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].first, actual[i].first) << "line " << i;
        EXPECT_EQ(expected[i].second, actual[i].second) << "line " << i;
    }
}

} // namespace railmeas

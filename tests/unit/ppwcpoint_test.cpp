#include "ppwcpoint.h"

#include <gtest/gtest.h>

#include <cmath>

#include <bit>
#include <cstdint>

namespace railmeas {

namespace {

TEST(PPWCPoint, DefaultIsMissingAndNaNIsTheQuietOne)
{
    const S_PPWCPoint p;
    EXPECT_TRUE(std::isnan(p.y));
    EXPECT_TRUE(std::isnan(p.z));
    EXPECT_FALSE(p.hasValue());
    EXPECT_TRUE(p.isIncomplete());
    // NaN compares unequal even to itself, so the bits are compared; this also fixes the sign and
    // the payload.
    EXPECT_EQ(0x7FF8000000000000ULL, std::bit_cast<uint64_t>(quietNaN()));
}

TEST(PPWCPoint, ValueIsJudgedByHeightCompletenessByBoth)
{
    const S_PPWCPoint full(1.5, 2.5);
    EXPECT_EQ(1.5, full.y);
    EXPECT_EQ(2.5, full.z);
    EXPECT_TRUE(full.hasValue());
    EXPECT_FALSE(full.isIncomplete());
    const S_PPWCPoint noY(quietNaN(), 2.5);
    EXPECT_TRUE(noY.hasValue());
    EXPECT_TRUE(noY.isIncomplete());
    const S_PPWCPoint noZ(1.5, quietNaN());
    EXPECT_FALSE(noZ.hasValue());
    EXPECT_TRUE(noZ.isIncomplete());
}

TEST(PPWCOptional, StartsInvalidAndInvalidateKeepsTheValue)
{
    S_PPWCOptional<S_PPWCPoint> point;
    EXPECT_FALSE(point.isValid());
    EXPECT_TRUE(std::isnan(point.get().y));
    point.set(S_PPWCPoint(3, 4));
    EXPECT_TRUE(point.isValid());
    EXPECT_EQ(4, point.get().z);
    point.invalidate();
    EXPECT_FALSE(point.isValid());
    EXPECT_EQ(3, point.get().y);

    S_PPWCPoint target(1, 2);
    S_PPWCOptional<S_PPWCPoint*> ref;
    EXPECT_FALSE(ref.isValid());
    // The wrapped pointer starts as null, not indeterminate.
    EXPECT_EQ(nullptr, ref.get());
    ref.set(&target);
    EXPECT_TRUE(ref.isValid());
    EXPECT_EQ(&target, ref.get());
}

} // namespace

} // namespace railmeas

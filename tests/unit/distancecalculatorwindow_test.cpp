#include "distancecalculatorwindow.h"

#include "distancetestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using distancetest::NaN;
using Eigen::Vector2d;

// Unit square, counter-clockwise: segment 0 bottom, 1 right, 2 top, 3 left.
class WindowDistance : public ::testing::Test
{
protected:
    ProfilePoints square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    S_ProfileView view() { return S_ProfileView{square.data(), std::uint32_t(square.size())}; }
    const Vector2d centre{0.5, 0.5};
    const Vector2d below{0.5, -1}; // 1 from the bottom, sqrt(1.25) from the right segment's end (1,0)
};

TEST_F(WindowDistance, SearchesOnlyTheWindowAndWrapsRound)
{
    const double toBottom = 1;
    const double toRightEnd = std::sqrt(1.25);
    const struct {
        std::int32_t start, window;
        double expected;
    } cases[] = {
        {0, 1, toBottom},   {1, 2, toRightEnd}, // bottom not in the window
        {3, 2, toBottom},                       // left, then round to the bottom
        {2, 1, -2},                             // top only: 2 from its line, on its inner side
        {-1, 2, toBottom}, {-5, 2, toBottom},   // starts below 0 taken modulo 4
        {7, 2, toBottom},  {2, 10, toBottom},   // start past the end; window longer than the reference
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(c.expected, windowDistance({c.start, c.window, 0}, view(), below, centre))
            << "start " << c.start << " window " << c.window;
}

TEST_F(WindowDistance, NaNReferencePointsAndShortReferencesGiveNaN)
{
    square[2] = Vector2d(NaN, NaN); // segments 1 and 2 touch it
    EXPECT_TRUE(std::isnan(windowDistance({1, 2, 0}, view(), below, centre)));
    EXPECT_DOUBLE_EQ(1, windowDistance({1, 4, 0}, view(), below, centre)) << "gap skipped, bottom found";
    for (std::uint32_t n : {0u, 1u}) {
        const S_ProfileView shortView{square.data(), n};
        EXPECT_TRUE(std::isnan(windowDistance({0, 10, 0}, shortView, below, centre))) << n << " points";
        EXPECT_TRUE(std::isnan(profileDistance(shortView, below, centre))) << n << " points";
    }
}

TEST(ProfileDistance, SearchesEverySegmentAndSkipsTheGap)
{
    ProfilePoints house = {{-2, -1}, {2, -1}, {2, 2}, {NaN, NaN}, {0, 3}, {-2, 2}, {-2, -1}};
    const S_ProfileView view{house.data(), std::uint32_t(house.size())};
    const Vector2d centre(0, 1);
    EXPECT_DOUBLE_EQ(2, profileDistance(view, Vector2d(2, 4), centre)) << "nearest the end (2,2) beside the gap";
    EXPECT_DOUBLE_EQ(std::sqrt(2.0), profileDistance(view, Vector2d(3, 3), centre));
    EXPECT_DOUBLE_EQ(1 / std::sqrt(5.0), profileDistance(view, Vector2d(-1, 3), centre));
    EXPECT_DOUBLE_EQ(-std::sqrt(0.5), profileDistance(view, Vector2d(0.5, 2.5), centre));
    EXPECT_DOUBLE_EQ(-1, profileDistance(view, Vector2d(1, 0), centre));
}

// The window search, written plainly: every segment of the window in order
// through segmentSignedSquaredDistance, the first of the smallest magnitude.
double plainWindowDistance(const S_WindowSearch& search, const ProfilePoints& reference, const Vector2d& x,
                           const Vector2d& centre)
{
    const long segments = long(reference.size()) - 1;
    const long length = std::min<long>(search.window, segments);
    const long first = ((search.startIndex % segments) + segments) % segments;
    double best = std::numeric_limits<double>::max();
    bool found = false;
    for (long k = 0; k < length; ++k) {
        const long i = first + k < segments ? first + k : first + k - segments;
        const Vector2d& p = reference[std::size_t(i)];
        const Vector2d& q = reference[std::size_t(i) + 1];
        const double v = segmentSignedSquaredDistance(p, q, lineEquation(p, q), x, centre);
        if (std::fabs(v) < std::fabs(best)) {
            best = v;
            found = true;
        }
    }
    return found ? signedRoot(best) : NaN;
}

// The search works on vector lanes and compares magnitudes before it signs
// the nearest segment: it must still give exactly the plain result, for odd
// and even window lengths, wrapped windows, gaps and ties.
TEST(WindowSearch, ExactlyThePlainSearch)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> coordinate(-4, 4);
    std::uniform_int_distribution<int> anyIndex(-60, 60);
    for (int referenceNo = 0; referenceNo < 30; ++referenceNo) {
        ProfilePoints reference;
        const int n = 2 + referenceNo;
        for (int i = 0; i < n; ++i)
            reference.emplace_back(coordinate(rng), coordinate(rng));
        if (n > 6) {
            reference[3] = Vector2d(NaN, NaN);
            reference[5] = reference[4]; // a single-point segment
        }
        const Vector2d centre(coordinate(rng), coordinate(rng));
        C_ReferenceTables tables;
        tables.prepare(S_ProfileView{reference.data(), std::uint32_t(n)}, centre);
        for (int pointNo = 0; pointNo < 40; ++pointNo) {
            // Some points on reference points: ties between neighbouring segments.
            const Vector2d x = pointNo % 8 == 0 ? reference[std::size_t(pointNo) % reference.size()]
                                                : Vector2d(coordinate(rng), coordinate(rng));
            for (std::int32_t window : {1, 2, 3, 7, 16, 17, 40}) {
                const S_WindowSearch search{anyIndex(rng), window, 0};
                const double expected = plainWindowDistance(search, reference, x, centre);
                const double actual = windowDistance(search, tables, x);
                ASSERT_TRUE(distancetest::sameDouble(expected, actual))
                    << "reference " << referenceNo << " point " << pointNo << " window " << window << ": "
                    << expected << " != " << actual;
            }
        }
    }
}

} // namespace

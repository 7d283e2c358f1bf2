#include "distancecalculatorwindow.h"

#include "distancetestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace railmeas {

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


// A run, written plainly: leading NaN points get NaN, the window is anchored
// window / 2 segments before the reference point nearest to the first finite
// point, and each point's window starts at the position rounded half to even.
std::vector<double> plainRun(const ProfilePoints& reference, const ProfilePoints& points, std::int32_t window,
                             double step, const Vector2d& centre)
{
    std::vector<double> result(points.size(), NaN);
    std::size_t i = 0;
    while (i < points.size() && points[i].hasNaN())
        ++i;
    if (i == points.size())
        return result;
    std::size_t nearest = 0;
    double nearestSquared = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < reference.size(); ++k) {
        const double squared = (reference[k] - points[i]).squaredNorm();
        if (squared < nearestSquared) {
            nearestSquared = squared;
            nearest = k;
        }
    }
    double position = double(std::int32_t(nearest) - window / 2);
    for (; i < points.size(); ++i) {
        std::int32_t start = std::int32_t(std::nearbyint(position));
        if (start < 0)
            start += std::int32_t(reference.size());
        result[i] = plainWindowDistance(S_WindowSearch{start, window, step}, reference, points[i], centre);
        position += step;
    }
    return result;
}

// A run takes two points at a time while their windows start at the same
// segment: every distance must still be exactly that of the plain search of
// its own point, whatever the step (windows moving every point, now and
// then, or almost never), wherever the pieces a run is fed in end, with NaN
// points amid the run, NaN reference points and ties.
TEST(WindowSearch, RunsGiveExactlyThePlainDistances)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> noise(-0.3, 0.3);
    std::uniform_int_distribution<std::uint32_t> pieceLength(1, 9);
    for (int referenceNo = 0; referenceNo < 12; ++referenceNo) {
        const int n = 2 + 7 * referenceNo;
        ProfilePoints reference;
        for (int i = 0; i < n; ++i) {
            const double t = 6.0 * i / n;
            reference.emplace_back(3 * std::cos(t) + noise(rng), 2 * std::sin(t) + noise(rng));
        }
        if (n > 10)
            reference[std::size_t(n) / 2] = Vector2d(NaN, 0);
        // Back and forth along one line: beside it, segments in the two
        // directions are exactly equally near with opposite signs, so only
        // the first of them gives the right sign.
        const bool zigzag = referenceNo == 0;
        if (zigzag) {
            reference.clear();
            for (int i = 0; i < 9; ++i)
                reference.emplace_back(i % 2 == 0 ? 0.0 : 2.0, 0.0);
        }
        const Vector2d centre(noise(rng), 1 + noise(rng));
        C_ReferenceTables tables;
        const S_ProfileView referenceView{reference.data(), std::uint32_t(reference.size())};
        tables.prepare(referenceView, centre);
        ProfilePoints points;
        for (int i = 0; i < 301; ++i) {
            const double t = 6.0 * i / 301;
            if (zigzag)
                points.emplace_back(i % 3 == 0 ? 1.0 : 0.5, i % 2 == 0 ? 1.0 : -0.5);
            else
                points.emplace_back(3 * std::cos(t) + noise(rng), 2 * std::sin(t) + noise(rng));
        }
        points[0] = Vector2d(NaN, NaN);
        points[40] = Vector2d(0, NaN);
        points[41] = reference[1]; // on a reference point: a tie of two segments
        points[42] = reference[1];
        const S_ProfileView pointsView{points.data(), std::uint32_t(points.size())};
        for (std::int32_t window : {1, 2, 5, 10, 11, 400}) {
            for (double step : {1.3, double(reference.size()) / 301, 0.002, 0.5}) {
                const std::vector<double> expected = plainRun(reference, points, window, step, centre);
                std::vector<double> whole(points.size());
                windowSearchDistances(referenceView, tables, pointsView, whole.data(), window, step);
                std::vector<double> pieces(points.size());
                C_WindowSearchRun run(referenceView, tables, window, step);
                for (std::uint32_t first = 0; first < pointsView.numPoints;) {
                    const std::uint32_t count = std::min(pieceLength(rng), pointsView.numPoints - first);
                    run.distances(S_ProfileView{points.data() + first, count}, pieces.data() + first);
                    first += count;
                }
                for (std::size_t i = 0; i < points.size(); ++i) {
                    ASSERT_TRUE(distancetest::sameDouble(expected[i], whole[i]))
                        << "reference " << referenceNo << " window " << window << " step " << step << " point "
                        << i << ": " << expected[i] << " != " << whole[i];
                    ASSERT_TRUE(distancetest::sameDouble(expected[i], pieces[i]))
                        << "in pieces: reference " << referenceNo << " window " << window << " step " << step
                        << " point " << i;
                }
            }
        }
    }
}

} // namespace

} // namespace railmeas

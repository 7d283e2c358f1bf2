#include "distancecalculatorsegmentcells.h"

#include "distancecalculatorneighbourlines.h"
#include "distancetestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace railmeas {

namespace {

using Eigen::Vector2d;

const double LARGEST = std::numeric_limits<double>::max();

struct S_Reference
{
    ProfileLines lines;
    std::vector<S_LineEquation> equations;
    std::vector<std::uint32_t> treed;
    double scale = 0;
};

S_Reference referenceOf(const ProfileLines& lines)
{
    S_Reference r{lines, {}, {}, 0};
    for (std::uint32_t k = 0; k < lines.size(); ++k) {
        r.equations.push_back(lineEquation(lines[k].first, lines[k].second));
        r.treed.push_back(k);
        for (double c : {lines[k].first.x(), lines[k].first.y(), lines[k].second.x(), lines[k].second.y()})
            r.scale = std::max(r.scale, std::fabs(c));
    }
    return r;
}

// The first line with the smallest magnitude for x, as brute force finds it.
std::pair<double, std::uint32_t> bruteNearest(const S_Reference& r, const Vector2d& x)
{
    double signedSquare = 0;
    std::uint32_t line = 0;
    if (!nearestOfAllLines(r.lines, r.equations.data(), x, Vector2d(0, 0), signedSquare, line))
        return {LARGEST, ~0u};
    return {std::fabs(signedSquare), line};
}

// The distance between the boxes of two pieces.
double boxDistance(const ProfileLine& a, const ProfileLine& b)
{
    const auto gap = [](double a0, double a1, double b0, double b1) {
        return std::max({0.0, std::min(b0, b1) - std::max(a0, a1), std::min(a0, a1) - std::max(b0, b1)});
    };
    const double gapX = gap(a.first.x(), a.second.x(), b.first.x(), b.second.x());
    const double gapY = gap(a.first.y(), a.second.y(), b.first.y(), b.second.y());
    return std::sqrt(gapX * gapX + gapY * gapY);
}

// Few pieces with much room between them, so that the cells' bounds, not
// the nearness of many pieces, decide what a list must hold; some pieces
// share ends, some have none (zero length), the coordinates are offset
// from the origin.
ProfileLines sparseLines(std::mt19937& rng, double offset)
{
    std::uniform_real_distribution<double> at(-1, 1);
    std::uniform_int_distribution<int> count(2, 24);
    ProfileLines lines;
    const int n = count(rng);
    Vector2d from(offset + at(rng), at(rng));
    for (int i = 0; i < n; ++i) {
        const Vector2d to = rng() % 5 == 0 ? from : Vector2d(offset + at(rng), at(rng));
        lines.push_back(ProfileLine{from, to});
        from = rng() % 3 == 0 ? Vector2d(offset + at(rng), at(rng)) : to;
    }
    return lines;
}

// Wherever a cell settles a point, its best line is the one brute force
// finds, with the same magnitude; points from a sample like theirs, near
// the pieces, and uniform over the whole grid (cell corners included).
TEST(SegmentCells, SettledPointsGetTheBruteForceLine)
{
    std::size_t settled = 0;
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        std::mt19937 rng(seed);
        const double offset = seed % 3 == 0 ? 1e5 : 0.0;
        const S_Reference r = referenceOf(sparseLines(rng, offset));
        std::uniform_real_distribution<double> spread(-2, 2);
        std::vector<double> sampleX, sampleY;
        for (int i = 0; i < 500; ++i) {
            sampleX.push_back(offset + spread(rng));
            sampleY.push_back(spread(rng));
        }
        C_SegmentCells cells;
        cells.build(r.lines, r.equations.data(), r.treed, r.scale,
                    S_ProfileArrays{std::uint32_t(sampleX.size()), sampleX.data(), sampleY.data()});
        for (int i = 0; i < 4000; ++i) {
            const Vector2d x(offset + spread(rng), spread(rng));
            double magnitude = LARGEST;
            std::uint32_t line = ~0u;
            if (!cells.search(x, magnitude, line))
                continue;
            ++settled;
            const auto expected = bruteNearest(r, x);
            ASSERT_EQ(expected.second, line) << "seed " << seed << " point " << x.transpose();
            ASSERT_EQ(expected.first, magnitude) << "seed " << seed << " point " << x.transpose();
        }
    }
    // The cells must have settled a good share of the points, or the test
    // would show nothing.
    EXPECT_GT(settled, std::size_t(60 * 4000 / 4));
}

// Where the neighbour lines prove their best, it is brute force's line;
// the pieces of a polyline that folds back on itself (a line far in line
// order close by) and points at all distances from it.
TEST(NeighbourLines, ProvenPointsGetTheBruteForceLine)
{
    std::size_t proven = 0;
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> unit(-1, 1);
        ProfileLines lines;
        Vector2d at(0, 0), heading(1, 0);
        for (int i = 0; i < 200; ++i) {
            heading = (heading + 0.6 * Vector2d(unit(rng), unit(rng))).normalized();
            const Vector2d next = at + heading * 0.01 * (1.5 + unit(rng));
            lines.push_back(ProfileLine{at, next});
            at = next;
        }
        const S_Reference r = referenceOf(lines);
        // T for each line as the tree computes it, by brute force here.
        std::vector<double> bounds(lines.size());
        const std::vector<bool> treed(lines.size(), true);
        for (std::uint32_t k = 0; k < lines.size(); ++k) {
            double nearest = std::numeric_limits<double>::infinity();
            for (std::uint32_t j = 0; j < lines.size(); ++j)
                if (j + C_NeighbourLines::BEFORE < k || j > k + C_NeighbourLines::AFTER)
                    nearest = std::min(nearest, boxDistance(lines[k], lines[j]));
            bounds[k] = nearest;
        }
        C_NeighbourLines neighbours;
        neighbours.build(r.lines, r.equations.data(), treed, r.scale, bounds);
        for (int i = 0; i < 3000; ++i) {
            const std::uint32_t k = std::uint32_t(rng() % lines.size());
            const double reach = std::pow(10.0, -4 + 3 * (unit(rng) + 1) / 2);
            const Vector2d x = lines[k].first + Vector2d(unit(rng), unit(rng)) * reach;
            double magnitude = LARGEST;
            std::uint32_t line = ~0u;
            if (!neighbours.search(x, k, magnitude, line))
                continue;
            ++proven;
            const auto expected = bruteNearest(r, x);
            ASSERT_EQ(expected.second, line) << "seed " << seed << " line " << k << " point " << x.transpose();
            ASSERT_EQ(expected.first, magnitude) << "seed " << seed << " line " << k;
        }
    }
    EXPECT_GT(proven, std::size_t(40 * 3000 / 5));
}

} // namespace

} // namespace railmeas

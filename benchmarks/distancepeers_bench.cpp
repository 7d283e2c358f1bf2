// Exact distances of measured points from a reference outline: the library's
// exact engine beside CGAL's AABB tree and Boost.Geometry's rtree, in one
// run, on one thread (pin it to one core with taskset for figures per core).
//
// Outlines: a rail head (1969 pieces, points 20 micrometres across it, one
// in a hundred a dropout, one in a thousand a spike 5 mm off) and a closed
// ellipse of 1999 pieces with points 0.005 (under a piece's length) or 0.2
// (25 pieces' lengths) off it. Each in scanner order and shuffled. Every
// time includes building the index. Points per second count every point,
// dropouts included (each engine passes them by).
//
// Disagreement: on every k-th point (at most 100,000 of them) against the
// brute-force engine; for the exact engine the largest signed difference and
// how many values differ in any bit, for the peers the largest difference of
// the unsigned distances (they give no sign).
//
// Usage: railmeas-distance-peers [POINTS [REPEATS]]   (10,000,000 and 3)

#include "distancecalculatorbruteforce.h"
#include "distancecalculatorexact.h"
#include "profiles.h"
#include "railheadoutline.h"

#include <CGAL/AABB_segment_primitive.h>
#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/Simple_cartesian.h>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace railmeas;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

struct S_Points
{
    std::vector<double> x, y;
    S_ProfileArrays arrays() { return S_ProfileArrays{std::uint32_t(x.size()), x.data(), y.data()}; }
};

struct S_Case
{
    std::string name;
    ProfilePoints reference;
    ProfilePoints measured;
    Eigen::Vector2d centre;
};

ProfilePoints railHeadReference()
{
    const ProfilePoints nominal = railHeadOutlinePoints();
    ProfilePoints reference;
    for (std::size_t k = 0; k + 1 < nominal.size(); ++k)
        for (int part = 0; part < 4; ++part)
            reference.push_back(nominal[k] + (nominal[k + 1] - nominal[k]) * (part / 4.0));
    reference.push_back(nominal.back());
    return reference;
}

ProfilePoints railHeadScan(const ProfilePoints& reference, std::uint32_t n)
{
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0, 20e-6);
    std::uniform_int_distribution<int> chance(0, 999);
    ProfilePoints points;
    points.reserve(n);
    const double pieces = double(reference.size() - 1);
    for (std::uint32_t i = 0; i < n; ++i) {
        const double at = pieces * i / n;
        const std::size_t k = std::size_t(at);
        const Eigen::Vector2d along = reference[k + 1] - reference[k];
        const Eigen::Vector2d across = Eigen::Vector2d(along.y(), -along.x()).normalized();
        const int roll = chance(rng);
        const double off = roll == 0 ? 5e-3 : noise(rng);
        points.push_back(roll > 0 && roll < 10 ? Eigen::Vector2d(NaN, NaN)
                                               : Eigen::Vector2d(reference[k] + along * (at - double(k)) + across * off));
    }
    return points;
}

// n points once round the ellipse with semi-axes 3 and 2 about (0, 1),
// counter-clockwise, their radii off by up to noise; closed repeats the first.
ProfilePoints ellipse(std::uint32_t n, bool closed, double noise)
{
    std::mt19937 rng(42);
    std::uniform_real_distribution<double> offset(-noise, noise);
    const std::uint32_t steps = closed ? n - 1 : n;
    ProfilePoints points;
    points.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const double t = 2 * std::numbers::pi * (i % steps) / steps;
        const double grow = noise > 0 ? offset(rng) : 0.0;
        points.emplace_back((3 + grow) * std::cos(t), 1 + (2 + grow) * std::sin(t));
    }
    return points;
}

// n points along the reference polyline in its order (scanner order), each
// moved across its piece by up to off either way.
ProfilePoints alongOutline(const ProfilePoints& reference, std::uint32_t n, double off)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> across(-off, off);
    ProfilePoints points;
    points.reserve(n);
    const double pieces = double(reference.size() - 1);
    for (std::uint32_t i = 0; i < n; ++i) {
        const double at = pieces * i / n;
        const std::size_t k = std::size_t(at);
        const Eigen::Vector2d along = reference[k + 1] - reference[k];
        const Eigen::Vector2d normal = Eigen::Vector2d(along.y(), -along.x()).normalized();
        points.push_back(reference[k] + along * (at - double(k)) + normal * across(rng));
    }
    return points;
}

S_Points arraysOf(const ProfilePoints& points)
{
    S_Points out;
    out.x.reserve(points.size());
    out.y.reserve(points.size());
    for (const Eigen::Vector2d& p : points) {
        out.x.push_back(p.x());
        out.y.push_back(p.y());
    }
    return out;
}

double seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One engine: fills distances (NaN for dropouts) from lines and points.
using Engine = std::function<void(const ProfileLines&, const S_Points&, const Eigen::Vector2d&, std::vector<double>&)>;

void exactEngine(const ProfileLines& lines, const S_Points& points, const Eigen::Vector2d& centre,
                 std::vector<double>& distances)
{
    C_DistanceCalculatorExact engine(1);
    S_Points& p = const_cast<S_Points&>(points); // the engine only reads them
    S_DistanceExtremes extremes;
    engine.calcDistances(lines, p.arrays(), distances.data(), extremes, centre);
}

using Kernel = CGAL::Simple_cartesian<double>;
using CgalSegments = std::vector<Kernel::Segment_3>;
using CgalTree = CGAL::AABB_tree<CGAL::AABB_traits<Kernel, CGAL::AABB_segment_primitive<Kernel, CgalSegments::const_iterator>>>;

// The AABB tree over the pieces at z = 0, with its search tree for distance
// queries; hinted: each query starts from the previous point's answer.
void cgalTree(const ProfileLines& lines, const S_Points& points, std::vector<double>& distances, bool hinted)
{
    CgalSegments segments;
    segments.reserve(lines.size());
    for (const ProfileLine& line : lines)
        segments.emplace_back(Kernel::Point_3(line.first.x(), line.first.y(), 0),
                              Kernel::Point_3(line.second.x(), line.second.y(), 0));
    CgalTree tree(segments.cbegin(), segments.cend());
    tree.accelerate_distance_queries();
    bool haveHint = false;
    CgalTree::Point_and_primitive_id hint;
    for (std::size_t i = 0; i < points.x.size(); ++i) {
        if (std::isnan(points.x[i]) || std::isnan(points.y[i])) {
            distances[i] = NaN;
            continue;
        }
        const Kernel::Point_3 q(points.x[i], points.y[i], 0);
        const CgalTree::Point_and_primitive_id found =
            hinted && haveHint ? tree.closest_point_and_primitive(q, hint) : tree.closest_point_and_primitive(q);
        hint = found;
        haveHint = true;
        distances[i] = std::sqrt(CGAL::squared_distance(q, found.first));
    }
}

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BoostPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using BoostSegment = bg::model::segment<BoostPoint>;

// The rtree packed from the pieces (R* parameters, 16 per node), one nearest
// piece per point.
void boostRtree(const ProfileLines& lines, const S_Points& points, std::vector<double>& distances)
{
    std::vector<std::pair<BoostSegment, std::uint32_t>> values;
    values.reserve(lines.size());
    for (std::uint32_t k = 0; k < lines.size(); ++k)
        values.emplace_back(BoostSegment(BoostPoint(lines[k].first.x(), lines[k].first.y()),
                                         BoostPoint(lines[k].second.x(), lines[k].second.y())),
                            k);
    const bgi::rtree<std::pair<BoostSegment, std::uint32_t>, bgi::rstar<16>> tree(values.begin(), values.end());
    std::vector<std::pair<BoostSegment, std::uint32_t>> found;
    for (std::size_t i = 0; i < points.x.size(); ++i) {
        if (std::isnan(points.x[i]) || std::isnan(points.y[i])) {
            distances[i] = NaN;
            continue;
        }
        const BoostPoint q(points.x[i], points.y[i]);
        found.clear();
        tree.query(bgi::nearest(q, 1), std::back_inserter(found));
        distances[i] = bg::distance(q, found.front().first);
    }
}

void runCase(const S_Case& c, std::uint32_t repeats)
{
    ProfileLines lines;
    S_Points reference = arraysOf(c.reference);
    linesFromPoints(reference.arrays(), lines);
    for (bool shuffle : {false, true}) {
        ProfilePoints measured = c.measured;
        if (shuffle)
            std::shuffle(measured.begin(), measured.end(), std::mt19937(7));
        const S_Points points = arraysOf(measured);
        const std::size_t n = points.x.size();

        // Brute force on every k-th point.
        const std::size_t stride = std::max<std::size_t>(1, n / 100000);
        S_Points sample;
        for (std::size_t i = 0; i < n; i += stride) {
            sample.x.push_back(points.x[i]);
            sample.y.push_back(points.y[i]);
        }
        std::vector<double> expected(sample.x.size());
        {
            C_DistanceCalculatorBruteForce brute(0, 4);
            S_DistanceExtremes extremes;
            brute.calcDistancesParallel(lines, sample.arrays(), expected.data(), extremes, c.centre);
        }

        struct S_Peer
        {
            std::string name;
            Engine engine;
            bool signedValues;
        };
        const std::vector<S_Peer> peers = {
            {"railmeas exact engine", exactEngine, true},
            {"CGAL AABB tree", [](const ProfileLines& l, const S_Points& p, const Eigen::Vector2d&,
                                  std::vector<double>& d) { cgalTree(l, p, d, false); },
             false},
            {"CGAL AABB tree, last answer as hint", [](const ProfileLines& l, const S_Points& p,
                                                       const Eigen::Vector2d&,
                                                       std::vector<double>& d) { cgalTree(l, p, d, true); },
             false},
            {"Boost.Geometry rtree", [](const ProfileLines& l, const S_Points& p, const Eigen::Vector2d&,
                                        std::vector<double>& d) { boostRtree(l, p, d); },
             false},
        };
        double exactRate = 0;
        for (const S_Peer& peer : peers) {
            std::vector<double> distances(n);
            std::vector<double> times;
            for (std::uint32_t r = 0; r < repeats; ++r)
                times.push_back(seconds([&] { peer.engine(lines, points, c.centre, distances); }));
            const double rate = double(n) / median(times) / 1e6;
            if (peer.signedValues)
                exactRate = rate;
            double largest = 0;
            std::size_t differing = 0;
            for (std::size_t j = 0; j < expected.size(); ++j) {
                const double got = distances[j * stride];
                const double want = expected[j];
                if (std::isnan(got) != std::isnan(want)) {
                    largest = std::numeric_limits<double>::infinity();
                    ++differing;
                    continue;
                }
                if (std::isnan(want))
                    continue;
                const double difference =
                    peer.signedValues ? std::fabs(got - want) : std::fabs(std::fabs(got) - std::fabs(want));
                largest = std::max(largest, difference);
                if (peer.signedValues && std::bit_cast<std::uint64_t>(got) != std::bit_cast<std::uint64_t>(want))
                    ++differing;
            }
            std::printf("%-22s %-9s %-36s %8.2f M points/s  %6.2fx  largest disagreement %.3g", c.name.c_str(),
                        shuffle ? "shuffled" : "in order", peer.name.c_str(), rate, exactRate / rate, largest);
            if (peer.signedValues)
                std::printf(" (%zu of %zu values differ in any bit)", differing, expected.size());
            std::printf("\n");
            std::fflush(stdout);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::uint32_t n = argc > 1 ? std::uint32_t(std::strtoul(argv[1], nullptr, 10)) : 10000000;
    const std::uint32_t repeats = argc > 2 ? std::uint32_t(std::strtoul(argv[2], nullptr, 10)) : 3;
    if (n == 0 || repeats == 0) {
        std::fprintf(stderr, "usage: %s [POINTS [REPEATS]]\n", argv[0]);
        return 2;
    }
    std::printf("%u points per case, median of %u runs, one thread; the ratio is the exact engine's rate over "
                "the engine's\n",
                n, repeats);
    const ProfilePoints rail = railHeadReference();
    const ProfilePoints outline = ellipse(2000, true, 0);
    runCase({"rail head, 20 um", rail, railHeadScan(rail, n), Eigen::Vector2d(0, 0.25)}, repeats);
    runCase({"closed ellipse, 0.005", outline, ellipse(n, false, 0.005), Eigen::Vector2d(0, 1)}, repeats);
    runCase({"closed ellipse, 0.2", outline, ellipse(n, false, 0.2), Eigen::Vector2d(0, 1)}, repeats);
    // The harder reference: 2000 pieces whose vertices carry 2 % radial
    // noise (up to 0.05 of radii 2 and 3), the points up to 5 cm off it.
    const ProfilePoints noisy = ellipse(2000, true, 0.05);
    runCase({"noisy outline, 0.05", noisy, alongOutline(noisy, n, 0.05), Eigen::Vector2d(0, 1)}, repeats);
    return 0;
}

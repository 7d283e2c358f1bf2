// The example reference profile: a clearance outline in metres as a profile
// scanner delivers it. Floor y = 0 from x = -2.2 to 2.2, vertical walls up to
// y = 3, a semicircular roof of radius 2.2 centred at (0, 3): room for the
// circle of centre (0, 2.4) and radius 1.8 that the distance suite measures,
// and for a scanner standing at (0, 1).
//
// The outline is cut into 88 pieces that come shuffled, about half of them
// reversed, and whose ends miss the joint by up to 2 cm (short of it or
// beyond it), as when a scanner's line fits do not quite meet. The floor and
// wall joints are pushed 3 mm in and out in turn, so that no two neighbouring
// pieces are collinear and every joint can be glued. The generator is
// deterministic: the same file on every machine.
#include "examplegen.h"

#include "fileutils.h"

#include <Eigen/Core>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace railmeas {

namespace {

constexpr double HALF_WIDTH = 2.2;
constexpr double WALL_HEIGHT = 3.0;
constexpr int FLOOR_PIECES = 12;
constexpr int WALL_PIECES = 8;
constexpr int ROOF_PIECES = 60;
constexpr double WOBBLE = 0.003;  // joint pushed in or out, metres
constexpr double MAX_MISS = 0.02; // largest gap or overlap at a joint, metres

using Point = Eigen::Vector2d;

// Joints of the closed outline, counter-clockwise from the left floor corner.
std::vector<Point> outlineJoints()
{
    std::vector<Point> joints;
    auto straight = [&](const Point& from, const Point& to, int pieces) {
        const Point along = (to - from) / pieces;
        const Point outward(along.y() / along.norm(), -along.x() / along.norm());
        for (int i = 0; i < pieces; ++i) {
            const double push = (i == 0) ? 0.0 : (i % 2 == 0 ? WOBBLE : -WOBBLE);
            joints.push_back(from + i * along + push * outward);
        }
    };
    straight(Point(-HALF_WIDTH, 0), Point(HALF_WIDTH, 0), FLOOR_PIECES);
    straight(Point(HALF_WIDTH, 0), Point(HALF_WIDTH, WALL_HEIGHT), WALL_PIECES);
    for (int i = 0; i < ROOF_PIECES; ++i) {
        const double a = std::numbers::pi * i / ROOF_PIECES;
        joints.emplace_back(HALF_WIDTH * std::cos(a), WALL_HEIGHT + HALF_WIDTH * std::sin(a));
    }
    straight(Point(-HALF_WIDTH, WALL_HEIGHT), Point(-HALF_WIDTH, 0), WALL_PIECES);
    return joints;
}

// The same numbers from every standard library: the engine is fully
// specified, the distributions are not, so they are not used.
class Random
{
public:
    double uniform(double lo, double hi) { return lo + (hi - lo) * (m_Engine() / 4294967296.0); }
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(m_Engine() % n); }

private:
    std::mt19937 m_Engine{20261222u};
};

} // namespace

bool writeExampleProfile(const std::string& dir)
{
    const std::vector<Point> joints = outlineJoints();
    Random random;

    std::vector<std::pair<Point, Point>> pieces;
    for (std::size_t i = 0; i < joints.size(); ++i) {
        const Point& from = joints[i];
        const Point& to = joints[(i + 1) % joints.size()];
        const Point u = (to - from).normalized();
        // Moved along its own line, a piece still meets its neighbour's line at the joint.
        Point first = from + random.uniform(-MAX_MISS, MAX_MISS) * u;
        Point second = to + random.uniform(-MAX_MISS, MAX_MISS) * u;
        if (random.below(2) == 1)
            std::swap(first, second);
        pieces.emplace_back(first, second);
    }
    for (std::size_t i = pieces.size() - 1; i > 0; --i)
        std::swap(pieces[i], pieces[random.below(static_cast<std::uint32_t>(i + 1))]);

    std::ofstream out(joinPath(dir, "Profile.csv"));
    if (!out)
        return false;
    out << "x1,y1,x2,y2\n" << std::fixed << std::setprecision(4);
    for (const auto& [first, second] : pieces)
        out << first.x() << "," << first.y() << "," << second.x() << "," << second.y() << "\n";
    out.close();
    return !out.fail();
}

} // namespace railmeas

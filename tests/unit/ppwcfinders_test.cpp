#include "ppwcfinders.h"

#include "childprocess.h"
#include "diagnostics.h"
#include "ppwctestprofile.h"
#include "preconditioncheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace railmeas {

namespace {

using Ends = std::pair<int, int>;
// No point has a negative index, so a failed find cannot be confused with a tail of one point such
// as (0, 0).
const Ends NOTHING{-2, -2};

// The texts expected further down, such as "nothing (1, 4)" and "(0, 2)(2, 4)", are built with
// this operator, so a change of format breaks those tests.
std::ostream& operator<<(std::ostream& os, const Ends& e)
{
    return e == NOTHING ? os << "nothing" : os << "(" << e.first << ", " << e.second << ")";
}

// Runs one find and returns the found feature's ends as indices, or NOTHING;
// checks that a failed find leaves the feature alone and that a found one
// carries the finder's kind and tag.
Ends findEnds(const C_PPWCFeatureFinder& finder, TestProfile& prof, int from, int to)
{
    // Kind and tag start at 99, which none of the finders here uses, so a failed find that wrote
    // to its output would show.
    C_PPWCFeature f(99, prof[0], prof[0]);
    f.setTag(99);
    if (!finder.find(prof[from], prof[to], f)) {
        EXPECT_EQ(99, f.kind());
        EXPECT_EQ(99, f.tag());
        EXPECT_EQ(prof[0], f.first());
        return NOTHING;
    }
    EXPECT_EQ(finder.kind, f.kind());
    EXPECT_EQ(finder.options.header.tag, f.tag());
    return prof.ends(f);
}

// from and to are indices into points, and from greater than to means walking down. A GAP entry
// takes up an index of its own, which is why the ends expected behind one are shifted.
struct Case
{
    const char* what;
    std::vector<S_PPWCPoint> points;
    S_PPWCFOpts opts;
    int from, to;
    Ends expected;
};

// Each case gets a fresh profile and finder, so no state carries over from one row to the next.
template <typename Finder>
void runCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestProfile prof(c.points);
        Finder finder;
        finder.setOptions(c.opts);
        EXPECT_EQ(c.expected, findEnds(finder, prof, c.from, c.to));
    }
}

// These helpers fix the tags: 2 for edges, 1 for faces, 3 for arches, 0 for the other two.
// findEnds compares the found tag with the one in the options, so the differing values show that
// it is passed on.
S_PPWCFOpts edge(double minLength, double minRatio, double direction, double lockLength)
{
    S_PPWCFOpts o;
    o.edge.init(minLength, minRatio, direction, lockLength, 2);
    return o;
}

S_PPWCFOpts face(double maxDeviation, double maxSlope, double minLength)
{
    S_PPWCFOpts o;
    o.face.init(maxDeviation, maxSlope, minLength, 1);
    return o;
}

S_PPWCFOpts arch(double maxDeviation, double bulge, double maxSlope, double minLength)
{
    S_PPWCFOpts o;
    o.arch.init(maxDeviation, bulge, maxSlope, minLength, 3);
    return o;
}

S_PPWCFOpts mono(double minHeight, double direction, double maxZJump, double backTolerance)
{
    S_PPWCFOpts o;
    o.mono.init(minHeight, direction, maxZJump, backTolerance, 0);
    return o;
}

S_PPWCFOpts tail(double maxWidth, double maxHeight, double maxZJump, double maxYJump)
{
    S_PPWCFOpts o;
    o.tail.init(maxWidth, maxHeight, maxZJump, maxYJump, 0);
    return o;
}

// Runs body in a child process under a time limit, so that a search that
// never ends fails the test instead of hanging it; returns what body wrote.
std::string outputOfTimedRun(const std::function<std::string()>& body)
{
    // The results come back as text because objects changed in the child do not reach the parent.
    // If the search runs past 20 seconds, the alarm signal ends the child, and the check on the
    // signal reports it.
    const ChildResult r = runInChild([&] {
        ::alarm(20);
        std::cout << body();
    });
    EXPECT_EQ(0, r.signal) << "the search did not end";
    EXPECT_EQ(0, r.exitCode);
    return r.out;
}

// Writes the features in list order, so one string checks both their ends and their sequence.
std::string listed(TestProfile& prof, const C_PPWCFeatureList& list)
{
    std::ostringstream os;
    for (const C_PPWCFeature& f : list)
        os << prof.ends(f);
    return os.str();
}

// ---------------------------------------------------------------- edge

TEST(EdgeFinder, WalksRefusesRestartsAndStops)
{
    // The ratio is width over height, measured from the start of the run. With lockLength 1, the
    // point (8, 0.25) gives a width of 2 and a ratio of 8, which becomes the floor; (7, 0.5) has 3
    // / 0.5 = 6 and is refused. A restart does not reset the floor: in the carry-over case the
    // first step sets it to 64, so the later run from point 2, with 6 / 0.5 = 12, fails although
    // minRatio is only 2. Direction 1 is tied to height, which is why the same shape is found both
    // ways.
    const S_PPWCFOpts plain = edge(1, 2, 1, 100);
    runCases<C_PPWCFindEdge>({
        {"upwards an edge moves towards smaller y",
         {{10, 0}, {9, 0.125}, {8, 0.25}, {7, 0.375}}, plain, 0, 3, {0, 3}},
        {"downwards an edge moves towards larger y",
         {{10, 0}, {9, 0.125}, {8, 0.25}, {7, 0.375}}, plain, 3, 0, {3, 0}},
        {"from equal to to", {{10, 0}, {9, 0.125}}, plain, 0, 0, NOTHING},
        {"a point at the start's height is never too steep", {{10, 0}, {9, 0}}, plain, 0, 1, {0, 1}},
        {"a point on the wrong side is refused whatever its ratio", {{10, 0}, {11, 0}}, plain, 0, 1, NOTHING},
        {"a width of exactly minLength is enough", {{10, 0}, {9, 0.125}}, plain, 0, 1, {0, 1}},
        {"a width below minLength is not", {{10, 0}, {9, 0.125}}, edge(1.0000001, 2, 1, 100), 0, 1, NOTHING},
        {"a ratio of exactly minRatio is accepted", {{10, 0}, {8, 1}}, plain, 0, 1, {0, 1}},
        {"a ratio below minRatio is refused", {{10, 0}, {8, 1}}, edge(1, 2.0000001, 1, 100), 0, 1, NOTHING},
        {"a refused point starts a new run",
         {{10, 0}, {11, 0.125}, {10, 0.25}, {9, 0.375}}, edge(1.5, 2, 1, 100), 0, 3, {1, 3}},
        {"a refused point ends a run that is wide enough",
         {{10, 0}, {9, 0.125}, {8, 0.25}, {11, 0.375}, {7, 0.5}}, plain, 0, 4, {0, 2}},
        {"past lockLength the ratio may not fall",
         {{10, 0}, {8, 0.25}, {7, 0.5}}, edge(1, 2, 1, 1), 0, 2, {0, 1}},
        {"below lockLength it may", {{10, 0}, {8, 0.25}, {7, 0.5}}, plain, 0, 2, {0, 2}},
        {"the ratio floor carries over into a new run",
         {{10, 0}, {9, 0.015625}, {11, 0.03125}, {5, 0.53125}}, edge(5, 2, 1, 0.5), 0, 3, NOTHING},
        {"without a floor the same run is found",
         {{10, 0}, {9, 0.015625}, {11, 0.03125}, {5, 0.53125}}, edge(5, 2, 1, 100), 0, 3, {2, 3}},
        {"missing points are walked over", {{10, 0}, GAP, {9, 0.125}}, plain, 0, 2, {0, 2}},
    });
}

// ---------------------------------------------------------------- face

TEST(FaceFinder, WalksRefusesRestartsAndStops)
{
    // loose allows so much deviation that slope alone decides, while fine works at the 0.001 scale
    // of the step limit. Slope is tested during the walk from the fifth point on, and once more
    // when a run is to qualify, so the three-point run of slope 1 still fails. Where a run
    // restarts depends on the reason: after a step it begins at the point beyond the gap, but
    // after a deviation at the last accepted point. In the last case the run 0 to 2 is only 2
    // high, so the next begins at 2 and reaches 5.
    const S_PPWCFOpts loose = face(1000, 0.1, 1);
    const S_PPWCFOpts fine = face(0.0001, 0.1, 0.001);
    runCases<C_PPWCFindFace>({
        {"a straight vertical run upwards",
         {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}}, face(0.1, 0.1, 3), 0, 5, {0, 5}},
        {"and downwards", {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}}, face(0.1, 0.1, 3), 5, 0, {5, 0}},
        {"from equal to to", {{1, 0}, {1, 1}}, loose, 1, 1, NOTHING},
        {"a run lower than minLength", {{1, 0}, {1, 1}}, face(0.1, 0.1, 3), 0, 1, NOTHING},
        {"the fifth point is the first whose slope is tested",
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {2, 4}}, loose, 0, 4, {0, 3}},
        {"the fourth point's slope is not tested",
         {{0, 0}, {0, 1}, {0, 2}, {1.5, 3}, {1.5, 30}}, loose, 0, 4, {0, 4}},
        {"a run steeper than maxSlope does not qualify", {{0, 0}, {1, 1}, {2, 2}}, face(0.1, 0.5, 1), 0, 2, NOTHING},
        {"a point at the start's height starts a new run",
         {{0, 0}, {0, 0}, {0, 1}, {0, 2}}, face(0.1, 0.1, 1), 0, 3, {1, 3}},
        {"a step of more than 0.001 across missing points ends the run",
         {{0, 0}, {0, 0.001}, GAP, {0, 0.003}, {0, 0.004}}, fine, 0, 4, {0, 1}},
        {"the same step between adjacent points does not",
         {{0, 0}, {0, 0.001}, {0, 0.003}, {0, 0.004}}, fine, 0, 3, {0, 3}},
        {"a small step across missing points does not",
         {{0, 0}, {0, 0.001}, GAP, {0, 0.0015}, {0, 0.0025}}, fine, 0, 4, {0, 4}},
        {"after a step a run too low to qualify starts again",
         {{0, 0}, {0, 0.0005}, GAP, {0, 0.002}, {0, 0.003}, {0, 0.004}}, fine, 0, 5, {3, 5}},
        {"a deviation restarts at the last accepted point, the refused point follows it",
         {{0, 0}, {0, 1}, {0, 2}, {3, 3}, {6, 4}, {9, 5}}, face(0.1, 10, 3), 0, 5, {2, 5}},
    });
}

TEST(FaceFinder, PointOneUlpAboveTheStartDoesNotStallTheRun)
{
    // The mean of the two points rounds onto one of them, so the point lies
    // 0.5 off the chord and is refused by a run holding only its start.
    const double z1 = std::nextafter(0.2, 1.0);
    // Restarting at the last accepted point would pick the same start again, and the search would
    // never advance, hence the timed run. The pair has nothing left after point 1, while the
    // longer profile goes on from there to 0.203, about 0.003 high against a minimum of 0.002.
    const std::string out = outputOfTimedRun([&] {
        TestProfile pair{{0, 0.2}, {1, z1}};
        TestProfile longer{{0, 0.2}, {1, z1}, {1, 0.201}, {1, 0.202}, {1, 0.203}};
        C_PPWCFindFace finder;
        finder.setOptions(face(0.0001, 0.1, 0.002));
        std::ostringstream os;
        os << findEnds(finder, pair, 0, 1) << " " << findEnds(finder, longer, 0, 4);
        return os.str();
    });
    // The refused point begins the next run.
    EXPECT_EQ("nothing (1, 4)", out);
}

// ---------------------------------------------------------------- arch

std::vector<S_PPWCPoint> parabola(double a, double y5)
{
    // y = a z^2 for z = 0 .. 6; its mean lies on the +y side of every chord
    // from the start by a z (z - 1) / 6.
    std::vector<S_PPWCPoint> pts;
    // Only the sixth point can be replaced. Passing 25 * a for y5 keeps the parabola whole;
    // another value disturbs the curve at index 5, so the arch should end at 4.
    for (int k = 0; k <= 6; ++k)
        pts.emplace_back(k == 5 ? y5 : a * k * k, k);
    return pts;
}

// With a = 0.01 the deviation is 0.02 at point 4 and 0.033 at point 5, so a limit of 0.025 ends
// the arch at 4. The slope from the start is a * z, 0.04 and then 0.05, so a limit of 0.045 ends
// it at the same place. The flat parabola reaches only 0.00005 at its end, below the 0.0001 that
// counts as a bulge, and therefore passes with the opposite sign. A bulge of 0 accepts either
// side, but the side once taken must hold.
TEST(ArchFinder, WalksRefusesRestartsAndStops)
{
    const std::vector<S_PPWCPoint> bow = parabola(0.01, 0.25);
    runCases<C_PPWCFindArch>({
        {"a run bulging to the side of bulge", bow, arch(1, 1, 10, 3), 0, 6, {0, 6}},
        {"from equal to to", bow, arch(1, 1, 10, 3), 2, 2, NOTHING},
        {"a run lower than minLength", bow, arch(1, 1, 10, 7), 0, 6, NOTHING},
        {"a run bulging against bulge", bow, arch(1, -1, 10, 3), 0, 6, NOTHING},
        {"a deviation up to 0.0001 counts as none", parabola(0.00001, 0.00025), arch(1, -1, 10, 3), 0, 6, {0, 6}},
        {"a slope above maxSlope ends the arch", bow, arch(1, 1, 0.045, 3), 0, 6, {0, 4}},
        {"a deviation above maxDeviation ends the arch", bow, arch(0.025, 1, 10, 3), 0, 6, {0, 4}},
        {"a point short of the predicted curve ends the arch", parabola(0.01, 0.19), arch(1, 1, 10, 3), 0, 6, {0, 4}},
        {"a point that turns the mean to the other side ends the arch",
         parabola(0.01, -1), arch(1, 0, 10, 3), 0, 6, {0, 4}},
    });
}

// ---------------------------------------------------------------- monotone

TEST(MonotoneFinder, WalksBreaksRestartsAndStops)
{
    // The tolerance is a share of the extent reached so far: after y has moved by 2, a share of
    // 0.25 allows a step back of 0.5, while 0.75 breaks the run. A tolerated step back lets the
    // walk go on but does not become the end, so the run stops at its furthest point. Direction
    // follows the walk here, not the height: walking down with y growing from 1 to 3 needs
    // direction 1. With direction 0 the first movement sets the sense.
    runCases<C_PPWCFindMonotone>({
        {"a step back of exactly the tolerance is no break",
         {{0, 0}, {1, 1}, {2, 2}, {1.5, 3}, {3, 4}}, mono(1, 1, 10, 0.25), 0, 4, {0, 4}},
        {"a larger step back is",
         {{0, 0}, {1, 1}, {2, 2}, {1.25, 3}, {3, 4}}, mono(1, 1, 10, 0.25), 0, 4, {0, 2}},
        {"a step back does not move the end on",
         {{0, 0}, {1, 1}, {2, 2}, {1.5, 3}}, mono(1, 1, 10, 0.25), 0, 3, {0, 2}},
        {"from equal to to", {{0, 0}, {1, 1}}, mono(1, 1, 10, 0), 0, 0, NOTHING},
        {"a height jump across missing points breaks the run",
         {{0, 0}, {1, 1}, GAP, {2, 3}}, mono(1, 1, 1.5, 0), 0, 3, {0, 1}},
        {"a smaller one does not", {{0, 0}, {1, 1}, GAP, {2, 3}}, mono(1, 1, 2.5, 0), 0, 3, {0, 3}},
        {"nor does the same step between adjacent points",
         {{0, 0}, {1, 1}, {2, 3}}, mono(1, 1, 1.5, 0), 0, 2, {0, 2}},
        {"y moving against direction", {{0, 0}, {1, 1}, {2, 2}}, mono(1, -1, 10, 0), 0, 2, NOTHING},
        {"y moving with direction -1", {{3, 0}, {2, 1}, {1, 2}}, mono(1, -1, 10, 0), 0, 2, {0, 2}},
        {"downwards", {{3, 0}, {2, 1}, {1, 2}}, mono(1, 1, 10, 0), 2, 0, {2, 0}},
        {"without a direction a step against the sense taken breaks the run",
         {{0, 0}, {-1, 1}, {-2, 2}, {-1.5, 3}, {-3, 4}}, mono(1, 0, 10, 0.2), 0, 4, {0, 2}},
        {"unless it is within the tolerance",
         {{0, 0}, {-1, 1}, {-2, 2}, {-1.5, 3}, {-3, 4}}, mono(1, 0, 10, 0.25), 0, 4, {0, 4}},
        {"a break below minHeight starts a new run at the point",
         {{0, 0}, {1, 0.5}, {0, 1}, {1, 2}, {2, 3}}, mono(1.5, 1, 10, 0), 0, 4, {2, 4}},
    });
}

// ---------------------------------------------------------------- tail

TEST(TailFinder, StaysInItsBoxUntilTheProfileEndsOrBreaksOff)
{
    // A tail must fit its box all the way to the end of the search or to a break, and there is no
    // restart: one point outside the box means no tail. Jumps count as a break only across missing
    // points, so the adjacent jump of 5 is tested against the box and fails. A break right after
    // from leaves a tail of one point, which is still a success.
    const S_PPWCFOpts box = tail(1, 1, 0.5, 0.5);
    runCases<C_PPWCFindTail>({
        {"from equal to to is a tail of one point", {{0, 0}, {0, 0.5}}, box, 0, 0, {0, 0}},
        {"a spread of exactly maxWidth", {{0, 0}, {0.5, 0.125}, {1, 0.25}}, box, 0, 2, {0, 2}},
        {"a wider spread", {{0, 0}, {0.5, 0.125}, {1.25, 0.25}}, box, 0, 2, NOTHING},
        {"a height of exactly maxHeight", {{0, 0}, {0, 0.5}, {0, 1}}, box, 0, 2, {0, 2}},
        {"a greater height", {{0, 0}, {0, 0.5}, {0, 1.25}}, box, 0, 2, NOTHING},
        {"downwards", {{0, 0}, {0, 0.5}, {0, 1}}, box, 2, 0, {2, 0}},
        {"a height jump across missing points right after from", {{0, 0}, GAP, {0, 5}}, box, 0, 2, {0, 0}},
        {"a lateral jump across missing points", {{0, 0}, {0, 0.125}, GAP, {5, 0.25}}, box, 0, 3, {0, 1}},
        {"a small step across missing points goes on", {{0, 0}, GAP, {0, 0.25}}, box, 0, 2, {0, 2}},
        {"a jump between adjacent points is no break", {{0, 0}, {0, 5}}, box, 0, 1, NOTHING},
    });
}

// ---------------------------------------------------------------- drivers

// Reports a feature two places long wherever there is room for one.
class StepFinder : public C_PPWCFeatureFinder
{
public:
    StepFinder() : C_PPWCFeatureFinder(7) {}
    bool find(S_PPWCPoint* from, S_PPWCPoint* to, C_PPWCFeature& f) const override
    {
        // Multiplying by dir turns the pointer difference into a distance for both walking
        // directions. From 8 to 9 it is 1, too short for another feature, so the last point of a
        // ten-point line stays uncovered.
        const int dir = to >= from ? 1 : -1;
        if ((to - from) * dir < 2)
            return false;
        f.set(from, from + 2 * dir, kind, 0);
        return true;
    }
};

// Height equals index, so the ends in the expected lists can be read as heights too.
std::vector<S_PPWCPoint> verticalLine(int n)
{
    std::vector<S_PPWCPoint> pts;
    for (int i = 0; i < n; ++i)
        pts.emplace_back(0.0, i);
    return pts;
}

// Gaps run from the end of one feature to the start of the next and share those points. Walking
// down around (6, 4), the gap 9 to 6 holds only (9, 7), since 7 to 6 is too short, and 4 to 0
// holds two more, which makes 3. Features already present are not counted, and they must lie in
// walking order, as the downward case does.
TEST(FindInGaps, FillsTheGapsBetweenFeaturesInWalkingOrder)
{
    TestProfile prof(verticalLine(10));
    const StepFinder finder;
    const struct {
        const char* what;
        std::vector<Ends> present;
        int from, to, capacity;
        int count;
        std::string list;
    } cases[] = {
        {"empty list: one gap", {}, 0, 9, 30, 4, "(0, 2)(2, 4)(4, 6)(6, 8)"},
        {"upwards around a feature", {{4, 6}}, 0, 9, 30, 3, "(0, 2)(2, 4)(4, 6)(6, 8)"},
        {"downwards around a feature", {{6, 4}}, 9, 0, 30, 3, "(9, 7)(6, 4)(4, 2)(2, 0)"},
        {"between two features", {{0, 2}, {5, 9}}, 0, 9, 30, 1, "(0, 2)(2, 4)(5, 9)"},
        {"a full list counts what it cannot hold", {{4, 6}}, 0, 9, 1, 3, "(4, 6)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        C_PPWCFeatureList list(c.capacity);
        for (const Ends& e : c.present)
            list.add(C_PPWCFeature(1, prof[e.first], prof[e.second]));
        // The count is of finds, not of stored features: with a capacity of 1 the three finds are
        // dropped on insertion, yet still reported.
        EXPECT_EQ(c.count, finder.findInGaps(prof[c.from], prof[c.to], list));
        EXPECT_EQ(c.list, listed(prof, list));
    }
}

// A full list behaves differently here than in findInGaps: the walk down finds four features, and
// the two found last remain in place of the first two.
TEST(FindAll, AppendsEveryFeatureFromFromToTo)
{
    TestProfile prof(verticalLine(10));
    const StepFinder finder;
    C_PPWCFeatureList list(30);
    EXPECT_EQ(4, finder.findAll(prof[0], prof[9], list));
    EXPECT_EQ("(0, 2)(2, 4)(4, 6)(6, 8)", listed(prof, list));
    C_PPWCFeatureList small(2);
    EXPECT_EQ(4, finder.findAll(prof[9], prof[0], small));
    EXPECT_EQ("(5, 3)(3, 1)", listed(prof, small));  // add recycles the oldest
}

// A driver has to stop when a find ends where it started, and must not store that find. The first
// tail takes the whole line, and the one-point tail at its far end is dropped, so the count is 1.
// Around the feature (4, 6) there is one tail on each side, which makes 2.
TEST(FindInGaps, FindsThatDoNotMoveOnEndTheSearch)
{
    // The tail finder succeeds with a tail of one point, and an edge finder
    // without a minimum succeeds where its first point is refused: both
    // would find the same feature again and again.
    const std::string out = outputOfTimedRun([] {
        TestProfile prof(verticalLine(10));
        C_PPWCFindTail tails(tail(1, 100, 1, 1));
        C_PPWCFindEdge edges;
        // On a vertical line the first step has width 0 and ratio 0, so it is refused, and with
        // minLength 0 the bare start already qualifies. The find succeeds without moving, and both
        // drivers report 0.
        edges.setOptions(edge(0, 2, 1, 100));
        std::ostringstream os;
        C_PPWCFeatureList a(30);
        // The search fills the list that listed() then prints, so this line relies on the left
        // operand of << being evaluated first, as C++17 guarantees.
        os << tails.findInGaps(prof[0], prof[9], a) << listed(prof, a) << " ";
        C_PPWCFeatureList b(30);
        b.add(C_PPWCFeature(1, prof[4], prof[6]));
        os << tails.findInGaps(prof[0], prof[9], b) << listed(prof, b) << " ";
        C_PPWCFeatureList c(30);
        os << tails.findAll(prof[9], prof[0], c) << listed(prof, c) << " ";
        C_PPWCFeatureList d(30);
        os << edges.findInGaps(prof[0], prof[9], d) << listed(prof, d) << " ";
        os << edges.findAll(prof[0], prof[9], d) << listed(prof, d);
        return os.str();
    });
    EXPECT_EQ("1(0, 9) 2(0, 4)(4, 6)(6, 9) 1(9, 0) 0 0", out);
}

// ---------------------------------------------------------------- findFeatures and the calculator's option sets

TEST(FindFeatures, EarlierOptionSetsTakePriorityAndUnsearchableOnesAreSkipped)
{
    // Walking down: a vertical stretch at y 5 from z 6.25 to 1.25, then a
    // straight stretch with dy/dz -4 down to (10, 0), which is both a
    // slanted face and an edge.
    std::vector<S_PPWCPoint> pts;
    // Point 5 at (5, 1.25) is the corner and belongs to both stretches. Below it the width is 5
    // over a height of 1.25: a slope of 4, within the face limit of 5, and also a ratio of 4,
    // above the edge minimum of 2. Either finder could claim it, so the order of the sets decides.
    for (int i = 0; i <= 5; ++i)
        pts.emplace_back(10.0 - i, 0.25 * i);
    for (int j = 1; j <= 5; ++j)
        pts.emplace_back(5.0, 1.25 + j);
    TestProfile prof(pts);
    S_PPWCFOpts slanted;
    slanted.face.init(0.1, 5, 1, 2);
    S_PPWCFOpts edges;
    edges.edge.init(3, 2, 1, 100, 1);
    S_PPWCFOpts wideTail;  // would claim everything if it were run
    wideTail.tail.init(100, 100, 100, 100, 0);
    S_PPWCFOpts noKind;

    // Every run starts with an empty list and prints kind/tag before the ends, so the text shows
    // which option set claimed a stretch.
    const auto run = [&](const std::vector<const S_PPWCFOpts*>& sets, int expectedCount) {
        C_PPWCFeatureList list(30);
        EXPECT_EQ(expectedCount, findFeatures(sets, prof[10], prof[0], list));
        std::ostringstream os;
        for (const C_PPWCFeature& f : list)
            os << f.kind() << "/" << f.tag() << prof.ends(f);
        return os.str();
    };
    // With the face set first, both stretches become faces and the edge set finds no gap left.
    // With the edge set first, the lower stretch goes to the edge and the face set fills in the
    // upper one. The list is in walking order both times, not in order of discovery.
    EXPECT_EQ("2/2(10, 5)2/2(5, 0)", run({&slanted, &edges}, 2));
    EXPECT_EQ("2/2(10, 5)1/1(5, 0)", run({&edges, &slanted}, 2));
    // A null pointer, a tail record and a record without a kind are passed over. If the tail set
    // were searched, its huge limits would take all the points before the faces got a turn.
    EXPECT_EQ("2/2(10, 5)2/2(5, 0)", run({nullptr, &wideTail, &noKind, &slanted, &edges}, 2));
    EXPECT_EQ("", run({}, 0));
}

TEST(FindFeatures, CalculatorOptionSetsFindTheVerticalFaceBeforeTheEdgeBelowIt)
{
    // Coordinates are multiples of u = 2^-13, so every ratio below is exact.
    // A vertical face at y 1 from z 1718u down to 1638u, then walking down an
    // edge moving out by 8u per u of height for 5 points (width 40u).
    const double u = 1.0 / 8192;
    // Points 0 to 4 are the edge, point 5 is the corner and point 45 the top of the face. Lower
    // heights come first, so the search from 45 to 0 walks down.
    std::vector<S_PPWCPoint> pts;
    for (int i = 5; i >= 1; --i)
        pts.emplace_back(1.0 + 8 * i * u, (1638 - i) * u);
    for (int j = 0; j <= 40; ++j)
        pts.emplace_back(1.0, (1638 + 2 * j) * u);
    TestProfile prof(pts);
    C_PowerProfileWearCalculator& calc = prof.calc;
    calc.features.clear();
    // The slanted-face set is tried before the edge sets but cannot take the lower stretch: its
    // slope of 8 exceeds the limit of 6, and its height of 5u, about 0.0006, is below 0.001. The
    // first edge set can, with a ratio of 8 against 6 and a width of 40u, about 0.0049, against
    // 0.003.
    EXPECT_EQ(2, findFeatures(calc.featureOpts, prof[45], prof[0], calc.features));
    std::ostringstream os;
    for (const C_PPWCFeature& f : calc.features)
        os << f.kind() << "/" << f.tag() << prof.ends(f);
    EXPECT_EQ("2/1(45, 5)1/1(5, 0)", os.str());
}

// The limits are written out as numbers, so a change to the default options or to the way the
// records are built shows here. Top faces may slant up to 0.5, while faces in the main search may
// slant up to 6.
TEST(FinderOptionSets, CalculatorBuildsSixRecordsAndTwoSearchOrders)
{
    const C_PowerProfileWearCalculator calc(S_PPWCOpts::getDefaultOptions());
    const struct {
        const S_PPWCFOpts& opts;
        int kind, tag;
        double v[4];
    } records[] = {
        {calc.edgeOpts[0], PPWC_EDGE, 1, {0.003, 6.0, 1.0, 0.003}},
        {calc.edgeOpts[1], PPWC_EDGE, 2, {0.0005, 3.0, 1.0, 0.003}},
        {calc.faceOpts[0], PPWC_FACE, 1, {0.0001, 0.1, 0.001}},
        {calc.faceOpts[1], PPWC_FACE, 2, {0.0001, 6.0, 0.001}},
        {calc.faceOpts[2], PPWC_FACE, 1, {0.0001, 0.1, 0.001}},
        {calc.faceOpts[3], PPWC_FACE, 2, {0.0001, 0.5, 0.001}},
    };
    for (const auto& r : records) {
        EXPECT_EQ(r.kind, r.opts.header.kind);
        EXPECT_EQ(r.tag, r.opts.header.tag);
        // v is read in the order of the init arguments, which differs by kind: minLength comes
        // first for an edge but last for a face. Face rows leave the fourth value at zero, and it
        // is not compared.
        if (r.kind == PPWC_EDGE) {
            EXPECT_DOUBLE_EQ(r.v[0], r.opts.edge.minLength);
            EXPECT_DOUBLE_EQ(r.v[1], r.opts.edge.minRatio);
            EXPECT_DOUBLE_EQ(r.v[2], r.opts.edge.direction);
            EXPECT_DOUBLE_EQ(r.v[3], r.opts.edge.lockLength);
        } else {
            EXPECT_DOUBLE_EQ(r.v[0], r.opts.face.maxDeviation);
            EXPECT_DOUBLE_EQ(r.v[1], r.opts.face.maxSlope);
            EXPECT_DOUBLE_EQ(r.v[2], r.opts.face.minLength);
        }
    }
    // The search orders hold pointers to the calculator's own records, so addresses are compared,
    // not values; faceOpts[0] and faceOpts[2] have equal values but are different records. Earlier
    // entries take priority, so vertical faces come before slanted ones and faces before edges.
    EXPECT_EQ((std::vector<const S_PPWCFOpts*>{&calc.faceOpts[0], &calc.faceOpts[1], &calc.edgeOpts[0],
                                               &calc.edgeOpts[1]}),
              calc.featureOpts);
    EXPECT_EQ((std::vector<const S_PPWCFOpts*>{&calc.faceOpts[2], &calc.faceOpts[3]}), calc.topFaceOpts);
    EXPECT_EQ(30, calc.features.freeCount());
    EXPECT_EQ(30, calc.topFaces.freeCount());
    EXPECT_FALSE(calc.featuresFound);
    EXPECT_FALSE(calc.topFacesFound);
}

// The flags stop a second search for the same points. If an intake left them set, later queries
// would answer with features of the previous profile.
TEST(FinderOptionSets, IntakeForgetsThatTheListsWereFilled)
{
    TestProfile prof{{1, 0}, {1, 1}};
    prof.calc.featuresFound = true;
    prof.calc.topFacesFound = true;
    prof.calc.setPoints(prof.raw.data(), 2);
    EXPECT_FALSE(prof.calc.featuresFound);
    EXPECT_FALSE(prof.calc.topFacesFound);
}

// The kind is checked both in setOptions and in the constructor that takes a record, because a
// finder would otherwise read the values of one kind under the field names of another.
TEST(FinderOptionSets, FinderRejectsARecordOfAnotherKind)
{
    S_PPWCFOpts o;
    o.face.init(0.1, 0.1, 1, 1);
    C_PPWCFindEdge finder;
    EXPECT_PRECONDITION(finder.setOptions(o), "opts.header.kind == kind");
    // The braces matter: as a statement, C_PPWCFindTail(o) would declare a new variable o instead
    // of building a finder from the record.
    EXPECT_PRECONDITION(C_PPWCFindTail{o}, "opts.header.kind == kind");
}

} // namespace

} // namespace railmeas

// Face, edge and hook search on synthetic power-rail sides. The expected
// answers follow from the drawn shapes and the search rules (worked out by
// hand; see the comments at each side).

#include "powerprofilewearcalculator.h"
#include "ppwcsides.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace railmeas {

using namespace ppwcsides;

namespace {


// A calculator that has taken in the given raw side.
std::unique_ptr<C_PowerProfileWearCalculator> takeIn(const RawSide& side, S_PPWCOpts opts = interleavedOptions())
{
    auto calc = std::make_unique<C_PowerProfileWearCalculator>(opts);
    EXPECT_TRUE(calc->setPoints(side.raw.data(), static_cast<uint32_t>(side.count)));
    return calc;
}

bool isNaNPoint(const S_PPWCPoint& p)
{
    return std::isnan(p.y) && std::isnan(p.z);
}

// The face top of the sides whose face runs vertically at y 0.995 up to the
// top corner at 0.32 and whose top-face window (0.12 +- 0.01 above an edge
// point near 0.2) holds that corner: the top end of the face found there,
// which is the corner point or the face point just below it.
void expectFaceTopAtTheCorner(C_PowerProfileWearCalculator& calc)
{
    const S_PPWCPoint* top = calc.getFaceTop();
    ASSERT_NE(nullptr, top);
    EXPECT_NEAR(FACE_Y, top->y, 1e-12);
    EXPECT_NEAR(0.32, top->z, SPACING);
}

const C_PPWCFeature& lastFeature(C_PPWCFeatureList& list)
{
    auto it = list.end();
    --it;
    return *it;
}

} // namespace

// Bevelled side. Walking down the face window (0.21 to the profile's first
// point at 0.196): a vertical face from 0.21 to the bevel (0.205, the first
// bevel point at most being taken along), the bevel as a slanted face down to
// the junction (1.0, 0.2), where the mean leaves the chord, then the bottom
// edge from that junction. The edge directly follows a face, so the edge
// point is the junction. The top faces are searched 0.12 above it (0.31 to
// 0.33): the face up to the corner at 0.32, whose top end is the face top.
TEST(FaceSearch, BevelledSide)
{
    C_Curve curve(nullptr, 0, PPU, true);
    cleanSide(curve);
    auto calc = takeIn(rightRaw(curve));

    const S_PPWCPoint* edge = calc->getEdgePoint();
    ASSERT_NE(nullptr, edge);
    EXPECT_NEAR(1.0, edge->y, 1e-9);
    EXPECT_NEAR(0.2, edge->z, 1e-9);

    const S_PPWCPoint bottom = calc->getExtFaceBottom();
    EXPECT_NEAR(FACE_Y, bottom.y, 1e-12);
    EXPECT_NEAR(0.205, bottom.z, SPACING);

    const S_PPWCPoint* top = calc->getFaceTop();
    ASSERT_NE(nullptr, top);
    EXPECT_GE(top, calc->firstPoint());
    EXPECT_LE(top, calc->lastPoint());
    EXPECT_NEAR(FACE_Y, top->y, 1e-12);
    EXPECT_NEAR(0.32, top->z, SPACING);
    const S_PPWCPoint topCoords = calc->getFaceTopCoords();
    EXPECT_EQ(top->y, topCoords.y);
    EXPECT_EQ(top->z, topCoords.z);

    EXPECT_EQ(Eigen::Vector2d(bottom.y, bottom.z), calc->getExtFaceBottomVector());
    EXPECT_EQ(Eigen::Vector2d(top->y, top->z), calc->getFaceTopVector());
    EXPECT_EQ(Eigen::Vector2d(edge->y, edge->z), calc->getEdgePointVector());
}

// Rounded edge: the half sine from (1.0, 0.2) to (0.995, 0.205) with bulge
// 0.0025 first dips below 0.2 (the intake drops those points, so the profile
// steps from the bottom edge straight onto the rounding at height 0.2) and
// then bulges out to y 0.99495 around z 0.2035 before it meets the face.
// The vertical face follows the rounding down until the mean of its run
// leaves the chord by 0.0001, about 0.0035 below the face foot, so its
// bottom (the extended face bottom, on the vertical face line) lies inside
// the rounding. The edge point lies where the rounding meets the bottom
// edge: at most a few rounding points above height 0.2, already turned
// about edgeTolerance towards larger y.
TEST(FaceSearch, RoundedEdge)
{
    C_Curve curve(nullptr, 0, PPU, true);
    roundedSide(curve);
    auto calc = takeIn(rightRaw(curve));

    const S_PPWCPoint bottom = calc->getExtFaceBottom();
    EXPECT_NEAR(FACE_Y, bottom.y, 1e-12);
    EXPECT_GT(bottom.z, 0.2);
    EXPECT_LT(bottom.z, 0.2037);

    const S_PPWCPoint* edge = calc->getEdgePoint();
    ASSERT_NE(nullptr, edge);
    EXPECT_GE(edge->z, 0.2 - 1e-9);
    EXPECT_LE(edge->z, 0.2005);
    EXPECT_GE(edge->y, 0.9965);
    EXPECT_LE(edge->y, 1.0 + 1e-9);

    expectFaceTopAtTheCorner(*calc);
}

// Hook below the face. The face ends at (0.995, 0.2); below a gap of missing
// points the profile goes on at (0.9975, 0.1991), runs down and in to
// (0.9985, 0.194) and back out to (0.9975, 0.189). Everything found below
// the gap lies 0.002 or more beyond the face bottom, so the cull removes it,
// and the hook search starts at the face bottom: the monotone finder walks
// in (the 0.0009 step across the gap is below its height jump of 0.001),
// tolerates the way back out (each step 0.00004 against 0.2 times the
// extent reached), and ends its run at the innermost point.
TEST(FaceSearch, HookBelowTheFace)
{
    C_Curve curve(nullptr, 0, PPU, true);
    hookSide(curve);
    auto calc = takeIn(rightRaw(curve));

    const S_PPWCPoint* edge = calc->getEdgePoint();
    ASSERT_NE(nullptr, edge);
    EXPECT_NEAR(0.9985, edge->y, 1e-9);
    EXPECT_NEAR(0.194, edge->z, 1e-9);
    const C_PPWCFeature& hook = lastFeature(calc->features);
    EXPECT_EQ(PPWC_MONOTONE, hook.kind());
    EXPECT_EQ(edge, hook.second());

    // A vertical main face whose face point is its bottom end: not extended.
    const S_PPWCPoint bottom = calc->getExtFaceBottom();
    EXPECT_EQ(FACE_Y, bottom.y);
    EXPECT_EQ(0.2, bottom.z);

    expectFaceTopAtTheCorner(*calc);
}

// A face through the whole window: the vertical face ends at the window's
// bottom point, which is also the point nearest the window bottom, so the
// hook search has nowhere to go. The monotone finder finds nothing there,
// the tail finder a tail of zero length, and the edge point is the face's
// bottom end.
TEST(FaceSearch, FaceThroughTheWholeWindowEndsInAZeroLengthTail)
{
    C_Curve curve(nullptr, 0, PPU, true);
    face(curve, 0.15, 0.32);
    topCorner(curve);
    auto calc = takeIn(rightRaw(curve));

    const S_PPWCPoint* edge = calc->getEdgePoint();
    ASSERT_NE(nullptr, edge);
    EXPECT_EQ(FACE_Y, edge->y);
    EXPECT_LE(edge->z, 0.19);
    EXPECT_GT(edge->z, 0.19 - SPACING);
    const C_PPWCFeature& tail = lastFeature(calc->features);
    EXPECT_EQ(PPWC_TAIL, tail.kind());
    EXPECT_EQ(edge, tail.first());
    EXPECT_EQ(edge, tail.second());

    const S_PPWCPoint bottom = calc->getExtFaceBottom();
    EXPECT_EQ(edge->y, bottom.y);
    EXPECT_EQ(edge->z, bottom.z);
}

// A narrow step right below the face: the face ends at (0.995, 0.2), the
// profile steps out to (0.9965, 0.1997) (a short edge, 0.0015 wide), runs
// down a lower face at y 0.9965 to 0.193 and out along a wide bottom edge.
// The short edge directly follows the main face, so the edge point is its
// first point, whatever its width. (Comparing edge widths by magnitude
// before that rule would pick the wide edge at (0.9965, 0.193) instead; the
// search keeps the signed comparison, which never picks an edge.)
TEST(FaceSearch, NarrowEdgeDirectlyBelowTheFaceGivesTheEdgePoint)
{
    C_Curve curve(nullptr, 0, PPU, true);
    curve.addStraightSegment(0.189, 1.0365, 0.193, 0.9965);
    curve.addStraightSegment(0.193, 0.9965, 0.1997, 0.9965);
    curve.addStraightSegment(0.1997, 0.9965, 0.2, FACE_Y);
    face(curve, 0.2, 0.32);
    topCorner(curve);
    auto calc = takeIn(rightRaw(curve));

    const S_PPWCPoint* edge = calc->getEdgePoint();
    ASSERT_NE(nullptr, edge);
    EXPECT_NEAR(FACE_Y, edge->y, 1e-9);
    EXPECT_NEAR(0.2, edge->z, 1e-9);
}

// A hook that begins below a long gap: the face ends at 0.2, the profile
// resumes 0.005 lower at (0.9985, 0.195) and runs in to (0.9999, 0.188).
// The monotone finder breaks at the gap (more than its height jump of 0.001)
// and starts its run anew below it, reaching the point nearest the window
// bottom. A hook that begins lower than the face bottom is accepted (only
// one that begins more than 2 * edgeTolerance above it would be refused,
// which a downward search cannot produce), so the edge point is that run's
// end.
TEST(FaceSearch, HookBelowALongGapIsAccepted)
{
    C_Curve curve(nullptr, 0, PPU, true);
    curve.addStraightSegment(0.188, 0.9999, 0.195, 0.9985);
    gap(curve);
    face(curve, 0.2, 0.32);
    topCorner(curve);
    auto calc = takeIn(rightRaw(curve));

    const S_PPWCPoint* edge = calc->getEdgePoint();
    ASSERT_NE(nullptr, edge);
    EXPECT_NEAR(0.19, edge->z, SPACING / 2);
    EXPECT_NEAR(0.9985 + 0.2 * (0.195 - edge->z), edge->y, 1e-9);
    EXPECT_EQ(PPWC_MONOTONE, lastFeature(calc->features).kind());
}

// Slanted main face: from the bottom edge the profile rises along dy/dz
// -0.25 from (1.0, 0.2) to (0.995, 0.22) and then vertically. In the face
// window only the slanted stretch is found (as a slanted face, 0.21 down to
// the junction at 0.2), followed by the bottom edge. Its face point is its
// top end (smaller y), at the first point at or above 0.21, and a slanted
// main face is not extended.
TEST(FaceSearch, SlantedMainFaceIsNotExtended)
{
    C_Curve curve(nullptr, 0, PPU, true);
    bottomEdge(curve);
    curve.addStraightSegment(0.2, 1.0, 0.22, FACE_Y);
    face(curve, 0.22, 0.32);
    topCorner(curve);
    auto calc = takeIn(rightRaw(curve));

    const S_PPWCPoint bottom = calc->getExtFaceBottom();
    EXPECT_GE(bottom.z, 0.21);
    EXPECT_LT(bottom.z, 0.21 + SPACING);
    EXPECT_NEAR(1.0 - 0.25 * (bottom.z - 0.2), bottom.y, 1e-9);

    const S_PPWCPoint* edge = calc->getEdgePoint();
    ASSERT_NE(nullptr, edge);
    EXPECT_NEAR(1.0, edge->y, 1e-9);
    EXPECT_NEAR(0.2, edge->z, 1e-9);

    expectFaceTopAtTheCorner(*calc);
}

// A face window wholly above or below the profile: nothing is found, and
// nothing is searched again for the same intake, even when the window is
// moved onto the face; a new intake searches again.
TEST(FaceSearch, FaceWindowOutsideTheProfile)
{
    C_Curve curve(nullptr, 0, PPU, true);
    cleanSide(curve);
    const RawSide side = rightRaw(curve);
    for (const double zLow : {0.5, 0.05}) {
        SCOPED_TRACE(zLow);
        S_PPWCOpts opts = interleavedOptions();
        opts.faceZ1 = zLow + 0.02;
        opts.faceZ2 = zLow;
        auto calc = takeIn(side, opts);

        EXPECT_TRUE(isNaNPoint(calc->getExtFaceBottom()));
        EXPECT_EQ(nullptr, calc->getFaceTop());
        EXPECT_EQ(nullptr, calc->getEdgePoint());
        EXPECT_TRUE(isNaNPoint(calc->getFaceTopCoords()));
        EXPECT_TRUE(calc->getExtFaceBottomVector().hasNaN());
        EXPECT_TRUE(calc->getFaceTopVector().hasNaN());
        EXPECT_TRUE(calc->getEdgePointVector().hasNaN());
        EXPECT_TRUE(calc->features.empty());

        calc->faceZLow = 0.19;
        EXPECT_EQ(nullptr, calc->getEdgePoint());
        EXPECT_TRUE(isNaNPoint(calc->getExtFaceBottom()));
        EXPECT_TRUE(calc->features.empty());

        ASSERT_TRUE(calc->setPoints(side.raw.data(), static_cast<uint32_t>(side.count)));
        ASSERT_NE(nullptr, calc->getEdgePoint());
        EXPECT_NEAR(0.2, calc->getEdgePoint()->z, 1e-9);
    }
}

// The results belong to the intake: changing the taken-in points afterwards
// does not change them (nothing is searched again), a direct second feature
// search does nothing, and the next intake computes everything anew.
TEST(FaceSearch, ResultsAreComputedOncePerIntake)
{
    C_Curve curve(nullptr, 0, PPU, true);
    cleanSide(curve);
    RawSide side = rightRaw(curve);
    auto calc = takeIn(side);

    const S_PPWCPoint bottom = calc->getExtFaceBottom();
    const S_PPWCPoint topCoords = calc->getFaceTopCoords();
    const S_PPWCPoint* edge = calc->getEdgePoint();
    const int32_t featureCount = calc->features.size();
    const C_PPWCFeature firstFeature = *calc->features.begin();

    for (int32_t i = 0; i < calc->numPoints; ++i)
        calc->points[i].y += 0.01;
    calc->findFaceFeatures(nullptr, nullptr);
    calc->findTopFaces(calc->points, calc->points, nullptr, nullptr);
    EXPECT_EQ(featureCount, calc->features.size());
    EXPECT_EQ(firstFeature.first(), calc->features.begin()->first());
    EXPECT_EQ(firstFeature.second(), calc->features.begin()->second());
    EXPECT_EQ(bottom.y, calc->getExtFaceBottom().y);
    EXPECT_EQ(topCoords.y, calc->getFaceTopCoords().y);
    EXPECT_EQ(edge, calc->getEdgePoint());

    for (int32_t i = 0; i < side.count; ++i)
        side.raw[2 * static_cast<size_t>(i)] += 0.01;
    ASSERT_TRUE(calc->setPoints(side.raw.data(), static_cast<uint32_t>(side.count)));
    EXPECT_NEAR(FACE_Y + 0.01, calc->getExtFaceBottom().y, 1e-12);
    EXPECT_NEAR(FACE_Y + 0.01, calc->getFaceTopCoords().y, 1e-12);
    EXPECT_NEAR(1.01, calc->getEdgePoint()->y, 1e-9);
}

// The main face is the face with an end of the smallest y; other kinds do
// not count, and of two faces reaching the same y the later one wins.
TEST(FaceSearch, MainFaceTakesTheSmallestYAndTheLaterFaceOnATie)
{
    // Heights 1..6 at y 1.0, 0.9, 0.8, 0.9, 0.8, 0.7.
    const double raw[] = {1.0, 1, 0.9, 2, 0.8, 3, 0.9, 4, 0.8, 5, 0.7, 6};
    S_PPWCOpts opts = interleavedOptions();
    C_PowerProfileWearCalculator calc(opts);
    ASSERT_TRUE(calc.setPoints(raw, 6));
    S_PPWCPoint* p = calc.points;

    C_PPWCFeatureList list(30);
    EXPECT_EQ(nullptr, calc.mainFace(list));
    list.add(C_PPWCFeature(PPWC_EDGE, p + 4, p + 5));  // reaches 0.7, but is no face
    EXPECT_EQ(nullptr, calc.mainFace(list));

    C_PPWCFeature a(PPWC_FACE, p + 2, p + 1);  // first end at 0.8
    C_PPWCFeature b(PPWC_FACE, p + 0, p + 1);  // 0.9
    C_PPWCFeature c(PPWC_FACE, p + 3, p + 4);  // second end at 0.8
    list.add(a);
    EXPECT_EQ(p + 2, calc.mainFace(list)->first());
    list.add(b);
    EXPECT_EQ(p + 2, calc.mainFace(list)->first());
    list.add(c);
    EXPECT_EQ(p + 3, calc.mainFace(list)->first());
}

// A slanted run below the last vertical face, on four hand-made points with
// maxFaceSlope 0.25 (exact in binary): the vertical face ends at a, the run
// is one slanted face from c (top) down to b. The edge point is b when the
// slope from a to b is at most maxFaceSlope (equal included); otherwise it
// is c, unless c lies within 1.5 * edgeTolerance of b.
TEST(FaceSearch, SlantedRunBelowTheLastVerticalFace)
{
    struct Case
    {
        const char* name;
        double bY, cY, cZ, aY;
        int expected;  // index of the edge point: 0 is b, 1 is c
    };
    const Case cases[] = {
        {"slope from a to b exactly maxFaceSlope", 0.75, 0.5, 1.5, 1.0, 0},
        {"steeper, run top far from b", 0.75, 0.5, 1.5, 1.1, 1},
        {"steeper, run top near b", 0.75, 0.748, 1.001, 1.1, 0},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        S_PPWCOpts opts = interleavedOptions();
        opts.maxFaceSlope = 0.25;
        C_PowerProfileWearCalculator calc(opts);
        const double raw[] = {t.bY, 1.0, t.cY, t.cZ, t.aY, 2.0, t.aY, 3.0};
        ASSERT_TRUE(calc.setPoints(raw, 4));
        S_PPWCPoint* p = calc.points;

        C_PPWCFeature vertical(PPWC_FACE, p + 3, p + 2);
        vertical.setTag(PPWC_TAG_VERTICAL_FACE);
        C_PPWCFeature run(PPWC_FACE, p + 1, p + 0);
        run.setTag(PPWC_TAG_SLANTED_FACE);
        calc.features.clear();
        calc.features.add(vertical);
        C_PPWCFeature* main = &*calc.features.add(run);
        ASSERT_EQ(main, calc.mainFace(calc.features));

        EXPECT_EQ(p + t.expected, calc.findEdgePoint(main));
    }
}

// The edge search may append its hook to a full feature list, which reuses
// the oldest node for it. When that node held the main face, the extended
// face bottom must still be built from the main face. Here the list is
// filled by hand: a vertical main face from the face at 0.21 down to the
// first bevel point (its face point is the top end, the bottom end lies
// lower and 0.0002 farther in), then 29 arches above it that stop the
// slanted-run scan. The hook runs down the bevel and the bottom edge; the
// face top is the corner at 0.32, so the face line is vertical at 0.995 and
// the extended face bottom is at the height of the first bevel point.
TEST(FaceSearch, FullFeatureListKeepsTheMainFaceForTheFaceBottom)
{
    C_Curve curve(nullptr, 0, PPU, true);
    cleanSide(curve);
    auto calc = takeIn(rightRaw(curve));

    S_PPWCPoint* faceTopEnd = calc->firstPointPast(0.21);
    S_PPWCPoint* bevelPoint = calc->firstPointPast(0.2047);  // the first point below the bevel's top
    ASSERT_LT(bevelPoint->z, 0.205);
    ASSERT_GT(bevelPoint->y, FACE_Y);
    S_PPWCPoint* above = calc->firstPointPast(0.25);

    calc->featuresFound = true;
    calc->features.clear();
    C_PPWCFeature mainFace(PPWC_FACE, faceTopEnd, bevelPoint);
    mainFace.setTag(PPWC_TAG_VERTICAL_FACE);
    calc->features.add(mainFace);
    while (calc->features.freeCount() > 0)
        calc->features.add(C_PPWCFeature(PPWC_ARCH, above, above));

    const S_PPWCPoint* edge = calc->getEdgePoint();
    ASSERT_NE(nullptr, edge);
    EXPECT_EQ(PPWC_MONOTONE, lastFeature(calc->features).kind());
    EXPECT_NE(PPWC_FACE, calc->features.begin()->kind());  // the main face's node was reused

    const S_PPWCPoint bottom = calc->getExtFaceBottom();
    EXPECT_EQ(bevelPoint->z, bottom.z);
    EXPECT_NEAR(FACE_Y, bottom.y, 1e-12);
}

} // namespace railmeas

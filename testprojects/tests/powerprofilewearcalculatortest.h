/*
 * Feeds small hand-made profiles to C_PowerProfileWearCalculator and compares the stored points
 * and the results of its geometric methods with values worked out by hand. Each test builds its
 * own options and calculators, so no state passes from one test to the next. Tests that query a
 * profile call setPoints first, because the queries work on the points kept by that call; the
 * tests of single lines and points need no profile. Values that only pass through intake are
 * compared exactly, computed ones mostly within 1e-6.
 */
#pragma once
// Suite of the wear calculator's point intake and geometric primitives. The
// tests live in this header so that a failed check reports this file.

#include "checks.h"
#include "powerprofilewearcalculator.h"
#include "ppwccurve.h"
#include "testsuite.h"

#include <Poco/FPEnvironment.h>

#include <cmath>
#include <cstddef>
#include <utility>

namespace railmeas {

class PowerProfileWearCalculatorTest : public TestSuite
{
public:
    void run() override;

    // Puts an array written as its z values followed by its y values into
    // intake order. Interleaved: exchanges the two values of every pair;
    // otherwise exchanges the i-th value of the first half with the i-th of
    // the second half, for i below sizeInBytes / 16.
    static void swapCoordinates(double* array, size_t sizeInBytes, bool interleaved)
    {
        // One pair is two 8-byte doubles, hence 16. The size has to come from sizeof on the array
        // itself, since on a pointer it would give the pointer's size. The 20 doubles of
        // testSetNonMonotonousPoints are 160 bytes and make 10 pairs, which is also the offset of
        // the second half.
        const size_t pairs = sizeInBytes / 16;
        for (size_t i = 0; i < pairs; ++i) {
            // With two pairs, z 1, 2 and y 10, 20: the interleaved form 1, 10, 2, 20 becomes 10,
            // 1, 20, 2, and the split form 1, 2, 10, 20 becomes 10, 20, 1, 2.
            if (interleaved)
                std::swap(array[2 * i], array[2 * i + 1]);
            else
                std::swap(array[i], array[pairs + i]);
        }
    }

    // Both layouts of the same five points must come out as (10, 1) ... (50, 5)
    // on both sides.
    static void checkFiveRisingPoints(C_PowerProfileWearCalculator& ppwcR, C_PowerProfileWearCalculator& ppwcL,
                                      const double* rightpts, const double* leftpts)
    {
        // Intake order is y before z, so the incoming values 10 and 1 have to be stored as y 10
        // and z 1.
        ppwcR.setPoints(rightpts);
        CHECK(ppwcR.points[0].z == 1);
        CHECK(ppwcR.points[0].y == 10);
        CHECK(ppwcR.points[2].z == 3);
        CHECK(ppwcR.points[2].y == 30);
        CHECK(ppwcR.points[4].z == 5);
        CHECK(ppwcR.points[4].y == 50);

        // The left arrays run from the highest z down and carry negative y. To match the right
        // side, intake has to reverse the order and change the sign of y: the first incoming
        // point, y -50 and z 5, must end up as points[4] with y 50.
        ppwcL.setPoints(leftpts);
        CHECK(ppwcL.points[0].z == 1);
        CHECK(ppwcL.points[0].y == 10);
        CHECK(ppwcL.points[2].z == 3);
        CHECK(ppwcL.points[2].y == 30);
        CHECK(ppwcL.points[4].z == 5);
        CHECK(ppwcL.points[4].y == 50);
    }

    void testSetInterleavedPoints()
    {
        S_PPWCOpts opts = C_PowerProfileWearCalculator::getDefaultOptions();
        opts.interleaved = true;
        opts.pointCount = 5;
        // The right calculator is built before rightSide is cleared, because both sides are set up
        // from the same opts variable.
        C_PowerProfileWearCalculator ppwcR(opts);
        opts.rightSide = false;
        C_PowerProfileWearCalculator ppwcL(opts);

        double rightpts[] = {10, 1, 20, 2, 30, 3, 40, 4, 50, 5};
        double leftpts[] = {-50, 5, -40, 4, -30, 3, -20, 2, -10, 1};

        checkFiveRisingPoints(ppwcR, ppwcL, rightpts, leftpts);
    }

    // All y values come first and all z values after them. setPoints receives just a pointer here,
    // so pointCount is what tells it that the z half starts at index 5.
    void testSetNonInterleavedPoints()
    {
        S_PPWCOpts opts = C_PowerProfileWearCalculator::getDefaultOptions();
        opts.interleaved = false;
        opts.pointCount = 5;
        C_PowerProfileWearCalculator ppwcR(opts);
        opts.rightSide = false;
        C_PowerProfileWearCalculator ppwcL(opts);

        double rightpts[] = {10, 20, 30, 40, 50, 1, 2, 3, 4, 5};
        double leftpts[] = {-50, -40, -30, -20, -10, 5, 4, 3, 2, 1};

        checkFiveRisingPoints(ppwcR, ppwcL, rightpts, leftpts);
    }

    // The z values run backwards twice, from 3 to 2.5 and from 4 to 3, and ten incoming points
    // must shrink to a rising profile. The points at 2.5 and 2.6 with y 25 and 26 disappear, while
    // at z 3 and 4 the later points with y 31 and 41 replace those with y 30 and 40.
    void testSetNonMonotonousPoints()
    {
        S_PPWCOpts opts = C_PowerProfileWearCalculator::getDefaultOptions();
        opts.interleaved = false;
        opts.pointCount = 10;
        C_PowerProfileWearCalculator ppwcR(opts);
        opts.rightSide = false;
        C_PowerProfileWearCalculator ppwcL(opts);

        double rightpts[] = {1, 2, 3, 2.5, 2.6, 4, 3, 4, 5, 5,
                             10, 20, 30, 25, 26, 40, 31, 41, 51, 50};
        // The same ten points as on the right, listed backwards with negative y, so both sides
        // must give identical results.
        double leftpts[] = {5, 5, 4, 3, 4, 2.6, 2.5, 3, 2, 1,
                            -50, -51, -41, -31, -40, -26, -25, -30, -20, -10};
        swapCoordinates(rightpts, sizeof(rightpts), false);
        swapCoordinates(leftpts, sizeof(leftpts), false);

        ppwcR.setPoints(rightpts);
        CHECK(ppwcR.points[0].z == 1);
        CHECK(ppwcR.points[0].y == 10);
        CHECK(ppwcR.points[1].z == 2);
        CHECK(ppwcR.points[1].y == 20);
        CHECK(ppwcR.points[2].z == 3);
        CHECK(ppwcR.points[2].y == 31);
        CHECK(ppwcR.points[3].z == 4);
        CHECK(ppwcR.points[3].y == 41);
        CHECK(ppwcR.points[4].z == 5);
        CHECK(ppwcR.points[4].y == 51);
        // Equal z values do not count as a step back: both points at z 5 stay, in rising order of
        // intake, y 51 before y 50.
        CHECK(ppwcR.points[5].z == 5);
        CHECK(ppwcR.points[5].y == 50);

        ppwcL.setPoints(leftpts);
        CHECK(ppwcL.points[0].z == 1);
        CHECK(ppwcL.points[0].y == 10);
        CHECK(ppwcL.points[1].z == 2);
        CHECK(ppwcL.points[1].y == 20);
        CHECK(ppwcL.points[2].z == 3);
        CHECK(ppwcL.points[2].y == 31);
        CHECK(ppwcL.points[3].z == 4);
        CHECK(ppwcL.points[3].y == 41);
        CHECK(ppwcL.points[4].z == 5);
        CHECK(ppwcL.points[4].y == 51);
        CHECK(ppwcL.points[5].z == 5);
        CHECK(ppwcL.points[5].y == 50);
    }

    // A NaN in z marks a gap. Runs of NaN must shrink to a single gap entry, including those at
    // the two ends, and the y values of 666 beside them must not get through.
    void testSetNaNPoints()
    {
        const double NaN = quietNaN();
        S_PPWCOpts opts = C_PowerProfileWearCalculator::getDefaultOptions();
        opts.interleaved = false;
        opts.pointCount = 17;
        C_PowerProfileWearCalculator ppwcR(opts);
        opts.rightSide = false;
        C_PowerProfileWearCalculator ppwcL(opts);

        double rightpts[] = {NaN, NaN, NaN, 1, 2, NaN, 3, NaN, NaN, 2.5, 2.6, 2.7, NaN, 4, 5, NaN, NaN,
                             666, 666, 666, 10, 20, 666, 30, 666, 666, 25, 26, 27, 666, 40, 50, 666, 666};
        double leftpts[] = {NaN, NaN, 5, 4, NaN, 2.7, 2.6, 2.5, NaN, NaN, 3, NaN, 2, 1, NaN, NaN, NaN,
                            666, 666, -50, -40, 666, -27, -26, -25, 666, 666, -30, 666, -20, -10, 666, 666, 666};
        swapCoordinates(rightpts, sizeof(rightpts), false);
        swapCoordinates(leftpts, sizeof(leftpts), false);

        ppwcR.setPoints(rightpts);
        // The 17 incoming points leave nine entries: gap, 1, 2, gap, 3, gap, 4, 5, gap. The points
        // at 2.5, 2.6 and 2.7 fall behind z 3 and drop out, so the gaps on either side of them
        // merge into one.
        CHECK(ppwcR.numPoints == 9);
        // NaN compares unequal to everything, itself included, so an == check could not detect a
        // gap.
        CHECK(Poco::FPE::isNaN( ppwcR.points[0].y ));
        CHECK(ppwcR.points[1].z == 1);
        CHECK(ppwcR.points[1].y == 10);
        CHECK(Poco::FPE::isNaN( ppwcR.points[3].y ));
        CHECK(ppwcR.points[4].z == 3);
        CHECK(ppwcR.points[4].y == 30);
        CHECK(Poco::FPE::isNaN( ppwcR.points[5].y ));
        CHECK(ppwcR.points[7].z == 5);
        CHECK(ppwcR.points[7].y == 50);
        CHECK(Poco::FPE::isNaN( ppwcR.points[8].y ));

        ppwcL.setPoints(leftpts);
        CHECK(ppwcL.numPoints == 9);
        CHECK(Poco::FPE::isNaN( ppwcL.points[0].y ));
        CHECK(ppwcL.points[1].z == 1);
        CHECK(ppwcL.points[1].y == 10);
        CHECK(Poco::FPE::isNaN( ppwcL.points[3].y ));
        CHECK(ppwcL.points[4].z == 3);
        CHECK(ppwcL.points[4].y == 30);
        CHECK(Poco::FPE::isNaN( ppwcL.points[5].y ));
        CHECK(ppwcL.points[7].z == 5);
        CHECK(ppwcL.points[7].y == 50);
        CHECK(Poco::FPE::isNaN( ppwcL.points[8].y ));
    }

    // windowPoints returns the lower end of the window and hands back the upper end through its
    // last argument. Limits that fall between points widen outwards to the next point, limits
    // beyond the profile stop at its end.
    void testWindowPoints()
    {
        S_PPWCOpts opts = C_PowerProfileWearCalculator::getDefaultOptions();
        opts.interleaved = false;
        opts.pointCount = 6;
        C_PowerProfileWearCalculator ppwc(opts);
        double rightpts[] = {10, 20, 30, 40, 50, 60, 1, 2, 3, 4, 5, 6};
        ppwc.setPoints(rightpts);

        S_PPWCPoint* top = NULL;
        S_PPWCPoint* bottom = ppwc.windowPoints(1, 6, &top);
        CHECK(bottom->z == 1);
        CHECK(top->z == 6);
        bottom = ppwc.windowPoints(0, 100, &top);
        CHECK(bottom->z == 1);
        CHECK(top->z == 6);
        // Neither limit hits a point, so the window grows from 1.9 down to 1 and from 5.1 up to 6.
        // The limits 2 and 5 below hit points exactly and must not grow.
        bottom = ppwc.windowPoints(1.9, 5.1, &top);
        CHECK(bottom->z == 1);
        CHECK(top->z == 6);
        bottom = ppwc.windowPoints(2, 5, &top);
        CHECK(bottom->z == 2);
        CHECK(top->z == 5);
        // A window that holds no point at all still yields its two neighbours, 2 and 3.
        bottom = ppwc.windowPoints(2.3, 2.5, &top);
        CHECK(bottom->z == 2);
        CHECK(top->z == 3);
        bottom = ppwc.windowPoints(0, 1.5, &top);
        CHECK(bottom->z == 1);
        CHECK(top->z == 2);
        bottom = ppwc.windowPoints(5.5, 7, &top);
        CHECK(bottom->z == 5);
        CHECK(top->z == 6);
        // A window wholly below or above the profile gives null for both ends. top still points at
        // z 6 from the call before, so this also checks that the method clears it.
        bottom = ppwc.windowPoints(0, 0.5, &top);
        CHECK(bottom == NULL);
        CHECK(top == NULL);
        bottom = ppwc.windowPoints(7, 100, &top);
        CHECK(bottom == NULL);
        CHECK(top == NULL);
    }

    // The last argument picks the direction. With false the result is the lowest point at or above
    // the given z, with true the highest point at or below it; null means that there is no such
    // point. The two null arguments leave the search without explicit end points.
    void testfirstPointPast()
    {
        const double NaN = quietNaN();
        S_PPWCOpts opts = C_PowerProfileWearCalculator::getDefaultOptions();
        opts.interleaved = false;
        opts.pointCount = 8;
        C_PowerProfileWearCalculator ppwc(opts);
        // The step back to z 2.5 carries y 35 here, where testSetNonMonotonousPoints has y 25.
        // This time the point that steps back is the one that must be found, not the point at z 3
        // listed before it.
        double rightpts[] = {1, 2, 3, 2.5, 2.6, 2.7, 4, 5, 10, 20, 30, 35, 26, 27, 40, 50};
        swapCoordinates(rightpts, sizeof(rightpts), false);
        ppwc.setPoints(rightpts);

        S_PPWCPoint* p = ppwc.firstPointPast(2.5, NULL, NULL, false);
        CHECK(p->z == 2.5);
        CHECK(p->y == 35);
        p = ppwc.firstPointPast(4, NULL, NULL, false);
        CHECK(p->z == 4);
        CHECK(p->y == 40);
        p = ppwc.firstPointPast(0, NULL, NULL, false);
        CHECK(p->z == 1);
        CHECK(p->y == 10);
        p = ppwc.firstPointPast(6, NULL, NULL, false);
        CHECK(p == NULL);
        // Downwards from 2.4 the point at 2.5 is already too high, so the answer is z 2.
        p = ppwc.firstPointPast(2.4, NULL, NULL, true);
        CHECK(p->z == 2);
        CHECK(p->y == 20);
        p = ppwc.firstPointPast(4, NULL, NULL, true);
        CHECK(p->z == 4);
        CHECK(p->y == 40);
        p = ppwc.firstPointPast(6, NULL, NULL, true);
        CHECK(p->z == 5);
        CHECK(p->y == 50);
        p = ppwc.firstPointPast(0, NULL, NULL, true);
        CHECK(p == NULL);

        opts.rightSide = false;
        C_PowerProfileWearCalculator ppwcL(opts);
        double leftNaNpts[] = {NaN, 5, NaN, NaN, 4, 2.7, NaN, NaN, 2.6, 2.5, 3, NaN, NaN, 2, 1, NaN, NaN,
                               NaN, -50, NaN, NaN, -40, -27, NaN, NaN, -26, -35, -30, NaN, NaN, -20, -10, NaN, NaN};
        swapCoordinates(leftNaNpts, sizeof(leftNaNpts), false);
        // opts.pointCount is still 8 from the right side, so the real count of 17 is passed along
        // with the array.
        ppwcL.setPoints(leftNaNpts, 17);

        // Gaps lie between z 2 and 2.5 in this data, and the search has to step over them instead
        // of returning a NaN entry. Called with z alone, the method searches upwards.
        p = ppwcL.firstPointPast(2.1);
        CHECK(p->z == 2.5);
        CHECK(p->y == 35);
        p = ppwcL.firstPointPast(4);
        CHECK(p->z == 4);
        CHECK(p->y == 40);
        p = ppwcL.firstPointPast(0);
        CHECK(p->z == 1);
        CHECK(p->y == 10);
        p = ppwcL.firstPointPast(6);
        CHECK(p == NULL);
    }

    // Holds its place in the report; it has nothing to check.
    void testhorizEdge() {}

    // The centre is the mean of all points from one end to the other, both included, not the
    // midpoint between the ends. The ends may be given in either order.
    void testCenterPoint()
    {
        S_PPWCOpts opts = C_PowerProfileWearCalculator::getDefaultOptions();
        opts.interleaved = false;
        opts.pointCount = 6;
        C_PowerProfileWearCalculator ppwc(opts);
        double rightpts[] = {1, 1.2, 1.4, 2, 2.2, 2.4, 10, 11, 12, 10, 13, 10};
        swapCoordinates(rightpts, sizeof(rightpts), false);
        ppwc.setPoints(rightpts);

        S_PPWCPoint c;
        c = ppwc.centerPoint(c, ppwc.points + 0, ppwc.points + 2, 0);
        CHECK_CLOSE(1.2, c.z, 1e-6);
        CHECK_CLOSE(11, c.y, 1e-6);
        // The y values 10, 13 and 10 average to 11. The midpoint of the ends would give 10 and the
        // middle point 13, so only the mean passes.
        c = ppwc.centerPoint(c, ppwc.points + 3, ppwc.points + 5, 0);
        CHECK_CLOSE(2.2, c.z, 1e-6);
        CHECK_CLOSE(11, c.y, 1e-6);
        c = ppwc.centerPoint(c, ppwc.points + 2, ppwc.points + 0, 0);
        CHECK_CLOSE(1.2, c.z, 1e-6);
        CHECK_CLOSE(11, c.y, 1e-6);
        c = ppwc.centerPoint(c, ppwc.points + 5, ppwc.points + 3, 0);
        CHECK_CLOSE(2.2, c.z, 1e-6);
        CHECK_CLOSE(11, c.y, 1e-6);
        // With both ends on the same point, the mean is that point itself.
        c = ppwc.centerPoint(c, ppwc.points + 0, ppwc.points + 0, 0);
        CHECK_CLOSE(1, c.z, 1e-6);
        CHECK_CLOSE(10, c.y, 1e-6);
    }

    // centerLine reduces a run of points to a line between two centres, one for the half next to
    // the first argument and one for the half next to the second.
    void testCenterLine()
    {
        S_PPWCOpts opts = C_PowerProfileWearCalculator::getDefaultOptions();
        opts.interleaved = false;
        opts.pointCount = 13;
        C_PowerProfileWearCalculator ppwc(opts);
        double rightpts[] = {1, 1.2, 1.4, 1.6, 1.8, 2, 2.2, 3, 3.1, 3.2, 3.3, 3.4, 3.5,
                             10, 11, 12, 13, 12, 11, 10, 10, 11, 10, 11, 10, 11};
        swapCoordinates(rightpts, sizeof(rightpts), false);
        ppwc.setPoints(rightpts);

        S_PPWCPoint line[2];
        // Four points split into two and two: z 1 and 1.2 give 1.1, z 1.4 and 1.6 give 1.5.
        ppwc.centerLine(ppwc.points + 0, ppwc.points + 3, line);
        CHECK_CLOSE(1.1, line[0].z, 1e-6);
        CHECK_CLOSE(10.5, line[0].y, 1e-6);
        CHECK_CLOSE(1.5, line[1].z, 1e-6);
        CHECK_CLOSE(12.5, line[1].y, 1e-6);
        // With seven points each half takes four and the middle one at z 1.6 counts in both: 1,
        // 1.2, 1.4, 1.6 give 1.3, and 1.6, 1.8, 2, 2.2 give 1.9.
        ppwc.centerLine(ppwc.points + 0, ppwc.points + 6, line);
        CHECK_CLOSE(1.3, line[0].z, 1e-6);
        CHECK_CLOSE(11.5, line[0].y, 1e-6);
        CHECK_CLOSE(1.9, line[1].z, 1e-6);
        CHECK_CLOSE(11.5, line[1].y, 1e-6);
        // Six points also give halves of four, sharing the middle two. The y values alternate
        // between 10 and 11, so four of them average to 10.5 on both sides and the line stays
        // level; halves of three would give 10.33 and 10.67 and tilt it.
        ppwc.centerLine(ppwc.points + 7, ppwc.points + 12, line);
        CHECK_CLOSE(3.15, line[0].z, 1e-6);
        CHECK_CLOSE(10.5, line[0].y, 1e-6);
        CHECK_CLOSE(3.35, line[1].z, 1e-6);
        CHECK_CLOSE(10.5, line[1].y, 1e-6);
        // Swapping the end points swaps line[0] and line[1], so the line keeps the direction of
        // its arguments.
        ppwc.centerLine(ppwc.points + 3, ppwc.points + 0, line);
        CHECK_CLOSE(1.1, line[1].z, 1e-6);
        CHECK_CLOSE(10.5, line[1].y, 1e-6);
        CHECK_CLOSE(1.5, line[0].z, 1e-6);
        CHECK_CLOSE(12.5, line[0].y, 1e-6);
        ppwc.centerLine(ppwc.points + 6, ppwc.points + 0, line);
        CHECK_CLOSE(1.3, line[1].z, 1e-6);
        CHECK_CLOSE(11.5, line[1].y, 1e-6);
        CHECK_CLOSE(1.9, line[0].z, 1e-6);
        CHECK_CLOSE(11.5, line[0].y, 1e-6);
        ppwc.centerLine(ppwc.points + 12, ppwc.points + 7, line);
        CHECK_CLOSE(3.15, line[1].z, 1e-6);
        CHECK_CLOSE(10.5, line[1].y, 1e-6);
        CHECK_CLOSE(3.35, line[0].z, 1e-6);
        CHECK_CLOSE(10.5, line[0].y, 1e-6);
    }

    // The sine belongs to the change in the second coordinate and the cosine to the change in the
    // first, each divided by the length of the line.
    void testLineSinCos()
    {
        S_PPWCOpts opts = C_PowerProfileWearCalculator::getDefaultOptions();
        C_PowerProfileWearCalculator ppwc(opts);
        S_PPWCPoint line[2];
        double eSin = 0;
        double eCos = 0;
        double lLen = 0;

        ppwc.setLine(line, 0.2, 2, 0.2, 3);
        ppwc.lineSinCos(line, eSin, eCos, lLen);
        CHECK_CLOSE(1, eSin, 1e-6);
        CHECK_CLOSE(0, eCos, 1e-6);
        CHECK_CLOSE(1, lLen, 1e-6);

        ppwc.setLine(line, 0.2, 2, 1.2, 3);
        ppwc.lineSinCos(line, eSin, eCos, lLen);
        CHECK_CLOSE(1 / std::sqrt(2.0), eSin, 1e-6);
        CHECK_CLOSE(1 / std::sqrt(2.0), eCos, 1e-6);
        CHECK_CLOSE(std::sqrt(2.0), lLen, 1e-6);

        // The changes are 1 and 0.5, so the length is the root of 1.25, which is half the root of
        // 5. The sine is 0.5 divided by that, about 0.447, and the cosine twice as much.
        ppwc.setLine(line, 0.2, 2, 1.2, 2.5);
        ppwc.lineSinCos(line, eSin, eCos, lLen);
        CHECK_CLOSE(1 / std::sqrt(5.0), eSin, 1e-6);
        CHECK_CLOSE(2 / std::sqrt(5.0), eCos, 1e-6);
        CHECK_CLOSE(std::sqrt(5.0) / 2, lLen, 1e-6);
    }

    // The expected values equal the reciprocal of the radius of the circle through the three
    // points. For (0, 0), (1, 1) and (2, 0) the centre is (1, 0) and the radius 1, so the result
    // is 1.
    void testLineBent()
    {
        S_PPWCOpts opts = C_PowerProfileWearCalculator::getDefaultOptions();
        C_PowerProfileWearCalculator ppwc(opts);
        S_PPWCPoint a(0, 0);

        S_PPWCPoint b(1, 1);
        S_PPWCPoint c(2, 0);
        CHECK_CLOSE(1, ppwc.lineBent(a, b, c), 1e-6);

        // Half the size means half the radius and twice the result. Bend limits therefore depend
        // on the unit of the coordinates.
        b = S_PPWCPoint(0.5, 0.5);
        c = S_PPWCPoint(1, 0);
        CHECK_CLOSE(2, ppwc.lineBent(a, b, c), 1e-6);

        b = S_PPWCPoint(0.0001, 0.0001);
        c = S_PPWCPoint(0.0002, 0);
        CHECK_CLOSE(10000, ppwc.lineBent(a, b, c), 1e-6);
    }

    // The distance is perpendicular to the line and carries a sign. It is positive where the
    // second coordinate lies above the line, and for a line with a constant first coordinate,
    // where the first one is larger.
    void testDistPointLine()
    {
        S_PPWCOpts opts = C_PowerProfileWearCalculator::getDefaultOptions();
        C_PowerProfileWearCalculator ppwc(opts);
        S_PPWCPoint line[2];

        ppwc.setLine(line, 2, 0.2, 3, 0.2);
        CHECK_CLOSE(0, ppwc.distPointLine(S_PPWCPoint(2.5, 0.2), line), 1e-6);
        CHECK_CLOSE(0.1, ppwc.distPointLine(S_PPWCPoint(2.5, 0.3), line), 1e-6);
        CHECK_CLOSE(-0.1, ppwc.distPointLine(S_PPWCPoint(2.5, 0.1), line), 1e-6);

        ppwc.setLine(line, 2, 0.2, 2, 0.3);
        CHECK_CLOSE(0, ppwc.distPointLine(S_PPWCPoint(2, 0.25), line), 1e-6);
        CHECK_CLOSE(-1, ppwc.distPointLine(S_PPWCPoint(1, 0.25), line), 1e-6);
        CHECK_CLOSE(1, ppwc.distPointLine(S_PPWCPoint(3, 0.25), line), 1e-6);

        // At first coordinate 3 the line has reached 1, so the point (3, 0) lies 1 below it.
        // Across a 45 degree line that makes 1 divided by the root of 2, about 0.707, with a
        // negative sign.
        ppwc.setLine(line, 2, 0, 3, 1);
        CHECK_CLOSE(-std::sqrt(2.0) / 2, ppwc.distPointLine(S_PPWCPoint(3, 0), line), 1e-6);
    }

    // straightSegment looks for a stretch that bends less than the first argument and whose slope
    // stays within the next two. The curves give z first, so verticalLine climbs from z 0.2 to 0.3
    // at a constant 1.0, while diagonalLine loses 0.1 over the same height.
    void testStraightSegment()
    {
        C_Curve roundedRailEdge(NULL, 0, 5000, true);
        roundedRailEdge.addBentSegment(0.2, 1.0, 0.205, 0.995, 0.0025);
        roundedRailEdge.addStraightSegment(0.205, 0.995, 0.305, 0.995);
        C_Curve beveledRailEdge(NULL, 0, 5000, true);
        beveledRailEdge.addStraightSegment(0.2, 1.0, 0.205, 0.995);
        beveledRailEdge.addStraightSegment(0.205, 0.995, 0.305, 0.995);
        C_Curve diagonalLine(NULL, 0, 5000, true);
        diagonalLine.addStraightSegment(0.2, 1.0, 0.3, 0.9);
        C_Curve verticalLine(NULL, 0, 5000, true);
        verticalLine.addStraightSegment(0.2, 1.0, 0.3, 1.0);

        S_PPWCOpts opts = C_PowerProfileWearCalculator::getDefaultOptions();
        opts.interleaved = true;
        C_PowerProfileWearCalculator ppwc(opts);
        const double bentLimit = 200;
        const double sharpBentLimit = 500;

        // The curve's points go in without swapCoordinates, and with their own count in place of
        // opts.pointCount.
        ppwc.setPoints(diagonalLine.getPoints(), diagonalLine.getCount());
        // The diagonal has no bend, so its slope alone decides: a limit of -0.01 refuses it and
        // the result is null, while -1.0 accepts it from its first point.
        S_PPWCPoint* p = ppwc.straightSegment(bentLimit, -0.01, 0, ppwc.firstPoint(), ppwc.lastPoint());
        CHECK(p == NULL);
        p = ppwc.straightSegment(bentLimit, -1.0, 0, ppwc.firstPoint(), ppwc.lastPoint());
        CHECK_CLOSE(0.2, p->z, 1e-6);

        ppwc.setPoints(verticalLine.getPoints(), verticalLine.getCount());
        p = ppwc.straightSegment(bentLimit, -0.01, 0, ppwc.firstPoint(), ppwc.lastPoint());
        CHECK_CLOSE(0.2, p->z, 1e-6);

        ppwc.setPoints(roundedRailEdge.getPoints(), roundedRailEdge.getCount());
        p = ppwc.straightSegment(bentLimit, -1.0, 0, ppwc.firstPoint(), ppwc.lastPoint());
        CHECK((p->z - 0.2021) < (double)1 / roundedRailEdge.vertPPU);
        // Raising the bend limit from 200 to 500 lowers the bound on the start from about 0.2021
        // to 0.2005, so part of the rounding, which spans z 0.2 to 0.205, has to pass as straight.
        p = ppwc.straightSegment(sharpBentLimit, -1.0, 0, ppwc.firstPoint(), ppwc.lastPoint());
        CHECK((p->z - 0.2005) < (double)1 / roundedRailEdge.vertPPU);

        ppwc.setPoints(beveledRailEdge.getPoints(), beveledRailEdge.getCount());
        // The bevel is straight but too steep for -0.01, so the segment can start no earlier than
        // the corner at z 0.205, where the upright part begins.
        p = ppwc.straightSegment(bentLimit, -0.01, 0, ppwc.firstPoint(), ppwc.lastPoint());
        CHECK_CLOSE(0.205, p->z, 1e-6);
    }
};

} // namespace railmeas

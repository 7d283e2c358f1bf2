/*
 * Feeds hand-made samples one at a time to a filter object and compares what comes out with values
 * worked out by hand. The median and average filters centre a window on a sample, so a result
 * appears once the samples after it have arrived: filterPoint may give nothing for a while, and
 * flush hands out what is still waiting. At both ends of the signal the window shrinks
 * symmetrically, and NaN samples inside it are left out. Filters and finders keep state between
 * calls, so the order of the calls within a test is part of its expected result.
 */
#pragma once
// The filter suites. Every check of them, those in the shared check
// operations included, is written in this header, so a failure report names
// this file and the line of the check.

#include "catenaryfilter.h"
#include "checks.h"
#include "testsuite.h"

#include <cstdint>
#include <vector>

namespace railmeas {

// Runs the filter sub-suites, then the processing of the example signal
// files with the parameters given on the command line.
class CatenaryFilterTest : public TestSuite
{
public:
    // Stores the pointer without copying the strings, so argv must stay valid until run has
    // finished. In the initialisers the name outside the parentheses is the member and the one
    // inside is the parameter.
    CatenaryFilterTest(std::int32_t argc, char** argv) : argc(argc), argv(argv) {}
    void run() override;

private:
    std::int32_t argc;
    char** argv;
};

class RemoveDistantValuesFilterTest : public TestSuite
{
public:
    void run() override
    {
        writeHeader("RemoveDistantValuesFilterTest");
        runTest("testRemoveDistantValuesFilter", [] { testRemoveDistantValuesFilter(); });
    }

private:
    static void testRemoveDistantValuesFilter()
    {
        // The range runs from -10 to 20: the two outer samples, -20 and 21, must turn into NaN,
        // and the inner ones, -5 and 15, must come back unchanged.
        const RemoveDistantValuesFilter filter(ValueRangeSpecs{-10.0, 20.0});
        CHECK_NAN(filter.filterPoint(-20));
        CHECK_EQUAL(filter.filterPoint(-5), -5);
        CHECK_EQUAL(filter.filterPoint(15), 15);
        CHECK_NAN(filter.filterPoint(21));
    }
};

// Base of the suites that feed NaN samples; holds the check operations they share.
class BaseFilterTest : public TestSuite
{
protected:
    // An ordinary member, not a static one, so a test that uses it has to be non-static and its
    // lambda in run has to capture this.
    const double nan = quietNaN();

    static void checkEmpty(const std::vector<double>& data) { CHECK_EQUAL(0, data.size()); }

    // The size is checked first, and a failure there ends the process, so data[0] is not read from
    // an empty vector. An expected NaN matches whatever value came, which leaves the count as the
    // thing compared.
    static void checkOneValue(const std::vector<double>& data, double e)
    {
        CHECK_EQUAL(1, data.size());
        CHECK_CLOSE(data[0], e, 1e-6);
    }

    static void checkTwoValues(const std::vector<double>& data, double e0, double e1)
    {
        CHECK_EQUAL(2, data.size());
        CHECK_CLOSE(data[0], e0, 1e-6);
        CHECK_CLOSE(data[1], e1, 1e-6);
    }

    static void checkThreeValues(const std::vector<double>& data, double e0, double e1, double e2)
    {
        CHECK_EQUAL(3, data.size());
        CHECK_CLOSE(data[0], e0, 1e-6);
        CHECK_CLOSE(data[1], e1, 1e-6);
        CHECK_CLOSE(data[2], e2, 1e-6);
    }

    // Takes the finder by reference because this call also feeds it the sample: it moves the
    // running index on and may change the extreme it is tracking.
    static void checkNoExtreme(ExtremaFinder& finder, double x)
    {
        const MaybeExtreme& maybeExtreme = finder.findExtreme(x);
        CHECK(!maybeExtreme.isExtreme);
    }

    // The sample x confirms the extreme but usually is not the extreme itself; the expected index
    // and value belong to an earlier sample, counted from 0 since the finder was built.
    static void checkExtreme(ExtremaFinder& finder, double x, std::int32_t expectedExtremeType,
                             std::int32_t expectedIndex, double expectedValue)
    {
        const MaybeExtreme& maybeExtreme = finder.findExtreme(x);
        CHECK(maybeExtreme.isExtreme);
        CHECK_EQUAL(expectedExtremeType, maybeExtreme.type);
        CHECK_EQUAL(expectedIndex, maybeExtreme.index);
        // Compared exactly, without a tolerance, because the finder is expected to hand back one
        // of the samples it was given.
        CHECK_EQUAL(expectedValue, maybeExtreme.value);
    }

    static void compareVectors(const std::vector<double>& expected, const std::vector<double>& actual)
    {
        // Equal sizes are a precondition of the loop, which indexes both vectors by the length of
        // the first.
        CHECK_EQUAL(expected.size(), actual.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            CHECK_CLOSE(expected[i], actual[i], 1e-6);
    }

    // One for each catenary filter: CatenaryStaggerFilter, CatenaryOverHeadWireFilter.
    template <typename CatenaryFilter>
    static void checkFilterOutput(CatenaryFilter& filter, const std::vector<double>& input,
                                  const std::vector<double>& expected)
    {
        std::vector<double> actual;
        // One call may return no value or several, so the results are joined into one sequence,
        // and the check does not depend on which call released which value.
        for (const double x : input)
            for (const double value : filter.filterPoint(x))
                actual.push_back(value);
        // Without the flush, the values still waiting for later samples would be lacking and the
        // sizes would differ.
        for (const double value : filter.flush())
            actual.push_back(value);
        compareVectors(expected, actual);
    }
};

class ExtremaFinderTest : public BaseFilterTest
{
public:
    void run() override
    {
        writeHeader("ExtremaFinderTest");
        runTest("testExtremaFinder1", [] { testExtremaFinder1(); });
        runTest("testExtremaFinder2", [this] { testExtremaFinder2(); });
    }

private:
    // With a threshold of 10, an extreme is reported once the signal has moved back from it by
    // more than that. The first swing merely settles the direction: the rise from -5 to 15 reports
    // no minimum.
    static void testExtremaFinder1()
    {
        ExtremaFinder finder(10.0);
        checkNoExtreme(finder, 0);
        checkNoExtreme(finder, 5);
        checkNoExtreme(finder, -5);
        checkNoExtreme(finder, 15);
        checkNoExtreme(finder, 20);
        checkNoExtreme(finder, 30);
        checkNoExtreme(finder, 25);
        checkNoExtreme(finder, 21);
        // The drop from 30 is 5 at 25 and 9 at 21, both too small; at 19 it is 11, which confirms
        // the maximum seen at index 5.
        checkExtreme(finder, 19, Maximum, 5, 30.0);
        checkNoExtreme(finder, 0);
        checkNoExtreme(finder, 5);
        checkExtreme(finder, 11, Minimum, 9, 0.0);
        // The sample 11 that confirmed the minimum before is also the highest since then, so it
        // becomes the next maximum, at index 11.
        checkExtreme(finder, -100, Maximum, 11, 11.0);
    }

    void testExtremaFinder2() const
    {
        ExtremaFinder finder(10.0);
        // NaN samples yield no extreme but still count in the index: the minimum -120 below is the
        // fifth number fed and has index 6.
        checkNoExtreme(finder, nan);
        checkNoExtreme(finder, nan);
        checkNoExtreme(finder, -100);
        checkNoExtreme(finder, -103);
        checkNoExtreme(finder, -97);
        checkNoExtreme(finder, -110);
        checkNoExtreme(finder, -120);
        checkExtreme(finder, -105, Minimum, 6, -120.0);
        // A further rise extends the current climb, so nothing is reported until the fall to 0
        // confirms 1000 as the maximum.
        checkNoExtreme(finder, 1000);
        checkExtreme(finder, 0, Maximum, 8, 1000.0);
        checkExtreme(finder, 11, Minimum, 9, 0.0);
    }
};

class MedianFilterTest : public BaseFilterTest
{
public:
    void run() override
    {
        writeHeader("MedianFilterTest");
        runTest("testMedianFilter1", [this] { testMedianFilter1(); });
        runTest("testMedianFilter3", [this] { testMedianFilter3(); });
        runTest("testMedianFilter5", [this] { testMedianFilter5(); });
        runTest("testMedianFilter5short", [this] { testMedianFilter5short(); });
        runTest("testLongMedian", [this] { testLongMedian(); });
        writeFooter();
    }

private:
    // A window of one waits for no later sample: every call returns its own input at once, and
    // flush has nothing left.
    void testMedianFilter1() const
    {
        MedianFilter filter(1);
        checkOneValue(filter.filterPoint(2.0), 2.0);
        const std::vector<double> copy = filter.filterPoint(3.0);
        checkOneValue(copy, 3.0);
        checkOneValue(filter.filterPoint(nan), nan);
        checkOneValue(filter.filterPoint(-100.0), -100.0);
        checkEmpty(filter.flush());
    }

    // The result for a sample needs the one after it. The first sample gets a window of its own
    // and comes out at once, the second call returns nothing, and the third gives the median of 1,
    // 5 and -2, which is 1.
    void testMedianFilter3() const
    {
        MedianFilter filter(3);
        checkOneValue(filter.filterPoint(1.0), 1.0);
        checkEmpty(filter.filterPoint(5.0));
        checkOneValue(filter.filterPoint(-2.0), 1.0);
        // Window 5, -2, NaN: the NaN is dropped, and with two numbers left the median is their
        // mean, 1.5. A window of nothing but NaN gives NaN, as two calls further on.
        checkOneValue(filter.filterPoint(nan), 1.5);
        checkOneValue(filter.filterPoint(nan), -2.0);
        checkOneValue(filter.filterPoint(nan), nan);
        checkOneValue(filter.filterPoint(4.0), 4.0);
        checkOneValue(filter.filterPoint(0.0), 2.0);
        checkOneValue(filter.filterPoint(nan), 2.0);
        checkOneValue(filter.filterPoint(-2.0), -1.0);
        checkOneValue(filter.flush(), -2.0);
    }

    // The window grows with the distance from the start: 1, 3, then 5 samples. That is why the
    // second and fourth calls return nothing, while the fifth gives the median of 1, 5 and -2 for
    // the sample in the middle.
    void testMedianFilter5() const
    {
        MedianFilter filter(5);
        checkOneValue(filter.filterPoint(1.0), 1.0);
        checkEmpty(filter.filterPoint(5.0));
        checkOneValue(filter.filterPoint(-2.0), 1.0);
        checkEmpty(filter.filterPoint(nan));
        checkOneValue(filter.filterPoint(nan), 1.0);
        checkOneValue(filter.filterPoint(nan), 1.5);
        checkOneValue(filter.filterPoint(4.0), 1.0);
        checkOneValue(filter.filterPoint(0.0), 2.0);
        checkOneValue(filter.filterPoint(nan), 2.0);
        checkOneValue(filter.filterPoint(-2.0), 0.0);
        // Two samples are still waiting. The last but one uses a window of three, 0, NaN and -2,
        // giving -1; the last one stands alone and gives -2.
        checkTwoValues(filter.flush(), -1.0, -2.0);
    }

    // The signal ends before a window of five is ever full, so the results come from windows of 1,
    // 3 and 1 samples; the middle one is the mean of 1 and -2.
    void testMedianFilter5short() const
    {
        MedianFilter filter(5);
        checkOneValue(filter.filterPoint(1.0), 1.0);
        checkEmpty(filter.filterPoint(nan));
        checkOneValue(filter.filterPoint(-2.0), -0.5);
        checkOneValue(filter.flush(), -2.0);
    }

    void testLongMedian() const
    {
        MedianFilter filter(7);
        checkOneValue(filter.filterPoint(1.0), 1.0);
        checkEmpty(filter.filterPoint(10.0));
        checkOneValue(filter.filterPoint(5.0), 5.0);
        checkEmpty(filter.filterPoint(0.0));
        checkOneValue(filter.filterPoint(3.0), 3.0);
        checkEmpty(filter.filterPoint(6.0));
        // First full window: sorted it reads 0, 1, 3, 5, 6, 8, 10, so the median is 5, the result
        // for the fourth sample.
        checkOneValue(filter.filterPoint(8.0), 5.0);
        checkOneValue(filter.filterPoint(2.0), 5.0);
        checkOneValue(filter.filterPoint(nan), 4.0);
        checkOneValue(filter.filterPoint(7.0), 4.5);
        // The windows shrink to 5, 3 and 1 samples: 6, 8, 2, 7 without the NaN gives 6.5, then 2
        // and 7 give 4.5, then 7 alone.
        checkThreeValues(filter.flush(), 6.5, 4.5, 7.0);
    }
};

class AverageFilterTest : public BaseFilterTest
{
public:
    void run() override
    {
        writeHeader("AverageFilterTest");
        runTest("testEmpty", [] { testEmpty(); });
        runTest("testAverageFilter3", [this] { testAverageFilter3(); });
        writeFooter();
    }

private:
    static void testEmpty()
    {
        AverageFilter filter(3);
        checkEmpty(filter.flush());
    }

    // Same samples and same delay as the median test of window 3, but with means: (1 + 5 - 2) / 3
    // is 4/3. A NaN also leaves the divisor, so 5, -2, NaN gives 3 / 2 = 1.5.
    void testAverageFilter3() const
    {
        AverageFilter filter(3);
        checkOneValue(filter.filterPoint(1.0), 1.0);
        checkEmpty(filter.filterPoint(5.0));
        checkOneValue(filter.filterPoint(-2.0), 4.0 / 3.0);
        checkOneValue(filter.filterPoint(nan), 1.5);
        checkOneValue(filter.filterPoint(nan), -2.0);
        checkOneValue(filter.filterPoint(nan), nan);
        checkOneValue(filter.filterPoint(4.0), 4.0);
        checkOneValue(filter.filterPoint(0.0), 2.0);
        checkOneValue(filter.filterPoint(nan), 2.0);
        checkOneValue(filter.filterPoint(-2.0), -1.0);
    }
};

class CatenaryStaggerFilterTest : public BaseFilterTest
{
public:
    void run() override
    {
        writeHeader("CatenaryStaggerFilterTest");
        runTest("testEmpty", [] { testEmpty(); });
        runTest("testOneElement", [] { testOneElement(); });
        runTest("testLongerWindow1", [this] { testLongerWindow1(); });
        runTest("testMedian", [this] { testMedian(); });
        runTest("testJumpy", [] { testJumpy(); });
        writeFooter();
    }

private:
    static void testEmpty()
    {
        CatenaryStaggerFilter filter(10.0, 5.0, 3, 3);
        checkEmpty(filter.flush());
    }

    static void testOneElement()
    {
        CatenaryStaggerFilter filter(10.0, 5.0, 1, 3);
        checkFilterOutput(filter, {10}, {10});
    }

    // The arguments are maximum distance, insensitivity range, median length and average length.
    // Both windows are 1, so no smoothing takes place and 100, beyond the distance of 10, becomes
    // NaN.
    void testLongerWindow1() const
    {
        CatenaryStaggerFilter filter(10.0, 5.0, 1, 1);
        checkFilterOutput(filter, {-1, -2, 7, 100, 8, -1, 0, -3, nan, 5},
                          {-1, -2, 7, nan, 8, -1, 0, -3, nan, 5});
    }

    // With an average length of 1 the output is the plain median of three: 1, NaN, 5 gives 3 at
    // the place of the NaN, and NaN, 5, 4 gives 4.5.
    void testMedian() const
    {
        CatenaryStaggerFilter filter(10.0, 5.0, 3, 1);
        checkFilterOutput(filter, {-3, 0, -1, 1, nan, 5, 4, 6, 2, -1},
                          {-3, -1, 0, 0, 3, 4.5, 5, 4, 2, -1});
    }

    // The turning points 11, -11 and 10 must keep their height. A plain mean of three would
    // flatten them to 10, -10.33 and 6.33.
    static void testJumpy()
    {
        CatenaryStaggerFilter filter(100.0, 5.0, 1, 3);
        checkFilterOutput(filter, {10, 9, 11, 10, 0, -10, -11, -10, 0, 10, 9, -10},
                          {10, 9, 11, 6, -1, -10, -11, -6, 0, 10, 1, -10});
    }
};

class CatenaryOverHeadWireFilterTest : public BaseFilterTest
{
public:
    void run() override
    {
        writeHeader("CatenaryOverHeadWireFilterTest");
        runTest("testEmpty", [] { testEmpty(); });
        runTest("testOneElement", [] { testOneElement(); });
        runTest("testLongerWindow", [this] { testLongerWindow(); });
        writeFooter();
    }

private:
    static void testEmpty()
    {
        CatenaryOverHeadWireFilter filter(5.0, 10.0, 3, 3);
        checkEmpty(filter.flush());
    }

    static void testOneElement()
    {
        CatenaryOverHeadWireFilter filter(5.0, 10.0, 3, 3);
        checkFilterOutput(filter, {10}, {10});
    }

    // Here the first two arguments are the minimum and maximum distance. Six samples must give six
    // values, and those at the places of 100, NaN and 0 are numbers that climb steadily towards
    // the closing 8.
    void testLongerWindow() const
    {
        CatenaryOverHeadWireFilter filter(5.0, 10.0, 3, 3);
        checkFilterOutput(filter, {6, 7, 100, nan, 0, 8},
                          {6, 6.416666, 6.916666, 7.416666, 7.833333, 8});
    }
};

} // namespace railmeas

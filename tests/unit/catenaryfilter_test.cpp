/*
 * Checks the window, range, extrema and catenary filters against plain reference versions that
 * work on whole arrays. The helper run() feeds a filter sample by sample and flushes it, and the
 * calls for whole streams, for parts and on threads are then held against that result. Values are
 * compared bit for bit, so the references have to add in the same order as the filters. The random
 * input comes from fixed seeds, with one generator running through a test, so a failure repeats,
 * but a case added to a loop changes the input of the cases after it.
 */
#include "catenaryfilter.h"
#include "childprocess.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace railmeas {

namespace {

// Hides the C library's function nan() within this namespace.
const double nan = quietNaN();

using Values = std::vector<double>;

// Same double, NaN equal to NaN, and -0 different from +0.
bool sameDouble(double a, double b)
{
    // NaN is settled first because two NaNs may differ in their bits, which the byte comparison
    // below would count as a difference.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

::testing::AssertionResult sameValues(const Values& expected, const Values& actual)
{
    // The sizes have to agree before the loop, which indexes both vectors by the expected one's
    // length.
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure()
               << "sizes differ: expected " << expected.size() << ", got " << actual.size();
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (!sameDouble(expected[i], actual[i]))
            return ::testing::AssertionFailure() << "index " << i << ": expected " << expected[i]
                                                 << ", got " << actual[i];
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameTurningPoints(const std::vector<TurningPoint>& expected,
                                             const std::vector<TurningPoint>& actual)
{
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure() << "expected " << expected.size()
                                             << " turning points, got " << actual.size();
    // The message leaves out the type and prints rounded values. Two turning points that look
    // alike in it differ in their type or in later digits.
    for (std::size_t i = 0; i < expected.size(); ++i)
        if (expected[i].index != actual[i].index || !sameDouble(expected[i].value, actual[i].value)
            || expected[i].type != actual[i].type)
            return ::testing::AssertionFailure()
                   << "turning point " << i << ": expected " << expected[i].index << " "
                   << expected[i].value << ", got " << actual[i].index << " " << actual[i].value;
    return ::testing::AssertionSuccess();
}

// Gives the text of the failed precondition, or an empty string when construct ran through, which
// is how a test shows that a value is accepted. Other exceptions pass on to the test.
std::string requireMessage(const std::function<void()>& construct)
{
    try {
        construct();
    } catch (const PreconditionError& error) {
        return error.what();
    }
    return "";
}

// Everything a filter returns for a whole stream: every filterPoint, then flush.
template <typename Filter>
Values run(Filter& filter, const Values& input)
{
    // A single call may return no value, one or several, so the results are joined rather than
    // matched to their samples. The filter is taken by reference and keeps its state, which lets a
    // test ask it for its turning points afterwards.
    Values output;
    for (const double x : input)
        for (const double v : filter.filterPoint(x))
            output.push_back(v);
    for (const double v : filter.flush())
        output.push_back(v);
    return output;
}

// ---------------------------------------------------------------- reference model
// Straightforward forms of the window rules: the centred window that shrinks at
// both ends, sort-and-pick median, sum in sample order.

Values validIn(const Values& input, std::size_t first, std::size_t last)
{
    // Takes the half-open range from first to last and keeps the order of the samples, on which
    // the last bits of a sum depend.
    Values valid;
    for (std::size_t i = first; i < last; ++i)
        if (!std::isnan(input[i]))
            valid.push_back(input[i]);
    return valid;
}

double referenceMedian(Values valid)
{
    // The argument is a copy, as it gets sorted. An even count gives the mean of the two middle
    // values: 5 and -2 give 1.5. A window without a valid sample gives NaN.
    if (valid.empty())
        return nan;
    std::sort(valid.begin(), valid.end());
    const std::size_t n = valid.size();
    return n % 2 == 1 ? valid[n / 2] : (valid[n / 2 - 1] + valid[n / 2]) / 2;
}

double referenceMean(const Values& valid)
{
    if (valid.empty())
        return nan;
    // Adding from 0.0 in sample order is part of what is tested: floating-point sums in another
    // order can differ in the last bit, and the comparisons allow no difference.
    double sum = 0.0;
    for (const double v : valid)
        sum += v;
    return sum / static_cast<double>(valid.size());
}

// onlySample: what a window of one sample gives; combine: any larger window.
Values referenceWindow(const Values& input, std::size_t length, double (*onlySample)(double),
                       double (*combine)(const Values&))
{
    const std::size_t n = input.size();
    Values output;
    for (std::size_t k = 0; k < n; ++k) {
        // The window reaches equally far to both sides, limited by the nearer end of the stream.
        // Six samples with length 5 give half widths 0, 1, 2, 2, 1, 0. The subtraction n - 1 - k
        // cannot wrap, since the loop does not run for an empty stream.
        const std::size_t h = std::min({k, (length - 1) / 2, n - 1 - k});
        output.push_back(h == 0 ? onlySample(input[k])
                                : combine(validIn(input, k - h, k + h + 1)));
    }
    return output;
}

// Gives referenceMedian, which takes its argument by value, the signature that referenceWindow
// asks for.
double medianOf(const Values& valid)
{
    return referenceMedian(valid);
}

// The median hands a one-sample window back unchanged.
double sampleItself(double x)
{
    return x;
}

// The mean sums from zero, so a lone -0 sample comes out as +0.
double meanOfOne(double x)
{
    return referenceMean(validIn({x}, 0, 1));
}

Values referenceMedianFilter(const Values& input, std::size_t length)
{
    return referenceWindow(input, length, sampleItself, medianOf);
}

Values referenceAverageFilter(const Values& input, std::size_t length)
{
    // Setting the lowest bit turns an even length into the next odd one, 10 into 11, and leaves
    // odd lengths alone, so the window always has a middle sample.
    return referenceWindow(input, length | 1u, meanOfOne, referenceMean);
}

Values referenceRange(const Values& input, double low, double high)
{
    Values output;
    // NaN fails both comparisons and so stays NaN.
    for (const double x : input)
        output.push_back(x >= low && x <= high ? x : nan);
    return output;
}

// Seeded stream around a level, with NaN runs and outliers.
Values randomStream(std::mt19937& random, std::size_t n, double spread, double nanShare)
{
    std::uniform_real_distribution<double> value(-spread, spread);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    Values stream;
    while (stream.size() < n) {
        // nanShare is the chance that a NaN run starts at a step, not the share of NaN samples.
        // Runs are 1 to 6 long, 3.5 on average, so 0.15 makes about 38 percent of a long stream
        // NaN.
        if (chance(random) < nanShare) {
            const auto run = static_cast<std::size_t>(chance(random) * 6) + 1;
            // The second condition cuts a run off at the end, so the stream has exactly n samples.
            for (std::size_t i = 0; i < run && stream.size() < n; ++i)
                stream.push_back(nan);
        } else {
            // Some repeated values, so that ties in the median happen. Adding
            // +0 keeps -0 out: which of two equal zeros a selection picks is
            // not part of the median's meaning.
            const double v = value(random);
            // About one value in ten is rounded to a multiple of ten: 47.3 becomes 50.
            stream.push_back(chance(random) < 0.1 ? std::round(v / 10) * 10 + 0.0 : v);
        }
    }
    return stream;
}

// ---------------------------------------------------------------- window filters

TEST(WindowFilters, TablesOfSmallStreams)
{
    struct Case
    {
        const char* name;
        std::uint32_t length;
        bool median;
        Values input;
        // An empty list is a call that returns nothing because the next window is still
        // incomplete.
        std::vector<Values> perCall; // what each filterPoint returns
        Values flushed;
    };
    // Output k is due once sample k + h has arrived, where h is the smaller of k and half the
    // window. In the median 7 case outputs 0 to 3 therefore come with samples 0, 2, 4 and 6, and
    // from then on each sample brings one output. The flush gives the last three, whose windows
    // shrink towards the end.
    const std::vector<Case> cases{
        {"median 1 passes samples through", 1, true, {2, nan, -100}, {{2}, {nan}, {-100}}, {}},
        {"median 3", 3, true, {1, 5, -2, nan, nan, nan}, {{1}, {}, {1}, {1.5}, {-2}, {nan}}, {nan}},
        {"median 5 short", 5, true, {1, nan, -2}, {{1}, {}, {-0.5}}, {-2}},
        {"median 7, even count of valid values", 7, true, {1, 10, 5, 0, 3, 6, 8, 2, nan, 7},
         {{1}, {}, {5}, {}, {3}, {}, {5}, {5}, {4}, {4.5}}, {6.5, 4.5, 7}},
        {"average 3", 3, false, {1, 5, -2}, {{1}, {}, {4.0 / 3.0}}, {-2}},
        {"average 10 behaves as 11", 10, false, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {{1}, {}, {2}, {}, {3}, {}, {4}, {}, {5}, {}, {6}, {7}}, {8, 9, 10, 11, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both filters are built for each case, though one of them is used. The median gets length
        // 1 in the average cases, because it would refuse the even length 10.
        MedianFilter median(c.median ? c.length : 1);
        AverageFilter average(c.length);
        // The cast gives both branches the common base type, so the same loop drives either
        // filter.
        WindowFilterBase& filter = c.median ? static_cast<WindowFilterBase&>(median) : average;
        for (std::size_t i = 0; i < c.input.size(); ++i) {
            SCOPED_TRACE("sample " + std::to_string(i));
            EXPECT_TRUE(sameValues(c.perCall[i], filter.filterPoint(c.input[i])));
        }
        EXPECT_TRUE(sameValues(c.flushed, filter.flush()));
    }
}

TEST(WindowFilters, FlushBeforeAnySampleIsEmpty)
{
    MedianFilter median(5);
    AverageFilter average(5);
    // With no samples taken there are no outputs outstanding, and the shrinking windows at the end
    // must not make one up.
    EXPECT_TRUE(median.flush().empty());
    EXPECT_TRUE(average.flush().empty());
}

TEST(WindowFilters, EvenMedianLengthIsRejectedAgainstTheHeader)
{
    // The text pins both the expression and the file whose check refused the length. The line
    // number is left open, so that edits to the header do not break the test.
    const std::string message = requireMessage([] { MedianFilter filter(4); });
    EXPECT_NE(std::string::npos, message.find("\"filterLength % 2 == 1\"")) << message;
    EXPECT_NE(std::string::npos, message.find("failed in file catenaryfilter.h on line "))
        << message;
    // The average accepts an even length, as it widens it to the next odd one. The empty message
    // stands for no failed precondition.
    EXPECT_EQ("", requireMessage([] { AverageFilter filter(4); }));
}

TEST(WindowFilters, MatchReferenceOnRandomStreamsForEveryLength)
{
    std::mt19937 random(12345);
    for (std::uint32_t length = 1; length <= 23; ++length) {
        // The sizes cover an empty stream, streams shorter than most windows, and 24 and 25, just
        // above the longest window of 23, where few outputs have a full window.
        for (const std::size_t n : {0u, 1u, 2u, 3u, 7u, 24u, 25u, 300u}) {
            SCOPED_TRACE("length " + std::to_string(length) + ", " + std::to_string(n) + " samples");
            const Values input = randomStream(random, n, 100.0, 0.15);
            if (length % 2 == 1) {
                MedianFilter median(length);
                EXPECT_TRUE(sameValues(referenceMedianFilter(input, length), run(median, input)));
            }
            AverageFilter average(length);
            EXPECT_TRUE(sameValues(referenceAverageFilter(input, length), run(average, input)));
        }
    }
}

// A whole stream at once must give what the same filter gives sample by
// sample; the streams mix NaN runs, infinities of both signs (whose sum is
// NaN without any NaN sample) and signed zeros (0 + -0 is +0).
TEST(WindowFilters, WholeStreamAtOnceMatchesSampleBySample)
{
    std::mt19937 random(4711);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    const double inf = std::numeric_limits<double>::infinity();
    for (std::uint32_t length = 1; length <= 23; ++length) {
        for (const std::size_t n : {0u, 1u, 2u, 5u, 11u, 12u, 23u, 24u, 40u, 1000u}) {
            for (const double nanShare : {0.0, 0.02, 0.3}) {
                SCOPED_TRACE("length " + std::to_string(length) + ", " + std::to_string(n)
                             + " samples, NaN share " + std::to_string(nanShare));
                Values input = randomStream(random, n, 100.0, nanShare);
                for (double& x : input) {
                    const double p = chance(random);
                    // About 0.3 percent of the samples become plus infinity, as many minus
                    // infinity, and 1.4 percent -0. The replacement also hits samples that were
                    // NaN.
                    x = p < 0.003 ? inf : p < 0.006 ? -inf : p < 0.02 ? -0.0 : x;
                }
                Values atOnce(n);
                AverageFilter average(length);
                average.filterStream(input.data(), n, atOnce.data());
                // A second filter, because the first one has already been used for the whole
                // stream.
                AverageFilter bySample(length);
                EXPECT_TRUE(sameValues(run(bySample, input), atOnce)) << "average";
                // Even lengths are left to the average; the median's constructor would throw.
                if (length % 2 == 1) {
                    MedianFilter median(length);
                    median.filterStream(input.data(), n, atOnce.data());
                    MedianFilter medianBySample(length);
                    EXPECT_TRUE(sameValues(run(medianBySample, input), atOnce)) << "median";
                }
            }
        }
    }
}

// The median against sort-and-pick over seeded streams with NaN runs, for
// every window up to 41 and a few long ones, streams shorter and longer than
// the window: sample by sample, as a whole stream, and as a stream taken in
// consecutive parts (as the catenary filters take it).
TEST(WindowFilters, MedianMatchesSortAndPickForEveryWindow)
{
    std::mt19937 random(2718);
    // The lengths are odd throughout, as the median demands.
    std::vector<std::uint32_t> lengths;
    for (std::uint32_t length = 1; length <= 41; length += 2)
        lengths.push_back(length);
    // Around the shortest block-sorted window and the block sizes where the
    // sort changes its kind.
    for (const std::uint32_t length : {63u, 65u, 101u, 255u, 511u, 513u, 1001u, 4097u})
        lengths.push_back(length);
    for (const std::uint32_t length : lengths) {
        for (const std::size_t n : {1u, 2u, 4u, 41u, 42u, 500u, 2100u}) {
            for (const double nanShare : {0.0, 0.05, 0.5, 0.95}) {
                SCOPED_TRACE("length " + std::to_string(length) + ", " + std::to_string(n)
                             + " samples, NaN share " + std::to_string(nanShare));
                const Values input = randomStream(random, n, 100.0, nanShare);
                const Values expected = referenceMedianFilter(input, length);
                MedianFilter bySample(length);
                // ASSERT ends the test at the first mismatch. The sample-by-sample result is
                // checked first, so a failure further down points to the stream calls and not to
                // the ordered window.
                ASSERT_TRUE(sameValues(expected, run(bySample, input)));

                MedianFilter whole(length);
                Values atOnce(n);
                whole.filterStream(input.data(), n, atOnce.data());
                ASSERT_TRUE(sameValues(expected, atOnce));

                // Parts of 97 outputs, each given just the samples its windows reach.
                Values inParts(n);
                // Outputs from up to to need the samples from from - half up to to + half, cut off
                // at the ends of the stream. With length 101 and 500 samples, the outputs 97 to
                // 193 are given the samples 47 to 243.
                const std::size_t half = length / 2;
                for (std::size_t from = 0; from < n; from += 97) {
                    const std::size_t to = std::min(n, from + 97);
                    // The comparison comes before the subtraction because the unsigned difference
                    // would wrap near the start.
                    const std::size_t inStart = from > half ? from - half : 0;
                    const Values in(input.begin() + static_cast<std::ptrdiff_t>(inStart),
                                    input.begin() + static_cast<std::ptrdiff_t>(std::min(n, to + half)));
                    // The part gets its own start and the full length n, so that windows shrink at
                    // the ends of the stream and not at the ends of the part. The object has
                    // already filtered the whole stream, so anything left over from that call
                    // would show here as well.
                    whole.filterStreamPart(in.data(), inStart, n, from, to, inParts.data() + from);
                }
                ASSERT_TRUE(sameValues(expected, inParts));
            }
        }
    }
}

// Long windows over streams of several whole blocks, with ties, infinities
// and NaN runs: the block-sorted whole stream against the sample-by-sample
// ordered window (itself checked against sort-and-pick above).
TEST(WindowFilters, LongMedianWindowsOverManyBlocksMatchSampleBySample)
{
    std::mt19937 random(1618);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    const double inf = std::numeric_limits<double>::infinity();
    for (const std::uint32_t length : {4097u, 4099u, 10001u}) {
        for (const double nanShare : {0.0, 0.05, 0.6}) {
            SCOPED_TRACE("length " + std::to_string(length) + ", NaN share " + std::to_string(nanShare));
            // Five window lengths and 17 samples more, 20,502 for the shortest window, so the
            // stream does not end on a multiple of the window.
            Values input = randomStream(random, 5 * length + 17, 100.0, nanShare);
            for (double& x : input) {
                const double p = chance(random);
                // Infinities are ordinary values to a median: they sort to the ends and must not
                // be dropped like NaN.
                x = p < 0.002 ? inf : p < 0.004 ? -inf : x;
            }
            Values atOnce(input.size());
            MedianFilter whole(length);
            whole.filterStream(input.data(), input.size(), atOnce.data());
            MedianFilter bySample(length);
            EXPECT_TRUE(sameValues(run(bySample, input), atOnce));
        }
    }
}

// The whole-stream average takes its windows 16 or 32 at a time (the last
// block of a part overlapping the one before), in parts of 1024 or more, and
// cleans a part of its NaN when it holds any: every window must still be the
// in-order sum of its valid samples. 1020 samples leave a window of 1001
// fewer whole windows than one block.
TEST(WindowFilters, AverageOfLongStreamsMatchesTheInOrderSum)
{
    std::mt19937 random(1618);
    for (const std::uint32_t length : {1u, 3u, 11u, 31u, 33u, 101u, 1001u}) {
        // For the window of 1001, 1003 samples hold just three full windows and 1020 hold twenty;
        // at 5000 full windows make up most of the outputs.
        for (const std::size_t n : {1003u, 1020u, 5000u}) {
            for (const double nanShare : {0.0, 0.001, 0.05, 0.9}) {
                SCOPED_TRACE("length " + std::to_string(length) + ", " + std::to_string(n)
                             + " samples, NaN share " + std::to_string(nanShare));
                const Values input = randomStream(random, n, 1000.0, nanShare);
                Values atOnce(n);
                AverageFilter(length).filterStream(input.data(), n, atOnce.data());
                // Checked directly against the reference and not against filterPoint, so an error
                // shared by both ways through the filter would still show.
                EXPECT_TRUE(sameValues(referenceAverageFilter(input, length), atOnce));
            }
        }
    }
}

TEST(WindowFilters, FlushRepeatsAndLeavesTheStreamGoingOn)
{
    std::mt19937 random(7);
    const Values first = randomStream(random, 40, 50.0, 0.2);
    const Values second = randomStream(random, 17, 50.0, 0.2);
    Values whole = first;
    whole.insert(whole.end(), second.begin(), second.end());

    MedianFilter filter(9);
    Values output;
    for (const double x : first)
        for (const double v : filter.filterPoint(x))
            output.push_back(v);
    // Kept apart from output: these values come from windows that shrink at sample 39. Once more
    // samples arrive, the same positions are delivered again with wider windows, and those are the
    // ones that belong in output.
    const Values flushed = filter.flush();
    // Flushing twice must give the same values, so a flush may not use up the samples it holds.
    EXPECT_TRUE(sameValues(flushed, filter.flush()));
    const Values reference = referenceMedianFilter(first, 9);
    // A window of 9 reaches four samples ahead, so after 40 samples the last four outputs are
    // still outstanding.
    EXPECT_TRUE(sameValues(Values(reference.end() - 4, reference.end()), flushed));

    // Samples after a flush continue the same stream.
    for (const double x : second)
        for (const double v : filter.filterPoint(x))
            output.push_back(v);
    for (const double v : filter.flush())
        output.push_back(v);
    // The second part alone would not match: the windows around sample 40 need samples from both
    // sides of the flush.
    EXPECT_TRUE(sameValues(referenceMedianFilter(whole, 9), output));
}

TEST(WindowFilters, ResetStartsANewStream)
{
    std::mt19937 random(99);
    const Values first = randomStream(random, 31, 80.0, 0.1);
    const Values second = randomStream(random, 12, 80.0, 0.1);
    AverageFilter filter(5);
    run(filter, first);
    // run() has already flushed the filter, but a flush does not end a stream, so without the
    // reset the second stream would be averaged with the end of the first.
    filter.reset();
    EXPECT_TRUE(sameValues(referenceAverageFilter(second, 5), run(filter, second)));
    // The median's ordered window must not keep the first stream's samples.
    MedianFilter median(7);
    run(median, first);
    median.reset();
    EXPECT_TRUE(sameValues(referenceMedianFilter(second, 7), run(median, second)));
}

// ---------------------------------------------------------------- range filter, extrema

TEST(RemoveDistantValuesFilter, BoundsAreIncludedAndOutliersBecomeNaN)
{
    // The filter is const, so each answer depends on the sample alone and the order of the cases
    // does not matter.
    const RemoveDistantValuesFilter filter(ValueRangeSpecs{-10.0, 20.0});
    const struct
    {
        double in;
        double out;
    } cases[] = {{-20, nan}, {-10.000001, nan}, {-10, -10}, {-5, -5}, {15, 15},
                 {20, 20},   {20.000001, nan},  {21, nan},  {nan, nan}};
    for (const auto& c : cases)
        EXPECT_TRUE(sameDouble(c.out, filter.filterPoint(c.in))) << c.in;
}

TEST(RemoveDistantValuesFilter, RejectsBoundsThatDoNotIncrease)
{
    // Equal and swapped bounds fail the comparison. So does a NaN on either side, because
    // comparisons with NaN are false; the check needs no separate test for it.
    const ValueRangeSpecs rejected[] = {{1, 1}, {2, 1}, {nan, 1}, {1, nan}};
    for (const ValueRangeSpecs& specs : rejected) {
        const std::string message = requireMessage([&] { RemoveDistantValuesFilter filter(specs); });
        EXPECT_NE(std::string::npos, message.find("\"specs.lowExtreme < specs.highExtreme\""))
            << specs.lowExtreme << " " << specs.highExtreme;
        // This check sits in the source file, while the one on the median length sits in the
        // header.
        EXPECT_NE(std::string::npos, message.find("failed in file catenaryfilter.cpp on line "))
            << message;
    }
}

TEST(ExtremaFinder, HalfRangeAboveTheReferenceIsNotYetAMove)
{
    // Reference 0, half range 5: 5 stays inside, 5.000001 starts rising.
    ExtremaFinder finder(10.0);
    // Neither 5 nor -5 moves the reference, since both lie exactly half a range from 0. Had the
    // first call moved it, the -5 would have been reported as a turn.
    EXPECT_FALSE(finder.findExtreme(5.0).isExtreme);
    EXPECT_FALSE(finder.findExtreme(-5.0).isExtreme);
    EXPECT_FALSE(finder.findExtreme(5.000001).isExtreme); // rising now, candidate 5.000001 at 2
    EXPECT_FALSE(finder.findExtreme(-4.999999).isExtreme); // exactly a full range below: stays
    const MaybeExtreme& r = finder.findExtreme(-5.0);
    // The maximum is reported when the signal has fallen far enough, two samples after it
    // occurred; index and value are those of the peak and not of this sample.
    EXPECT_TRUE(r.isExtreme);
    EXPECT_EQ(Maximum, r.type);
    EXPECT_EQ(2, r.index);
    EXPECT_EQ(5.000001, r.value);
    // A call that reports nothing keeps the last extreme in the record.
    const MaybeExtreme& quiet = finder.findExtreme(-5.0);
    // The turn put the reference at -5 + 5 = 0, so a second -5 is again exactly half a range away
    // and changes nothing.
    EXPECT_FALSE(quiet.isExtreme);
    EXPECT_EQ(Maximum, quiet.type);
    EXPECT_EQ(2, quiet.index);
}

// The finder's steps one by one, as plainly as they read.
struct LiteralFinder
{
    // While the signal rises, the reference follows half a range below the highest sample so far,
    // and while it falls, half a range above the lowest. A turn therefore needs a full range of
    // movement. With range 10, the samples 6 and 8 bring the reference to 3; -2 is still inside
    // and -3 reports the maximum 8.
    double halfRange;
    // The direction is 1 while rising, -1 while falling and 0 before the first move. The count
    // includes NaN samples, so indices are positions in the stream.
    std::int32_t count = 0, candidateIndex = 0, direction = 0;
    double candidateValue = 0.0, reference = 0.0;
    bool reported = false;
    MaybeExtreme last;

    void take(double x)
    {
        reported = false;
        // The empty branches do nothing but fall through to the count at the end.
        if (std::isnan(x)) {
        } else if (std::isnan(reference)) {
            // The reference becomes NaN when the range is NaN or when infinities cancel. The next
            // valid sample then becomes the new reference without counting as a move.
            reference = x;
        } else if (x == reference) {
        } else if (x > reference) {
            // The negated form matters for a NaN range: each comparison with it is false, so the
            // sample counts as a move. Written as x > reference + halfRange, it would never move.
            if (!(x <= reference + halfRange)) {
                // The turn is reported before the candidate is overwritten, because report() reads
                // the old one. The first move of a stream follows direction 0 and reports nothing.
                if (direction == -1)
                    report(Minimum);
                direction = 1;
                reference = x - halfRange;
                candidateIndex = count;
                candidateValue = x;
            }
        } else if (x < reference) {
            if (!(x >= reference - halfRange)) {
                if (direction == 1)
                    report(Maximum);
                direction = -1;
                reference = x + halfRange;
                candidateIndex = count;
                candidateValue = x;
            }
        }
        ++count;
    }
    void report(std::int32_t type)
    {
        // Whether a sample reported something is held apart from the record, which keeps the last
        // extreme through quiet samples.
        reported = true;
        last.type = type;
        last.index = candidateIndex;
        last.value = candidateValue;
    }
};

TEST(ExtremaFinder, FollowsItsStepsOnRandomStreams)
{
    // Negative and NaN ranges included: the steps say what they do there too.
    std::mt19937 random(555);
    for (const double range : {10.0, 0.0, 3.5, 100.0, -4.0, nan}) {
        Values input = randomStream(random, 3000, 60.0, 0.05);
        // Each 97th sample repeats the one before it; the first has none before it and takes the
        // value of the second.
        for (std::size_t i = 0; i < input.size(); i += 97)
            input[i] = input[i == 0 ? 1 : i - 1]; // repeated values hit "equals the reference"
        ExtremaFinder finder(range);
        // The values follow the order of the members: half the range, three zero counters,
        // candidate and reference at zero, nothing reported.
        LiteralFinder literal{range / 2, 0, 0, 0, 0.0, 0.0, false, MaybeExtreme{}};
        int reports = 0;
        for (std::size_t i = 0; i < input.size(); ++i) {
            const MaybeExtreme& r = finder.findExtreme(input[i]);
            literal.take(input[i]);
            // Compared on quiet samples too, so that a report that is too early or too many fails
            // as surely as a missing one.
            ASSERT_EQ(literal.reported, r.isExtreme) << "range " << range << ", sample " << i;
            if (r.isExtreme) {
                ++reports;
                ASSERT_EQ(literal.last.type, r.type);
                ASSERT_EQ(literal.last.index, r.index);
                ASSERT_TRUE(sameDouble(literal.last.value, r.value));
            }
        }
        if (range == 10.0) {
            // Makes sure that the stream does turn often; two finders that report nothing would
            // agree as well.
            EXPECT_GT(reports, 50);
        }
    }
}

// The finder over a whole run of samples at once, on threads, against the
// same finder called sample by sample: the same reports, the same record
// after the run, and the same steps after it. The streams include ones where
// a piece's guess never joins the true finder (no moves at all, moves in one
// direction only, ranges that are no finite number) and a finder that had
// samples before.
TEST(ExtremaFinder, WholeRunOnThreadsMatchesSampleBySample)
{
    std::mt19937 random(556);
    constexpr std::size_t n = 500000;
    const double inf = std::numeric_limits<double>::infinity();
    const auto noisy = [&](double spread) {
        Values v(n);
        std::uniform_real_distribution<double> noise(-spread, spread);
        // A triangle wave with a period of 400 samples, from 300 down to -300 at sample 200 and
        // back up, with noise added.
        for (std::size_t i = 0; i < n; ++i)
            v[i] = 300.0 * (4 * std::abs((double(i % 400) / 400.0) - 0.5) - 1) + noise(random);
        return v;
    };
    const struct
    {
        const char* name;
        Values values;
    } streams[] = {
        {"zigzag", noisy(3.0)},
        {"noise only", randomStream(random, n, 60.0, 0.05)},
        {"constant", Values(n, 7.0)},
        {"ramp", [] {
             Values v(n);
             // Rises throughout, so with a range of 100 the direction never changes and no extreme
             // is reported.
             for (std::size_t i = 0; i < n; ++i)
                 v[i] = double(i);
             return v;
         }()},
        {"missing stretch over the pieces", [&] {
             Values v = noisy(3.0);
             // The finder has to carry its state over 200,000 samples that tell it nothing, while
             // still counting them.
             std::fill(v.begin() + 100000, v.begin() + 300000, nan);
             return v;
         }()},
        {"infinities", [&] {
             Values v = noisy(3.0);
             // The step is odd, so the positions alternate between even and odd and the sign
             // changes each time, beginning with minus infinity at sample 0.
             for (std::size_t i = 0; i < n; i += 7919)
                 v[i] = i % 2 ? inf : -inf;
             return v;
         }()},
    };
    for (const auto& stream : streams)
        for (const double range : {100.0, 0.0, -4.0, nan, inf})
            for (const std::size_t before : {0u, 5u})
                for (const unsigned threads : {0u, 2u, 3u, 7u}) {
                    SCOPED_TRACE(std::string(stream.name) + ", range " + std::to_string(range) + ", " +
                                 std::to_string(before) + " samples before, " + std::to_string(threads) +
                                 " threads");
                    const Values& v = stream.values;
                    ExtremaFinder bySample(range), whole(range);
                    std::vector<MaybeExtreme> expected, found;
                    // Both finders get the same samples, alternating between 0 and 50, so the run
                    // on threads has to start from the state, and the count, that they left
                    // behind.
                    for (std::size_t i = 0; i < before; ++i) {
                        bySample.findExtreme(50.0 * double(i % 2));
                        whole.findExtreme(50.0 * double(i % 2));
                    }
                    // Starts at before, so sample i of the stream is also number i for the finder,
                    // whether or not others were fed first.
                    for (std::size_t i = before; i < n; ++i)
                        if (const MaybeExtreme& r = bySample.findExtreme(v[i]); r.isExtreme)
                            expected.push_back(r);
                    whole.findExtremes(v.data() + before, n - before, threads, found);
                    // Asserted before the loop, which indexes expected by the number found.
                    ASSERT_EQ(expected.size(), found.size());
                    for (std::size_t k = 0; k < found.size(); ++k) {
                        ASSERT_EQ(expected[k].index, found[k].index) << "extreme " << k;
                        ASSERT_EQ(expected[k].type, found[k].type) << "extreme " << k;
                        ASSERT_TRUE(sameDouble(expected[k].value, found[k].value)) << "extreme " << k;
                    }
                    // Going on sample by sample: the record first, then the steps.
                    const auto same = [](const MaybeExtreme& a, const MaybeExtreme& b) {
                        return a.isExtreme == b.isExtreme && a.index == b.index && a.type == b.type &&
                               sameDouble(a.value, b.value);
                    };
                    // A NaN moves nothing and reports nothing, so what comes back is the record as
                    // the run left it.
                    ASSERT_TRUE(same(bySample.findExtreme(nan), whole.findExtreme(nan)));
                    // Reference, direction and candidate are not visible from outside. A wrong one
                    // would show in the reports over these further samples, which span several
                    // periods of the zigzag.
                    for (std::size_t i = 0; i < 2000; ++i)
                        ASSERT_TRUE(same(bySample.findExtreme(v[i]), whole.findExtreme(v[i]))) << "after, sample " << i;
                }
}

// ---------------------------------------------------------------- catenary filters

TEST(CatenaryFilters, RejectedParametersNameTheirPrecondition)
{
    // The distance d becomes the range from -d to d, so 0 and -5 fail as bounds that do not
    // increase. Lengths below 1 have to be refused under their own name: 0 is even too, but must
    // not be reported as an even median.
    const struct
    {
        const char* name;
        std::function<void()> construct;
        const char* expression;
    } cases[] = {
        {"stagger even median", [] { CatenaryStaggerFilter f(500, 100, 4, 10); },
         "\"filterLength % 2 == 1\""},
        {"stagger zero distance", [] { CatenaryStaggerFilter f(0, 100, 3, 10); },
         "\"specs.lowExtreme < specs.highExtreme\""},
        {"stagger negative distance", [] { CatenaryStaggerFilter f(-5, 100, 3, 10); },
         "\"specs.lowExtreme < specs.highExtreme\""},
        {"stagger median 0", [] { CatenaryStaggerFilter f(500, 100, 0, 10); },
         "\"medianWindowLength >= 1\""},
        {"stagger median -1", [] { CatenaryStaggerFilter f(500, 100, -1, 10); },
         "\"medianWindowLength >= 1\""},
        {"stagger average 0", [] { CatenaryStaggerFilter f(500, 100, 3, 0); },
         "\"averageWindowLength >= 1\""},
        {"wire minimum equals maximum", [] { CatenaryOverHeadWireFilter f(8000, 8000, 3, 10); },
         "\"specs.lowExtreme < specs.highExtreme\""},
        {"wire minimum above maximum", [] { CatenaryOverHeadWireFilter f(9000, 8000, 3, 10); },
         "\"specs.lowExtreme < specs.highExtreme\""},
        {"wire even median", [] { CatenaryOverHeadWireFilter f(4000, 8000, 2, 10); },
         "\"filterLength % 2 == 1\""},
        {"wire median -3", [] { CatenaryOverHeadWireFilter f(4000, 8000, -3, 10); },
         "\"medianWindowLength >= 1\""},
        {"wire average -2147483647", [] { CatenaryOverHeadWireFilter f(4000, 8000, 3, -2147483647); },
         "\"averageWindowLength >= 1\""},
    };
    for (const auto& c : cases) {
        const std::string message = requireMessage(c.construct);
        // A constructor that throws nothing gives an empty message, in which no expression is
        // found, so acceptance fails the case too.
        EXPECT_NE(std::string::npos, message.find(c.expression)) << c.name << ": " << message;
    }
}

TEST(CatenaryFilters, TablesOfSmallStreams)
{
    // Worked by hand: see the stretch and cascade notes beside each case.
    {
        SCOPED_TRACE("stagger, one sample comes out of flush");
        CatenaryStaggerFilter filter(10, 5, 1, 3);
        // A stretch is smoothed once its end is known, and a single sample does not show a turn.
        // The flush ends the stretch.
        EXPECT_TRUE(filter.filterPoint(10).empty());
        EXPECT_TRUE(sameValues({10}, filter.flush()));
    }
    {
        SCOPED_TRACE("wire height, one sample comes out at once");
        CatenaryOverHeadWireFilter filter(5, 10, 3, 3);
        // The wire height is not cut into stretches. The first window of the median and of both
        // averages is the sample alone, so nothing holds it back.
        EXPECT_TRUE(sameValues({10}, filter.filterPoint(10)));
        EXPECT_TRUE(filter.flush().empty());
    }
    {
        // Maximum 11 (sample 2) seen at sample 4: 10, 9 delivered then; minimum
        // -11 (sample 6) seen at sample 8: 11, 10, 0, -10 -> 11, 6, -1, -10;
        // maximum 10 (sample 9) seen at 11: -11, -10, 0 -> -11, -6, 0.
        SCOPED_TRACE("stagger, stretches delivered when their end is recognised");
        CatenaryStaggerFilter filter(100, 5, 1, 3);
        // In the stretch 11, 10, 0, -10 the first average gives 11, 7, 0, -10 and the second 11,
        // 6, -1, -10. The first and last sample of a stretch have a window of one and stay as they
        // are.
        const Values input{10, 9, 11, 10, 0, -10, -11, -10, 0, 10, 9, -10};
        const std::vector<Values> perCall{{}, {}, {}, {}, {10, 9}, {}, {}, {}, {11, 6, -1, -10},
                                          {}, {}, {-11, -6, 0}};
        for (std::size_t i = 0; i < input.size(); ++i)
            EXPECT_TRUE(sameValues(perCall[i], filter.filterPoint(input[i]))) << "sample " << i;
        EXPECT_TRUE(sameValues({10, 1, -10}, filter.flush()));
        EXPECT_TRUE(sameTurningPoints({{2, 11, Maximum}, {6, -11, Minimum}, {9, 10, Maximum}},
                                      filter.turningPoints()));
    }
    {
        // Median 6, 6.5, 7, NaN, 8, 8; first average 6, 6.5, 6.75, 7.5, 8, 8.
        SCOPED_TRACE("wire height cascade");
        CatenaryOverHeadWireFilter filter(5, 10, 3, 3);
        // The range check turns 100 and 0 into NaN before the median sees them. The expected
        // values are written as sums in sample order, so that they round as the filter's own do.
        const Values out = run(filter, {6, 7, 100, nan, 0, 8});
        EXPECT_TRUE(sameValues({6, (6 + 6.5 + 6.75) / 3, (6.5 + 6.75 + 7.5) / 3,
                                (6.75 + 7.5 + 8) / 3, (7.5 + 8 + 8) / 3, 8},
                               out));
    }
}

// The extremes a finder reports over the range-checked medians: where the
// stagger cuts its signal.
std::vector<TurningPoint> referenceTurningPoints(const Values& median, double range)
{
    // The finder also counts NaN medians, so its index can be used directly as a position in the
    // median signal.
    ExtremaFinder finder(range);
    std::vector<TurningPoint> points;
    for (const double m : median) {
        const MaybeExtreme& r = finder.findExtreme(m);
        if (r.isExtreme)
            points.push_back({static_cast<std::size_t>(r.index), r.value, static_cast<ExtremeType>(r.type)});
    }
    return points;
}

// Stagger as its parts describe it: range, median, cut at every reported
// extreme, two averages per stretch.
Values referenceStagger(const Values& input, double maximumDistance, double range,
                        std::uint32_t medianLength, std::uint32_t averageLength)
{
    const Values median = referenceMedianFilter(
        referenceRange(input, -maximumDistance, maximumDistance), medianLength);
    // The first cut is the start and the last one the end of the signal. The twelve samples worked
    // by hand above give 0, 2, 6, 9, 12; a turning point opens the stretch after it. Empty input
    // gives one empty stretch and no output.
    std::vector<std::size_t> cuts{0};
    for (const TurningPoint& point : referenceTurningPoints(median, range))
        cuts.push_back(point.index);
    cuts.push_back(median.size());
    Values output;
    for (std::size_t s = 0; s + 1 < cuts.size(); ++s) {
        const Values stretch(median.begin() + static_cast<std::ptrdiff_t>(cuts[s]),
                             median.begin() + static_cast<std::ptrdiff_t>(cuts[s + 1]));
        // Averaging each stretch by itself keeps the windows from reaching across a turning point,
        // which would round off the peak.
        const Values smooth =
            referenceAverageFilter(referenceAverageFilter(stretch, averageLength), averageLength);
        output.insert(output.end(), smooth.begin(), smooth.end());
    }
    return output;
}

// A zigzag with noise, dropouts and spikes, like a recorded stagger.
Values zigzag(std::mt19937& random, std::size_t n)
{
    std::uniform_real_distribution<double> noise(-4.0, 4.0);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    Values stream;
    for (std::size_t i = 0; i < n; ++i) {
        // The phase runs from 0 to 2 over 200 samples. The level climbs from -300 to 300 in the
        // first half and falls back in the second, passing 0 at samples 50 and 150.
        const double phase = static_cast<double>(i % 200) / 100.0;
        const double level = phase < 1 ? -300 + 600 * phase : 300 - 600 * (phase - 1);
        // About 3 percent dropouts and 2 percent spikes. The spikes at 900 lie outside the limit
        // of 500 that the tests set, so the range check has to remove them.
        const double p = chance(random);
        stream.push_back(p < 0.03 ? nan : p < 0.05 ? 900.0 : level + noise(random));
    }
    return stream;
}

TEST(CatenaryFilters, StaggerMatchesItsStretchwiseDescription)
{
    std::mt19937 random(2024);
    const struct
    {
        std::uint32_t median;
        std::uint32_t average;
    } lengths[] = {{1, 1}, {1, 3}, {3, 10}, {5, 11}, {3, 31}, {9, 4}};
    for (const auto& l : lengths) {
        for (const std::size_t n : {0u, 1u, 5u, 199u, 2000u}) {
            SCOPED_TRACE("median " + std::to_string(l.median) + ", average "
                         + std::to_string(l.average) + ", " + std::to_string(n) + " samples");
            const Values input = zigzag(random, n);
            CatenaryStaggerFilter filter(500, 100, static_cast<std::int32_t>(l.median),
                                         static_cast<std::int32_t>(l.average));
            const Values output = run(filter, input);
            // Cutting into stretches may delay values but must not lose or repeat any.
            ASSERT_EQ(input.size(), output.size());
            EXPECT_TRUE(
                sameValues(referenceStagger(input, 500, 100, l.median, l.average), output));
            // The turning points are positions in the median signal before averaging, so they are
            // compared with the finder's reports on that signal.
            const Values median = referenceMedianFilter(referenceRange(input, -500, 500), l.median);
            EXPECT_TRUE(sameTurningPoints(referenceTurningPoints(median, 100), filter.turningPoints()));
        }
    }
}

TEST(CatenaryFilters, StaggerKeepsTheTurningPoints)
{
    // Median 1 passes the samples on, so every stretch end is an input sample
    // and must come out unchanged however long the averages are.
    std::mt19937 random(31);
    const Values input = zigzag(random, 3000);
    CatenaryStaggerFilter filter(500, 100, 1, 21);
    const Values output = run(filter, input);
    ASSERT_EQ(input.size(), output.size());

    const Values ranged = referenceRange(input, -500, 500);
    ExtremaFinder finder(100);
    std::vector<std::size_t> ends{0};
    for (const double x : ranged) {
        const MaybeExtreme& r = finder.findExtreme(x);
        if (r.isExtreme) {
            // A turn gives two stretch ends, the last sample of one stretch and the first of the
            // next. Both have a window of a single sample in either average.
            ends.push_back(static_cast<std::size_t>(r.index) - 1); // last of the stretch before
            ends.push_back(static_cast<std::size_t>(r.index));
        }
    }
    ends.push_back(input.size() - 1);
    // The zigzag turns twice in 200 samples, so about 30 turns are expected here. The bound keeps
    // the test from passing with hardly a stretch to look at.
    ASSERT_GT(ends.size(), 20u);
    for (const std::size_t i : ends)
        EXPECT_TRUE(sameDouble(ranged[i], output[i])) << "sample " << i;
}

TEST(CatenaryFilters, WireHeightIsRangeMedianAndTwoAverages)
{
    std::mt19937 random(77);
    for (const std::size_t n : {0u, 1u, 2u, 6u, 50u, 5000u}) {
        SCOPED_TRACE(std::to_string(n) + " samples");
        // Values spread by 3000 around 5500 run from 2500 to 8500, so the limits 4000 and 8000
        // both cut some off.
        Values input = randomStream(random, n, 3000.0, 0.05);
        for (double& x : input)
            x += 5500;
        for (const std::int32_t median : {1, 3, 7})
            for (const std::int32_t average : {1, 4, 11}) {
                CatenaryOverHeadWireFilter filter(4000, 8000, median, average);
                const Values expected = referenceAverageFilter(
                    referenceAverageFilter(
                        referenceMedianFilter(referenceRange(input, 4000, 8000),
                                              static_cast<std::size_t>(median)),
                        static_cast<std::size_t>(average)),
                    static_cast<std::size_t>(average));
                EXPECT_TRUE(sameValues(expected, run(filter, input)))
                    << "median " << median << ", average " << average;
            }
    }
}

// filterSignal on a fresh filter against filterPoint for every sample and
// flush, from floats and from doubles; the values are appended to out.
template <typename MakeFilter>
void expectSignalAtOnceMatchesSampleBySample(const MakeFilter& make, const Values& input)
{
    // The samples are narrowed to float first and both ways start from these, as the conversion
    // loses digits and the original doubles would give other results.
    const std::vector<float> floats(input.begin(), input.end());
    auto bySample = make();
    Values expected;
    for (const float x : floats)
        for (const double v : bySample.filterPoint(x))
            expected.push_back(v);
    for (const double v : bySample.flush())
        expected.push_back(v);

    auto atOnce = make();
    // The value already in the vector shows that filterSignal appends to it and does not overwrite
    // it.
    Values output{-1.0};
    atOnce.filterSignal(floats.data(), floats.size(), output);
    ASSERT_EQ(floats.size() + 1, output.size());
    EXPECT_EQ(-1.0, output.front());
    EXPECT_TRUE(sameValues(expected, Values(output.begin() + 1, output.end())));

    auto fromDoubles = make();
    // Widened from the floats and not taken from input, so these doubles are exactly the numbers
    // the float call saw.
    const Values converted(floats.begin(), floats.end());
    Values doubles;
    fromDoubles.filterSignal(converted.data(), converted.size(), doubles);
    EXPECT_TRUE(sameValues(expected, doubles));

    // Compiles the comparison for filters that have turning points and leaves it out for the
    // others, so one helper serves both catenary filters.
    if constexpr (requires { bySample.turningPoints(); }) {
        EXPECT_TRUE(sameTurningPoints(bySample.turningPoints(), atOnce.turningPoints()));
        EXPECT_TRUE(sameTurningPoints(bySample.turningPoints(), fromDoubles.turningPoints()));
    }
}

// 9000 samples cross two boundaries of the blocks a signal is taken in;
// 200,000 are also cut into parts filtered on threads of their own.
TEST(CatenaryFilters, WireHeightSignalAtOnceMatchesSampleBySample)
{
    {
        std::mt19937 random(605);
        Values input = randomStream(random, 200000, 3000.0, 0.05);
        for (double& x : input)
            x += 5500;
        for (const std::int32_t median : {3, 7}) {
            SCOPED_TRACE("200000 samples, median " + std::to_string(median));
            expectSignalAtOnceMatchesSampleBySample(
                [&] { return CatenaryOverHeadWireFilter(4000, 8000, median, 10); }, input);
            for (const unsigned threads : {0u, 3u}) {
                CatenaryOverHeadWireFilter bySample(4000, 8000, median, 10);
                CatenaryOverHeadWireFilter shared(4000, 8000, median, 10);
                Values output;
                // Called with an explicit thread count on the original doubles, which the helper
                // above does not do.
                shared.filterSignal(input.data(), input.size(), output, threads);
                EXPECT_TRUE(sameValues(run(bySample, input), output)) << threads << " threads";
            }
        }
    }
    std::mt19937 random(606);
    for (const std::size_t n : {0u, 1u, 2u, 3u, 12u, 23u, 24u, 2000u, 9000u}) {
        Values input = randomStream(random, n, 3000.0, 0.05);
        for (double& x : input)
            x += 5500;
        for (const std::int32_t median : {1, 3, 5})
            for (const std::int32_t average : {1, 4, 10, 11}) {
                SCOPED_TRACE(std::to_string(n) + " samples, median " + std::to_string(median)
                             + ", average " + std::to_string(average));
                expectSignalAtOnceMatchesSampleBySample(
                    [&] { return CatenaryOverHeadWireFilter(4000, 8000, median, average); }, input);
            }
    }
}

// A signal cut into parts by thread count: parts as short as one sample and
// shorter than the filters' reach, signals shorter than one block, the
// shortest and long windows, and NaN runs longer than the median window laid
// over every part boundary. filterSignalInto writes exactly n values into the
// caller's buffer.
TEST(CatenaryFilters, WireHeightInPartsMatchesSampleBySample)
{
    struct Case
    {
        std::size_t n;
        std::int32_t median;
        std::int32_t average;
        unsigned threads;
    };
    const Case cases[] = {
        {1, 1, 1, 4},     {5, 3, 10, 8},     {40, 101, 10, 7},   {700, 301, 21, 5},
        {3000, 1, 1, 6},  {20000, 3, 10, 3}, {20000, 101, 10, 4}, {20000, 301, 4, 7},
        {50000, 3, 1, 0},
    };
    std::mt19937 random(610);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " samples, median " + std::to_string(c.median) + ", average "
                     + std::to_string(c.average) + ", " + std::to_string(c.threads) + " threads");
        Values input = randomStream(random, c.n, 3000.0, 0.05);
        for (double& x : input)
            x += 5500;
        // The test computes the part boundaries itself, with one part at most for each sample and
        // a single part for 0 threads. Five samples on 8 threads make five parts of one sample.
        const std::size_t parts = std::min<std::size_t>(c.n, c.threads == 0 ? 1 : c.threads);
        // With a median of 101, half the gap is 51, which lays 102 NaN samples around a boundary,
        // one more than the window. The subtraction is limited to the boundary itself, so it
        // cannot wrap below 0.
        const std::size_t gap = static_cast<std::size_t>(c.median) + 2;
        for (std::size_t p = 1; p < parts; ++p)
            for (std::size_t i = c.n * p / parts - std::min(c.n * p / parts, gap / 2);
                 i < std::min(c.n, c.n * p / parts + gap / 2); ++i)
                input[i] = nan;
        CatenaryOverHeadWireFilter bySample(4000, 8000, c.median, c.average);
        const Values expected = run(bySample, input);

        CatenaryOverHeadWireFilter shared(4000, 8000, c.median, c.average);
        Values output;
        shared.filterSignal(input.data(), input.size(), output, c.threads);
        EXPECT_TRUE(sameValues(expected, output));

        // Sentinels on either side of the n values.
        Values buffer(c.n + 2, -1.0);
        CatenaryOverHeadWireFilter into(4000, 8000, c.median, c.average);
        // The buffer has no size that the filter could adjust, so writing one value too many at
        // either end would hit a sentinel.
        into.filterSignalInto(input.data(), input.size(), buffer.data() + 1, c.threads);
        EXPECT_EQ(-1.0, buffer.front());
        EXPECT_EQ(-1.0, buffer.back());
        EXPECT_TRUE(sameValues(expected, Values(buffer.begin() + 1, buffer.end() - 1)));
    }
    // One sample through filterPoint begins a stream, after which filterSignalInto has to fail a
    // precondition. A call on a stream already begun could not promise exactly n values, as
    // outputs may still be outstanding.
    CatenaryOverHeadWireFilter used(4000, 8000, 3, 10);
    used.filterPoint(5000);
    double value = 0;
    EXPECT_NE("", requireMessage([&] { used.filterSignalInto(&value, 1, &value, 1); }));
}

// 200,000 samples are also shared out among threads: the medians in runs of
// blocks, the stretches in runs of stretches.
TEST(CatenaryFilters, StaggerSignalAtOnceMatchesSampleBySample)
{
    {
        std::mt19937 random(609);
        const Values input = zigzag(random, 200000);
        for (const std::int32_t median : {3, 9}) {
            CatenaryStaggerFilter bySample(500, 100, median, 10);
            const Values expected = run(bySample, input);
            for (const unsigned threads : {0u, 1u, 3u}) {
                SCOPED_TRACE("200000 samples, median " + std::to_string(median) + ", "
                             + std::to_string(threads) + " threads");
                CatenaryStaggerFilter shared(500, 100, median, 10);
                Values output;
                shared.filterSignal(input.data(), input.size(), output, threads);
                EXPECT_TRUE(sameValues(expected, output));
                // The turning points are checked apart from the values: they are found over the
                // whole signal and must not depend on how the work was shared.
                EXPECT_TRUE(sameTurningPoints(bySample.turningPoints(), shared.turningPoints()));
            }
        }
    }
    std::mt19937 random(608);
    for (const std::size_t n : {0u, 1u, 2u, 5u, 199u, 2000u, 9000u}) {
        const Values input = zigzag(random, n);
        for (const std::int32_t median : {1, 3, 7})
            for (const std::int32_t average : {1, 10, 31}) {
                SCOPED_TRACE(std::to_string(n) + " samples, median " + std::to_string(median)
                             + ", average " + std::to_string(average));
                expectSignalAtOnceMatchesSampleBySample(
                    [&] { return CatenaryStaggerFilter(500, 100, median, average); }, input);
            }
    }
}

TEST(CatenaryFilters, SignalAfterSamplesGoesOnSampleBySample)
{
    std::mt19937 random(607);
    Values height = randomStream(random, 300, 3000.0, 0.05);
    for (double& x : height)
        x += 5500;
    const Values stagger = zigzag(random, 700);
    // The filters come in by value, so whole and split are separate objects with the same
    // settings.
    const auto expectSame = [](auto whole, auto split, const Values& input) {
        const Values expected = run(whole, input);
        Values output;
        // After 100 samples some outputs are still held back. The signal call has to deliver them
        // first and then go on, so that output grows in stream order.
        for (std::size_t i = 0; i < 100; ++i)
            for (const double v : split.filterPoint(input[i]))
                output.push_back(v);
        split.filterSignal(input.data() + 100, input.size() - 100, output);
        EXPECT_TRUE(sameValues(expected, output));
    };
    expectSame(CatenaryOverHeadWireFilter(4000, 8000, 3, 10),
               CatenaryOverHeadWireFilter(4000, 8000, 3, 10), height);
    expectSame(CatenaryStaggerFilter(500, 100, 3, 10), CatenaryStaggerFilter(500, 100, 3, 10),
               stagger);
}

// The address space a child process has in use, in bytes.
std::size_t addressSpaceInUse()
{
    // The first number in statm is the total size of the address space in pages. When it cannot be
    // read the result is 0.
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (statm != nullptr) {
        if (std::fscanf(statm, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces its sanitizers by macros, Clang by __has_feature. The inner test stands on its own
// level because a compiler without __has_feature could not parse it within the same condition.
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

// A window far longer than the recording costs only the recording: with 16 MB
// of address space to spare, a window of 67,108,865 samples (half a gigabyte
// of doubles) filters 1,000 samples on every path, and gives exactly what a
// window just covering them gives.
TEST(WindowFilters, MemoryFollowsTheSamplesNotTheWindow)
{
    if (SANITIZED)
        GTEST_SKIP() << "the sanitizers reserve address space of their own";
    // Odd, as the median demands, and far beyond the 1,000 samples.
    constexpr std::int32_t HUGE_WINDOW = 67108865;
    // Half of 1999 is 999, so the window of any sample could reach from one end of the recording
    // to the other. Longer windows change nothing more, which makes its results the expected ones
    // for the huge window.
    constexpr std::int32_t COVERING = 1999; // reaches every one of 1,000 samples
    std::mt19937 random(4242);
    const Values stagger = zigzag(random, 1000);
    Values height = randomStream(random, 1000, 3000.0, 0.05);
    for (double& x : height)
        x += 5500;
    // The order of the seven results matters, because the child's exit code names the failing one
    // by its position: median by sample and at once, average by sample, stagger by sample and at
    // once, wire height by sample and at once.
    const auto allPaths = [&](std::int32_t median, std::int32_t average) {
        std::vector<Values> results;
        MedianFilter medianFilter(static_cast<std::uint32_t>(median));
        results.push_back(run(medianFilter, stagger));
        Values atOnce(stagger.size());
        medianFilter.filterStream(stagger.data(), stagger.size(), atOnce.data());
        results.push_back(atOnce);
        AverageFilter averageFilter(static_cast<std::uint32_t>(average));
        results.push_back(run(averageFilter, stagger));
        CatenaryStaggerFilter bySample(500, 100, median, average);
        results.push_back(run(bySample, stagger));
        CatenaryStaggerFilter whole(500, 100, median, average);
        results.emplace_back();
        whole.filterSignal(stagger.data(), stagger.size(), results.back());
        CatenaryOverHeadWireFilter heightBySample(4000, 8000, median, average);
        results.push_back(run(heightBySample, height));
        CatenaryOverHeadWireFilter heightWhole(4000, 8000, median, average);
        results.emplace_back();
        heightWhole.filterSignal(height.data(), height.size(), results.back());
        return results;
    };
    // Worked out in the parent, before any limit is set; the child compares its own results with
    // these.
    const std::vector<Values> expected = allPaths(COVERING, COVERING);
    const ChildResult child = runInChild([&] {
        // The limit is what the child already uses plus 16 MiB, set within the child so that the
        // test program itself keeps its memory. The huge window stored as doubles would need over
        // 500 MB and so could not be allocated.
        const rlimit limit{addressSpaceInUse() + (16u << 20), RLIM_INFINITY};
        // Exit code 2 keeps a limit that could not be set apart from a filter that failed.
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            std::_Exit(2);
        std::vector<Values> results;
        try {
            results = allPaths(HUGE_WINDOW, HUGE_WINDOW);
        } catch (const std::bad_alloc&) {
            // The child leaves through _Exit, which skips the exit handlers and static destructors
            // it shares with the parent's program.
            std::_Exit(3);
        }
        for (std::size_t i = 0; i < results.size(); ++i)
            if (!sameValues(expected[i], results[i]))
                std::_Exit(10 + static_cast<int>(i));
    });
    EXPECT_EQ(0, child.exitCode) << "3: out of memory, 10 + i: path i differs; " << child.err;
}

} // namespace

} // namespace railmeas

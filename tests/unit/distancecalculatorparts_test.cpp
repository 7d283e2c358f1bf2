/*
 * Checks the helpers that split a run into parts and put the results together again: the ranges of
 * the parts, the merging of their extremes, and the running of parts on a thread pool. Ranges must
 * follow each other without gaps, and merging in that order must not show where the cuts were. For
 * the pool the rule is that started parts are joined before the call returns or throws, and that
 * an error raised in a part comes out in the calling thread.
 */
#include "distancecalculatorparts.h"

#include "diagnostics.h"
#include "distancetestsupport.h"
#include "preconditioncheck.h"

#include <Poco/Exception.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>

namespace railmeas {

namespace {

using distancetest::NaN;

TEST(PartRange, PartZeroTakesTheRemainder)
{
    // Each part gets points / parts, and part 0 the remainder on top: 10 points in 3 parts give 3
    // each and 1 left over, so 4, 3, 3. With 2 points in 5 parts the quotient is 0, so part 0
    // takes both and the others start at 2 with a count of 0.
    const struct {
        std::uint32_t points;
        std::int32_t parts;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges; // first, count
    } cases[] = {
        {10, 3, {{0, 4}, {4, 3}, {7, 3}}},
        {9, 3, {{0, 3}, {3, 3}, {6, 3}}},
        {2, 5, {{0, 2}, {2, 0}, {2, 0}, {2, 0}, {2, 0}}}, // more parts than points
        {0, 2, {{0, 0}, {0, 0}}},
        {7, 1, {{0, 7}}},
    };
    for (const auto& c : cases)
        for (std::int32_t part = 0; part < c.parts; ++part) {
            const S_PartRange range = partRange(c.points, c.parts, part);
            EXPECT_EQ(c.ranges[std::size_t(part)].first, range.first) << c.points << "/" << c.parts << " part " << part;
            EXPECT_EQ(c.ranges[std::size_t(part)].second, range.count) << c.points << "/" << c.parts << " part " << part;
        }
    EXPECT_PRECONDITION(partRange(5, 0, 0), "numParts > 0 && part >= 0 && part < numParts");
}

// Merging the trackers of consecutive ranges in order must give the tracker
// of the whole sequence, also when the first ranges are empty or all NaN.
TEST(ExtremesTracker, MergedRangesGiveTheWholeSequence)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> key(-3, 3); // many ties: the first of equal keys must win
    std::vector<double> keys(40);
    for (double& k : keys)
        k = key(rng);
    for (int i = 0; i < 8; ++i)
        keys[std::size_t(i)] = NaN; // the first range holds only NaN
    keys[20] = NaN;
    ProfilePoints points;
    // Each point carries its own index in its coordinates, so the extremes show which of several
    // equal keys was taken.
    for (std::size_t i = 0; i < keys.size(); ++i)
        points.emplace_back(double(i), -double(i));
    const S_ProfileView all{points.data(), std::uint32_t(points.size())};
    const C_ExtremesTracker whole = extremesOfDistances(all, keys.data());

    // The cuts give a first range of only NaN, then an empty range before it, and last a single
    // range that is merged into a fresh tracker.
    for (const std::vector<std::uint32_t>& cuts : std::vector<std::vector<std::uint32_t>>{{0, 8, 40}, {0, 0, 8, 13, 21, 40}, {0, 40}}) {
        C_ExtremesTracker merged;
        for (std::size_t r = 0; r + 1 < cuts.size(); ++r)
            merged.merge(extremesOfDistances(S_ProfileView{points.data() + cuts[r], cuts[r + 1] - cuts[r]},
                                             keys.data() + cuts[r]));
        EXPECT_TRUE(distancetest::sameExtremes(whole.extremes(), merged.extremes()));
    }
    // This holds only if the finite keys drawn from this seed include both -3 and 3; another seed
    // or key count may need other values.
    EXPECT_EQ(-3, whole.extremes().min.distance);
    EXPECT_EQ(3, whole.extremes().max.distance);

    std::vector<double> nans(5, NaN);
    const C_ExtremesTracker none = extremesOfDistances(S_ProfileView{points.data(), 5}, nans.data());
    EXPECT_TRUE(distancetest::allNaN(none.extremes().min));
    EXPECT_TRUE(distancetest::allNaN(none.extremes().max));
}

// A part that takes a while, so that the pool still runs it when the next
// start is attempted.
class SlowPart : public Poco::Runnable
{
public:
    void run() override
    {
        // The guard keeps an exception from leaving the pool's thread and stores it in m_Failure,
        // from where it can reach the caller.
        m_Failure.guard([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // Read in the pool's thread after the sleep and not atomic, so a test may set it only
            // while the part isn't running.
            if (fail)
                throw std::runtime_error("part failed");
            finished = true;
        });
    }
    const C_PartFailure& failure() const { return m_Failure; }

    bool fail = false;
    std::atomic<bool> finished{false};

private:
    C_PartFailure m_Failure;
};

TEST(RunPartsOnPool, AFailedStartStillJoinsTheStartedParts)
{
    // At most two threads for three parts: the first two are still asleep when the third is to
    // start, so the pool throws.
    Poco::ThreadPool pool(1, 2, 60);
    std::vector<std::unique_ptr<SlowPart>> parts;
    // The atomic member makes a part neither copyable nor movable, so the vector holds pointers.
    for (int i = 0; i < 3; ++i)
        parts.push_back(std::make_unique<SlowPart>());
    EXPECT_THROW(runPartsOnPool(pool, parts), Poco::NoThreadAvailableException);
    // Without the join this would still be false, as a part sets it only after 200 ms.
    EXPECT_TRUE(parts[0]->finished) << "joined before the error left the call";
    EXPECT_TRUE(parts[1]->finished);
    EXPECT_FALSE(parts[2]->finished) << "never started";
}

TEST(RunPartsOnPool, AnErrorInsideAPartReachesTheCaller)
{
    Poco::ThreadPool pool(1, 3, 60);
    std::vector<std::unique_ptr<SlowPart>> parts;
    for (int i = 0; i < 3; ++i)
        parts.push_back(std::make_unique<SlowPart>());
    parts[1]->fail = true;
    try {
        runPartsOnPool(pool, parts);
        FAIL() << "no error reported";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("part failed", e.what());
    }
    EXPECT_TRUE(parts[0]->finished);
    EXPECT_TRUE(parts[2]->finished);

    parts[1]->fail = false; // the failure is not kept for the next run
    EXPECT_NO_THROW(runPartsOnPool(pool, parts));
    // The failing run threw before setting this flag, so it can only come from the second run. The
    // flags of parts 0 and 2 are still true from the first and would prove nothing.
    EXPECT_TRUE(parts[1]->finished);
}

TEST(MarkNoDistances, LeavesNaNEverywhere)
{
    std::vector<double> distances = {1, 2, 3};
    S_DistanceExtremes extremes{{1, 2, 3}, {4, 5, 6}};
    markNoDistances(distances.data(), 3, extremes);
    for (double d : distances)
        EXPECT_TRUE(std::isnan(d));
    EXPECT_TRUE(distancetest::allNaN(extremes.min));
    EXPECT_TRUE(distancetest::allNaN(extremes.max));
}

} // namespace

} // namespace railmeas

/*
 * Pins down the feature record, the option records that steer a search and the list that holds the
 * results. A feature keeps two point pointers in the order they were found, while its queries sort
 * those ends by height, so many features here are built from the top down as well as from the
 * bottom up. The option records share one header, which tells which kind was set last. The list
 * moves a fixed number of nodes between its active chain and a pool of free ones, so its tests
 * check the contents and the free count together.
 */
#include "ppwcfeatures.h"

#include "diagnostics.h"
#include "ppwctestprofile.h"
#include "preconditioncheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace railmeas {

namespace {

// ---------------------------------------------------------------- feature queries

class FeatureQueries : public ::testing::Test
{
protected:
    //                    0           1           2           3           4           5
    TestProfile prof{{1.0, 0.0}, {2.0, 1.0}, {1.5, 2.0}, {3.0, 3.0}, {0.5, 3.0}, {2.5, 5.0}};
    // The order of a and b is the direction of the find: make(1, 3) runs upwards, make(3, 1)
    // downwards over the same points. Points 3 and 4 share the height 3, which gives the tests
    // their flat feature and their ties.
    C_PPWCFeature make(int a, int b) { return C_PPWCFeature(PPWC_FACE, prof[a], prof[b]); }
};

// Extents run from the low end to the high end whatever the direction of the find: 1-3 and 3-1
// both give 3.0 - 2.0 = 1.0 in y over 2.0 in z. Only zDirection tells them apart. At equal heights
// first counts as the low end, so 3-4 has the extent 0.5 - 3.0 = -2.5. A y extent of zero still
// counts as descending, and a height of zero gives the largest double instead of a division by
// zero.
TEST_F(FeatureQueries, EndsExtentsAndDirections)
{
    const struct {
        int first, second;
        int low, high;
        double yExtent, zExtent, invSlope;
        bool yDescending;
        int zDirection;
    } cases[] = {
        {1, 3, 1, 3, 1.0, 2.0, 0.5, false, 1},                                   // found upwards
        {3, 1, 1, 3, 1.0, 2.0, 0.5, false, -1},                                  // found downwards
        {3, 4, 3, 4, -2.5, 0.0, std::numeric_limits<double>::max(), true, 0},    // flat
        {2, 2, 2, 2, 0.0, 0.0, std::numeric_limits<double>::max(), true, 0},     // one point
        {5, 2, 2, 5, 1.0, 3.0, 1.0 / 3.0, false, -1},
        {2, 1, 1, 2, -0.5, 1.0, -0.5, true, -1},
    };
    for (const auto& c : cases) {
        const C_PPWCFeature f = make(c.first, c.second);
        SCOPED_TRACE(testing::Message() << "feature " << c.first << "-" << c.second);
        EXPECT_EQ(prof[c.low], f.lowEnd());
        EXPECT_EQ(prof[c.high], f.highEnd());
        EXPECT_EQ(c.yExtent, f.yExtent());
        EXPECT_EQ(c.zExtent, f.zExtent());
        EXPECT_EQ(c.invSlope, f.invSlope());
        EXPECT_EQ(c.yDescending, f.yDescending());
        EXPECT_EQ(c.zDirection, f.zDirection());
    }
}

// Stretches that share just one height overlap, with a gap of 0. The gap is a distance without a
// sign, so a to c and c to a both give 3 - 1 = 2.
TEST_F(FeatureQueries, OverlapAndGapInHeight)
{
    const C_PPWCFeature a = make(0, 1);  // z 0 .. 1
    const C_PPWCFeature b = make(2, 1);  // z 1 .. 2, touches a
    const C_PPWCFeature c = make(3, 5);  // z 3 .. 5
    EXPECT_TRUE(a.overlapsZ(b));
    EXPECT_TRUE(b.overlapsZ(a));
    EXPECT_EQ(0.0, a.gapZ(b));
    EXPECT_FALSE(a.overlapsZ(c));
    EXPECT_EQ(2.0, a.gapZ(c));  // other lies above
    EXPECT_EQ(2.0, c.gapZ(a));  // other lies below
    EXPECT_EQ(1.0, b.gapZ(c));
}

// Joining looks at the outermost ends of both features, not at the space between them: a and c
// leave heights 1 to 3 uncovered, yet their joined extent is 5.
TEST_F(FeatureQueries, JoinedEndsAndSlope)
{
    const C_PPWCFeature a = make(0, 1);
    const C_PPWCFeature c = make(5, 3);
    EXPECT_EQ(prof[5], a.upperEnd(c));
    EXPECT_EQ(prof[0], a.lowerEnd(c));
    EXPECT_EQ(prof[0], c.lowerEnd(a));
    EXPECT_EQ(5.0, a.joinedZExtent(c));
    EXPECT_EQ((2.5 - 1.0) / 5.0, a.joinedInvSlope(c));

    // Ends of equal height: this feature's end wins.
    const C_PPWCFeature upTo3 = make(2, 3);  // highEnd 3 at z 3
    // The tie is tried from both sides, because the answer depends on which feature is asked:
    // upTo3 answers with point 3, flat with point 4.
    const C_PPWCFeature flat = make(3, 4);   // highEnd 4 at z 3
    EXPECT_EQ(prof[3], upTo3.upperEnd(flat));
    EXPECT_EQ(prof[4], flat.upperEnd(upTo3));
    const C_PPWCFeature from4 = make(4, 5);  // lowEnd 4 at z 3
    EXPECT_EQ(prof[3], flat.lowerEnd(from4));
    EXPECT_EQ(prof[4], from4.lowerEnd(flat));

    // A joined height of zero gives NaN, unlike invSlope, which gives the largest double for a
    // flat feature. Ordered comparisons with NaN are false, so a slope limit has to be written
    // with that in mind.
    EXPECT_TRUE(std::isnan(flat.joinedInvSlope(flat)));
}

// A merge takes the outermost ends and puts them in the order of the feature merged into, even
// when the other one was found the opposite way: 1-3 merged with 5-3 becomes 1-5. Kind and tag
// stay unless they are passed in.
TEST_F(FeatureQueries, MergeKeepsTheDirection)
{
    // Found downwards: first stays at the top, second at the bottom.
    C_PPWCFeature down = make(3, 1);
    down.setTag(2);
    down.merge(make(1, 0));
    EXPECT_EQ(prof[3], down.first());
    EXPECT_EQ(prof[0], down.second());
    EXPECT_EQ(PPWC_FACE, down.kind());
    EXPECT_EQ(2, down.tag());

    C_PPWCFeature up = make(1, 3);
    up.merge(make(5, 3), PPWC_EDGE, 1);
    EXPECT_EQ(prof[1], up.first());
    EXPECT_EQ(prof[5], up.second());
    EXPECT_EQ(PPWC_EDGE, up.kind());
    EXPECT_EQ(1, up.tag());

    // A flat feature takes the other's direction.
    C_PPWCFeature flat = make(3, 4);
    flat.merge(make(5, 3));
    EXPECT_EQ(prof[5], flat.first());
    EXPECT_EQ(prof[3], flat.second());
}

// init starts afresh and clears the tag to 0, while set keeps whatever it is not given. An
// argument of -1 also means keep, so -1 cannot be stored as a kind or tag through set.
TEST_F(FeatureQueries, InitAndSetWithTheKeepRule)
{
    C_PPWCFeature f;
    EXPECT_EQ(nullptr, f.first());
    EXPECT_EQ(PPWC_NO_FEATURE, f.kind());
    f.setTag(7);
    f.init(PPWC_ARCH, prof[0], prof[1]);
    EXPECT_EQ(PPWC_ARCH, f.kind());
    EXPECT_EQ(0, f.tag());
    f.setTag(7);
    f.set(prof[1], prof[2]);
    EXPECT_EQ(prof[1], f.first());
    EXPECT_EQ(prof[2], f.second());
    EXPECT_EQ(PPWC_ARCH, f.kind());
    EXPECT_EQ(7, f.tag());
    f.set(prof[2], prof[3], PPWC_MONOTONE, -1);
    EXPECT_EQ(PPWC_MONOTONE, f.kind());
    EXPECT_EQ(7, f.tag());
    f.set(prof[2], prof[3], -1, 0);
    EXPECT_EQ(PPWC_MONOTONE, f.kind());
    EXPECT_EQ(0, f.tag());
}

// A default feature has null ends, so queries that read coordinates stop at a precondition instead
// of dereferencing them. The expected text is the checked condition itself, so rewording that
// condition breaks this test.
TEST(Feature, QueriesOnAnEmptyFeatureAreRejected)
{
    const C_PPWCFeature empty;
    EXPECT_PRECONDITION(empty.zExtent(), "m_first != nullptr && m_second != nullptr");
    EXPECT_PRECONDITION(empty.zDirection(), "m_first != nullptr && m_second != nullptr");
    EXPECT_PRECONDITION(empty.gapZ(empty), "m_first != nullptr && m_second != nullptr");
}

// ---------------------------------------------------------------- option records

TEST(FinderOptions, InitialisersWriteKindTagAndValues)
{
    // One record is reused for all kinds, since each init overwrites the shared header. Values are
    // therefore checked right after their own init, before the next one replaces the kind.
    S_PPWCFOpts o;
    EXPECT_EQ(PPWC_NO_FEATURE, o.header.kind);
    o.mono.init(0.5, -1.0, 0.001, 0.2, 3);
    EXPECT_EQ(PPWC_MONOTONE, o.header.kind);
    EXPECT_EQ(3, o.header.tag);
    EXPECT_EQ(0.5, o.mono.minHeight);
    EXPECT_EQ(-1.0, o.mono.direction);
    EXPECT_EQ(0.001, o.mono.maxZJump);
    EXPECT_EQ(0.2, o.mono.backTolerance);
    o.tail.init(1.0, 2.0, 3.0, 4.0, 0);
    EXPECT_EQ(PPWC_TAIL, o.header.kind);
    EXPECT_EQ(4.0, o.tail.maxYJump);
    o.arch.init(0.1, -1.0, 0.5, 2.0, 1);
    EXPECT_EQ(PPWC_ARCH, o.header.kind);
    EXPECT_EQ(-1.0, o.arch.bulge);
    EXPECT_EQ(2.0, o.arch.minLength);
    o.face.init(0.1, 0.2, 0.3, 2);
    EXPECT_EQ(PPWC_FACE, o.header.kind);
    EXPECT_EQ(2, o.header.tag);
    EXPECT_EQ(0.3, o.face.minLength);
    o.edge.init(0.1, 0.2, 0.3, 0.4, 1);
    EXPECT_EQ(PPWC_EDGE, o.header.kind);
    EXPECT_EQ(0.4, o.edge.lockLength);
}

// ---------------------------------------------------------------- feature list

// Features told apart by their kind.
C_PPWCFeature item(int id)
{
    // The ends stay null because the list tests read only kind(); a query for an extent would fail
    // its precondition here.
    return C_PPWCFeature(id, nullptr, nullptr);
}

// Walks from begin to end, so a comparison with the result checks the order as well as the
// contents.
std::vector<int> ids(const C_PPWCFeatureList& list)
{
    std::vector<int> out;
    for (const C_PPWCFeature& f : list)
        out.push_back(f.kind());
    return out;
}

TEST(FeatureList, CapacityPutsSpareNodesIntoThePool)
{
    C_PPWCFeatureList list;
    EXPECT_EQ(0, list.capacity());
    list.setCapacity(30);
    EXPECT_EQ(30, list.freeCount());
    EXPECT_EQ(0, list.size());
    EXPECT_TRUE(list.begin() == list.end());
}

// The two ways in differ once the pool is empty. insertBefore refuses and returns end(), leaving
// the list as it was, whereas add takes the front node and reuses it at the back: 1 to 30 becomes
// 2 to 30 followed by 32. Any position that pointed at the front node then shows the new feature.
TEST(FeatureList, FullListDropsAnInsertionAndRecyclesTheOldestOnAdd)
{
    C_PPWCFeatureList list(30);
    std::vector<int> expected;
    for (int id = 1; id <= 30; ++id) {
        list.add(item(id));
        expected.push_back(id);
    }
    EXPECT_EQ(0, list.freeCount());
    EXPECT_TRUE(list.insertBefore(list.begin(), item(31)) == list.end());
    EXPECT_EQ(expected, ids(list));

    const auto pos = list.add(item(32));
    EXPECT_EQ(32, pos->kind());
    expected.erase(expected.begin());
    expected.push_back(32);
    EXPECT_EQ(expected, ids(list));
    EXPECT_EQ(30, list.size());
    EXPECT_EQ(0, list.freeCount());
}

// Positions refer to nodes, so b and c must survive the removal of a and later insertions around
// them. erase returns the position after the removed one, or end() for the last. The count ends at
// five nodes less four in use, which leaves one free.
TEST(FeatureList, PositionsStayValidAcrossInsertionAndRemovalOfOthers)
{
    C_PPWCFeatureList list(5);
    const auto a = list.add(item(1));
    const auto c = list.add(item(3));
    const auto b = list.insertBefore(c, item(2));
    EXPECT_EQ(2, b->kind());
    EXPECT_EQ((std::vector<int>{1, 2, 3}), ids(list));

    EXPECT_TRUE(list.erase(a) == b);
    EXPECT_EQ(2, b->kind());
    EXPECT_EQ(3, c->kind());
    EXPECT_TRUE(C_PPWCFeatureList::next(b) == c);
    EXPECT_TRUE(list.begin() == b);

    list.insertBefore(list.end(), item(4));
    list.insertBefore(b, item(0));
    EXPECT_EQ((std::vector<int>{0, 2, 3, 4}), ids(list));
    EXPECT_EQ(3, c->kind());
    EXPECT_EQ(1, list.freeCount());
    EXPECT_TRUE(list.erase(C_PPWCFeatureList::next(c)) == list.end());
    EXPECT_EQ((std::vector<int>{0, 2, 3}), ids(list));
}

// Eight nodes with five in use leave three free. Going to 6 costs two free nodes and no feature;
// going to 3 takes the last free one and then 5 and 4 from the back. Growing again adds empty
// nodes only, so the dropped features do not return.
TEST(FeatureList, SetCapacityShrinksThePoolFirstThenTheEndOfTheList)
{
    C_PPWCFeatureList list(8);
    for (int id = 1; id <= 5; ++id)
        list.add(item(id));
    list.setCapacity(6);
    EXPECT_EQ(1, list.freeCount());
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), ids(list));
    list.setCapacity(3);
    EXPECT_EQ(0, list.freeCount());
    EXPECT_EQ((std::vector<int>{1, 2, 3}), ids(list));
    list.setCapacity(5);
    EXPECT_EQ(2, list.freeCount());
    EXPECT_EQ((std::vector<int>{1, 2, 3}), ids(list));
    EXPECT_PRECONDITION(list.setCapacity(-1), "capacity >= 0");
}

// Six adds into four nodes recycle 1 and 2 first. After clear the four nodes are free again, and
// the capacity is unchanged.
TEST(FeatureList, ClearReturnsEveryNodeToThePool)
{
    C_PPWCFeatureList list(4);
    for (int id = 1; id <= 6; ++id)
        list.add(item(id));
    EXPECT_EQ((std::vector<int>{3, 4, 5, 6}), ids(list));
    list.clear();
    EXPECT_EQ(0, list.size());
    EXPECT_EQ(4, list.freeCount());
    list.add(item(9));
    EXPECT_EQ((std::vector<int>{9}), ids(list));
}

// With no nodes at all, add has no oldest one to recycle and so returns end() too. The end
// position stands for the list's own anchor, not for a feature, and erase refuses it.
TEST(FeatureList, ListWithoutNodesHoldsNothing)
{
    C_PPWCFeatureList list;
    EXPECT_TRUE(list.add(item(1)) == list.end());
    EXPECT_TRUE(list.insertBefore(list.end(), item(2)) == list.end());
    EXPECT_EQ(0, list.size());
    EXPECT_PRECONDITION(list.erase(list.end()), "position.m_node != nullptr && position.m_node != &m_active");
}

} // namespace

} // namespace railmeas

/*
 * Runs feature scanners over small hand-made feature lists and checks what they find, remove, join
 * or tag. A case turns rows of point indices into features that point into a TestProfile, scans a
 * stretch of the list, then reads the outcome from scan's return value, from the list itself or
 * from the scanner's own results. Because the features refer to the profile's points, the profile
 * has to outlive their use. Heights rise with the point index, so the end with the larger index is
 * normally the top end.
 */
#include "ppwcscanners.h"

#include "ppwctestprofile.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace railmeas {

namespace {

// Kind 1 stands for an edge and 2 for a face; on faces, tag 1 marks vertical and 2 slanted ones.
// first and second index the profile's points and must be valid, since fill takes their addresses
// unchecked.
struct Feat
{
    int kind, tag, first, second;
};

// Fills list with features on prof's points and returns their positions.
std::vector<C_PPWCFeatureList::iterator> fill(C_PPWCFeatureList& list, TestProfile& prof, const std::vector<Feat>& feats)
{
    std::vector<C_PPWCFeatureList::iterator> positions;
    for (const Feat& f : feats) {
        C_PPWCFeature feature(f.kind, prof[f.first], prof[f.second]);
        feature.setTag(f.tag);
        // The position of row i ends up at index i, so a test can name a feature by its row even
        // after a scan has removed others.
        positions.push_back(list.add(feature));
    }
    return positions;
}

// "kind/tag(first, second)" for every feature, in list order.
std::string listed(TestProfile& prof, const C_PPWCFeatureList& list)
{
    // A null end would print as -1. The string pins order, tags and ends at once, so a face left
    // over or a swapped direction fails the comparison.
    std::ostringstream os;
    for (const C_PPWCFeature& f : list)
        os << f.kind() << "/" << f.tag() << "(" << prof.indexOf(f.first()) << ", " << prof.indexOf(f.second()) << ")";
    return os.str();
}

// ---------------------------------------------------------------- scan loop

// Answers examine with a script and records what it saw.
class ScriptedScanner : public FeaturesScanner
{
public:
    // The script needs an answer for each feature that will be examined, because examine indexes
    // it unchecked.
    ScriptedScanner(C_PPWCFeatureList& list, std::vector<int> answers) : FeaturesScanner(list), answers(answers) {}
    std::vector<int> answers;
    std::vector<int> seen;  // kinds examined
    int resets = 0;

protected:
    int examine(Position p) override
    {
        seen.push_back(p->kind());
        // Set even for removed features, so scan returns true as soon as one feature has been
        // examined.
        found = true;
        return answers[seen.size() - 1];
    }
    void reset() override
    {
        ++resets;
        // Clearing seen also rewinds the script, as its size selects the next answer.
        seen.clear();
    }
};

std::vector<int> kinds(const C_PPWCFeatureList& list)
{
    std::vector<int> out;
    for (const C_PPWCFeature& f : list)
        out.push_back(f.kind());
    return out;
}

TEST(ScanLoop, GoesOnRemovesAndStopsAsExamineAnswers)
{
    C_PPWCFeatureList list(10);
    for (int id = 1; id <= 5; ++id)
        list.add(C_PPWCFeature(id, nullptr, nullptr));
    // Answer 0 goes on, 1 removes the feature and 7 stops the scan. Feature 2 is removed, and the
    // scan ends at feature 4, which stays in the list; feature 5 is never examined.
    ScriptedScanner s(list, {0, 1, 0, 7, 0});
    EXPECT_TRUE(s.scan(list.begin(), list.end()));
    EXPECT_EQ(1, s.resets);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), s.seen);
    EXPECT_EQ((std::vector<int>{1, 3, 4, 5}), kinds(list));

    // A stretch of the list only; removing every feature of it.
    ScriptedScanner r(list, {1, 1});
    // The list now holds 1, 3, 4, 5. The stretch starts at 3 and its end, the position of 5, is
    // exclusive, so 3 and 4 go and 5 survives.
    const auto second = C_PPWCFeatureList::next(list.begin());
    r.scan(second, C_PPWCFeatureList::next(C_PPWCFeatureList::next(second)));
    EXPECT_EQ((std::vector<int>{3, 4}), r.seen);
    EXPECT_EQ((std::vector<int>{1, 5}), kinds(list));

    // An empty stretch: reset, nothing examined, not found.
    ScriptedScanner e(list, {});
    EXPECT_FALSE(e.scan(list.begin(), list.begin()));
    EXPECT_EQ(1, e.resets);
    EXPECT_TRUE(e.seen.empty());
}

// ---------------------------------------------------------------- JoinVerticalFacesScanner

TEST(JoinVerticalFaces, JoinsAlignedNearFacesAndTagsEveryVerticalFace)
{
    // In the slanted case the middle face shifts 0.00015 in y over a height of 0.0003, a slope of
    // 0.5, too slanted to count as vertical. It still separates its neighbours, although their gap
    // of 0.0003 would let them join, as the case without it shows.
    const struct {
        const char* what;
        std::vector<S_PPWCPoint> points;
        std::vector<Feat> feats;
        std::string expected;
    } cases[] = {
        {"a gap of 0.0005 on one line: one face",
         {{1, 0.2}, {1, 0.2045}, {1, 0.205}, {1, 0.21}}, {{2, 2, 3, 2}, {2, 2, 1, 0}}, "2/1(3, 0)"},
        {"a gap of 0.002: both stay, both tagged",
         {{1, 0.2}, {1, 0.203}, {1, 0.205}, {1, 0.21}}, {{2, 2, 3, 2}, {2, 2, 1, 0}}, "2/1(3, 2)2/1(1, 0)"},
        {"inner ends 0.0002 off the chord: not joined",
         {{1, 0.2}, {1.0002, 0.2045}, {1.0002, 0.205}, {1, 0.21}}, {{2, 2, 3, 2}, {2, 2, 1, 0}}, "2/1(3, 2)2/1(1, 0)"},
        {"inner ends 0.00005 off the chord: joined",
         {{1, 0.2}, {1.00005, 0.2045}, {1.00005, 0.205}, {1, 0.21}}, {{2, 2, 3, 2}, {2, 2, 1, 0}}, "2/1(3, 0)"},
        {"three faces on one line: one face",
         {{1, 0.2}, {1, 0.2045}, {1, 0.205}, {1, 0.2095}, {1, 0.21}, {1, 0.215}},
         {{2, 0, 5, 4}, {2, 0, 3, 2}, {2, 0, 1, 0}}, "2/1(5, 0)"},
        {"aligned faces touching each other", {{1, 0.2}, {1, 0.205}, {1, 0.21}}, {{2, 0, 2, 1}, {2, 0, 1, 0}}, "2/1(2, 0)"},
        {"a slanted face between closes the run and stays untagged",
         {{1, 0.2}, {1.00015, 0.2052}, {1, 0.2052}, {1, 0.2055}, {1, 0.21}},
         {{2, 0, 4, 3}, {2, 0, 3, 1}, {2, 0, 2, 0}}, "2/1(4, 3)2/0(3, 1)2/1(2, 0)"},
        {"an edge between closes the run",
         {{1, 0.2}, {1.00015, 0.2052}, {1, 0.2052}, {1, 0.2055}, {1, 0.21}},
         {{2, 0, 4, 3}, {1, 0, 3, 1}, {2, 0, 2, 0}}, "2/1(4, 3)1/0(3, 1)2/1(2, 0)"},
        {"without anything between the same faces are joined",
         {{1, 0.2}, {1.00015, 0.2052}, {1, 0.2052}, {1, 0.2055}, {1, 0.21}},
         {{2, 0, 4, 3}, {2, 0, 2, 0}}, "2/1(4, 0)"},
        {"faces found upwards keep their direction",
         {{1, 0.2}, {1, 0.2045}, {1, 0.205}, {1, 0.21}}, {{2, 2, 0, 1}, {2, 2, 2, 3}}, "2/1(0, 3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestProfile prof(c.points);
        C_PPWCFeatureList list(30);
        fill(list, prof, c.feats);
        // The cases bracket two limits: inner ends may lie up to about 0.0001 off the chord, and
        // the gap may be up to about 0.001. The last argument is the tag given to vertical faces,
        // joined or not.
        JoinVerticalFacesScanner join(list, 0.1, 0.0001, 0.001, 1);
        // Joining is not reported as a find; the effect shows in the list alone.
        EXPECT_FALSE(join.scan(list.begin(), list.end()));
        EXPECT_EQ(c.expected, listed(prof, list));
    }
}

TEST(JoinVerticalFaces, JoinedFaceStandsInThePositionOfTheLowerFace)
{
    TestProfile prof{{1, 0.2}, {1, 0.2045}, {1, 0.205}, {1, 0.21}};
    C_PPWCFeatureList list(30);
    const auto pos = fill(list, prof, {{2, 2, 3, 2}, {2, 2, 1, 0}});
    JoinVerticalFacesScanner join(list, 0.1, 0.0001, 0.001, 1);
    join.scan(list.begin(), list.end());
    // The upper face's entry is the one given back, so the position held for the lower face stays
    // usable and now spans points 3 to 0.
    EXPECT_TRUE(list.begin() == pos[1]);
    EXPECT_EQ(prof[3], pos[1]->first());
    EXPECT_EQ(prof[0], pos[1]->second());
    EXPECT_EQ(29, list.freeCount());
}

TEST(JoinVerticalFaces, JointDeviationIsTheLargerOffsetOfTheInnerEnds)
{
    TestProfile prof{{0, 0}, {0.25, 1}, {-0.5, 2}, {0, 4}};
    const C_PPWCFeature lower(PPWC_FACE, prof[1], prof[0]);
    const C_PPWCFeature upper(PPWC_FACE, prof[3], prof[2]);
    // Chord from (0, 0) to (0, 4): offsets 0.25 and 0.5.
    EXPECT_EQ(0.5, JoinVerticalFacesScanner::jointDeviation(lower, upper));
    // Swapping the arguments changes nothing here, since the heights decide which face is the
    // lower one.
    EXPECT_EQ(0.5, JoinVerticalFacesScanner::jointDeviation(upper, lower));
    // Sharing their bottom end, the second feature is the upper one: the
    // chord runs up to its top end (0, 2).
    TestProfile shared{{0, 0}, {0, 2}, {0.5, 4}};
    const C_PPWCFeature a(PPWC_FACE, shared[2], shared[0]);
    const C_PPWCFeature b(PPWC_FACE, shared[1], shared[0]);
    EXPECT_EQ(0.5, JoinVerticalFacesScanner::jointDeviation(a, b));
    // With a as the upper face the chord runs from (0, 0) to (0.5, 4). At height 2 it is at y
    // 0.25, while b's top is at y 0, so the offset is 0.25, measured along y and not at right
    // angles to the chord.
    EXPECT_EQ(0.25, JoinVerticalFacesScanner::jointDeviation(b, a));
}

// ---------------------------------------------------------------- CullFeaturesScanner

TEST(CullFeatures, RemovesFeaturesWhollyBelowAndBeyondTheLimits)
{
    //                  0                 1                 2                3                4
    TestProfile prof{{1.002, 0.19}, {1.001, 0.195}, {1.002, 0.2}, {1.001, 0.2}, {1.003, 0.21}};
    C_PPWCFeatureList list(30);
    fill(list, prof,
         {{1, 0, 2, 0},    // top exactly at zLimit, both ends exactly at yLimit: removed
          {2, 0, 2, 0},    // the same, right after a removal
          {2, 0, 4, 0},    // top above zLimit
          {2, 0, 3, 0},    // top end short of yLimit
          {2, 0, 2, 1}});  // bottom end short of yLimit
    // Both limits are inclusive and all conditions must hold: top no higher than 0.2 and both ends
    // at y 1.002 or more. The kind does not matter, as an edge and a face are removed alike.
    CullFeaturesScanner cull(list, 0.2, 1.002);
    EXPECT_FALSE(cull.scan(list.begin(), list.end()));
    EXPECT_EQ("2/0(4, 0)2/0(3, 0)2/0(2, 1)", listed(prof, list));
}

// ---------------------------------------------------------------- SlantedFaceRunScanner

TEST(SlantedFaceRun, CollectsTheRunOfOutwardSlantedFaces)
{
    //                 0         1          2           3         4       5      6
    TestProfile prof{{4, 0}, {3, 0.25}, {2.5, 0.5}, {1.5, 1}, {1, 2}, {1, 3}, {1.5, 3.5}};
    const Feat V{2, 1, 5, 4};    // vertical face
    const Feat R1{2, 2, 4, 3};   // dy/dz -0.5
    const Feat R2{2, 2, 3, 2};   // dy/dz -2
    const Feat E{1, 1, 2, 1};    // edge
    const Feat R3{2, 2, 1, 0};
    const Feat IN{2, 2, 6, 5};   // slanted inwards: its bottom end lies at smaller y
    // Both run ends are inclusive, so 1, 1 is a run of a single face. In the second case R1's
    // steepness of 0.5 only equals minSlope and is passed over, so R2 with 2 opens the run.
    const struct {
        const char* what;
        std::vector<Feat> feats;
        double minSlope;
        bool found;
        int runStart, runEnd;  // list indices, -1 for the end
    } cases[] = {
        {"after a vertical face, up to an edge", {V, R1, R2, E, R3}, 1.0 / 6, true, 1, 2},
        {"a first face of exactly minSlope does not open the run", {R1, R2, E}, 0.5, true, 1, 1},
        {"a feature that is not a face stops the scan", {E, R1, R2}, 1.0 / 6, false, -1, -1},
        {"a face that is not a run face ends the run", {R1, V, R2}, 1.0 / 6, true, 0, 0},
        {"a run face that slants inwards ends the run", {R1, IN, R2}, 1.0 / 6, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        C_PPWCFeatureList list(30);
        const auto pos = fill(list, prof, c.feats);
        SlantedFaceRunScanner run(list, c.minSlope);
        EXPECT_EQ(c.found, run.scan(list.begin(), list.end()));
        EXPECT_TRUE(run.runStart == (c.runStart < 0 ? list.end() : pos[c.runStart]));
        EXPECT_TRUE(run.runEnd == (c.runEnd < 0 ? list.end() : pos[c.runEnd]));
    }
}

// A bottom end at y 1.25 is short of the first face's bottom at 1.5 but past its top at 1, which
// shows that the top is the reference.
TEST(SlantedFaceRun, TheRunIsFoundWhenItsLastFaceReachesOutPastTheFirstFacesTop)
{
    // The first face runs from (1, 2) down to (1.5, 1); the second one ends
    // below at y 1.25 (beyond the first face's top) or at y 0.75 (inwards).
    for (const double y : {1.25, 0.75}) {
        SCOPED_TRACE(y);
        TestProfile prof{{y, 0}, {y - 0.25, 0.5}, {1.5, 1}, {1, 2}};
        C_PPWCFeatureList list(30);
        const auto pos = fill(list, prof, {{2, 2, 3, 2}, {2, 2, 1, 0}});
        SlantedFaceRunScanner run(list, 1.0 / 6);
        EXPECT_EQ(y > 1, run.scan(list.begin(), list.end()));
        // The run's end is recorded even when scan returns false, so runEnd alone does not tell
        // whether a run was found.
        EXPECT_TRUE(run.runEnd == pos[1]);
    }
}

// ---------------------------------------------------------------- FindFaceTopScanner

TEST(FindFaceTop, PrefersVerticalFacesThenTheSmallestSteepEnoughY)
{
    //                 0 limit     1             2            3            4              5              6            7
    TestProfile prof{{1.0, 0.0}, {0.99, 0.0}, {1.0, 0.12}, {0.9, 0.12}, {0.99, 0.125}, {0.995, 0.13}, {1.0, 0.14}, {0.98, 0.15}};
    // A face offers its end with the smaller y. In the refusal case point 3 at y 0.9 lies 0.1 from
    // the limit over a height of 0.12, a ratio of 0.83 against the allowed 0.167, and is refused.
    // Point 4 at y 0.99 has 0.01 over 0.125, or 0.08, and replaces point 6 at y 1.0; measured
    // against the refused 0.9 it would have lost.
    const struct {
        const char* what;
        std::vector<Feat> feats;
        bool withLimit;
        int result;  // point index, -1 for none
    } cases[] = {
        {"a slanted face with smaller y does not replace a vertical one", {{2, 1, 6, 5}, {2, 2, 7, 4}}, true, 5},
        {"a vertical face replaces a slanted one even with larger y", {{2, 2, 7, 6}, {2, 1, 6, 5}}, true, 5},
        {"a candidate at the height of limit is refused", {{2, 1, 2, 1}}, true, -1},
        {"without a limit it is taken", {{2, 1, 2, 1}}, false, 1},
        {"after a refusal faces are compared with the chosen one",
         {{2, 1, 6, 2}, {2, 1, 6, 3}, {2, 1, 5, 4}}, true, 4},
        {"an equal y does not replace; on a tie the top end counts", {{2, 1, 6, 2}, {2, 1, 2, 0}}, true, 6},
        {"features that are not faces are passed over", {{1, 1, 7, 4}, {2, 2, 6, 5}}, true, 5},
        {"no face", {{1, 1, 7, 4}}, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        C_PPWCFeatureList list(30);
        fill(list, prof, c.feats);
        FindFaceTopScanner top(list, c.withLimit ? prof[0] : nullptr, 0.16666666666666669);
        EXPECT_EQ(c.result >= 0, top.scan(list.begin(), list.end()));
        // A null result maps to -1, the same value the table uses for no face.
        EXPECT_EQ(c.result, prof.indexOf(top.result()));
    }
}

TEST(FindFaceTop, ASecondScanStartsAfresh)
{
    TestProfile prof{{1.0, 0.0}, {1.0, 0.12}, {0.99, 0.125}};
    C_PPWCFeatureList list(30);
    fill(list, prof, {{2, 1, 2, 1}});
    FindFaceTopScanner top(list, prof[0], 0.16666666666666669);
    EXPECT_TRUE(top.scan(list.begin(), list.end()));
    EXPECT_EQ(prof[2], top.result());
    // The empty stretch examines nothing, so the earlier result can only vanish because a scan
    // clears it at its start.
    EXPECT_FALSE(top.scan(list.end(), list.end()));
    EXPECT_EQ(nullptr, top.result());
}

} // namespace

} // namespace railmeas

// The rules for the parameters users choose: the filters' and the wear
// calculator's checks refuse exactly what lies outside the range they name,
// in the caller's names, and every value they take is one the filters'
// constructors take too.
#include "distanceparameters.h"
#include "filterparameters.h"
#include "findings.h"
#include "parametercheck.h"
#include "ppwcoptions.h"
#include "scanlinesegments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace railmeas {

namespace {

// A range check written as one plain comparison can let these through: inf is greater than 0, and
// an ordered comparison with nan is false.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The parameter refused and the message, or ("", "") when nothing is.
struct Refusal
{
    // The library's own name, such as maximumDistance, even where the message speaks of
    // --maximum-distance, so a caller can match on it whatever names it passed in.
    std::string parameter;
    std::string message;
    bool operator==(const Refusal&) const = default;
};

// Turns a thrown refusal into a value that can be compared and printed. Only ParameterError is
// caught; an exception of another type passes through and fails the test that made the call.
Refusal refusalOf(const std::function<void()>& check)
{
    try {
        check();
    } catch (const ParameterError& e) {
        return {e.parameter(), e.what()};
    }
    return {};
}

std::ostream& operator<<(std::ostream& out, const Refusal& r)
{
    return out << "[" << r.parameter << "] " << r.message;
}

// Library name first, caller's name second. averageWindowLength and maxGlueDistance have no entry,
// and the rows that pass OPTIONS for them expect the library's name in the message; an entry added
// here would break those rows.
constexpr ParameterName OPTIONS[] = {
    {"minimumDistance", "--minimum-distance"},
    {"maximumDistance", "--maximum-distance"},
    {"insensitivityRange", "--insensitivity-range"},
    {"medianWindowLength", "--median-window"},
};

// Starts with a colon because the rows put the name and the refused value in front. The limit is
// written out as text, so a changed MAX_WINDOW_LENGTH needs both rules changed too.
const std::string MEDIAN_RULE = ": the median window must be an odd number of samples (1, 3, 5, ... up to 1000001)";
const std::string AVERAGE_RULE = ": the average window must be 1 to 1000001 samples";

} // namespace

TEST(ParameterCheck, FiltersRefuseOutsideTheRangeTheyNameInTheCallersNames)
{
    // MAX_WINDOW_LENGTH + 2 stays odd, so only the upper limit can refuse it. 1 << 40 cut to 32
    // bits would be 0, so the 1099511627776 in the message shows that the full value reached the
    // check. In the row with -1, -1, 2 and 0 all four values are out of range, and the expected
    // refusal names the median window: it is checked before the average window and the distances.
    const struct {
        const char* what;
        std::function<void()> check;
        // Name and message are both compared, so a changed wording fails a row just as a changed
        // limit does. With two bounds in the wrong order, the refusal is filed under the lower
        // one.
        Refusal expected;
    } cases[] = {
        {"even median", [] { checkStaggerParameters(500, 100, 4, 10, OPTIONS); },
         {"medianWindowLength", "--median-window 4" + MEDIAN_RULE}},
        {"median 0", [] { checkMedianWindowLength(0); }, {"medianWindowLength", "medianWindowLength 0" + MEDIAN_RULE}},
        {"median beyond the longest", [] { checkMedianWindowLength(MAX_WINDOW_LENGTH + 2); },
         {"medianWindowLength", "medianWindowLength 1000003" + MEDIAN_RULE}},
        // An unlisted parameter is called by its library name.
        {"average 0", [] { checkOverHeadWireParameters(4000, 8000, 3, 0, OPTIONS); },
         {"averageWindowLength", "averageWindowLength 0" + AVERAGE_RULE}},
        {"average beyond the longest", [] { checkAverageWindowLength(std::int64_t(1) << 40); },
         {"averageWindowLength", "averageWindowLength 1099511627776" + AVERAGE_RULE}},
        {"windows come first", [] { checkStaggerParameters(-1, -1, 2, 0, OPTIONS); },
         {"medianWindowLength", "--median-window 2" + MEDIAN_RULE}},
        {"stagger distance 0", [] { checkStaggerParameters(0, 100, 3, 10, OPTIONS); },
         {"maximumDistance", "--maximum-distance must be a number greater than 0 (given: 0)"}},
        {"stagger distance inf", [] { checkStaggerParameters(inf, 100, 3, 10, OPTIONS); },
         {"maximumDistance", "--maximum-distance must be a number greater than 0 (given: inf)"}},
        {"negative insensitivity", [] { checkStaggerParameters(500, -0.5, 3, 10, OPTIONS); },
         {"insensitivityRange", "--insensitivity-range must be a number of 0 or more (given: -0.5)"}},
        {"nan insensitivity", [] { checkStaggerParameters(500, nan, 3, 10, OPTIONS); },
         {"insensitivityRange", "--insensitivity-range must be a number of 0 or more (given: nan)"}},
        {"height minimum above", [] { checkOverHeadWireParameters(9000, 8000, 3, 10, OPTIONS); },
         {"minimumDistance", "--minimum-distance must be a number below --maximum-distance (given: 9000 and 8000)"}},
        {"height bounds equal", [] { checkOverHeadWireParameters(8000, 8000, 3, 10, OPTIONS); },
         {"minimumDistance", "--minimum-distance must be a number below --maximum-distance (given: 8000 and 8000)"}},
        {"height maximum inf", [] { checkOverHeadWireParameters(4000, inf, 3, 10, OPTIONS); },
         {"minimumDistance", "--minimum-distance must be a number below --maximum-distance (given: 4000 and inf)"}},
        {"range the wrong way", [] { checkValueRange(100, -100); },
         {"lowExtreme", "lowExtreme must be a number below highExtreme (given: 100 and -100)"}},
        {"range from nan", [] { checkValueRange(nan, 1); },
         {"lowExtreme", "lowExtreme must be a number below highExtreme (given: nan and 1)"}},
        {"window 0", [] { checkDistanceWindow(0); },
         {"precision", "precision must be at least 1 reference segment (given: 0)"}},
        {"window beyond 32 bits", [] { checkDistanceWindow(std::int64_t(1) << 31); },
         {"precision", "precision must be at most 2147483647 reference segments (given: 2147483648)"}},
        {"parts 0", [] { checkDistanceParts(0); }, {"numParts", "numParts must be 1 to 256 (given: 0)"}},
        {"parts 257", [] { checkDistanceParts(257); }, {"numParts", "numParts must be 1 to 256 (given: 257)"}},
        {"centre nan", [] { checkDistanceCenter(nan, 1); },
         {"lmsCenter", "lmsCenter must be two finite numbers x, y (given: nan and 1)"}},
        {"glue distance below 0", [] { checkGlueDistance(-0.1, OPTIONS); },
         {"maxGlueDistance", "maxGlueDistance must be a number of 0 or more (given: -0.1)"}},
        {"glue distance inf", [] { checkGlueDistance(inf, {}); },
         {"maxGlueDistance", "maxGlueDistance must be a number of 0 or more (given: inf)"}},
        {"centre inf", [] { checkDistanceCenter(0, -inf); },
         {"lmsCenter", "lmsCenter must be two finite numbers x, y (given: 0 and -inf)"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusalOf(c.check), c.expected) << c.what;
}

// The edges of each range are taken, and so the filters built from them.
TEST(ParameterCheck, EveryValueTakenBuildsTheFilter)
{
    // An average window may be even and a median window may not, hence 2 in the second list and 3
    // in the first.
    for (const std::int32_t median : {1, 3, MAX_WINDOW_LENGTH})
        for (const std::int32_t average : {1, 2, MAX_WINDOW_LENGTH}) {
            // The smallest double above 0, so it is the tightest test of a bound that excludes 0;
            // the insensitivity range beside it includes 0.
            const double smallest = std::numeric_limits<double>::denorm_min();
            EXPECT_EQ(refusalOf([&] { checkStaggerParameters(smallest, 0, median, average); }), Refusal{});
            // The constructor gets the same arguments as the check above, so a limit tightened in
            // the constructor alone shows up here.
            EXPECT_NO_THROW(CatenaryStaggerFilter(smallest, 0, median, average));
            // nextafter gives the neighbouring double towards 0, the narrowest window whose
            // minimum still lies below its maximum. Negative heights are taken.
            EXPECT_EQ(refusalOf([&] { checkOverHeadWireParameters(-1e300, std::nextafter(-1e300, 0.0), median,
                                                                  average); }),
                      Refusal{});
            EXPECT_NO_THROW(CatenaryOverHeadWireFilter(-1e300, std::nextafter(-1e300, 0.0), median, average));
        }
    // Infinite bounds are taken here, unlike in the height window of checkOverHeadWireParameters,
    // where 4000 to inf is refused.
    EXPECT_EQ(refusalOf([] { checkValueRange(-inf, inf); }), Refusal{});
    for (const std::int64_t window : {std::int64_t(1), std::int64_t(std::numeric_limits<std::int32_t>::max())})
        EXPECT_EQ(refusalOf([&] { checkDistanceWindow(window); }), Refusal{});
    for (const std::int64_t parts : {1, 256})
        EXPECT_EQ(refusalOf([&] { checkDistanceParts(parts); }), Refusal{});
    EXPECT_EQ(refusalOf([] { checkDistanceCenter(-1e300, 1e300); }), Refusal{});
    EXPECT_EQ(refusalOf([] { checkGlueDistance(0, {}); }), Refusal{});
    EXPECT_NO_THROW(RemoveDistantValuesFilter(ValueRangeSpecs{-inf, inf}));
}

TEST(ParameterCheck, WearOptionsAreLengthsOfZeroOrMoreAndAnOrderedHeightWindow)
{
    // The cases below start from copies of these accepted defaults, so a refusal can only come
    // from the fields they change.
    const S_PPWCOpts defaults = S_PPWCOpts::getDefaultOptions();
    EXPECT_EQ(refusalOf([&] { checkWearOptions(defaults); }), Refusal{});

    // Only three fields get a caller's name. Of the lengths below, wearWindow alone is therefore
    // expected as wear_window; the others keep the library's spelling.
    constexpr ParameterName PYTHON[] = {{"faceZ1", "face_z1"}, {"faceZ2", "face_z2"}, {"wearWindow", "wear_window"}};
    const struct {
        double S_PPWCOpts::*member;
        const char* name;
    } lengths[] = {
        {&S_PPWCOpts::faceTiltHeight, "faceTiltHeight"}, {&S_PPWCOpts::faceHeight, "faceHeight"},
        {&S_PPWCOpts::maxFaceSlope, "maxFaceSlope"},     {&S_PPWCOpts::edgeTolerance, "edgeTolerance"},
        {&S_PPWCOpts::faceMinLength, "faceMinLength"},   {&S_PPWCOpts::topFaceWindow, "topFaceWindow"},
        {&S_PPWCOpts::centerWindow, "centerWindow"},     {&S_PPWCOpts::wearWindow, "wear_window"},
    };
    for (const auto& length : lengths) {
        S_PPWCOpts o = defaults;
        o.*length.member = 0;
        EXPECT_EQ(refusalOf([&] { checkWearOptions(o, PYTHON); }), Refusal{}) << length.name;
        o.*length.member = -1e-9;
        const Refusal r = refusalOf([&] { checkWearOptions(o, PYTHON); });
        // Only the message is compared, since the table holds the name as shown to the caller and
        // not the library's.
        EXPECT_EQ(r.message, std::string(length.name) + " must be a number of 0 or more (given: -1e-09)");
        o.*length.member = nan;
        EXPECT_NE(refusalOf([&] { checkWearOptions(o, PYTHON); }), Refusal{}) << length.name;
    }

    // The order must be strict, and -inf is refused although it lies below 0.2. The sign does not
    // matter, so -5 to -4 is taken.
    const struct {
        double z1, z2;
        const char* message; // nullptr: taken
    } windows[] = {
        {0.19, 0.21, nullptr},
        {-5, -4, nullptr},
        {0.21, 0.19, "face_z1 must be a number below face_z2 (given: 0.21 and 0.19)"},
        {0.2, 0.2, "face_z1 must be a number below face_z2 (given: 0.2 and 0.2)"},
        {-inf, 0.2, "face_z1 must be a number below face_z2 (given: -inf and 0.2)"},
        {0.19, nan, "face_z1 must be a number below face_z2 (given: 0.19 and nan)"},
    };
    for (const auto& w : windows) {
        S_PPWCOpts o = defaults;
        o.faceZ1 = w.z1;
        o.faceZ2 = w.z2;
        // The refusal is filed under faceZ1 even when faceZ2 is the NaN, as the message is about
        // the pair.
        const Refusal expected = w.message ? Refusal{"faceZ1", w.message} : Refusal{};
        EXPECT_EQ(refusalOf([&] { checkWearOptions(o, PYTHON); }), expected) << w.z1 << " " << w.z2;
    }
}

// The findings' refusals are parameter refusals like the others, so that a
// caller catches one kind for every parameter of the library.
TEST(ParameterCheck, FindingsRefusalsAreParameterErrors)
{
    // refusalOf catches nothing but ParameterError, so a spacing of 0 refused with another type
    // would escape and fail the test.
    const Refusal r = refusalOf([] { TrackPositions::fromParameters(0.0, std::nullopt, false, std::nullopt); });
    EXPECT_EQ(r.parameter, "sample_spacing");
    // rfind with start 0 tests for a prefix only, which leaves the rest of the wording free.
    EXPECT_EQ(r.message.rfind("sample_spacing: ", 0), 0u) << r.message;
}

} // namespace railmeas

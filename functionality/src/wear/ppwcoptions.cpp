/*
 * Supplies the default options of the wear calculation and checks a set of options before use. The
 * check runs through a table of member pointers for the limits that may not be negative and then
 * compares the two heights of the face window.
 */
#include "ppwcoptions.h"

#include "parameterrules.h"

#include <bit>
#include <cstdint>

namespace railmeas {

// One unit in the last place above the nearest double to 1/6.
static_assert(std::bit_cast<uint64_t>(0.16666666666666669) == 0x3FC5555555555556ULL);

S_PPWCOpts S_PPWCOpts::getDefaultOptions()
{
    // The braces zero whatever member is not assigned below.
    S_PPWCOpts o{};
    o.pointCount = 1536;
    o.rightSide = true;
    o.faceTiltHeight = 0.12;
    o.faceHeight = 0.12;
    o.faceY1 = 0.9;
    o.faceZ1 = 0.19;
    o.faceY2 = 1.1;
    o.faceZ2 = 0.21;
    o.maxFaceSlope = 0.16666666666666669;
    o.edgeTolerance = 0.002;
    // Together with edgeMaxRise this also sets the flatness asked of an edge, 0.003 / 0.0005 = 6,
    // so changing either value shifts the slope limits of the edge and slanted face finders too.
    o.edgeMinLength = 0.003;
    o.edgeMaxRise = 0.0005;
    o.shortEdgeMinLength = 0.0005;
    o.faceMaxDeviation = 0.0001;
    o.faceMinLength = 0.001;
    o.vertFaceMaxSlope = 0.1;
    o.tailMaxHeight = 0.002;
    o.tailMaxWidth = 0.001;
    o.reservedA = 0.003;
    o.reservedB = 0.003;
    o.topFaceWindow = 0.02;
    o.reservedCount = 3;
    o.centerWindow = 0.002;
    o.reservedC = 0.003;
    o.reservedD = 0;
    o.wearWindow = 0.03;
    o.interleaved = false;
    o.leftInOrder = false;
    o.rightInOrder = true;
    o.leftKeepY = false;
    o.rightKeepY = true;
    o.rightFlipZ = false;
    o.leftFlipZ = false;
    return o;
}

namespace {

// The options the calculator reads that are lengths, heights, tolerances or
// slopes, in member order; the face search's height window is checked apart.
struct NonNegativeOption
{
    const char* name;
    double S_PPWCOpts::*member;
};
// An option is checked for its sign only if it has a row here, so a new length, tolerance or slope
// needs one. Name and member must match, since the name is what the check is given to identify the
// option.
constexpr NonNegativeOption NON_NEGATIVE_OPTIONS[] = {
    {"faceTiltHeight", &S_PPWCOpts::faceTiltHeight},
    {"faceHeight", &S_PPWCOpts::faceHeight},
    {"maxFaceSlope", &S_PPWCOpts::maxFaceSlope},
    {"edgeTolerance", &S_PPWCOpts::edgeTolerance},
    {"edgeMinLength", &S_PPWCOpts::edgeMinLength},
    {"edgeMaxRise", &S_PPWCOpts::edgeMaxRise},
    {"shortEdgeMinLength", &S_PPWCOpts::shortEdgeMinLength},
    {"faceMaxDeviation", &S_PPWCOpts::faceMaxDeviation},
    {"faceMinLength", &S_PPWCOpts::faceMinLength},
    {"vertFaceMaxSlope", &S_PPWCOpts::vertFaceMaxSlope},
    {"tailMaxHeight", &S_PPWCOpts::tailMaxHeight},
    {"tailMaxWidth", &S_PPWCOpts::tailMaxWidth},
    {"topFaceWindow", &S_PPWCOpts::topFaceWindow},
    {"centerWindow", &S_PPWCOpts::centerWindow},
    {"wearWindow", &S_PPWCOpts::wearWindow},
};

} // namespace

void checkWearOptions(const S_PPWCOpts& options, ParameterNames names)
{
    for (const NonNegativeOption& option : NON_NEGATIVE_OPTIONS)
        requireAtLeast(options.*option.member, 0, names, option.name);
    // The window needs its lower height first, as in the defaults 0.19 and 0.21.
    requireBelow(options.faceZ1, options.faceZ2, names, "faceZ1", "faceZ2");
}

} // namespace railmeas

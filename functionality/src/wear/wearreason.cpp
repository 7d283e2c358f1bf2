/*
 * Explains in one sentence why a wear calculation found no face line. It gives the side, the point
 * count and the range of heights, then ends with the question that best fits the results: a face
 * without a top, heights outside the searched window, the wrong side, or not a rail scan. Options,
 * window and side results come from the calculator passed in, so raw must hold the points it
 * worked on.
 */
#include "wearreason.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

namespace railmeas {

namespace {

constexpr double MM_PER_METRE = 1000;

// A value as a person reads it: six significant digits, never "-0".
std::string number(double v)
{
    std::ostringstream text;
    text << (v == 0 ? 0.0 : v);
    return text.str();
}

std::string millimetres(double metres)
{
    return number(metres * MM_PER_METRE) + " mm";
}

bool isFound(const S_PPWCPoint& p)
{
    return !std::isnan(p.y) && !std::isnan(p.z);
}

std::string sideName(bool rightSide)
{
    return rightSide ? "right" : "left";
}

} // namespace

std::optional<double> metresPerScanUnit(const std::string& unit)
{
    if (unit == "m")
        return 1.0;
    if (unit == "cm")
        return 0.01;
    if (unit == "mm")
        return 0.001;
    return std::nullopt;
}

std::string noFaceLineReason(C_PowerProfileWearCalculator& c, const double* raw, std::uint32_t count,
                             const std::string& unit, const std::string& otherSideQuestion)
{
    const bool interleaved = c.options.interleaved;
    double zMin = std::numeric_limits<double>::quiet_NaN(), zMax = zMin;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Interleaved points are pairs with the height second; otherwise all heights follow the
        // first count values. With 3 points, the height of point 1 is raw[3] or raw[4].
        const double z = interleaved ? raw[2 * i + 1] : raw[count + i];
        if (std::isnan(z))
            continue;
        zMin = std::isnan(zMin) ? z : std::min(zMin, z);
        zMax = std::isnan(zMax) ? z : std::max(zMax, z);
    }
    const bool rightSide = c.options.rightSide;
    const double low = c.faceZLow;
    const double high = c.faceZLow + c.faceZSpan;
    std::string text = sideName(rightSide) + " side: no face line; " + std::to_string(count) +
                       (std::isnan(zMin) ? " points, none with a height"
                                         : " points at heights " + number(zMin * MM_PER_METRE) + " to " +
                                               millimetres(zMax));
    const S_PPWCPoint faceBottom = c.getSideResults().extFaceBottom;
    if (isFound(faceBottom))
        return text + ", a face at y " + millimetres(faceBottom.y) + ", z " + millimetres(faceBottom.z) +
               " but no face top above it; is the top of the face in the scan?";
    text += ", no face between the heights " + number(low * MM_PER_METRE) + " and " + millimetres(high);
    // Two ranges are apart when the higher start exceeds the lower end: points at 0 to 1 and a
    // window of 5 to 6 give 5 > 1.
    if (std::isnan(zMin) || std::max(zMin, low) > std::min(zMax, high))
        return text + "; are the heights in " + unit + ", counted upwards?";
    // The same points read as the other side.
    S_PPWCOpts options = c.options;
    // Only the side and count change, so the layout of raw is read as before.
    options.rightSide = !rightSide;
    options.pointCount = static_cast<std::int32_t>(count);
    C_PowerProfileWearCalculator other(options);
    if (other.setPoints(raw, count) && !std::isnan(other.getMaxWear()))
        return text + "; read as the " + sideName(!rightSide) + " side they give one: " + otherSideQuestion;
    return text + "; is this one side of a power-rail scan?";
}

} // namespace railmeas

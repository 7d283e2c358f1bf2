/*
 * Computes the wear of one scan file side by side and describes a side's recorded values as text.
 * computeScanWear reads the scan, splits it when both sides are asked for, converts a copy to
 * metres for the calculator and brings the results back to the scan's unit. A side that cannot be
 * computed carries a failure text instead of stopping the other one. describeWear works later from
 * a FileRecord alone, looking values up by name, with NaN standing for a value that is not there.
 */
#include "wearsetup.h"


#include "clierrors.h"
#include "filebatch.h"
#include "hdf5sink.h"
#include "pictures.h"
#include "quietnan.h"
#include "runsinks.h"
#include "textsinks.h"
#include "wearreason.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>

namespace railmeas {

CLI::Option* addWearSideOption(CLI::App& command, const std::string& name, WearSide& side, const std::string& help)
{
    return command
        .add_option_function<std::string>(
            name,
            [&side](const std::string& given) {
                // Anything but "both" and "right" becomes left, so this relies on the IsMember
                // check below, which refuses other words before the callback runs.
                side = given == "both" ? WearSide::both : (given == "right" ? WearSide::right : WearSide::left);
            },
            help)
        ->check(CLI::IsMember({"left", "right", "both"}).description(""))
        ->type_name("left|right|both");
}

S_PPWCOpts wearOptions(bool rightSide, const ScanInput& scan)
{
    S_PPWCOpts options = C_PowerProfileWearCalculator::getDefaultOptions();
    options.rightSide = rightSide;
    options.interleaved = scan.interleaved;
    options.pointCount = std::int32_t(scan.count);
    return options;
}

namespace {

// A value as a person reads it: six significant digits, never "-0".
std::string number(double v)
{
    std::ostringstream text;
    // Negative zero compares equal to 0, so it is replaced by a plain 0.0; NaN does not and passes
    // through, which is why callers test for it first.
    text << (v == 0 ? 0.0 : v);
    return text.str();
}

std::string length(double v, const std::string& unit)
{
    return number(v) + " " + unit;
}

bool isFound(const S_PPWCPoint& p)
{
    // One NaN coordinate is enough to make the point count as not found.
    return !std::isnan(p.y) && !std::isnan(p.z);
}

std::string pointText(const S_PPWCPoint& p, const std::string& unit)
{
    if (!isFound(p))
        return "not found";
    return "y " + length(p.y, unit) + ", z " + length(p.z, unit);
}

S_PPWCPoint scaled(S_PPWCPoint p, double factor)
{
    return {p.y * factor, p.z * factor};
}

// Results of the calculator (metres) in the scan's unit.
S_PPWCSideResults inUnit(S_PPWCSideResults r, double unitsPerMetre)
{
    // With a factor of 1 the results pass through untouched.
    if (unitsPerMetre == 1)
        return r;
    for (S_PPWCPoint* p : {&r.faceTop, &r.extFaceBottom, &r.edgePoint, &r.wearCenter, &r.maxWearPoint})
        *p = scaled(*p, unitsPerMetre);
    // The tilt is a length across the face height, not an angle, so it scales like the others. NaN
    // stays NaN when multiplied, so a missing value is still recognised after the conversion. A
    // length added to the results has to be listed here or above, or it stays in metres.
    for (double* v : {&r.maxWear, &r.centerWear, &r.faceTilt, &r.faceTiltHeight, &r.faceLine.bottomY,
                      &r.faceLine.topY, &r.faceLine.bottomZ, &r.faceLine.topZ})
        *v *= unitsPerMetre;
    return r;
}

struct TakenIn
{
    ScanInput metres; // what the calculator reads; it must outlive the calculator's use
    std::unique_ptr<C_PowerProfileWearCalculator> calculator;
};

// The side's raw values handed to a calculator, in metres.
TakenIn takeIn(const ScanInput& scan, bool rightSide, double metres)
{
    // The scan itself is left as it was, since the caller keeps it in the result in its own unit;
    // only this copy is scaled.
    TakenIn t;
    t.metres = scan;
    if (metres != 1)
        for (double& v : t.metres.raw)
            v *= metres;
    t.calculator = std::make_unique<C_PowerProfileWearCalculator>(wearOptions(rightSide, t.metres));
    // The values are scaled before they are handed over. A null calculator tells the caller that
    // no point was taken in.
    if (!t.calculator->setPoints(t.metres.raw.data(), t.metres.count))
        t.calculator.reset();
    return t;
}

} // namespace

std::vector<SideWear> computeScanWear(const std::string& path, const WearRequest& request)
{
    // Factor from the scan's unit to metres, used in both directions: at 0.001 a raw 50 goes in as
    // 0.05, and a wear of 0.002 comes back as 2.
    const double metres = metresPerUnit(request.unit);
    const ScanInput scan = readScanInput(path, request.layout, request.reader);
    std::vector<std::pair<bool, ScanInput>> parts;
    if (request.side == WearSide::both) {
        auto [left, right] = splitSides(scan);
        // The header rows belong to the file as a whole, so both halves carry the same count.
        left.skippedHeaderRows = right.skippedHeaderRows = scan.skippedHeaderRows;
        // Left goes in before right, and the returned sides keep that order.
        parts.emplace_back(false, std::move(left));
        parts.emplace_back(true, std::move(right));
    } else {
        parts.emplace_back(request.side == WearSide::right, scan);
    }

    std::vector<SideWear> sides;
    for (auto& [rightSide, part] : parts) {
        SideWear side;
        side.rightSide = rightSide;
        side.scan = std::move(part);
        // An empty half is reported before a calculator is made for it. The side is still added,
        // so asking for both always returns two entries.
        if (side.scan.count == 0) {
            side.failure = noSidePoints(rightSide);
            sides.push_back(std::move(side));
            continue;
        }
        // Stays alive to the end of this pass, because the calculator is still asked for
        // deviations below.
        const TakenIn t = takeIn(side.scan, rightSide, metres);
        if (t.calculator == nullptr) {
            side.failure = sideName(rightSide) + " side: no point could be taken in; are there y and z values?";
            sides.push_back(std::move(side));
            continue;
        }
        C_PowerProfileWearCalculator& c = *t.calculator;
        side.results = inUnit(c.getSideResults(), 1 / metres);
        // The maximum wear alone decides whether the side counts as found.
        side.found = !std::isnan(side.results.maxWear);
        if (!side.found)
            side.failure = noFaceLineReason(c, t.metres.raw.data(), side.scan.count, request.unit,
                                            request.side == WearSide::both
                                                ? "is the left side at negative y?"
                                                : "is --side " + sideName(rightSide) + " wrong?");
        if (request.deviations) {
            // One entry per point of the scan, filled with NaN first so that an entry the
            // calculator leaves alone reads as no value rather than as zero wear.
            side.deviations.assign(side.scan.count, quietNaN());
            c.getWearDeviations(side.deviations.data(), std::int32_t(side.scan.count));
            if (metres != 1)
                for (double& d : side.deviations)
                    d /= metres;
        }
        sides.push_back(std::move(side));
    }
    return sides;
}

WearResult wearOfFile(const std::string& path, const WearRequest& request)
{
    WearResult result;
    result.input = path;
    result.unit = request.unit;
    result.side = request.side;
    result.deviations = request.deviations;
    result.sides = computeScanWear(path, request);
    return result;
}

double valueOf(const FileRecord& record, const std::string& name)
{
    const NamedValue* v = record.find(name);
    return v != nullptr ? v->value : quietNaN();
}

namespace {

S_PPWCPoint pointOf(const FileRecord& record, const std::string& name)
{
    // A point is stored as two values, "NAME y" and "NAME z"; if either is absent, it counts as
    // not found.
    return {valueOf(record, name + " y"), valueOf(record, name + " z")};
}

} // namespace

std::string describeWear(const FileRecord& record, const std::string& prefix)
{
    const std::string unit = WEAR_SHOWN_UNIT;
    // Factor from the record's unit to the shown one, applied to each value and point below.
    const double shown = shownPerUnit(record.unit);
    const auto value = [&](const std::string& name) { return valueOf(record, prefix + name) * shown; };
    const auto point = [&](const std::string& name) { return scaled(pointOf(record, prefix + name), shown); };
    std::string text;
    text += "  face top:             " + pointText(point("face top"), unit) + "\n";
    text += "  extended face bottom: " + pointText(point("extended face bottom"), unit) + "\n";
    text += "  edge point:           " + pointText(point("edge point"), unit) + "\n";
    // "maximum wear" names both a value and, with " y" and " z" added, a point. The wear can be
    // known without its place, in which case the "at ..." part is left out.
    const double maxWear = value("maximum wear");
    if (std::isnan(maxWear))
        text += "  maximum wear:         not found\n";
    else
        text += "  maximum wear:         " + length(maxWear, unit) +
                (isFound(point("maximum wear")) ? " at " + pointText(point("maximum wear"), unit) : "") + "\n";
    const double centreWear = value("centre wear");
    text += "  centre wear:          " + (std::isnan(centreWear) ? "not found" : length(centreWear, unit)) + "\n";
    // Only the bottom end decides whether the face line is shown.
    if (!isFound(point("face line bottom")))
        text += "  face line:            not found\n";
    else
        text += "  face line:            from " + pointText(point("face line bottom"), unit) + " to " +
                pointText(point("face line top"), unit) + "\n";
    const double tilt = value("face tilt");
    text += "  face tilt:            " + (std::isnan(tilt) ? "not found" : length(tilt, unit)) +
            " over a height of " + length(value("face tilt height"), unit);
    return text;
}

} // namespace railmeas

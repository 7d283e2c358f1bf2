/*
 * Turns the computed sides of a scan into the named values of a FileRecord, with helpers for units
 * and side names. wearRecord goes through the sides in their given order, lets recordWear append
 * the values of one side, and adds up the point counts itself. Lengths are recorded as they are,
 * labelled with the scan's own unit.
 */
#include "wearresult.h"

#include "clierrors.h"
#include "wearreason.h"

#include <cmath>
#include <optional>

namespace railmeas {

double metresPerUnit(const std::string& unit)
{
    if (const std::optional<double> metres = metresPerScanUnit(unit))
        return *metres;
    throw UsageError("the unit of a scan must be m, cm or mm, not '" + unit + "'");
}

const char* const WEAR_SHOWN_UNIT = "mm";

// A scan in cm gives 0.01 * 1000 = 10 shown millimetres per unit; an unknown unit throws from
// metresPerUnit.
double shownPerUnit(const std::string& unit)
{
    return metresPerUnit(unit) * 1000;
}

std::string sideName(bool rightSide)
{
    return rightSide ? "right" : "left";
}

// The flags are rightSide values, so both gives false (left) and then true.
std::vector<bool> sidesOf(WearSide side)
{
    if (side == WearSide::both)
        return {false, true};
    return {side == WearSide::right};
}

std::string sidePrefix(WearSide side, bool rightSide)
{
    return side == WearSide::both ? sideName(rightSide) + " " : std::string();
}

std::size_t missingPoints(const ScanInput& scan)
{
    std::size_t missing = 0;
    // A point with just one nan value is not counted.
    for (std::uint32_t i = 0; i < scan.count; ++i)
        missing += std::isnan(scan.y(i)) && std::isnan(scan.z(i));
    return missing;
}

void recordWear(const SideWear& side, const std::string& prefix, FileRecord& record)
{
    const S_PPWCSideResults& r = side.results;
    // The prefix keeps the names of two sides apart in one record. record.unit must be set before
    // the call, because it is copied into the values here.
    const auto add = [&](const std::string& name, double value, const std::string& unit) {
        record.values.push_back({prefix + name, value, unit});
    };
    const auto addPoint = [&](const std::string& name, const S_PPWCPoint& p) {
        add(name + " y", p.y, record.unit);
        add(name + " z", p.z, record.unit);
    };
    add("points", double(side.scan.count), "");
    add("missing points", double(missingPoints(side.scan)), "");
    addPoint("face top", r.faceTop);
    addPoint("extended face bottom", r.extFaceBottom);
    addPoint("edge point", r.edgePoint);
    add("maximum wear", r.maxWear, record.unit);
    addPoint("maximum wear", r.maxWearPoint);
    add("centre wear", r.centerWear, record.unit);
    addPoint("face line bottom", {r.faceLine.bottomY, r.faceLine.bottomZ});
    addPoint("face line top", {r.faceLine.topY, r.faceLine.topZ});
    add("face tilt", r.faceTilt, record.unit);
    add("face tilt height", r.faceTiltHeight, record.unit);
}

FileRecord wearRecord(const WearResult& result)
{
    FileRecord record;
    record.unit = result.unit;
    std::size_t points = 0;
    std::size_t missing = 0;
    for (const SideWear& side : result.sides) {
        points += side.scan.count;
        missing += missingPoints(side.scan);
        recordWear(side, sidePrefix(result.side, side.rightSide), record);
    }
    record.samplesIn = points;
    record.nanIn = missing;
    // The sides come from one scan, so its header rows are taken once instead of summed.
    if (!result.sides.empty())
        record.skippedHeaderRows = result.sides.front().scan.skippedHeaderRows;
    return record;
}

} // namespace railmeas

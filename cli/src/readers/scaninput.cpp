/*
 * Brings scans from files or from text in memory into one ScanInput and parts them into sides.
 * Rows go through the point reader and the raw layouts through the number list reader; both ways
 * end in checkedScan, which sets the point count. Until then y() and z() must not be relied on,
 * because the z values of the blocks layout are found by way of the count. The side functions work
 * through these accessors and so serve both storage orders.
 */
#include "scaninput.h"

#include "clierrors.h"
#include "pointinput.h"

#include <cmath>
#include <limits>

namespace railmeas {

namespace {

ScanInput scanOfRows(const PointInput& rows)
{
    ScanInput scan;
    scan.skippedHeaderRows = rows.skippedHeaderRows;
    scan.raw.reserve(2 * rows.first.size());
    for (std::size_t i = 0; i < rows.first.size(); ++i) {
        scan.raw.push_back(rows.first[i]);
        scan.raw.push_back(rows.second[i]);
    }
    return scan;
}

// The checks of every layout on the raw values read.
ScanInput checkedScan(ScanInput scan, const std::string& path);

// A scan of one of the raw layouts from all the numbers of its file.
ScanInput rawScan(std::vector<double> numbers, const std::string& name, ScanLayout layout)
{
    ScanInput scan;
    scan.raw = std::move(numbers);
    scan.interleaved = layout == ScanLayout::interleaved;
    // Tested here because checkedScan halves the size, which would silently lose the last of, say,
    // 7 values.
    if (scan.raw.size() % 2 != 0)
        throw DataError(fileMessage(name, "holds " + std::to_string(scan.raw.size()) +
                                              " values, an odd number; every point needs a y and a z value"));
    return scan;
}

} // namespace

ScanInput parseScanRows(std::string_view text, const std::string& name, const ReaderOptions& reader)
{
    return checkedScan(scanOfRows(parsePointInput(text, name, "y,z", reader)), name);
}

ScanInput parseScanInput(std::string_view text, const std::string& name, ScanLayout layout,
                         const ReaderOptions& reader)
{
    if (layout == ScanLayout::rows)
        return parseScanRows(text, name, reader);
    return checkedScan(rawScan(parseNumberList(text, name), name, layout), name);
}

ScanInput readScanInput(const std::string& path, ScanLayout layout, const ReaderOptions& reader)
{
    if (layout == ScanLayout::rows)
        return checkedScan(scanOfRows(readPointInput(path, "y,z", reader)), path);
    return checkedScan(rawScan(readNumberList(path), path, layout), path);
}

namespace {

ScanInput checkedScan(ScanInput scan, const std::string& path)
{
    if (scan.raw.empty())
        throw DataError(fileMessage(path, "holds no points"));
    // The limit also keeps the 32-bit index sums of y() and z() from wrapping: the last point's 2
    // * i + 1 is at most 4294967293.
    if (scan.raw.size() / 2 > std::size_t(std::numeric_limits<std::int32_t>::max()))
        throw DataError(fileMessage(path, "holds more points than the wear calculator takes"));
    // Must be set before the loop below, which runs to it and reads z values through it.
    scan.count = std::uint32_t(scan.raw.size() / 2);
    // A missing point is nan in both values; one value without the other is
    // no point (the rows layout refuses such a row itself).
    for (std::uint32_t i = 0; i < scan.count; ++i)
        if (std::isnan(scan.y(i)) != std::isnan(scan.z(i)))
            throw DataError(fileMessage(path, "point " + std::to_string(i + 1) + " has " +
                                                  (std::isnan(scan.y(i)) ? "a z but no y" : "a y but no z") +
                                                  " value; a missing point is nan in both"));
    return scan;
}

} // namespace

std::vector<bool> leftSidePoints(const ScanInput& scan)
{
    // For y values nan, -0.5, nan, 0.2 the first loop finds -0.5, and the result is true, true,
    // true, false. A y of exactly 0 belongs to the right side, and so does a scan with no y at
    // all.
    std::vector<bool> left(scan.count, false);
    bool toLeft = false;
    // Points without a y value stay with the side before them; those before
    // the first classified point go with it.
    for (std::uint32_t i = 0; i < scan.count; ++i)
        if (!std::isnan(scan.y(i))) {
            toLeft = scan.y(i) < 0;
            break;
        }
    for (std::uint32_t i = 0; i < scan.count; ++i) {
        const double y = scan.y(i);
        if (!std::isnan(y))
            toLeft = y < 0;
        left[i] = toLeft;
    }
    return left;
}

// Missing points are kept and go with their side, so the two counts add up to the scan's. Both
// results are interleaved by default, whatever the layout of the source, and their header row
// count stays 0. A side can come out empty.
std::pair<ScanInput, ScanInput> splitSides(const ScanInput& scan)
{
    ScanInput left, right;
    const std::vector<bool> toLeft = leftSidePoints(scan);
    for (std::uint32_t i = 0; i < scan.count; ++i) {
        ScanInput& side = toLeft[i] ? left : right;
        side.raw.push_back(scan.y(i));
        side.raw.push_back(scan.z(i));
        ++side.count;
    }
    return {std::move(left), std::move(right)};
}

std::string noSidePoints(bool rightSide)
{
    return std::string(rightSide ? "right side: no point at y >= 0" : "left side: no point at y < 0") +
           "; does the scan hold both sides?";
}

} // namespace railmeas

#pragma once
// A power-rail scan as the tool reads it: y,z rows, the raw values
// y0,z0,y1,z1,... or all y values then all z values.

#include "rowcheck.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace railmeas {

enum class ScanLayout
{
    rows,        // one y,z pair per row
    interleaved, // y0, z0, y1, z1, ... in any separators
    blocks,      // y0, y1, ..., then z0, z1, ...
};

// The raw values of a scan in the layout the calculator takes, with the
// number of points.
struct ScanInput
{
    std::vector<double> raw;
    bool interleaved = true;
    std::uint32_t count = 0;
    std::size_t skippedHeaderRows = 0;

    double y(std::uint32_t i) const { return interleaved ? raw[2 * i] : raw[i]; }
    double z(std::uint32_t i) const { return interleaved ? raw[2 * i + 1] : raw[count + i]; }
};

// The side of each point of a scan that holds both sides: true for the left
// side, where y < 0; a point without a y value stays with the side before
// it, those before the first point with a y go with that point's side.
std::vector<bool> leftSidePoints(const ScanInput& scan);

// The points of a scan that holds both sides, parted by leftSidePoints:
// (left, right), each interleaved and in the order of the scan.
std::pair<ScanInput, ScanInput> splitSides(const ScanInput& scan);

// Why a side of a scan read as both sides has no point ("left side: no
// point at y < 0; does the scan hold both sides?").
std::string noSidePoints(bool rightSide);

// Throws DataError naming the file for a scan without points, with an odd
// number of values, with a point that has only one of its values (a missing
// point is nan in both), or with more points than the wear calculator takes;
// the readers refuse a value that is neither nan nor a coordinate.
ScanInput readScanInput(const std::string& path, ScanLayout layout, const ReaderOptions& reader = {});
// A scan of y,z rows from text in memory; `name` is used in messages.
ScanInput parseScanRows(std::string_view text, const std::string& name, const ReaderOptions& reader = {});
// A scan of any layout from text in memory, with readScanInput's checks;
// `name` is used in messages (the reader options apply to rows only).
ScanInput parseScanInput(std::string_view text, const std::string& name, ScanLayout layout,
                         const ReaderOptions& reader = {});

} // namespace railmeas

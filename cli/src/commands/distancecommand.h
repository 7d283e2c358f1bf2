#pragma once
// `railmeas distances --reference PROFILE.csv MEASURED.csv...`: the signed
// distance of every measured point (one x,y per row) from the segmented
// reference profile, positive outside and negative inside the outline.
// Exact by default (the nearest segment of the whole reference for every
// point, in any order); --window N chooses the windowed search instead.
// Writes NAME_distances.csv (a header row, then x,y,distance per point, in
// point order) and prints the points with the smallest and the largest
// distance.

#include "command.h"
#include "distancecalculator.h"
#include "distancesresult.h"
#include "filebatch.h"
#include "pointinput.h"
#include "profilesetup.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace railmeas {

struct DistanceRequest
{
    std::string reference;
    bool openReference = false; // segment the reference as an open chain
    std::vector<std::string> files;
    DistanceParameters parameters;
    std::string outputDir;
    OutputFormat format = OutputFormat::csv;
    ReaderOptions reader; // of the measured point files
};

// Throws UsageError naming the option for a value the calculator rejects.
void checkDistanceParameters(const DistanceParameters& parameters);

// The reference in the plain-array form the calculator takes (gap points kept).
struct ReferenceArrays
{
    std::vector<double> x;
    std::vector<double> y;
    S_ProfileArrays arrays() { return {std::uint32_t(x.size()), x.data(), y.data()}; }
};
ReferenceArrays toReferenceArrays(const ProfilePoints& points);

// Measures the points of one file against the reference (DataError on bad
// input, a coordinate beyond COORDINATE_LIMIT included, naming the file and
// the line). The result holds the reference and the parameters.
DistancesResult measureDistanceFile(const std::shared_ptr<const SegmentedProfile>& reference,
                                    ReferenceArrays& referenceArrays, const DistanceRequest& request,
                                    const std::string& path, const std::string& unit);

// DataError, naming the file, when no point of it got a distance, or when
// the windowed search left points with coordinates without one (its window
// saw only gaps of the reference).
void checkDistancesFound(const DistancesResult& result);

// The segmented --reference profile; on bad input (a coordinate beyond
// COORDINATE_LIMIT included) reports the error (naming the file as the
// reference) and returns false.
bool readReference(const DistanceRequest& request, SegmentedProfile& reference);

int runDistanceCommand(const DistanceRequest& request, BatchReport& report);

// "FILE: 2000 points -> FILE_distances.csv; smallest D at (X, Y), largest D at (X, Y)"
// from the record's values smallest, smallest x, smallest y, largest, ...
std::string describeDistances(const FileRecord& record);

// The `distances` command of the command table.
std::unique_ptr<Command> makeDistanceCommand();

} // namespace railmeas

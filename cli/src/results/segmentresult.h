#pragma once
// What segmenting one profile file gives: the line pieces as read, the one
// oriented polyline made of them ("nan" points at gaps), and how it was
// segmented. The segment outputs and the distances' reference take this.

#include "filerecord.h"
#include "profileinput.h"
#include "profiletypes.h"
#include "scanlinesegments.h"

#include <cstddef>
#include <string>

namespace railmeas {

struct SegmentedProfile
{
    ProfileInput input;
    ProfilePoints points;
    // The glue distance it was segmented with.
    double glueDistance = DEFAULT_GLUE_DISTANCE;
};

// The points as they are written: a NaN point at each gap, none after the
// last point (an outline that does not close shows it by its ends).
ProfilePoints writtenPoints(const ProfilePoints& points);

struct SegmentResult
{
    std::string input; // the file read
    double glueDistance = DEFAULT_GLUE_DISTANCE;
    bool open = false; // the open-chain segmentation
    SegmentedProfile profile;
};

// The counts of a segmentation: line pieces in, header rows skipped, and the
// values "points", "gaps" and "closed" (1 for a closed outline); with the
// open form also "open" (1). A closed segmentation that does not run once
// around the centre of its pieces gets the note notAroundCentre("--open"). Gaps are the NaN points; in the open form the
// one that ends an outline which does not close is not a gap.
void recordSegmentation(const SegmentedProfile& profile, bool open, FileRecord& record);

// The file's record: the counts above.
FileRecord segmentRecord(const SegmentResult& result);

// "180 line pieces (header rows skipped: 1) -> 181 points, closed outline"
// and the like, from those counts. A closed segmentation with more than a
// few gaps per hundred pieces most likely met an open scan: the line then
// suggests openOption, or a glue distance when it was segmented without one.
std::string describeSegmentation(const FileRecord& record, const char* openOption = "--open",
                                 double glueDistance = DEFAULT_GLUE_DISTANCE);
std::string describeSegmentation(const SegmentedProfile& profile, bool open = false,
                                 const char* openOption = "--open");

// What a closed segmentation that does not run once around the centre of
// its pieces (runsOnceAroundItsCentre) tells: the record's note, naming
// openOption.
std::string notAroundCentre(const char* openOption);

// Whether a closed segmentation of pieces with that many gaps looks wrong.
bool looksLikeAnOpenScan(std::size_t pieces, std::size_t gaps);

} // namespace railmeas

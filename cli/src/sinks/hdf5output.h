#pragma once
// --format hdf5: one HDF5 file per input in place of the text outputs,
// NAME_COMMAND.h5 beside the input or in the output folder. Each holds the
// command's arrays, with the unit of each as an attribute, the record's
// results as scalars under "results" (a unit attribute each), and as
// attributes of the root: the source file, the tool and its version, the
// command, the unit and the parameters of the call.
//
//  - stagger / height: raw, filtered; for stagger turning_points/index,
//    turning_points/value, turning_points/kind (+1 maximum, -1 minimum);
//  - segment: points (rows of x, y; nan rows at gaps);
//  - distances: points (the measured x, y), distances (signed, one a point);
//  - wear: per side a group left or right with points (y, z) and
//    deviations (with --deviations); the side's values are under results.

#include "channelcommand.h"
#include "distancecommand.h"
#include "filerecord.h"
#include "segmentcommand.h"
#include "wearcommand.h"

#include <string>
#include <vector>

namespace railmeas {

// NAME_kind.h5 for an input.
std::string hdf5Output(const std::string& input, const std::string& kind, const std::string& outputDir);

void writeChannelHdf5(const std::string& path, const ChannelRequest& request, const std::string& input,
                      const FilteredChannel& channel, const FileRecord& record);
void writeSegmentHdf5(const std::string& path, const SegmentRequest& request, const std::string& input,
                      const SegmentedProfile& profile, const FileRecord& record);
void writeDistancesHdf5(const std::string& path, const DistanceRequest& request, const std::string& input,
                        const MeasuredDistances& measured, const FileRecord& record);
void writeWearHdf5(const std::string& path, const WearRequest& request, const std::string& input,
                   const std::vector<SideWear>& sides, const FileRecord& record);

} // namespace railmeas

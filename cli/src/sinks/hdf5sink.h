#pragma once
// --format hdf5: one HDF5 file per input in place of the text outputs,
// NAME_COMMAND.h5 beside the input or in the output folder. Each holds the
// result's arrays, with the unit of each as an attribute, the record's
// results as scalars under "results" (a unit attribute each), and as
// attributes of the root: the source file, the tool and its version, the
// command, the unit and the parameters of the call.
//
//  - a channel: raw, filtered; for stagger turning_points/index,
//    turning_points/value, turning_points/kind (+1 maximum, -1 minimum);
//    with positions km (one per sample); with findings the group findings
//    (one dataset per column of the findings file: kind and unit as text)
//    and, for stagger with positions, supports (sample, km, stagger, side,
//    span_m, unmeasured_m, turning_point); full doubles, not rounded;
//  - a segmentation: points (rows of x, y; nan rows at gaps);
//  - distances: points (the measured x, y), distances (signed, one a point);
//  - wear: per side a group left or right with points (y, z) and
//    deviations (when computed); the side's values are under results.

#include "channelresult.h"
#include "distancesresult.h"
#include "segmentresult.h"
#include "sink.h"
#include "wearresult.h"

#include <string>
#include <vector>

namespace railmeas {

// NAME_kind.h5 for an input.
std::string hdf5Output(const std::string& input, const std::string& kind, const std::string& outputDir);

void writeHdf5(const std::string& path, const std::string& command, const ChannelResult& result,
               const FileRecord& record);
void writeHdf5(const std::string& path, const std::string& command, const SegmentResult& result,
               const FileRecord& record);
void writeHdf5(const std::string& path, const std::string& command, const DistancesResult& result,
               const FileRecord& record);
void writeHdf5(const std::string& path, const std::string& command, const WearResult& result,
               const FileRecord& record);

// The HDF5 file of any result above; command names the file (NAME_command.h5)
// and is its "command" attribute.
template <typename Result>
class Hdf5Sink final : public Sink<Result>
{
public:
    Hdf5Sink(std::string command, std::string outputDir)
        : m_command(std::move(command)), m_outputDir(std::move(outputDir))
    {
    }
    void plan(const std::vector<std::string>& inputs, OutputPlan& plan) const override
    {
        for (const std::string& input : inputs)
            plan.add(hdf5Output(input, m_command, m_outputDir));
    }
    void write(const Result& result, FileRecord& record, Progress& progress) const override
    {
        const std::string path = hdf5Output(result.input, m_command, m_outputDir);
        record.outputs.push_back(path);
        progress.stage("writing " + path);
        writeHdf5(path, m_command, result, record);
    }

private:
    std::string m_command;
    std::string m_outputDir;
};

} // namespace railmeas

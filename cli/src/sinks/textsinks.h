#pragma once
// The text outputs of the results, beside each input or in the output
// folder, each written under a temporary name and renamed when complete:
//  - a channel: NAME.csv (the raw samples of a .dat recording, unless
//    asked not to), NAME_stagger_filtered.csv or NAME_height_filtered.csv
//    (one value per line in the library's value format; km,value rows with
//    --with-km), and for stagger NAME_turningpoints.csv (a header
//    index,value, then one row a point; with positions index,value,km);
//  - a segmentation: NAME_points.csv (one x,y row per point, nan,nan at gaps);
//  - distances: NAME_distances.csv (a header x,y,distance, then one row a point);
//  - wear: NAME_wear_SIDE.csv per side found (a header y,z,deviation, then
//    one row per raw point of the side).
// On standard output (--stdout) only the one main result is written.

#include "channelresult.h"
#include "distancesresult.h"
#include "segmentresult.h"
#include "sink.h"
#include "valuetext.h"
#include "wearresult.h"

#include <string>
#include <vector>

namespace railmeas {

class ChannelTextSink final : public Sink<ChannelResult>
{
public:
    // withKm: the filtered channel as km,value rows when the result has positions.
    // digits: of the filtered values and turning points; the raw copy is
    // always written exactly (it reads back to the recording's floats).
    ChannelTextSink(ChannelKind kind, std::string outputDir, bool noRaw, bool withKm = false, ValueDigits digits = {})
        : m_kind(kind), m_outputDir(std::move(outputDir)), m_noRaw(noRaw), m_withKm(withKm), m_digits(digits)
    {
    }
    void plan(const std::vector<std::string>& inputs, OutputPlan& plan) const override;
    void write(const ChannelResult& result, FileRecord& record, Progress& progress) const override;
    // The raw copy needs only the samples read: it is formatted and written
    // while the channel is filtered.
    std::unique_ptr<StartedWrite> start(const ChannelResult& result) const override;
    void writeStarted(const ChannelResult& result, FileRecord& record, Progress& progress,
                      StartedWrite& started) const override;

    // The files written for an input, in writing order.
    std::vector<std::string> outputs(const std::string& input) const;

private:
    class RawCopy;
    void writeAll(const ChannelResult& result, FileRecord& record, Progress& progress, RawCopy* raw) const;

    ChannelKind m_kind;
    std::string m_outputDir;
    bool m_noRaw;
    bool m_withKm;
    ValueDigits m_digits;
};

class SegmentTextSink final : public Sink<SegmentResult>
{
public:
    explicit SegmentTextSink(std::string outputDir) : m_outputDir(std::move(outputDir)) {}
    void plan(const std::vector<std::string>& inputs, OutputPlan& plan) const override;
    void write(const SegmentResult& result, FileRecord& record, Progress& progress) const override;

private:
    std::string m_outputDir;
};

class DistancesTextSink final : public Sink<DistancesResult>
{
public:
    explicit DistancesTextSink(std::string outputDir) : m_outputDir(std::move(outputDir)) {}
    void plan(const std::vector<std::string>& inputs, OutputPlan& plan) const override;
    void write(const DistancesResult& result, FileRecord& record, Progress& progress) const override;

private:
    std::string m_outputDir;
};

// The deviations of every side whose face line was found.
class WearDeviationsSink final : public Sink<WearResult>
{
public:
    // digits: of the deviations; the coordinates are written exactly.
    WearDeviationsSink(WearSide side, std::string outputDir, ValueDigits digits = {})
        : m_side(side), m_outputDir(std::move(outputDir)), m_digits(digits)
    {
    }
    void plan(const std::vector<std::string>& inputs, OutputPlan& plan) const override;
    void write(const WearResult& result, FileRecord& record, Progress& progress) const override;

private:
    WearSide m_side;
    std::string m_outputDir;
    ValueDigits m_digits;
};

} // namespace railmeas

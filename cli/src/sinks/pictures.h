#pragma once
// The pictures of the results, drawn by gnuplot as SVG (default) or PNG
// beside each input or into the output folder (`railmeas plot ...`):
//  - a channel: raw and filtered channel over sample number or km, as the
//    smallest and largest value of each pixel column, missing stretches
//    shaded, with the turning points (stagger) and the findings of the
//    call's limits marked (NAME_stagger.svg, NAME_height.svg); the y range
//    follows the filtered channel and raw samples beyond it are marked on
//    the frame;
//  - a segmentation: the segmented profile and where it starts (NAME_profile.svg);
//  - distances: the segmented reference with the measured points coloured by
//    signed distance (NAME_distances.svg);
//  - wear: one side of a scan with its face line, face top, extended face
//    bottom, edge point and point of maximum wear (NAME_wear_SIDE.svg).

#include "channelresult.h"
#include "distancesresult.h"
#include "gnuplot.h"
#include "segmentresult.h"
#include "sink.h"
#include "wearresult.h"

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>

namespace CLI {
class App;
}

namespace railmeas {

struct PlotOptions
{
    PlotFormat format = PlotFormat::svg;
    bool keepScript = false; // also write the gnuplot script, NAME_....svg.gp
};

// Which stretch of a channel is drawn. Its x axis is that of the result:
// positions in km when the call gives them (--sample-spacing, --start-km,
// --decreasing-km or --positions, the options of the channel commands),
// else sample numbers; --from and --to are read the same way.
struct ChannelView
{
    bool kilometres = false;    // the call gives positions: --from and --to are km
    std::optional<double> from; // first sample drawn: a sample number, or km
    std::optional<double> to;   // last sample drawn, the same way
};

// --from and --to of the channel pictures.
void addChannelViewOptions(CLI::App& command, ChannelView& view);
// UsageError for a from or to that cannot work.
void checkChannelView(const ChannelView& view);

// Samples [first, end) of a recording.
struct SampleStretch
{
    std::size_t first = 0;
    std::size_t end = 0;
};
// The samples of a recording of sampleCount samples that view draws: those
// whose number (without positions) or km (with them; null: none) lies
// within --from and --to. DataError naming the file when none is left, in
// km when km were given.
SampleStretch viewedStretch(const ChannelView& view, const TrackPositions* positions, std::size_t sampleCount,
                            const std::string& file);

// The picture of a channel, NAME_stagger.svg or NAME_height.svg; plan()
// also refuses a view that cannot work.
class ChannelPictureSink final : public Sink<ChannelResult>
{
public:
    ChannelPictureSink(ChannelKind kind, const ChannelView& view, const PlotOptions& options, std::string outputDir)
        : m_kind(kind), m_view(view), m_options(options), m_outputDir(std::move(outputDir))
    {
    }
    void plan(const std::vector<std::string>& inputs, OutputPlan& plan) const override;
    void check(const std::string& input) const override;
    void write(const ChannelResult& result, FileRecord& record, Progress& progress) const override;

private:
    ChannelKind m_kind;
    ChannelView m_view;
    PlotOptions m_options;
    std::string m_outputDir;
};

// The picture of a segmentation, NAME_profile.svg.
class SegmentPictureSink final : public Sink<SegmentResult>
{
public:
    SegmentPictureSink(const PlotOptions& options, std::string outputDir)
        : m_options(options), m_outputDir(std::move(outputDir))
    {
    }
    void plan(const std::vector<std::string>& inputs, OutputPlan& plan) const override;
    void check(const std::string& input) const override;
    void write(const SegmentResult& result, FileRecord& record, Progress& progress) const override;

private:
    PlotOptions m_options;
    std::string m_outputDir;
};

// The picture of distances from their reference, NAME_distances.svg.
class DistancesPictureSink final : public Sink<DistancesResult>
{
public:
    DistancesPictureSink(const PlotOptions& options, std::string outputDir)
        : m_options(options), m_outputDir(std::move(outputDir))
    {
    }
    void plan(const std::vector<std::string>& inputs, OutputPlan& plan) const override;
    void check(const std::string& input) const override;
    void write(const DistancesResult& result, FileRecord& record, Progress& progress) const override;

private:
    PlotOptions m_options;
    std::string m_outputDir;
};

// One picture per side, NAME_wear_SIDE.svg; a side without a face line is
// drawn too, and why it has none goes to the record's message.
class WearPictureSink final : public Sink<WearResult>
{
public:
    WearPictureSink(WearSide side, const PlotOptions& options, std::string outputDir)
        : m_side(side), m_options(options), m_outputDir(std::move(outputDir))
    {
    }
    void plan(const std::vector<std::string>& inputs, OutputPlan& plan) const override;
    void check(const std::string& input) const override;
    void write(const WearResult& result, FileRecord& record, Progress& progress) const override;

private:
    WearSide m_side;
    PlotOptions m_options;
    std::string m_outputDir;
};

// "FILE: drawn -> PICTURE (script PICTURE.gp)".
std::string describePicture(const FileRecord& record);
// One such line per side (with the side named when there are two), then
// the record's message.
std::string describeWearPictures(const FileRecord& record, WearSide side, const PlotOptions& options);

// The picture's name for an input: derivedOutputPath with "_" + kind and
// the format's extension.
std::string plotOutput(const std::string& input, const std::string& kind, const PlotOptions& options,
                       const std::string& outputDir);

} // namespace railmeas

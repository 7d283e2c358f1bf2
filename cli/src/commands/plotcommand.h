#pragma once
// `railmeas plot ...`: pictures of what the other commands compute, drawn by
// gnuplot as SVG (default) or PNG beside each input or into --output-dir:
//  - stagger / height: raw and filtered channel over sample number or
//    distance, with the turning points marked for stagger
//    (NAME_stagger.svg, NAME_height.svg); the y range follows the filtered
//    channel and raw samples beyond it are marked on the frame;
//  - segment: the segmented profile and where it starts (NAME_profile.svg);
//  - distances: the segmented reference with the measured points coloured by
//    signed distance (NAME_distances.svg);
//  - wear: one side of a scan with its face line, face top, extended face
//    bottom, edge point and point of maximum wear (NAME_wear_SIDE.svg).

#include "channelcommand.h"
#include "distancecommand.h"
#include "filebatch.h"
#include "gnuplot.h"
#include "segmentcommand.h"
#include "wearcommand.h"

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

// Which stretch of a channel is drawn, and how its x axis is measured.
struct ChannelView
{
    double sampleSpacing = 0;   // metres from one sample to the next; 0: the x axis counts samples
    std::optional<double> from; // first sample drawn: a sample number, or km with a spacing
    std::optional<double> to;   // last sample drawn, the same way
};

// --sample-spacing, --from and --to of the channel pictures.
void addChannelViewOptions(CLI::App& command, ChannelView& view);
// UsageError for a spacing, from or to that cannot work.
void checkChannelView(const ChannelView& view);

// Samples [first, end) of a recording.
struct SampleStretch
{
    std::size_t first = 0;
    std::size_t end = 0;
};
// The samples of a recording of sampleCount samples that view draws: from
// the first sample at or after --from to the last at or before --to, within
// the recording. DataError naming the file when none is left.
SampleStretch viewedStretch(const ChannelView& view, std::size_t sampleCount, const std::string& file);

int runPlotChannel(const ChannelRequest& request, const ChannelView& view, const PlotOptions& options,
                   BatchReport& report);
int runPlotSegment(const SegmentRequest& request, const PlotOptions& options, BatchReport& report);
int runPlotDistances(const DistanceRequest& request, const PlotOptions& options, BatchReport& report);
int runPlotWear(const WearRequest& request, const PlotOptions& options, BatchReport& report);

// The picture's name for an input: derivedOutputPath with "_" + kind and
// the format's extension.
std::string plotOutput(const std::string& input, const std::string& kind, const PlotOptions& options,
                       const std::string& outputDir);

} // namespace railmeas

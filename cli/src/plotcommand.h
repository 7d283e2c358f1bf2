#pragma once
// `railmeas plot ...`: pictures of what the other commands compute, drawn by
// gnuplot as SVG (default) or PNG beside each input or into --output-dir:
//  - stagger / height: raw and filtered channel over sample number, with the
//    turning points marked for stagger (NAME_stagger.svg, NAME_height.svg);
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

#include <ostream>

struct PlotOptions
{
    PlotFormat format = PlotFormat::Svg;
    bool keepScript = false; // also write the gnuplot script, NAME_....svg.gp
};

int runPlotChannel(const ChannelRequest& request, const PlotOptions& options, BatchReport& report);
int runPlotSegment(const SegmentRequest& request, const PlotOptions& options, BatchReport& report);
int runPlotDistances(const DistanceRequest& request, const PlotOptions& options, BatchReport& report);
int runPlotWear(const WearRequest& request, const PlotOptions& options, BatchReport& report);

// The picture's name for an input: derivedOutputPath with "_" + kind and
// the format's extension.
std::string plotOutput(const std::string& input, const std::string& kind, const PlotOptions& options,
                       const std::string& outputDir);

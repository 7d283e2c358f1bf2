#pragma once
// What filtering one channel file gives: the raw samples as read, the
// filtered values exactly as the filtered file is written from them, the
// stagger's turning points, the counts, and the parameters and unit they
// were made with. Every output of a channel (text files, HDF5, pictures,
// the summary) takes this; none of them filters again.

#include "channelfilter.h"
#include "channelinput.h"
#include "filerecord.h"
#include "findingsresult.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace railmeas {

struct ChannelResult
{
    std::string input; // the file read
    ChannelKind kind = ChannelKind::stagger;
    ChannelParameters parameters;
    std::string unit; // of the samples, named with every value

    ChannelInput raw;
    std::vector<double> filtered;            // one value per sample, in sample order
    std::vector<TurningPoint> turningPoints; // the stagger filter's own; empty for height

    // The range check's verdict on the raw samples, and what the filters made of them.
    std::size_t nanIn = 0;    // missing in the recording
    std::size_t rejected = 0; // outside the plausible range
    std::size_t nanOut = 0;   // missing in the filtered channel
    // Over the filtered channel's valid values; empty when there is none.
    std::optional<double> minimum;
    std::optional<double> maximum;
    std::optional<double> mean;

    // Where each sample lies along the track (null: not given), and the
    // findings of the filtered channel when the call looks for them.
    std::shared_ptr<const TrackPositions> positions;
    std::optional<FindingsResult> findings;
};

// "stagger" or "height": the word in the outputs' names.
std::string channelName(ChannelKind kind);

// The kind a recording's name gives: a stem ending in "YCat" is stagger,
// "ZCat" height (rec/Signal_YCat.dat); nothing for any other name. The one
// name rule of the tool: the report sorts a night's recordings by it, and
// the channel commands take the recordings of their kind from a folder.
std::optional<ChannelKind> channelKindByName(const std::string& path);

// The plausible range of the kind's samples under the parameters.
ValueRangeSpecs channelRange(ChannelKind kind, const ChannelParameters& parameters);

// Fills the counts and extremes of result from its raw and filtered values.
void countChannel(ChannelResult& result);

// The file's record: its counts and extremes, in the result's unit.
FileRecord channelRecord(const ChannelResult& result);

} // namespace railmeas

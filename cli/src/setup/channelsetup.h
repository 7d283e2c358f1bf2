#pragma once
// What the commands that filter channels share, below the commands: the
// positions and limits of findings as given and checked, the read-and-filter
// step of one recording and its record, and the options that set them, each
// defined once (`stagger` and `height` take them as they are, `report`
// prefixed by the kind where both kinds share a name).

#include "channelreason.h"
#include "channelresult.h"
#include "commandchoices.h"
#include "filebatch.h"
#include "progress.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace railmeas {

// Positions along the track and the limits of findings, as given.
struct TrackOptions
{
    std::optional<double> sampleSpacing; // --sample-spacing METRES
    std::optional<double> startKm;       // --start-km KM
    bool decreasingKm = false;           // --decreasing-km
    std::string positionsFile;           // --positions FILE; empty: none
    bool withKm = false;                 // --with-km: the filtered file as km,value rows
    FindingLimits limits;                // --stagger-limit ... --span-limit
    // Along a line plan.
    std::string linePlanFile;                      // --line-plan PLAN.csv; empty: none
    std::optional<double> matchDistance;           // --match-distance METRES
    std::optional<double> designStaggerTolerance;  // --design-stagger-tolerance MM
    std::optional<double> designHeightTolerance;   // --design-height-tolerance MM
    std::string heightChannelFile;                 // --height-channel FILE (stagger)
};

// The option of a findings parameter: "--" and the name with dashes.
std::string findingsOption(FindingsParameter parameter);

// The positions and limits of a call, checked (the positions file read):
// UsageError naming the option for any that cannot work.
// positionsLater: the call gives each input its positions later (a night's
// --positions-table), so a line plan is read and checked here but not
// refused for want of positions.
FindingsSetup prepareFindings(const TrackOptions& options, bool positionsLater = false);
// The line plan of a call (read and checked) into setup, which has its
// positions: UsageError naming the option, or the plan's file, line and
// support, for any that cannot work. Nothing without --line-plan.
void prepareLinePlan(const TrackOptions& options, FindingsSetup& setup, bool positionsLater = false);
// The options of a line plan, the one place they are defined (the channel
// commands, their pictures and the report).
// The partner recordings of one run: NAME_YCat of NAME_ZCat, NAME_ZCat of
// NAME_YCat (same folder, same extension); empty for a name of neither kind.
std::string staggerPartnerOf(const std::string& path);
std::string heightPartnerOf(const std::string& path);
void addLinePlanOptions(CLI::App& command, TrackOptions& options, const std::vector<ChannelKind>& kinds,
                        CommandUse use);

// UsageError naming the file when the positions do not fit an input: one
// per sample for as many samples, or an even spacing whose km cannot place
// every sample to the millimetre. Checked before anything is written.
void checkPositionsFit(const std::vector<std::string>& files, const FindingsSetup& setup);

struct ChannelRequest
{
    ChannelKind kind = ChannelKind::stagger;
    ChannelParameters parameters;
    std::vector<std::string> files;
    std::string outputDir; // empty: beside each input
    bool noRaw = false;    // no raw text copy of a .dat recording
    ValueDigits digits;    // of the filtered values written as text
    bool allowOutOfRange = false; // --allow-out-of-range: a recording mostly out of range is taken as it is
    OutputFormat format = OutputFormat::csv;
    TrackOptions track;
    FindingsSetup findings; // made from track when the call starts
    // Along a line plan, the filter parameters of the partner recording of
    // the other kind (a stagger recording's heights, a height recording's
    // supports); empty: that kind's defaults (the channel commands, which
    // take no filter options of the other kind).
    std::optional<ChannelParameters> partnerParameters;
};

// The parameters the partner of request's recordings is filtered with.
ChannelParameters partnerParametersOf(const ChannelRequest& request);

// A recording of a night along a line plan (report, view), set up as the
// night takes it: a stagger recording NAME_YCat takes the heights at its
// supports from NAME_ZCat beside it where there is one, and looks for no
// `height_design` finding, so that each support off the design height is
// listed once, by the height recording. Nothing without a plan, nor for a
// height recording (placed by its stagger partner in any case).
void setNightLineFindings(ChannelKind kind, const std::string& path, FindingsSetup& setup);

// The partner file that placing a recording on setup's line plan reads: a
// stagger recording's height channel (empty: none), a height recording's
// stagger partner (whether or not it is there); empty without a plan.
std::string linePartnerOf(ChannelKind kind, const std::string& path, const FindingsSetup& setup);

// The findings of one filtered recording of this kind (input names it in
// messages) under setup; along a line plan placed with its partner of the
// other kind read and filtered with partnerParameters: a stagger recording
// with the heights of its height channel, a height recording by the
// supports of its stagger partner NAME_YCat (DataError naming input when
// there is none, or it cannot be read, or holds another number of samples).
// The one way the channel commands, the report and the view find them.
FindingsResult findRecordingFindings(ChannelKind kind, const FindingsSetup& setup,
                                     const ChannelParameters& partnerParameters, const std::vector<double>& filtered,
                                     const std::vector<std::uint8_t>& measured,
                                     const std::vector<TurningPoint>& turningPoints, const std::string& unit,
                                     const std::string& input);

// Reads and filters one channel file, counts what was found (DataError on
// bad input); unit is the samples' unit. The same in two steps: the file
// read into its result, and the rest computed in place (what the sinks may
// start on in between).
ChannelResult readChannelFile(const ChannelRequest& request, const std::string& path, const std::string& unit,
                              Progress& progress);
void completeChannelFile(const ChannelRequest& request, ChannelResult& result, Progress& progress);
ChannelResult filterChannelFile(const ChannelRequest& request, const std::string& path, const std::string& unit,
                                Progress& progress);

// A channel's record; a result without a valid value fails the file
// (DataError saying what was found: no samples, all out of range, ...), so
// that nothing replaces an earlier good one, and so does a recording more
// than a quarter out of range (checkChannelRange) unless allowOutOfRange.
FileRecord checkedChannelRecord(const ChannelResult& result, bool allowOutOfRange = false);

// "FILE: 60000 samples filtered (312 out of range, 600 missing) -> FILE.csv,
// FILE_stagger_filtered.csv; filtered -305 mm to 306 mm, mean 0.41 mm".
std::string describeChannel(const FileRecord& record);

// The option that takes a recording mostly out of range as it is.
constexpr const char* ALLOW_OUT_OF_RANGE_OPTION = "--allow-out-of-range";
void addAllowOutOfRangeOption(CLI::App& command, bool& allow);

// DataError naming the input, the share and the likely causes when more
// than a quarter of the channel's samples are refused by the range check.
void checkChannelRange(const ChannelResult& result, const FileRecord& record);

// Why a channel read from input fails, as checkedChannelRecord says it
// ("INPUT: ..."), from its samples' counts and whether its filtered channel
// holds a valid value; empty when it does not fail. For whoever filters a
// channel without a ChannelResult (the served night).
std::string channelFailure(ChannelKind kind, const ChannelParameters& parameters, const std::string& unit,
                           const std::string& input, const ChannelCounts& counts, bool validValue,
                           bool allowOutOfRange);

// The record's computed values (minimum, maximum, mean of the filtered
// channel) in digits, as people read them.
void roundForPeople(FileRecord& record, ValueDigits digits);

// The filter parameters of a kind as options: --maximum-distance,
// --insensitivity-range (stagger) or --minimum-distance (height),
// --median-window, --average-window, with their defaults; prefix goes after
// the dashes ("stagger-": --stagger-median-window) and its help then names
// the kind.
void addFilterOptions(CLI::App& command, ChannelKind kind, ChannelParameters& parameters,
                      const std::string& prefix = "");

// --sample-spacing, --start-km, --decreasing-km and, with perSampleFile,
// --positions FILE.
void addPositionOptions(CLI::App& command, TrackOptions& track, bool perSampleFile);

// The limits of findings of these kinds (stagger: --stagger-limit,
// --span-limit; height: --height-min, --height-max, --gradient-limit,
// --gradient-base) and --dropout-length.
void addLimitOptions(CLI::App& command, const std::vector<ChannelKind>& kinds, FindingLimits& limits);

} // namespace railmeas

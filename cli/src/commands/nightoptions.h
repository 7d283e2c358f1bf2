#pragma once
// What a night of recordings is taken with, the same for every command that
// looks at a whole night (`report`, `view`): which recordings are stagger
// and which height, the filters of each kind, the positions along the track
// and the limits of findings.

#include "channelsetup.h"
#include "channelfilter.h"
#include "command.h"
#include "findingsresult.h"
#include "reportpage.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
}

namespace railmeas {

struct NightOptions
{
    std::vector<std::string> files;        // recordings and folders, as given
    std::vector<std::string> staggerFiles; // --stagger: these are stagger recordings
    std::vector<std::string> heightFiles;  // --height: these are height recordings
    ChannelParameters stagger = defaultChannelParameters(ChannelKind::stagger);
    ChannelParameters height = defaultChannelParameters(ChannelKind::height);
    TrackOptions track; // positions and limits, as the channel commands take them
    bool allowOutOfRange = false; // a recording mostly out of range is taken as it is
    std::string positionsTable;   // --positions-table: each recording's positions
};

// The help of a command over a whole night: its line in the command list
// and its footer; such a command draws no picture of its own (it refuses
// `plot`) and reads its recordings in mm unless --unit says otherwise.
CommandHelp nightCommandHelp(std::string description, std::string footer);

// The FILE arguments.
void addNightFiles(CLI::App& command, NightOptions& options);
// Which files of a folder given are the night's recordings, as FILE says:
// .dat and text (.txt) files.
bool isNightRecordingName(const std::string& fileName);
// --stagger FILE and --height FILE.
void addNightKindOptions(CLI::App& command, NightOptions& options);
// The filter parameters of both kinds (prefixed by the kind), the positions
// (an even spacing) and the limits of both kinds, as the report takes them.
void addNightChannelOptions(CLI::App& command, NightOptions& options);

// --allow-out-of-range and --positions-table.
void addNightRecordingOptions(CLI::App& command, NightOptions& options);

// The name of each recording on the night's page: its file name, or where
// two recordings share one, its path from the folder given (that folder's
// name first) or as given.
std::map<std::string, std::string> pageNames(const std::vector<std::string>& files);

// Where the night's recordings lie. UsageError, before anything is read or
// written, for --positions (one file cannot place a night) and for
// --positions-table beside an even spacing.
void checkNightPositions(const NightOptions& options);
// The night's findings set-up: its positions checked as above, its limits,
// its line plan read. With --positions-table the set-up has no positions
// (each recording's come from tablePositions) and a line plan is taken
// without them.
FindingsSetup nightFindings(const NightOptions& options);

// Each recording's own findings set-up, from its row of --positions-table.
struct TablePositions
{
    std::map<std::string, FindingsSetup> setups; // by recording file
    // Per recording, in order: (its name, how its positions are given).
    std::vector<std::pair<std::string, std::string>> described;
};
// From the night's --positions-table (nothing without one) for these
// recordings, named as names has them: UsageError naming the table and line
// for a recording without a row, a row naming no recording of the night, or
// positions that do not fit their recording.
TablePositions tablePositions(const NightOptions& options, const std::vector<std::string>& recordings,
                              const std::map<std::string, std::string>& names);

// How evenly spaced positions read on the page: "evenly spaced, 0.25 m a
// sample, from km 12.5, km increasing".
std::string evenPositionsText(double spacing, std::optional<double> startKm, bool decreasing);
// The page's parameter rows of where the night's recordings lie: one for
// every recording, then with a positions table one per recording.
std::vector<ReportSetting> nightPositionsSettings(const NightOptions& options, const TablePositions& table);

// Every input of the night: the files, then those given by --stagger and
// --height (the command line expands the folders among them).
std::vector<std::string> nightInputs(const NightOptions& options);

// Which kind a recording is: given by --stagger/--height (the file or a
// folder above it), else by its name (ending in YCat: stagger, ZCat:
// height). Nothing when neither says.
std::optional<ChannelKind> recordingKind(const NightOptions& options, const std::string& path);

// The recordings of the night with their kinds, each once, in order. A file
// that is not there is taken as stagger, to fail as in every command;
// UsageError for one whose kind is not known.
std::vector<std::pair<std::string, ChannelKind>> nightRecordings(const NightOptions& options);

// The findings of one kind of recording: a stagger recording is not held
// against height limits, nor the other way round.
FindingsSetup findingsOfKind(ChannelKind kind, const FindingsSetup& all);

} // namespace railmeas

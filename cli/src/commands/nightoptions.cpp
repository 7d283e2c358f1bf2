/*
 * Binds the command line of a whole-night command to one NightOptions and turns it into what the
 * command works on: recordings with their kinds, names for the page, positions and findings
 * set-ups. The add functions register options; the functions taking a const NightOptions run after
 * parsing and leave it unchanged. The order matters for names: pageNames needs the whole list of
 * files to tell equal names apart, and tablePositions then uses those names as keys into the
 * positions table. What tablePositions describes per recording becomes page rows in
 * nightPositionsSettings.
 */
#include "nightoptions.h"

#include "clierrors.h"
#include "filebatch.h"
#include "outputplan.h"
#include "positionstable.h"
#include "filerecord.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <set>

namespace railmeas {

namespace fs = std::filesystem;

namespace {

// Whether path is the given file or lies in the given folder's tree.
bool isOrUnder(const std::string& path, const std::string& given)
{
    const std::string p = normalisedPath(path);
    const std::string g = normalisedPath(given);
    // The character after the shared prefix must be a slash: nights/a holds nights/a/x.dat but not
    // nights/ab/x.dat, though both begin with the same eight characters.
    return p == g || (p.size() > g.size() && p.compare(0, g.size(), g) == 0 && p[g.size()] == '/');
}

} // namespace

CommandHelp nightCommandHelp(std::string description, std::string footer)
{
    return {std::move(description), std::move(footer), "", "", "mm"};
}

void addNightFiles(CLI::App& command, NightOptions& o)
{
    command.add_option("FILE", o.files, "Recordings (.dat or text), or folders of them with --recursive")
        ->type_name("FILE");
}

bool isNightRecordingName(const std::string& fileName)
{
    return hasSuffix(fileName, ".dat") || hasSuffix(fileName, ".txt");
}

void addNightKindOptions(CLI::App& command, NightOptions& o)
{
    command.add_option("--stagger", o.staggerFiles, "These recordings (or folders) are stagger")->type_name("FILE");
    command.add_option("--height", o.heightFiles, "These recordings (or folders) are height")->type_name("FILE");
}

void addNightChannelOptions(CLI::App& command, NightOptions& o)
{
    addFilterOptions(command, ChannelKind::stagger, o.stagger, "stagger-");
    addFilterOptions(command, ChannelKind::height, o.height, "height-");
    addPositionOptions(command, o.track, false);
    addLimitOptions(command, {ChannelKind::stagger, ChannelKind::height}, o.track.limits);
    addLinePlanOptions(command, o.track, {ChannelKind::stagger, ChannelKind::height}, CommandUse::result);
}

void addNightRecordingOptions(CLI::App& command, NightOptions& o)
{
    addAllowOutOfRangeOption(command, o.allowOutOfRange);
    command.add_option("--positions-table", o.positionsTable,
                       "Each recording's own positions: a CSV table with the columns recording (the name as the "
                       "page gives it), sample_spacing, start_km, decreasing and, optionally, positions (a file "
                       "of one km per sample, relative to the table); in place of --sample-spacing, --start-km "
                       "and --decreasing-km")
        ->type_name("TABLE.csv");
}

std::map<std::string, std::string> pageNames(const std::vector<std::string>& files)
{
    // Names are counted over the whole list first, because the first of two equal names must
    // already get its longer form. A file listed twice counts twice and so loses its short name;
    // the list should hold each file once.
    std::map<std::string, std::size_t> uses;
    for (const std::string& file : files)
        ++uses[fs::path(file).filename().string()];
    std::map<std::string, std::string> names;
    for (const std::string& file : files) {
        const std::string name = fs::path(file).filename().string();
        if (uses[name] < 2) {
            names[file] = name;
            continue;
        }
        // The layout is keyed by normalised path. With x.dat in both night/a and night/b, the
        // subfolders night/a and night/b give the names night/a/x.dat and night/b/x.dat; a file
        // with no entry, or an empty one, is named by its normalised path.
        const auto& subfolders = outputLayout().subfolders;
        const auto found = subfolders.find(normalisedPath(file));
        names[file] = found != subfolders.end() && !found->second.empty() ? found->second + "/" + name
                                                                          : normalisedPath(file);
    }
    return names;
}

void checkNightPositions(const NightOptions& o)
{
    if (!o.track.positionsFile.empty())
        throw UsageError("--positions: one file cannot give the positions of a night's recordings; give each "
                         "recording its own with --positions-table TABLE.csv");
    // The spacing and the start km count as given once they hold a value, so even a start km of 0
    // is refused beside the table.
    if (!o.positionsTable.empty() && (o.track.sampleSpacing || o.track.startKm || o.track.decreasingKm))
        throw UsageError("--positions-table gives every recording its positions; leave out --sample-spacing, "
                         "--start-km and --decreasing-km");
}

FindingsSetup nightFindings(const NightOptions& o)
{
    checkNightPositions(o);
    if (!o.track.linePlanFile.empty() && !o.track.sampleSpacing && o.positionsTable.empty())
        throw UsageError("--line-plan needs --sample-spacing (and --start-km) or --positions-table TABLE.csv: the "
                         "runs' supports are matched to the plan's by their km");
    return prepareFindings(o.track, !o.positionsTable.empty());
}

TablePositions tablePositions(const NightOptions& o, const std::vector<std::string>& recordings,
                              const std::map<std::string, std::string>& names)
{
    TablePositions out;
    if (o.positionsTable.empty())
        return out;
    std::map<std::string, PositionsRow> rows;
    // The name is copied into the key before the row is moved from, since a pair builds its first
    // member before its second.
    for (PositionsRow& row : readPositionsTable(o.positionsTable))
        rows.emplace(row.recording, std::move(row));
    // Recordings without a row are collected rather than refused at once, so that the message can
    // count them. The set of used names serves the reverse check at the end.
    std::vector<std::string> missing;
    std::set<std::string> used;
    for (const std::string& file : recordings) {
        // names must hold every recording passed in; at throws std::out_of_range otherwise.
        const std::string& name = names.at(file);
        const auto row = rows.find(name);
        if (row == rows.end()) {
            missing.push_back(name);
            continue;
        }
        used.insert(name);
        const PositionsRow& r = row->second;
        // The copy keeps the call's limits and line plan and takes only the positions from the
        // row. When the row names a positions file, spacing, start km and direction are cleared,
        // so that the file is the one source of positions.
        TrackOptions track = o.track;
        track.sampleSpacing = r.positionsFile.empty() ? r.sampleSpacing : std::nullopt;
        track.startKm = r.positionsFile.empty() ? r.startKm : std::nullopt;
        track.decreasingKm = r.positionsFile.empty() && r.decreasing;
        track.positionsFile = r.positionsFile;
        const std::string where =
            "--positions-table " + o.positionsTable + " line " + std::to_string(r.line) + " (" + name + ")";
        // A UsageError from either step gets the table, line and recording put in front of its
        // message; other exceptions pass through unchanged.
        try {
            out.setups[file] = prepareFindings(track);
            checkPositionsFit({file}, out.setups[file]);
        } catch (const UsageError& e) {
            throw UsageError(where + ": " + e.what());
        }
        out.described.emplace_back(name, r.positionsFile.empty()
                                             ? evenPositionsText(*r.sampleSpacing, r.startKm, r.decreasing)
                                             : "one km per sample, from " + r.positionsFile);
    }
    // At most two names are spelled out: with a, b and c missing the text reads "3 recordings: a,
    // b, ...".
    if (!missing.empty())
        throw UsageError("--positions-table " + o.positionsTable + " names no positions for " +
                         (missing.size() == 1 ? missing.front()
                                              : std::to_string(missing.size()) + " recordings: " + missing.front() +
                                                    (missing.size() > 1 ? ", " + missing[1] : "") +
                                                    (missing.size() > 2 ? ", ..." : "")) +
                         "; every recording of the night needs a row (named as the page names it)");
    // A leftover row is an error too, as its positions would otherwise go unused without a word.
    // The map is sorted by name, so the first leftover by name is reported, not the first in the
    // table.
    for (const auto& [name, row] : rows)
        if (!used.count(name))
            throw UsageError("--positions-table " + o.positionsTable + " line " + std::to_string(row.line) + ": " +
                             name + " is no recording of this night");
    return out;
}

std::string evenPositionsText(double spacing, std::optional<double> startKm, bool decreasing)
{
    // A start km left out reads as km 0.
    return "evenly spaced, " + valueText(spacing) + " m a sample, from km " + valueText(startKm.value_or(0)) +
           (decreasing ? ", km decreasing" : ", km increasing");
}

std::vector<ReportSetting> nightPositionsSettings(const NightOptions& o, const TablePositions& table)
{
    const std::string every = "every recording";
    if (!table.described.empty()) {
        std::vector<ReportSetting> out{{"positions", "per recording, from " + o.positionsTable, {}, "", every}};
        for (const auto& [name, how] : table.described)
            out.push_back({name, how, {}, "", "positions (from " + o.positionsTable + ")"});
        return out;
    }
    if (o.track.sampleSpacing)
        return {{"positions", evenPositionsText(*o.track.sampleSpacing, o.track.startKm, o.track.decreasingKm), {}, "",
                 every}};
    return {{"positions", "none given: the charts count samples", {}, "", every}};
}

std::vector<std::string> nightInputs(const NightOptions& o)
{
    // Repeats are kept: a file given both as FILE and with --stagger appears twice here, and
    // nightRecordings keeps its first place.
    std::vector<std::string> inputs = o.files;
    inputs.insert(inputs.end(), o.staggerFiles.begin(), o.staggerFiles.end());
    inputs.insert(inputs.end(), o.heightFiles.begin(), o.heightFiles.end());
    return inputs;
}

std::optional<ChannelKind> recordingKind(const NightOptions& o, const std::string& path)
{
    // What the user names goes before the file name: x_ZCat.dat in a --stagger folder is stagger.
    // The stagger list is searched first, so a path covered by both lists is stagger.
    for (const auto& given : o.staggerFiles)
        if (isOrUnder(path, given))
            return ChannelKind::stagger;
    for (const auto& given : o.heightFiles)
        if (isOrUnder(path, given))
            return ChannelKind::height;
    return channelKindByName(path);
}

std::vector<std::pair<std::string, ChannelKind>> nightRecordings(const NightOptions& o)
{
    std::vector<std::pair<std::string, ChannelKind>> out;
    std::set<std::string> seen;
    for (const std::string& file : o.files) {
        auto kind = recordingKind(o, file);
        // A file that is not there fails in the batch as in every command.
        std::error_code error;
        // With an error_code, exists returns false on failure instead of throwing. An existing
        // file, or standard input, that has no kind by now is refused below.
        if (!kind && !fs::exists(file, error) && file != STANDARD_INPUT)
            kind = ChannelKind::stagger;
        if (!kind)
            throw UsageError(file + ": neither a stagger nor a height recording by its name (ending in YCat or "
                                    "ZCat); name it with --stagger FILE or --height FILE");
        if (seen.insert(file).second)
            out.emplace_back(file, *kind);
    }
    return out;
}

FindingsSetup findingsOfKind(ChannelKind kind, const FindingsSetup& all)
{
    // Works on a copy, so one set-up serves both kinds. Only limits are cleared; the rest of the
    // set-up, such as its positions, stays as it was.
    FindingsSetup setup = all;
    FindingLimits& limits = setup.limits;
    if (kind == ChannelKind::stagger) {
        limits.heightMin.reset();
        limits.heightMax.reset();
        limits.gradientLimit.reset();
        limits.gradientBase.reset();
    } else {
        limits.staggerLimit.reset();
        limits.spanLimit.reset();
    }
    return setup;
}

} // namespace railmeas

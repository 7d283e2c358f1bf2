/*
 * Turns a night's recordings and wear scans into one HTML page, and into result files when an
 * output folder is given. ReportCommand fills a ReportRequest from the command line;
 * runReportCommand checks it, settles each file's kind, name and findings set-up, plans the
 * outputs and then computes file by file, handing each result to the sinks. The page gathers the
 * results and is finished once, after the last file. The comparison with an earlier night is
 * passed to the page as a callback, because it works on result files that this call has to write
 * first.
 */
#include "reportcommand.h"

#include "changelimits.h"
#include "channelsetup.h"
#include "clierrors.h"
#include "compareresult.h"
#include "numberoption.h"
#include "outputplan.h"
#include "positionstable.h"
#include "reportsink.h"
#include "findingssink.h"
#include "textsinks.h"
#include "valueoutput.h"
#include "wearsetup.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

namespace railmeas {

namespace fs = std::filesystem;

namespace {

// The largest changes a page lists; every one is in compare's files.
constexpr std::size_t CHANGES_SHOWN = 200;

// The night's result files (outputDir) compared with the earlier night's,
// for the stagger recordings of this call (each under its name on the
// page), as the page's section shows them; with trees the folders' whole
// trees, paired as compare pairs them.
ReportSinceEarlier compareWithEarlier(const ReportRequest& request, const std::vector<std::string>& files,
                                      const std::map<std::string, std::string>& pageNames, const std::string& unit)
{
    // Works from the files in the two result folders, not from results in memory, so this night's
    // supports files must be written before it is called. Problems with single recordings end up
    // as rows in notCompared, and the rest of the section is still built.
    const std::string& earlier = request.earlier;
    const std::string& outputDir = request.outputDir;
    const bool trees = request.earlierTrees;
    ReportSinceEarlier section;
    section.earlierFolder = earlier;
    // This night's supports files, each with its recording's name on the
    // page (without the extension: the name the charts and rows share).
    std::set<std::string> names;
    // Output paths are normalised here and again at the lookup below, so that the path pairRuns
    // gives and the one derived from the recording meet as the same key.
    std::map<std::string, std::string> shownByOutput;
    std::vector<std::pair<std::string, std::string>> recordings; // supports file, shown name
    for (const std::string& file : files) {
        names.insert(fs::path(file).stem().string());
        // Only the extension goes, not the folder: a/run1_YCat.dat is shown as a/run1_YCat, while
        // names holds the bare run1_YCat that pair.name is checked against.
        const std::string shown = fs::path(pageNames.at(file)).replace_extension().string();
        const std::string output = normalisedPath(derivedOutputPath(file, "_supports.csv", outputDir));
        shownByOutput.emplace(output, shown);
        recordings.emplace_back(output, shown);
    }
    // Sorted by shown name, with the output path to settle ties, so the recordings reported as
    // missing below come in an order that does not depend on the input order.
    std::sort(recordings.begin(), recordings.end(),
              [](const auto& a, const auto& b) { return std::tie(a.second, a.first) < std::tie(b.second, b.first); });
    CompareSetup setup;
    setup.unit = unit;
    setup.limits = request.changeLimits;
    if (setup.limits.stagger)
        section.changeLimits.push_back("stagger " + valueText(*setup.limits.stagger) + " " + unit);
    if (setup.limits.height)
        section.changeLimits.push_back("height " + valueText(*setup.limits.height) + " " + unit);
    struct Change
    {
        // The sort key: the larger of the two absolute changes, or HUGE_VAL for a support that
        // only one night has.
        double size;
        std::string shown; // the recording as the page names it
        SupportChange row;
    };
    std::vector<Change> changes;
    // The index is the group number chosen below; the groups are joined in this order at the end,
    // which puts new findings first.
    std::vector<std::vector<std::string>> findings[4]; // new, gone, changed, still
    bool height = false;
    std::vector<RunPair> pairs;
    // A pairing that fails as a whole becomes one row of the section instead of ending the call.
    // pairs then stays empty, and the check for missing recordings below is skipped, so the same
    // cause is not repeated for each of them.
    try {
        pairs = pairRuns(earlier, outputDir, trees);
    } catch (const UsageError& e) {
        section.notCompared.emplace_back("every recording", e.what());
    }
    std::set<std::string> found; // this night's supports files compared or named
    for (const RunPair& pair : pairs) {
        // Wear pairs are left out, and so are pairs whose name matches no stagger recording of
        // this call, such as older results left in the output folder.
        if (pair.wear || !names.count(pair.name))
            continue;
        // In a tree, results of another night's recordings may lie beside this night's.
        const auto own = pair.laterFile.empty() ? shownByOutput.end() : shownByOutput.find(normalisedPath(pair.laterFile));
        if (!pair.laterFile.empty() && own == shownByOutput.end())
            continue;
        // own is at the end here only when the pair has no later file; the name then comes from
        // the pair, as no output of this night belongs to it.
        const std::string shown = own == shownByOutput.end() ? pair.shownName : own->second;
        // Marked before the comparison is tried, so a recording whose comparison fails is listed
        // once with its own error and not a second time as missing.
        if (own != shownByOutput.end())
            found.insert(own->first);
        else // only in the earlier night: this night's recordings of that NAME are named with it
            for (const auto& [output, name] : recordings)
                if (fs::path(output).filename() == pair.name + "_supports.csv")
                    found.insert(output);
        // A DataError costs only this pair: it is noted under the shown name and the loop goes on
        // with the next one.
        try {
            const CompareResult result = compareRecording(pair, setup);
            height = height || result.supports.height;
            for (const SupportChange& row : result.supports.rows) {
                // NaN marks a support without an earlier stagger, which gets no entry, so a reader
                // of the map can tell a missing value from 0.
                if (!std::isnan(row.staggerEarlier))
                    section.earlierValues[shown][row.support] = row.staggerEarlier;
                // A change that is NaN counts as 0, because NaN would upset both max and the later
                // sort. A stagger change of -12 with no height change gives a size of 12.
                const double size = std::max(std::isnan(row.staggerChange) ? 0 : std::fabs(row.staggerChange),
                                             std::isnan(row.heightChange) ? 0 : std::fabs(row.heightChange));
                // A support one night missed is worth seeing beside the largest changes.
                changes.push_back({row.presence == SupportPresence::both ? size : HUGE_VAL, shown, row});
            }
            // Counts each row, including supports that only one of the two nights has.
            section.supportsCompared += result.supports.rows.size();
            for (const ComparedFinding& f : result.compared) {
                // The three leading cells match the three fixed header columns. A finding made by
                // the comparison itself belongs to both runs; the others carry the run they were
                // found in.
                std::vector<std::string> cells = {shown,
                                                  f.fromComparison ? "changed" : findingChangeName(f.change),
                                                  f.fromComparison ? "both" : (f.fromEarlier ? "earlier" : "later")};
                // The columns come from the first recording that has a finding. The rows of later
                // recordings are appended under the same header, so their fields must have the
                // same layout.
                if (section.findingsHeader.empty()) {
                    section.findingsHeader = {"recording", "change", "run"};
                    section.findingsHeader.insert(section.findingsHeader.end(), result.findingColumns.begin(),
                                                  result.findingColumns.end());
                }
                cells.insert(cells.end(), f.fields.begin(), f.fields.end());
                // The numbers index the findings array: 2 for changes beyond a limit, 0 for new, 1
                // for gone and 3 for those found in both nights.
                const int group = f.fromComparison                        ? 2
                                  : f.change == FindingChange::added      ? 0
                                  : f.change == FindingChange::gone       ? 1
                                                                          : 3;
                findings[group].push_back(std::move(cells));
            }
        } catch (const DataError& e) {
            section.notCompared.emplace_back(shown, e.what());
        }
    }
    // Each recording that no pair accounted for gets its own row. The hint differs because without
    // trees only the output folder itself is searched, so results in a folder below it are not
    // found.
    if (!pairs.empty())
        for (const auto& [output, shown] : recordings)
            if (!found.count(output))
                section.notCompared.emplace_back(
                    shown, "neither " + earlier + " nor " + outputDir + " holds " + fs::path(output).filename().string() +
                               (trees ? std::string(" (is it measured with positions?)")
                                      : std::string(" (is it measured with positions, and in --output-dir itself "
                                                    "rather than a folder below it?)")));
    // Within a group the rows keep the order of the pairs and of each pair's findings.
    for (auto& group : findings)
        for (auto& row : group)
            section.findings.push_back(std::move(row));
    // Without this row an empty section could be read as a night without changes.
    if (section.supportsCompared == 0 && section.findings.empty() && section.notCompared.empty())
        section.notCompared.emplace_back("every recording", "no stagger recording of this night has results to "
                                                            "compare with " + earlier);
    // With no finding at all the table still needs column names, so a basic set stands in for the
    // result's own.
    if (section.findingsHeader.empty())
        section.findingsHeader = {"recording", "change", "run", "kind", "start_km", "end_km"};
    // The sort is stable, so supports of equal size keep the order of recordings and rows. This
    // matters most at the top, where all supports seen in one night only share the size HUGE_VAL.
    std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) { return a.size > b.size; });
    // The changes file's columns, the height ones only where heights were compared.
    section.changesHeader = {"recording"};
    // The header waits until all pairs are compared, because one recording with heights gives
    // every row the height columns. The text is split at its commas, and changesCells below gets
    // the same height flag so that cells and columns line up.
    std::stringstream header(changesHeader(height));
    for (std::string column; std::getline(header, column, ',');)
        section.changesHeader.push_back(column);
    // With 350 changes the first 200 of the sorted list are shown; with 30, all of them.
    for (std::size_t i = 0; i < changes.size() && i < CHANGES_SHOWN; ++i) {
        std::vector<std::string> cells = {changes[i].shown};
        for (std::string& cell : changesCells(changes[i].row, height, setup.digits))
            cells.push_back(std::move(cell));
        section.changes.push_back(std::move(cells));
    }
    return section;
}

// The parameters of the call grouped by the kind of recording they apply
// to, each with its unit; the window lengths as the filters use them.
std::vector<ReportSetting> parametersOf(const ReportRequest& request, const std::set<ChannelKind>& kinds,
                                        const std::string& unit, const FindingsSetup& setup,
                                        const TablePositions& table)
{
    const auto text = [&](double v) { return valueText(v) + " " + unit; };
    const auto samples = [](int n) { return std::to_string(n) + (n == 1 ? " sample" : " samples"); };
    // An even average length is raised by one by the filter.
    const auto average = [&](int n) {
        // Setting the lowest bit makes an even number odd and leaves an odd one alone: 10 becomes
        // 11 and reads "11 samples (10 given)", while 11 reads "11 samples".
        const int used = n | 1;
        return samples(used) + (used != n ? " (" + std::to_string(n) + " given)" : std::string());
    };
    std::vector<ReportSetting> out = nightPositionsSettings(request, table);
    const auto add = [&](const std::string& group, const std::string& name, const std::string& value) {
        out.push_back({name, value, {}, "", group});
    };
    // The order is fixed, stagger before height, whatever the order of the recordings. A kind with
    // no recording in this night gets no rows, even if its options were given.
    for (const ChannelKind kind : {ChannelKind::stagger, ChannelKind::height}) {
        if (!kinds.count(kind))
            continue;
        const std::string group = channelName(kind) + " recordings";
        const ChannelParameters& p = kind == ChannelKind::stagger ? request.stagger : request.height;
        if (kind == ChannelKind::stagger) {
            add(group, "largest plausible magnitude", text(p.maximumDistance));
            add(group, "insensitivity range", text(p.insensitivityRange));
        } else {
            add(group, "smallest plausible value", text(p.minimumDistance));
            add(group, "largest plausible value", text(p.maximumDistance));
        }
        add(group, "median window", samples(p.medianWindowLength));
        add(group, "average windows (two in cascade)", average(p.averageWindowLength));
        // Passing the set-up through findingsOfKind first keeps the height limits out of the
        // stagger group and the other way round.
        for (ReportSetting& limit : reportLimits(kind, findingsOfKind(kind, setup).limits, unit))
            out.push_back(std::move(limit));
    }
    return out;
}

// One input of the call: a recording of a known kind, or a wear scan.
struct NightInput
{
    std::optional<ChannelKind> kind; // none: a wear scan
};

// The record itself tells which form applies: one that holds a count of points, with or without a
// side in front, is a wear scan, and anything else is described as a channel.
std::string describeInput(const FileRecord& record)
{
    if (record.find("points") || record.find("left points") || record.find("right points")) {
        std::string line = record.input + ": wear scan";
        // A scan may have an entry without a side, or one for each side; those found are appended
        // in this order. The value is scaled from its own unit to the one shown.
        for (const char* prefix : {"", "left ", "right "})
            if (const NamedValue* v = record.find(std::string(prefix) + "maximum wear"))
                line += "; " + std::string(prefix) + "maximum wear " +
                        withUnit(v->value * shownPerUnit(v->unit), WEAR_SHOWN_UNIT);
        return line;
    }
    // When the record has no outputs, the arrow is left pointing at nothing. Erasing the four
    // characters of " -> " keeps the semicolon, so "x.dat -> ; 3 dropouts" becomes "x.dat; 3
    // dropouts".
    std::string line = describeChannel(record);
    // Without --output-dir the page is the one output, named at the end.
    if (record.outputs.empty())
        if (const std::size_t arrow = line.find(" -> ;"); arrow != std::string::npos)
            line.erase(arrow, 4);
    return line;
}

} // namespace

namespace {

// The night's name for the page's title: the folder given, else the folder
// of the first recording.
std::string nightName(const ReportRequest& request)
{
    std::error_code error;
    const auto nameOf = [&](const fs::path& folder) {
        // A folder given with a slash at the end, such as data/night1/, has an empty file name
        // after normalising; its parent path then yields night1. Making the path absolute first
        // gives "." a real name too.
        fs::path p = fs::absolute(folder, error).lexically_normal();
        if (p.filename().empty())
            p = p.parent_path();
        return p.filename().string();
    };
    // given holds the FILE arguments as they were before folders were expanded, so a folder can
    // still be recognised here. The first folder wins, even if files stand before it.
    for (const std::string& given : request.given)
        if (fs::is_directory(given, error))
            return nameOf(given);
    // A bare file name has no parent, so the current folder names the night. The placeholder x
    // leads to the same result when there are no files at all.
    const std::string first = request.files.empty() ? std::string("x") : request.files.front();
    return nameOf(fs::path(first).parent_path().empty() ? fs::path(".") : fs::path(first).parent_path());
}

} // namespace

// Options, kinds, positions and the output plan are all settled before processFiles starts, so a
// UsageError from any of them ends the call before a recording is filtered. Keep new checks above
// that call.
int runReportCommand(const ReportRequest& request, BatchReport& report)
{
    checkChannelParameters(ChannelKind::stagger, request.stagger);
    checkChannelParameters(ChannelKind::height, request.height);
    if (request.output.empty())
        throw UsageError("--output NIGHT.html names the page to write");
    // isfinite turns away NaN and infinity, which the comparison alone would not do for infinity.
    // A limit of 0 is accepted.
    if (request.wearLimit && !(std::isfinite(*request.wearLimit) && *request.wearLimit >= 0))
        throw UsageError("--wear-limit must be a non-negative finite number of mm; " + valueText(*request.wearLimit) +
                         " is given");
    {
        // A path ending in a slash is refused even where no such folder exists yet. Calling back
        // is valid because an empty output was turned away above.
        std::error_code error;
        if (fs::is_directory(request.output, error) || request.output.back() == '/')
            throw UsageError("--output " + request.output + " is a folder; name the page's file in it, for "
                             "example --output " + (fs::path(request.output) / "night.html").string());
    }
    // One page covers the whole night: standard input cannot be one of its recordings.
    for (const auto* list : {&request.files, &request.staggerFiles, &request.heightFiles, &request.wearFiles})
        for (const std::string& file : *list)
            if (file == STANDARD_INPUT)
                throw UsageError("- (standard input): a report reads its recordings and scans from files; save "
                                 "the recording to a file and give its name");
    // This also runs checkNightPositions, so conflicting position options are refused before the
    // recordings are listed.
    FindingsSetup setup = nightFindings(request);

    // Every recording's kind is known before anything is read or written.
    std::map<std::string, NightInput> inputs;
    // The order of this list is the order of the page and of processing: recordings first, then
    // scans.
    std::vector<std::string> files;
    std::set<ChannelKind> kinds;
    for (const auto& [file, kind] : nightRecordings(request)) {
        inputs.emplace(file, NightInput{kind});
        files.push_back(file);
        kinds.insert(kind);
    }
    // emplace fails for a file already listed, so a repeated scan is taken once, and a file that
    // is also given as a recording stays a recording.
    for (const std::string& scan : request.wearFiles)
        if (inputs.emplace(scan, NightInput{}).second)
            files.push_back(scan);

    // Each recording's findings set-up: the call's, or its row of the positions table.
    const std::map<std::string, std::string> names = pageNames(files);
    // Scans are left out because each name passed to tablePositions must have a row in the table.
    std::vector<std::string> recordings;
    for (const std::string& file : files)
        if (inputs.at(file).kind)
            recordings.push_back(file);
    TablePositions table = tablePositions(request, recordings, names);
    const std::map<std::string, FindingsSetup>& setups = table.setups;
    if (!request.positionsTable.empty()) {
        // Any entry would do for the limits, since all were prepared from the same track options.
        // Its positions do not reach the other recordings, as each of them gets its own request
        // below.
        if (!setups.empty())
            setup = setups.begin()->second; // the limits as the recordings have them (defaults with positions)
    } else {
        checkPositionsFit(files, setup);
    }
    ReportPageSettings settings;
    settings.title = request.title.empty() ? "Night report: " + nightName(request) : request.title;
    settings.parameters = parametersOf(request, kinds, report.options.unit, setup, table);
    settings.wearLimitMm = request.wearLimit;
    checkChangeLimitOptions(request.changeLimits);
    // Refused because without an earlier night these limits would have no effect. The pairs point
    // at the optionals, so the outer test is whether a value was given.
    if (request.earlier.empty())
        for (const auto& [limit, option] : {std::pair{&request.changeLimits.stagger, "--stagger-change-limit"},
                                            std::pair{&request.changeLimits.height, "--height-change-limit"}})
            if (*limit)
                throw UsageError(std::string(option) + " is a limit of the comparison with an earlier night; give "
                                 "--earlier RESULTS_DIR with it");
    // The comparison reads this night's side from the output folder, so there must be one.
    if (!request.earlier.empty()) {
        if (request.outputDir.empty())
            throw UsageError("--earlier compares this night's result files with the earlier night's; give "
                             "--output-dir DIR for them");
        std::error_code error;
        if (!fs::is_directory(request.earlier, error))
            throw UsageError(fileMessage(request.earlier, "is not a folder; give the earlier night's result folder "
                                                          "(its --output-dir)"));
        // equivalent compares the folders themselves, not their spelling, so a link or a relative
        // path to the same folder is caught. If the output folder does not exist yet the result is
        // false and the call goes on.
        if (fs::equivalent(request.earlier, request.outputDir, error))
            throw UsageError(fileMessage(request.earlier, "is --output-dir too; give the earlier night's own folder"));
        std::vector<std::string> staggerFiles;
        for (const std::string& file : files)
            if (inputs.at(file).kind == ChannelKind::stagger)
                staggerFiles.push_back(file);
        // The file list, names and unit are copied into the callback, but the request is held by
        // reference and must outlive the page's use of it.
        settings.sinceEarlier = [&request, staggerFiles, names, unit = report.options.unit] {
            return compareWithEarlier(request, staggerFiles, names, unit);
        };
    }
    const ReportSink page(request.output, settings);
    ChannelRequest staggerRequest, heightRequest;
    staggerRequest.kind = ChannelKind::stagger;
    staggerRequest.parameters = request.stagger;
    staggerRequest.findings = findingsOfKind(ChannelKind::stagger, setup);
    // Along a line plan each kind's partner is filtered as the night
    // filters its own kind.
    staggerRequest.partnerParameters = request.height;
    heightRequest.kind = ChannelKind::height;
    heightRequest.parameters = request.height;
    heightRequest.findings = findingsOfKind(ChannelKind::height, setup);
    heightRequest.partnerParameters = request.stagger;
    // Filled only with a positions table. Each entry starts as a copy of its kind's request and
    // swaps in the recording's own findings. Dereferencing the kind is valid because the table's
    // set-ups are keyed by recordings, never by scans.
    std::map<std::string, ChannelRequest> recordingRequests;
    for (const auto& [file, own] : setups) {
        ChannelRequest r = *inputs.at(file).kind == ChannelKind::stagger ? staggerRequest : heightRequest;
        r.findings = findingsOfKind(r.kind, own);
        recordingRequests.emplace(file, std::move(r));
    }
    // Returns a reference into the map or to one of the two shared requests, so these must not
    // change while files are processed.
    const auto requestFor = [&](ChannelKind kind, const std::string& file) -> const ChannelRequest& {
        if (const auto own = recordingRequests.find(file); own != recordingRequests.end())
            return own->second;
        return kind == ChannelKind::stagger ? staggerRequest : heightRequest;
    };
    // With --output-dir the channel commands' result files too.
    const bool resultFiles = !request.outputDir.empty();
    const ChannelTextSink staggerText(ChannelKind::stagger, request.outputDir, false);
    const ChannelTextSink heightText(ChannelKind::height, request.outputDir, false);
    const FindingsTextSink staggerFindings(ChannelKind::stagger, request.outputDir, staggerRequest.findings);
    const FindingsTextSink heightFindings(ChannelKind::height, request.outputDir, heightRequest.findings);
    // The sinks are built even without an output folder but handed out only with one, so planning
    // and writing below need no test of their own. The pointers refer to locals of this function,
    // which outlive the processing.
    const auto sinksFor = [&](ChannelKind kind) -> std::vector<const Sink<ChannelResult>*> {
        if (!resultFiles)
            return {};
        if (kind == ChannelKind::stagger)
            return {&staggerText, &staggerFindings};
        return {&heightText, &heightFindings};
    };

    // Result files and page go into one plan that knows the inputs. Planning goes through the same
    // sinksFor as writing, so what is planned and what is written come from the same sinks.
    OutputPlan plan(files);
    for (const std::string& file : files)
        if (const NightInput& in = inputs.at(file); in.kind)
            for (const Sink<ChannelResult>* sink : sinksFor(*in.kind))
                sink->plan({file}, plan);
    page.plan(files, plan);

    WearRequest wearRequest;
    wearRequest.side = request.wearSide;

    const std::string unit = report.options.unit;
    const int code = processFiles(
        files, report,
        [&](const std::string& path, Progress& progress) {
            // An input without a kind takes the wear path and returns early; the channel sinks see
            // recordings only.
            const auto found = inputs.find(path);
            if (found == inputs.end() || !found->second.kind) {
                progress.stage("computing wear");
                const WearResult wear = wearOfFile(path, wearRequest);
                FileRecord record = wearRecord(wear);
                page.write({.name = names.at(path), .wear = &wear}, record, progress);
                return record;
            }
            const ChannelKind kind = *found->second.kind;
            // A copy, because setNightLineFindings adjusts the findings for this one path and the
            // shared request must stay as it is for the next file.
            ChannelRequest kindRequest = requestFor(kind, path);
            setNightLineFindings(kind, path, kindRequest.findings);
            const ChannelResult channel = filterChannelFile(kindRequest, path, unit, progress);
            // Made before any sink writes, so a recording refused here as mostly out of range
            // leaves neither result files nor a place on the page.
            FileRecord record = checkedChannelRecord(channel, request.allowOutOfRange);
            for (const Sink<ChannelResult>* sink : sinksFor(kind))
                sink->write(channel, record, progress);
            // channel and limits point to locals of this call and are valid only until it returns;
            // the page has to take what it needs during write.
            page.write({.name = names.at(path), .channel = &channel, .limits = &kindRequest.findings.limits}, record,
                       progress);
            return record;
        },
        describeInput);
    // The page can only be completed when each file has had its turn, and a dry run leaves it
    // unwritten.
    if (!report.options.dryRun)
        page.finish(report);
    return code;
}

namespace {

class ReportCommand final : public Command
{
public:
    CommandHelp describe() const override
    {
        return nightCommandHelp("One self-contained HTML page for a night's recordings: overview, findings, charts",
                                FOOTER);
    }

    void addOptions(CLI::App& command, CommandUse) override
    {
        // The options are bound to fields of m_request, so this object must stay in place from
        // here until parsing is done. The command is kept as well, since run asks it whether
        // --recursive was given.
        ReportRequest& r = m_request;
        m_command = &command;
        addNightFiles(command, r);
        command.add_option("--output", r.output, "The page to write")->required()->type_name("NIGHT.html");
        addNightKindOptions(command, r);
        command.add_option("--wear", r.wearFiles, "Power-rail scans (y,z rows in m, whatever --unit: that is the recordings' unit)")
            ->type_name("SCAN");
        addWearSideOption(command, "--wear-side", r.wearSide,
                          "Which side of the rail the scans show; both: the points at negative y are the left side "
                          "[default: both]");
        command.add_option("--wear-limit", r.wearLimit, "Flag a scan side whose maximum wear exceeds this, in mm")
            ->transform(numberRule())
            ->type_name("MM");
        // The channel commands' own options: the filters' prefixed by the
        // kind, the positions and both kinds' limits as they are.
        addNightChannelOptions(command, r);
        addNightRecordingOptions(command, r);
        command.add_option("--title", r.title, "The page's title [default: Night report: and the name of the folder given]")
            ->type_name("TEXT");
        command.add_option("--earlier", r.earlier,
                           "An earlier night's result folder (its --output-dir, along the same line plan): the page "
                           "adds what changed since then, compared with this night's --output-dir")
            ->type_name("RESULTS_DIR");
        addChangeLimitOptions(command, r.changeLimits);
        command.add_option("-o,--output-dir", r.outputDir,
                           "Also write the channel commands' result files (filtered channels, findings, supports) "
                           "into this folder, created when missing [default: none written]")
            ->type_name("DIR");
        // given keeps the FILE arguments for the title before anything replaces them. m_inputs
        // joins them with the --stagger and --height entries, while those two lists stay as typed,
        // so that recordingKind can still match a recording against the folder it came from. Scans
        // given with --wear are not part of it.
        command.parse_complete_callback([this] {
            m_request.given = m_request.files;
            m_inputs = nightInputs(m_request);
        });
    }

    int run(BatchReport& report) override
    {
        // m_inputs may have been changed through inputs() since parsing, with folders replaced by
        // their recordings, so it takes the place of the arguments as typed.
        m_request.files = m_inputs;
        m_request.earlierTrees = m_command->count("--recursive") > 0;
        return runReportCommand(m_request, report);
    }
    int plot(const PlotOptions&, BatchReport&) override { throw UsageError("report draws its charts in its page"); }

    // Returned as a reference that can be modified, which is how the expanded list gets back to
    // run.
    std::vector<std::string>& inputs() override { return m_inputs; }
    const std::string& outputDir() const override { return m_request.outputDir; }
    bool takesFromFolder(const std::string& fileName) const override { return isNightRecordingName(fileName); }

private:
    static constexpr const char* FOOTER =
        "Writes NIGHT.html: one page, everything inline (it opens without a network): an overview row per\n"
        "recording, a sortable and filterable findings table whose rows open their place in the charts, and a\n"
        "zoomable chart per recording; with --wear a row and a picture per scan side. Beside it\n"
        "NIGHT_findings.csv: every finding of the night, its recording (named as on the page: the file name, or\n"
        "where two share one, the path from the folder given) in the first column. A recording is stagger or\n"
        "height by --stagger/--height or by its name (ending in YCat or ZCat). With --output-dir also the\n"
        "channel commands' result files. The findings are those of the channel commands' findings files: a\n"
        "dropout is a stretch not measured (missing or out of range), km and lengths to the millimetre, a run\n"
        "of N samples N spacings long, no span finding across a dropout; a turning point at a dropout's edge\n"
        "is no support. A recording more than a quarter out of range fails unless --allow-out-of-range.\n"
        "With --earlier RESULTS_DIR (an earlier night's --output-dir along the same line plan) a section\n"
        "\"Since the earlier night\": the findings of both nights compared, new and gone first, and the\n"
        "supports whose stagger or height changed most, as railmeas compare finds them; with\n"
        "--stagger-change-limit or --height-change-limit the supports changed beyond them among the findings.\n"
        "With --recursive the trees of RESULTS_DIR and --output-dir are compared, recordings paired as\n"
        "railmeas compare --recursive pairs them.\n";
    CLI::App* m_command = nullptr;
    ReportRequest m_request;
    std::vector<std::string> m_inputs;
};

} // namespace

std::unique_ptr<Command> makeReportCommand()
{
    return std::make_unique<ReportCommand>();
}

} // namespace railmeas

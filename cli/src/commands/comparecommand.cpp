/*
 * Pairs the results of two runs by recording, compares each pair and reports what changed between
 * them. Every pair is known to the batch by one input text, and run uses that text to find the
 * pair again, so the same text has to serve as key in the map, the batch and the records. The
 * pairs depend on the two folder names and on --recursive, so they can be built only after the
 * parse; they are then kept for later calls. The printed lines are made from the finished records
 * by looking values up by name, so those names have to agree with the ones the records are filled
 * with.
 */
#include "comparecommand.h"

#include "changelimits.h"
#include "clierrors.h"
#include "compareresult.h"
#include "comparesinks.h"
#include "filebatch.h"
#include "numberoption.h"
#include "outputplan.h"
#include "printabletext.h"
#include "runsinks.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>

namespace railmeas {

namespace fs = std::filesystem;

namespace {

// Words one change and its place for the printed line. The place is stored under the same name
// with " at" added, and a record that holds a change as a number has to hold its place too.
std::string changeText(const FileRecord& record, const std::string& name)
{
    const NamedValue* change = record.find(name);
    const NamedValue* at = record.find(name + " at");
    // A missing entry and a NaN both leave this part out of the line.
    if (!change || std::isnan(change->value))
        return {};
    return ", " + name + " " + withUnit(change->value, change->unit) + " at km " + valueText(at->value);
}

// The lines printed for a compared wear scan.
std::string describeWearComparison(const std::string& name, const FileRecord& record)
{
    std::string text = name + ": wear compared";
    for (const char* side : {"left", "right"}) {
        const NamedValue* maximum = record.find(std::string(side) + " maximum wear change");
        const NamedValue* centre = record.find(std::string(side) + " centre wear change");
        // A side without this entry is left out, so a scan with one side in its record prints one
        // part.
        if (!maximum)
            continue;
        const auto shown = [](const NamedValue* v) {
            // NaN marks a value that could not be compared because one of the runs lacks it.
            return std::isnan(v->value) ? std::string("not in both") : withUnit(v->value, v->unit);
        };
        text += std::string("; ") + side + " side: maximum wear change " + shown(maximum) + ", centre wear change " +
                shown(centre);
    }
    // The kind is not printed: the wording takes each finding in a wear record to be a side beyond
    // the limit.
    for (const auto& [kind, n] : record.findings)
        text += ", " + std::to_string(n) + (n == 1 ? " side" : " sides") + " beyond the wear change limit";
    if (!record.outputs.empty())
        text += "\n  written to " + joinedOutputs(record);
    return text;
}

// The line printed for a compared recording.
std::string describeComparison(const FileRecord& record, const std::string& shownName)
{
    // An entry the record does not hold counts as 0, so the sums below need no test of their own.
    const auto count = [&](const std::string& name) {
        const NamedValue* v = record.find(name);
        return v ? static_cast<std::size_t>(v->value) : std::size_t(0);
    };
    const std::size_t both = count("supports in both"), earlier = count("supports earlier only"),
                      later = count("supports later only");
    bool wear = false;
    // Called for its second argument alone, which tells from the file name whether this is a wear
    // scan; the returned name is not used.
    pairNameOf(std::filesystem::path(record.input).filename().string(), wear);
    if (wear)
        return describeWearComparison(shownName, record);
    // The total is the sum of the three groups: 10 in both, 1 earlier only and 2 later only make
    // 13 supports compared.
    std::string text = shownName + ": " + counted(both + earlier + later, "support") + " compared (" +
                       std::to_string(both) + " in both, " + std::to_string(earlier) + " earlier only, " +
                       std::to_string(later) + " later only)" + changeText(record, "largest stagger change") +
                       changeText(record, "largest height change");
    // Tests for the entry itself, because count() would turn a record without compared findings
    // into 0 new, 0 gone and 0 still.
    if (record.find("findings new"))
        text += "; findings: " + std::to_string(count("findings new")) + " new, " +
                std::to_string(count("findings gone")) + " gone, " + std::to_string(count("findings still")) +
                " still";
    for (const auto& [kind, n] : record.findings)
        text += ", " + std::to_string(n) + " " + kind;
    if (!record.outputs.empty())
        text += "\n  written to " + joinedOutputs(record);
    return text;
}

// Unlike the filter commands it takes two folders, not files, and derives its input list from
// them. Pairs and inputs are built when first asked for and kept in the object.
class CompareCommand final : public Command
{
public:
    CommandHelp describe() const override
    {
        return {"Compare two runs along one line plan, support by support (what changed since the last night)",
                "EARLIER and LATER are result folders of stagger runs made with --line-plan (their "
                "NAME_supports.csv and NAME_findings.csv, or NAME_stagger.h5 of --format hdf5); recordings are matched by "
                "NAME. With --recursive the folders' whole trees, as --recursive --output-dir writes a night given as "
                "a folder: a NAME found once in each tree is matched wherever it lies, one found in more places by "
                "its path below the folder (below the night's folder where one holds all of a tree's results); the "
                "outputs go to the later tree's folders mirrored below --output-dir. Writes into "
                "--output-dir, per recording: NAME_changes.csv (support,km,stagger_earlier,stagger_later,"
                "stagger_change, the height columns when both runs measured heights, and status: both, earlier "
                "only or later only; one row per plan support measured by either run) and "
                "NAME_findings_compared.csv (change,run and the findings file's columns: every finding of either "
                "run, new, gone or still - the same kind over overlapping plan km - and the supports whose change "
                "is beyond --stagger-change-limit or --height-change-limit as stagger_change and height_change, "
                "change 'changed'). Wear scans (NAME_wear.h5 of wear --format hdf5) are compared by NAME into "
                "NAME_wear_compared.csv: per side the maximum and centre wear of both runs and their change, in mm, "
                "and beyond_limit against --wear-change-limit. A recording or scan in one folder only, and a pair "
                "made with different line plans or without one, fail that pair (exit 1) with nothing written for "
                "it; when no pair is left, the call fails (exit 1) saying nothing was compared.\n",
                "", "", "mm"};
    }

    void addOptions(CLI::App& command, CommandUse) override
    {
        // Kept so that later steps can ask whether --stdout, --stdin-limit or --recursive was
        // given, options not added in this method. The pointer is not owned, so the App has to
        // live until run has ended.
        m_command = &command;
        command.add_option("EARLIER", m_earlier, "The earlier run's result folder")->required()->type_name("EARLIER");
        command.add_option("LATER", m_later, "The later run's result folder")->required()->type_name("LATER");
        addOutputDirOption(command, m_outputDir);
        // The shared helper adds the option as optional and describes a default beside each input.
        // A comparison draws on two inputs, so the option is made required here and its
        // description replaced; this has to follow the call that adds it.
        command.get_option("--output-dir")->required()->description("Folder for the outputs, created when missing");
        addChangeLimitOptions(command, m_limits);
        command.add_option("--wear-change-limit", m_wearLimit,
                           "A wear scan side whose maximum or centre wear changed by more than this (mm) is marked "
                           "beyond_limit [default: none]")
            ->transform(numberRule())
            ->type_name("MM");
        addDigitsOption(command, m_digits);
    }

    // Checks the options, sets the output folders, sorts the pairs into complete and incomplete
    // ones, plans the outputs and then runs the batch. The layout has to be set before planSinks,
    // which works out the outputs.
    int run(BatchReport& report) override
    {
        // In CLI11, count throws for a name the command does not know, so both options have to be
        // registered before this loop runs.
        for (const char* option : {"--stdout", "--stdin-limit"})
            if (m_command->count(option))
                throw UsageError(std::string("compare writes two files per recording into --output-dir; ") + option +
                                 " is not taken");
        CompareSetup setup;
        setup.limits = m_limits;
        checkChangeLimitOptions(setup.limits);
        // Zero is accepted. A NaN, an infinity or a negative number is refused, and a limit that
        // was not given skips the test.
        if (m_wearLimit && !(std::isfinite(*m_wearLimit) && *m_wearLimit >= 0))
            throw UsageError("--wear-change-limit must be a finite change of 0 or more in mm, not " +
                             valueText(*m_wearLimit));
        setup.wearLimit = m_wearLimit;
        setup.unit = report.options.unit;
        setup.digits = m_digits;

        // A tree's outputs go to the later tree's folders, mirrored below
        // --output-dir as the other commands mirror a folder's tree.
        if (trees()) {
            // The layout is copied, extended by one subfolder per pair and handed back whole, so
            // its other settings stay as they were. With LATER given as results/night2 and a pair
            // in subfolder a/b, the outputs go to night2/a/b below --output-dir.
            OutputLayout layout = outputLayout();
            const std::string mirror = fs::path(normalisedPath(m_later)).filename().string();
            for (const RunPair& pair : pairs())
                layout.subfolders[normalisedPath(pairInput(pair))] =
                    (fs::path(mirror) / pair.subfolder).lexically_normal().string();
            setOutputLayout(std::move(layout));
        }
        // Leads from the input text back to its pair; emplace keeps the first pair if a text came
        // up twice.
        std::map<std::string, RunPair> byInput;
        std::vector<std::string> readOnly;
        for (const RunPair& pair : pairs()) {
            byInput.emplace(pairInput(pair), pair);
            // An incomplete pair has an empty path for the run that lacks the recording, which
            // must not enter the list of files to be read.
            for (const std::string* file : {&pair.earlierFile, &pair.laterFile})
                if (!file->empty())
                    readOnly.push_back(*file);
        }
        // A recording in one folder only fails without outputs; the dry run says so.
        std::vector<std::string> compared;
        // Only pairs with both files enter compared. In a dry run the others are reported here: an
        // empty elsewhere means that the NAME is in one folder only, otherwise the other tree
        // holds it, but in other places.
        for (const RunPair& pair : pairs())
            if (!pair.earlierFile.empty() && !pair.laterFile.empty())
                compared.push_back(pairInput(pair));
            else if (report.options.dryRun)
                report.out << printableText(pairInput(pair) + ": would not be compared: " +
                                            (pair.elsewhere.empty() ? std::string("only in the ") +
                                                                          (pair.laterFile.empty() ? "earlier" : "later") +
                                                                          " folder"
                                                                    : std::string("the other tree holds its NAME in "
                                                                                  "other places only")))
                           << "\n";
        // The sink is given the complete pairs alone, while the batch below runs over m_inputs,
        // which can also hold incomplete ones; those are then reported as failures of their own.
        const CompareFilesSink files(m_outputDir, compared);
        const std::vector<const Sink<CompareResult>*> sinks = {&files};
        planSinks(m_inputs, readOnly, sinks);
        const int code = runSinks<CompareResult>(
            m_inputs, report,
            {[&](const std::string& input, Progress& progress) {
                 progress.stage("comparing");
                 // The lookup needs the exact text that pairInput gave. An input with no pair
                 // raises a DataError for that input.
                 const auto pair = byInput.find(input);
                 if (pair == byInput.end())
                     throw DataError(fileMessage(input, "is not a supports file of the two folders"));
                 return compareRecording(pair->second, setup);
             },
             compareRecord,
             [&byInput](const FileRecord& record) {
                 // The record's input is the same key, so the line can show the pair's shorter
                 // name; without a pair the input itself is shown.
                 const auto pair = byInput.find(record.input);
                 return describeComparison(record, pair == byInput.end() ? record.input : pair->second.shownName);
             }},
            sinks);
        // Every recording failing alone must not pass for a comparison made.
        if (compared.empty() && !report.options.dryRun) {
            std::cerr << "railmeas: error: "
                      << printableText("nothing compared: no recording or scan of " + m_earlier +
                                       " pairs up with one of " + m_later)
                      << "\n";
            // Turns a success into a data error and keeps a code that already tells of a failure.
            return code == exitcode::ok ? exitcode::data : code;
        }
        return code;
    }

    int plot(const PlotOptions&, BatchReport&) override { return exitcode::usage; }

    // The recordings of the two folders, each under the supports file it is
    // processed as.
    std::vector<std::string>& inputs() override
    {
        // Filled once from the pairs and then returned as it stands, so a list the command line
        // has put in its place is not overwritten by a later call.
        if (m_inputs.empty())
            for (const RunPair& pair : pairs())
                m_inputs.push_back(pairInput(pair));
        return m_inputs;
    }
    const std::string& outputDir() const override { return m_outputDir; }
    bool takesFromFolder(const std::string&) const override { return false; }

private:
    const std::vector<RunPair>& pairs()
    {
        // Searches the folders on the first call and keeps the result, so the loops in run see the
        // same pairs in the same order. An empty result is not remembered, and the next call
        // searches again.
        if (m_pairs.empty())
            m_pairs = pairRuns(m_earlier, m_later, trees());
        return m_pairs;
    }

    // --recursive: the results of the folders' whole trees.
    bool trees() const { return m_command && m_command->count("--recursive") > 0; }

    // Null until addOptions has run; trees() then answers false, so asking for the pairs earlier
    // would miss --recursive.
    CLI::App* m_command = nullptr;
    std::string m_earlier;
    std::string m_later;
    std::string m_outputDir;
    ChangeLimits m_limits;
    // Unset means that no wear limit applies, which differs from a limit of 0.
    std::optional<double> m_wearLimit;
    ValueDigits m_digits;
    std::vector<RunPair> m_pairs;
    // The list the batch runs over; it can differ from m_pairs once the command line has replaced
    // it.
    std::vector<std::string> m_inputs;
};

} // namespace

std::unique_ptr<Command> makeCompareCommand()
{
    return std::make_unique<CompareCommand>();
}

} // namespace railmeas

/*
 * Computes the face wear of a list of scans and either prints and writes the results or draws
 * them. Both ways go through runWearSinks, which plans the outputs and then hands runSinks the
 * calculation of one file, the maker of its record and the maker of its printed text. In the
 * result run a record whose message is set while its status is still done means that just one side
 * was found; failPartlyDone turns such records into failures once the run is over. WearCommand
 * gathers the options in one WearRequest and adds the unit just before either run starts.
 */
#include "wearcommand.h"

#include "profilesetup.h"

#include "clierrors.h"
#include "filebatch.h"
#include "hdf5sink.h"
#include "pictures.h"
#include "quietnan.h"
#include "runsinks.h"
#include "textsinks.h"
#include "wearreason.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>

namespace railmeas {

namespace {

// The record of a scan: a side without a face line is told in the record's
// message, and when no side found one the file fails.
FileRecord checkedWearRecord(const WearResult& result)
{
    // Reasons of several sides are joined by "; " into one line, so two failures "a" and "b" read
    // "a; b".
    std::string failures;
    bool anyFound = false;
    for (const SideWear& side : result.sides) {
        anyFound = anyFound || side.found;
        if (!side.found)
            failures += (failures.empty() ? "" : "; ") + side.failure;
    }
    // The exception makes the batch count the file as failed at once. A result without sides would
    // end here too, as anyFound starts out false.
    if (!anyFound)
        throw DataError(fileMessage(result.input, failures));
    // The record is still returned as a normal one when one side failed. Its non-empty message is
    // the sign that failPartlyDone looks for, so nothing else may put a text there for a file that
    // succeeded.
    FileRecord record = wearRecord(result);
    if (!failures.empty())
        record.message = fileMessage(result.input, failures);
    return record;
}

// The block printed for each side, and where its results went.
std::string describeWearFile(const FileRecord& record, const WearRequest& request)
{
    const bool hdf5 = request.format == OutputFormat::hdf5;
    std::string text;
    // Counts the output files apart from the sides, because a side without a block takes none.
    // When the left side failed and the right one was found, the right block names outputs[0]; the
    // outputs must therefore follow the order of sidesOf and hold no entry for a failed side.
    std::size_t output = 0;
    for (const bool rightSide : sidesOf(request.side)) {
        const std::string prefix = sidePrefix(request.side, rightSide);
        if (!text.empty())
            text += "\n";
        // A nan maximum wear stands for a side without results: the record's message takes the
        // place of its block, and the other side is still described.
        if (std::isnan(valueOf(record, prefix + "maximum wear"))) {
            text += record.message;
            continue;
        }
        const std::size_t missing = std::size_t(valueOf(record, prefix + "missing points"));
        // The record keeps counts as floating-point values, so they are cast back to print without
        // decimals. With 1200 points of which 3 are missing this gives "1200 points (3 missing)";
        // the bracket is left out when the count is 0.
        text += record.input + ": " + sideName(rightSide) + " side, " +
                std::to_string(std::size_t(valueOf(record, prefix + "points"))) + " points" +
                (missing ? " (" + std::to_string(missing) + " missing)" : std::string()) + headerRowsNote(record) +
                "\n" + describeWear(record, prefix);
        if (!hdf5 && output < record.outputs.size())
            text += "\n  deviations written to " + record.outputs[output++];
    }
    // An HDF5 run names its file once below the blocks, not once per side.
    if (hdf5 && !record.outputs.empty())
        text += "\n  results written to " + record.outputs.front();
    return text;
}

// The command's run over its files into the given sinks.
int runWearSinks(const WearRequest& request, BatchReport& report, const std::vector<const Sink<WearResult>*>& sinks,
                 const std::function<FileRecord(const WearResult&)>& record, const FileDescription& describe)
{
    metresPerUnit(request.unit);
    // The outputs of the whole list are planned before the first scan is computed.
    planSinks(request.files, {}, sinks);
    return runSinks<WearResult>(
        request.files, report,
        {[&](const std::string& file, Progress&) { return wearOfFile(file, request); }, record, describe}, sinks);
}

// A file whose one side found its face line and the other did not has its
// found side's block printed, and counts as failed.
int failPartlyDone(BatchReport& report, std::size_t firstRecord, int status)
{
    // Looks only at records from firstRecord on, so those already in the report before this run
    // keep their status. With 3 records before the run and 2 added, indices 3 and 4 are checked.
    bool partlyFailed = false;
    for (std::size_t i = firstRecord; i < report.records.size(); ++i) {
        FileRecord& record = report.records[i];
        // Files that failed outright are passed over here: they are already marked, and their
        // failure is in the status handed in.
        if (record.status == FileStatus::done && !record.message.empty()) {
            record.status = FileStatus::failed;
            partlyFailed = true;
        }
    }
    // One changed record is enough to turn a successful status into the data error; otherwise the
    // run's own status is passed on.
    return partlyFailed ? exitcode::data : status;
}

// The picture's record holds what was drawn, and why a side found no face line.
int runPlotWear(const WearRequest& request, const PlotOptions& options, BatchReport& report)
{
    // The sink is handed on by address and has to live until runWearSinks returns. The status
    // comes back as the run gave it, without failPartlyDone, so a side without a face line does
    // not by itself turn a drawn file into a failed one here.
    const WearPictureSink picture(request.side, options, request.outputDir);
    return runWearSinks(
        request, report, {&picture}, [](const WearResult&) { return FileRecord(); },
        [&](const FileRecord& record) { return describeWearPictures(record, request.side, options); });
}

} // namespace

int runWearCommand(const WearRequest& request, BatchReport& report)
{
    const Hdf5Sink<WearResult> hdf5("wear", request.outputDir);
    const WearDeviationsSink deviations(request.side, request.outputDir, request.digits);
    std::vector<const Sink<WearResult>*> sinks;
    // The HDF5 format takes precedence: with --deviations given as well, only the HDF5 sink is
    // used. With neither, the list stays empty and the results are just printed.
    if (request.format == OutputFormat::hdf5)
        sinks.push_back(&hdf5);
    else if (request.deviations)
        sinks.push_back(&deviations);
    // Has to be read before the run, which appends its records to the same report.
    const std::size_t firstRecord = report.records.size();
    const int status = runWearSinks(request, report, sinks, checkedWearRecord,
                                    [&](const FileRecord& record) { return describeWearFile(record, request); });
    return failPartlyDone(report, firstRecord, status);
}

namespace {

// The options are bound to the fields of m_request by reference and the flag callbacks hold this,
// so the object must stay in place from addOptions until the command line is parsed and the
// command has run.
class WearCommand final : public Command
{
public:
    CommandHelp describe() const override
    {
        return {"Face wear of power-rail scans, one side or both (face line, edge, maximum wear)",
                "The left side is read in reverse with y negated, as the scanner delivers it. The scan is read in "
                "--unit (m unless given); the results are printed and drawn in the scan's own frame in mm, and "
                "the files written keep the scan's unit. With --side both the scan holds both sides: "
                "its points at negative y are the left side, the others the right side, each in the order of the "
                "file; one block per side. The face tilt is the lateral shift of the face line over the tilt "
                "height, positive when the face top lies at larger y than its bottom on the right side and at "
                "smaller y on the left side. A side where no face line is found fails the file (exit code 1) with one line "
                "saying what was found and what to check.\n",
                "Power-rail scans with their face line and features, one picture per side",
                "NAME_wear_SIDE.svg: the scan, the face line, face top, extended face bottom, edge point and the "
                "point of maximum wear", "m"};
    }

    // For a use other than CommandUse::result the options on deviations, digits and output format
    // are not registered, and their request fields keep their defaults.
    void addOptions(CLI::App& command, CommandUse use) override
    {
        command.add_option("SCAN", m_request.files,
                           "Power-rail scans: one y,z pair per row (lengths in --unit, m unless given)")
            ->required()
            ->type_name("SCAN.csv");
        addWearSideOption(command, "--side", m_request.side,
                          "Which side of the rail the scan shows; both: the points at negative y are the left side")
            ->required();
        // The two raw layouts set the same field through callbacks; without either flag the
        // request keeps its default layout. They exclude each other, so the order of the flags
        // cannot decide the result.
        CLI::Option* interleaved =
            command.add_flag_callback("--interleaved", [this] { m_request.layout = ScanLayout::interleaved; },
                                      "The file holds the raw values y0,z0,y1,z1,... (any separators)");
        CLI::Option* blocks =
            command.add_flag_callback("--blocks", [this] { m_request.layout = ScanLayout::blocks; },
                                      "The file holds all y values, then all z values (any separators)");
        interleaved->excludes(blocks);
        // Must come before the loop below: get_option throws for a name that is not registered
        // yet.
        addReaderOptions(command, m_request.reader, "y,z");
        // The raw layouts take any separators and no columns: a field choice
        // beside them would be ignored, so it is refused.
        for (const char* choice : {"--delimiter", "--columns"})
            for (CLI::Option* layout : {interleaved, blocks})
                layout->excludes(command.get_option(choice));
        if (use == CommandUse::result)
            command.add_flag("--deviations", m_request.deviations,
                             "Also write NAME_wear_SIDE.csv: a header y,z,deviation, then the y, the z and the signed "
                             "wear deviation of every raw point of the side, in the scan's unit (nan where no wear "
                             "applies)");
        if (use == CommandUse::result)
            addDigitsOption(command, m_request.digits);
        addOutputDirOption(command, m_request.outputDir);
        if (use == CommandUse::result)
            addOutputFormatOption(command, m_request.format);
    }

    // --unit names the scan's unit; the calculator's metres are converted.
    int run(BatchReport& report) override
    {
        // The unit belongs to the options of the whole call, so it is copied in here, before the
        // request is used; plot() has to do the same.
        m_request.unit = report.options.unit;
        return runWearCommand(m_request, report);
    }
    int plot(const PlotOptions& options, BatchReport& report) override
    {
        m_request.unit = report.options.unit;
        return runPlotWear(m_request, options, report);
    }

    // Handed out as a mutable reference: a change the caller makes to the list is what run() and
    // plot() then work on.
    std::vector<std::string>& inputs() override { return m_request.files; }
    const std::string& outputDir() const override { return m_request.outputDir; }
    bool takesFromFolder(const std::string& fileName) const override
    {
        // The deviations files of this command end in .csv too, so the ending alone would not tell
        // them from scans.
        return hasSuffix(fileName, ".csv") && !isToolOutputName(fileName);
    }

private:
    WearRequest m_request;
};

} // namespace

std::unique_ptr<Command> makeWearCommand()
{
    return std::make_unique<WearCommand>();
}

} // namespace railmeas

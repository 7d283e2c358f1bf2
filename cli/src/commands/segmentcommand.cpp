/*
 * Turns profile scans into ordered polylines, written as result files or drawn as pictures.
 * Command-line options fill one SegmentRequest, which both the result run and the plot run read.
 * Either way the settings are checked first, a sink is chosen, and the shared helper plans the
 * outputs before it segments file by file. The two runs differ only in their sink, the record made
 * of each result and the line printed.
 */
#include "segmentcommand.h"

#include "clierrors.h"
#include "filebatch.h"
#include "hdf5sink.h"
#include "numberoption.h"
#include "pictures.h"
#include "printabletext.h"
#include "runsinks.h"
#include "textsinks.h"

#include <CLI/CLI.hpp>

#include <cmath>

namespace railmeas {

namespace {

SegmentResult segmentFile(const SegmentRequest& request, const std::string& path)
{
    // The settings travel with the profile, so a sink or record function given only the result can
    // still tell how it was made.
    SegmentResult result;
    result.input = path;
    result.glueDistance = request.glueDistance;
    result.open = request.open;
    result.profile = segmentProfileFile(path, request.options());
    return result;
}

// The command's run over its files into the given sinks.
int runSegmentSinks(const SegmentRequest& request, BatchReport& report,
                    const std::vector<const Sink<SegmentResult>*>& sinks,
                    const std::function<FileRecord(const SegmentResult&)>& record, const FileDescription& describe)
{
    // Planning must come first, since runSinks expects planned sinks and a clash of outputs has to
    // stop the call before any file is processed. The read-only list is empty because planSinks
    // adds the input files itself.
    planSinks(request.files, {}, sinks);
    // The steps leave complete unset, so no sink starts early: each file is fully segmented, then
    // recorded, then written.
    return runSinks<SegmentResult>(
        request.files, report,
        {[&](const std::string& file, Progress&) { return segmentFile(request, file); }, record, describe}, sinks);
}

} // namespace

int runSegmentCommand(const SegmentRequest& request, BatchReport& report)
{
    checkGlueDistance(request.glueDistance);
    checkColumns(request.reader, PROFILE_ROW_KIND);
    const Hdf5Sink<SegmentResult> hdf5("segment", request.outputDir);
    const SegmentTextSink text(request.outputDir);
    // Both sinks outlive the run, as only a pointer to one is passed on. The cast gives the two
    // branches a common base pointer type, without which the conditional would not compile.
    const Sink<SegmentResult>* chosen =
        request.format == OutputFormat::hdf5 ? static_cast<const Sink<SegmentResult>*>(&hdf5) : &text;
    // The printed line takes the first output path with at(0), so the record must hold at least
    // one output by then.
    return runSegmentSinks(request, report, {chosen}, segmentRecord, [&](const FileRecord& record) {
        return record.input + ": " + describeSegmentation(record, "--open", request.glueDistance) + " -> " +
               record.outputs.at(0);
    });
}

namespace {

// The picture's record holds only what was drawn.
int runPlotSegment(const SegmentRequest& request, const PlotOptions& options, BatchReport& report)
{
    checkGlueDistance(request.glueDistance);
    const SegmentPictureSink picture(options, request.outputDir);
    return runSegmentSinks(request, report, {&picture}, [](const SegmentResult&) { return FileRecord(); },
                           describePicture);
}

class SegmentCommand final : public Command
{
public:
    CommandHelp describe() const override
    {
        return {"Join the line pieces of a profile scan into one ordered polyline",
                std::string("Writes NAME_points.csv: one x,y row per point, a nan,nan row at each gap.\n") +
                    segmentationHelp("the scan", "--open"),
                "The segmented profile and where it starts", "NAME_profile.svg: the polyline of the segmented scan", "m"};
    }

    void addOptions(CLI::App& command, CommandUse use) override
    {
        command.add_option("PROFILE", m_request.files, "Profile CSV files, one line piece per row")
            ->required()
            ->type_name("PROFILE.csv");
        addGlueOption(command, m_request.glueDistance);
        command.add_flag("--open", m_request.open,
                         "Follow the pieces as an open chain from a free end (one side of a rail head, a "
                         "partial scan) instead of around the centre of a closed outline");
        addReaderOptions(command, m_request.reader, "x1,y1,x2,y2");
        addOutputDirOption(command, m_request.outputDir);
        // Plotting gets no format option; its run never reads the format field.
        if (use == CommandUse::result)
            addOutputFormatOption(command, m_request.format);
    }

    int run(BatchReport& report) override { return runSegmentCommand(m_request, report); }
    int plot(const PlotOptions& options, BatchReport& report) override
    {
        return runPlotSegment(m_request, options, report);
    }

    std::vector<std::string>& inputs() override { return m_request.files; }
    const std::string& outputDir() const override { return m_request.outputDir; }
    bool takesFromFolder(const std::string& fileName) const override
    {
        // Point files from an earlier run also end in .csv, so the suffix alone cannot tell scans
        // from results.
        return hasSuffix(fileName, ".csv") && !isToolOutputName(fileName);
    }

private:
    // The options are bound to these fields by reference, so this object must outlive the parsing.
    SegmentRequest m_request;
};

} // namespace

std::unique_ptr<Command> makeSegmentCommand()
{
    return std::make_unique<SegmentCommand>();
}

} // namespace railmeas

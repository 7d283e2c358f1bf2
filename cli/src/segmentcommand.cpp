/*
 * Reads profile files, joins their line pieces into points and writes one result per input, as CSV
 * or HDF5. SegmentCommand fills a SegmentRequest from the command line and hands it to
 * runSegmentCommand or, for a plot, to runPlotSegment. runSegmentCommand checks the glue distance
 * and plans the outputs first, then gives processFiles one lambda that makes the FileRecord of a
 * file and another that describes it from the record's counts.
 */
#include "segmentcommand.h"

#include "clierrors.h"
#include "filebatch.h"
#include "hdf5output.h"
#include "outputfile.h"
#include "outputplan.h"
#include "plotcommand.h"
#include "profiles.h"

#include <CLI/CLI.hpp>

#include <cmath>

// The option keeps a reference to glueDistance, which must outlive the parsing; its value at this
// moment becomes the default shown in the help.
void addGlueOption(CLI::App& command, double& glueDistance)
{
    command.add_option("--glue-distance", glueDistance,
                       "Largest gap between two line pieces of the scan that is closed by joining them")
        ->capture_default_str();
}

void checkGlueDistance(double glueDistance)
{
    // NaN compares false with zero, so the sign test alone would let it through. Zero itself is
    // allowed.
    if (!std::isfinite(glueDistance) || glueDistance < 0)
        throw UsageError("--glue-distance must be a number of zero or more (in the profile's units)");
}

SegmentedProfile segmentProfileFile(const std::string& path, double glueDistance)
{
    SegmentedProfile profile;
    profile.input = readProfileInput(path);
    scanLineSegments(profile.input.lines, profile.points, glueDistance);
    return profile;
}

void recordSegmentation(const SegmentedProfile& profile, FileRecord& record)
{
    // A gap is a point with a NaN coordinate: 183 entries with 2 of them are recorded as 181
    // points and 2 gaps.
    std::size_t gaps = 0;
    for (const Eigen::Vector2d& p : profile.points)
        gaps += p.hasNaN();
    record.samplesIn = profile.input.lines.size();
    record.skippedHeaderRows = profile.input.skippedHeaderRows;
    record.values.push_back({"points", double(profile.points.size() - gaps), ""});
    record.values.push_back({"gaps", double(gaps), ""});
    record.values.push_back({"closed", isClosedProfile(profile.points) ? 1.0 : 0.0, ""});
}

std::string describeSegmentation(const FileRecord& record)
{
    // find is dereferenced unchecked, so the record must come from recordSegmentation, which adds
    // the names asked for here.
    const auto count = [&](const char* name) { return std::size_t(record.find(name)->value); };
    std::string text = counted(record.samplesIn.value_or(0), "line piece");
    if (record.skippedHeaderRows.value_or(0))
        text += " (header rows skipped: " + std::to_string(*record.skippedHeaderRows) + ")";
    text += " -> " + counted(count("points"), "point") + ", ";
    text += record.find("closed")->value != 0 ? std::string("closed outline") : counted(count("gaps"), "gap");
    return text;
}

std::string describeSegmentation(const SegmentedProfile& profile)
{
    FileRecord record;
    recordSegmentation(profile, record);
    return describeSegmentation(record);
}

std::string segmentOutput(const std::string& input, const std::string& outputDir)
{
    return derivedOutputPath(input, "_points.csv", outputDir);
}

namespace {

// Serves both the plan and the writing, so that the path planned is the path written.
std::string resultOutput(const SegmentRequest& request, const std::string& input)
{
    return request.format == OutputFormat::hdf5 ? hdf5Output(input, "segment", request.outputDir)
                                                : segmentOutput(input, request.outputDir);
}

} // namespace

int runSegmentCommand(const SegmentRequest& request, BatchReport& report)
{
    checkGlueDistance(request.glueDistance);
    // All outputs are planned before the first file is processed, so an error thrown here leaves
    // no half-done batch.
    OutputPlan plan(request.files);
    for (const std::string& file : request.files)
        plan.add(resultOutput(request, file));

    return processFiles(
        request.files, report,
        [&](const std::string& file, Progress&) {
            const SegmentedProfile profile = segmentProfileFile(file, request.glueDistance);
            const std::string path = resultOutput(request, file);
            if (request.format == OutputFormat::hdf5) {
                FileRecord record;
                recordSegmentation(profile, record);
                // The path goes in first because the HDF5 writer is handed the record as well.
                record.outputs.push_back(path);
                writeSegmentHdf5(path, request, file, profile, record);
                return record;
            }
            // The CSV is written under a temporary path; a failed write throws before commit, so
            // incomplete points are not committed as the result.
            OutputFile output(path);
            if (!writePointsCsv(profile.points, output.temporaryPath()))
                throw DataError(
                    fileMessage(path, "the points could not be written completely; is the disk full?"));
            output.commit();
            FileRecord record;
            recordSegmentation(profile, record);
            record.outputs.push_back(path);
            return record;
        },
        [](const FileRecord& record) {
            // Both branches above add exactly one output, which at(0) relies on.
            return record.input + ": " + describeSegmentation(record) + " -> " + record.outputs.at(0);
        });
}

namespace {

class SegmentCommand final : public Command
{
public:
    CommandHelp describe() const override
    {
        return {"Join the line pieces of a profile scan into one ordered polyline",
                "Writes NAME_points.csv: one x,y row per point, a nan,nan row at each gap.\n",
                "The segmented profile and where it starts", "NAME_profile.svg: the polyline of the segmented scan",
                "m"};
    }

    void addOptions(CLI::App& command, CommandUse use) override
    {
        command.add_option("PROFILE", m_request.files, "Profile CSV files, one line piece per row")
            ->required()
            ->type_name("PROFILE.csv");
        addGlueOption(command, m_request.glueDistance);
        addOutputDirOption(command, m_request.outputDir);
        // Other uses get no format option, so their request keeps the csv default.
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
        // Results such as NAME_points.csv end in .csv as well, so the suffix alone would take them
        // for profiles.
        return hasSuffix(fileName, ".csv") && !isToolOutputName(fileName);
    }

private:
    SegmentRequest m_request;
};

} // namespace

std::unique_ptr<Command> makeSegmentCommand()
{
    return std::make_unique<SegmentCommand>();
}

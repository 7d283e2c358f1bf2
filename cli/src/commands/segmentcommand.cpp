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

namespace railmeas {

void addGlueOption(CLI::App& command, double& glueDistance)
{
    command.add_option("--glue-distance", glueDistance,
                       "Largest gap between two line pieces of the scan that is closed by joining them")
        ->capture_default_str();
}

std::string segmentationHelp(const std::string& what, const std::string& openOption)
{
    return "Segmentation of " + what + ": the default suits a closed outline around the scanner (a tunnel,\n"
           "a whole cross-section), each piece turned by the side it shows to the centre of the scan. An\n"
           "open chain of pieces (one side of a rail head, a partial scan) falls apart that way: " + openOption +
           "\nfollows it from a free end instead, taking the nearest piece end in either direction.\n";
}

void addReaderOptions(CLI::App& command, ReaderOptions& reader, const std::string& values)
{
    reader.columnsOffered = true;
    command
        .add_option_function<std::string>(
            "--delimiter",
            [&reader](const std::string& name) {
                if (!parseDelimiterName(name, reader.delimiter))
                    throw CLI::ValidationError("--delimiter", name + " is not one of comma, semicolon, tab, whitespace");
            },
            "What separates the fields of a row: comma, semicolon, tab or whitespace (blanks and tabs) "
            "[default: found from the first data row]")
        ->type_name("NAME");
    command
        .add_option_function<std::string>(
            "--columns",
            [&reader](const std::string& text) {
                if (!parseColumnList(text, reader.columns))
                    throw CLI::ValidationError("--columns", "'" + text + "' is not a list of field numbers such as 2,3");
            },
            "The fields (numbered from 1) that hold " + values + ", for rows with more fields, e.g. an id first "
            "[default: rows of exactly those fields]")
        ->type_name("N,N...");
}

void checkGlueDistance(double glueDistance)
{
    if (!std::isfinite(glueDistance) || glueDistance < 0)
        throw UsageError("--glue-distance must be a number of zero or more (in the profile's units)");
}

SegmentedProfile segmentProfileFile(const std::string& path, const SegmentOptions& options)
{
    SegmentedProfile profile;
    profile.glueDistance = options.glueDistance;
    profile.input = readProfileInput(path, options.reader);
    if (options.open)
        scanOpenLineSegments(profile.input.lines, profile.points, options.glueDistance);
    else
        scanLineSegments(profile.input.lines, profile.points, options.glueDistance);
    return profile;
}

SegmentedProfile segmentProfileFile(const std::string& path, double glueDistance)
{
    return segmentProfileFile(path, SegmentOptions{glueDistance, false, {}});
}

void recordSegmentation(const SegmentedProfile& profile, bool open, FileRecord& record)
{
    std::size_t nanPoints = 0;
    for (const Eigen::Vector2d& p : profile.points)
        nanPoints += p.hasNaN();
    // The open form's last NaN point only says that the outline does not close.
    const bool endsOpen = !profile.points.empty() && profile.points.back().hasNaN();
    const std::size_t gaps = open && endsOpen ? nanPoints - 1 : nanPoints;
    record.samplesIn = profile.input.lines.size();
    record.skippedHeaderRows = profile.input.skippedHeaderRows;
    record.values.push_back({"points", double(profile.points.size() - nanPoints), ""});
    record.values.push_back({"gaps", double(gaps), ""});
    record.values.push_back({"closed", isClosedProfile(profile.points) ? 1.0 : 0.0, ""});
    if (open)
        record.values.push_back({"open", 1.0, ""});
}

bool looksLikeAnOpenScan(std::size_t pieces, std::size_t gaps)
{
    // A closed outline with a few real dropouts has a handful of gaps; one
    // turned the wrong way breaks at nearly every joint.
    return gaps >= 3 && gaps * 100 > 5 * pieces;
}

ProfilePoints writtenPoints(const ProfilePoints& points)
{
    ProfilePoints written = points;
    if (!written.empty() && written.back().hasNaN())
        written.pop_back();
    return written;
}

std::string describeSegmentation(const FileRecord& record, const char* openOption, double glueDistance)
{
    const auto count = [&](const char* name) { return std::size_t(record.find(name)->value); };
    const std::size_t pieces = record.samplesIn.value_or(0);
    const std::size_t gaps = count("gaps");
    const bool open = record.find("open") != nullptr;
    std::string text = std::to_string(pieces) + (pieces == 1 ? " line piece" : " line pieces");
    text += headerRowsNote(record);
    text += " -> " + counted(count("points"), "point") + ", ";
    if (record.find("closed")->value != 0)
        text += "closed outline";
    else if (open && gaps == 0)
        text += "one open polyline";
    else
        text += std::to_string(gaps) + (gaps == 1 ? " gap" : " gaps");
    if (!open && looksLikeAnOpenScan(pieces, gaps)) {
        // Without a glue distance every joint that misses by a hair is a
        // gap, in either form: the glue distance is the one to change.
        if (glueDistance > 0)
            text += "; " + std::to_string(gaps) + " gaps in " + std::to_string(pieces) +
                    " pieces look like an open scan: try " + openOption;
        else
            text += "; with --glue-distance 0 only pieces that meet exactly are joined: a small glue distance "
                    "closes the gaps";
    }
    return text;
}

std::string describeSegmentation(const SegmentedProfile& profile, bool open, const char* openOption)
{
    FileRecord record;
    recordSegmentation(profile, open, record);
    return describeSegmentation(record, openOption, profile.glueDistance);
}

std::string segmentOutput(const std::string& input, const std::string& outputDir)
{
    return derivedOutputPath(input, "_points.csv", outputDir);
}

namespace {

std::string resultOutput(const SegmentRequest& request, const std::string& input)
{
    return request.format == OutputFormat::hdf5 ? hdf5Output(input, "segment", request.outputDir)
                                                : segmentOutput(input, request.outputDir);
}

} // namespace

int runSegmentCommand(const SegmentRequest& request, BatchReport& report)
{
    checkGlueDistance(request.glueDistance);
    checkColumns(request.reader, PROFILE_ROW_KIND);
    OutputPlan plan(request.files);
    for (const std::string& file : request.files)
        plan.add(resultOutput(request, file));

    return processFiles(
        request.files, report,
        [&](const std::string& file, Progress&) {
            const SegmentedProfile profile = segmentProfileFile(file, request.options());
            const std::string path = resultOutput(request, file);
            if (request.format == OutputFormat::hdf5) {
                FileRecord record;
                recordSegmentation(profile, request.open, record);
                record.outputs.push_back(path);
                writeSegmentHdf5(path, request, file, profile, record);
                return record;
            }
            OutputFile output(path);
            if (!writePointsCsv(writtenPoints(profile.points), output.temporaryPath()))
                throw DataError(
                    fileMessage(path, "the points could not be written completely; is the disk full?"));
            output.commit();
            FileRecord record;
            recordSegmentation(profile, request.open, record);
            record.outputs.push_back(path);
            return record;
        },
        [&](const FileRecord& record) {
            return record.input + ": " + describeSegmentation(record, "--open", request.glueDistance) + " -> " +
                   record.outputs.at(0);
        });
}

namespace {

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

} // namespace railmeas

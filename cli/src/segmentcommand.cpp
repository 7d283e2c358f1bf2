#include "segmentcommand.h"

#include "clierrors.h"
#include "filebatch.h"
#include "outputfile.h"
#include "outputplan.h"
#include "plotcommand.h"
#include "profiles.h"

#include <CLI/CLI.hpp>

#include <cmath>

void addGlueOption(CLI::App& command, double& glueDistance)
{
    command.add_option("--glue-distance", glueDistance,
                       "Largest gap between two line pieces of the scan that is closed by joining them")
        ->capture_default_str();
}

void checkGlueDistance(double glueDistance)
{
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

std::string describeSegmentation(const SegmentedProfile& profile)
{
    std::size_t gaps = 0;
    for (const Eigen::Vector2d& p : profile.points)
        gaps += p.hasNaN();
    std::string text = std::to_string(profile.input.lines.size()) + " line pieces";
    if (profile.input.skippedHeaderRows)
        text += " (header rows skipped: " + std::to_string(profile.input.skippedHeaderRows) + ")";
    text += " -> " + std::to_string(profile.points.size() - gaps) + " points, ";
    text += isClosedProfile(profile.points) ? std::string("closed outline")
                                            : std::to_string(gaps) + " gaps";
    return text;
}

std::string segmentOutput(const std::string& input, const std::string& outputDir)
{
    return derivedOutputPath(input, "_points.csv", outputDir);
}

int runSegmentCommand(const SegmentRequest& request, std::ostream& out)
{
    checkGlueDistance(request.glueDistance);
    OutputPlan plan(request.files);
    for (const std::string& file : request.files)
        plan.add(segmentOutput(file, request.outputDir));

    return processFiles(request.files, out, [&](const std::string& file, Progress&) {
        const SegmentedProfile profile = segmentProfileFile(file, request.glueDistance);
        const std::string path = segmentOutput(file, request.outputDir);
        OutputFile output(path);
        if (!writePointsCsv(profile.points, output.temporaryPath()))
            throw DataError(fileMessage(path, "the points could not be written completely; is the disk full?"));
        output.commit();
        return file + ": " + describeSegmentation(profile) + " -> " + path;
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
                "The segmented profile and where it starts", "NAME_profile.svg: the polyline of the segmented scan"};
    }

    void addOptions(CLI::App& command, CommandUse) override
    {
        command.add_option("PROFILE", m_request.files, "Profile CSV files, one line piece per row")
            ->required()
            ->type_name("PROFILE.csv");
        addGlueOption(command, m_request.glueDistance);
        addOutputDirOption(command, m_request.outputDir);
    }

    int run(std::ostream& out) override { return runSegmentCommand(m_request, out); }
    int plot(const PlotOptions& options, std::ostream& out) override
    {
        return runPlotSegment(m_request, options, out);
    }

private:
    SegmentRequest m_request;
};

} // namespace

std::unique_ptr<Command> makeSegmentCommand()
{
    return std::make_unique<SegmentCommand>();
}

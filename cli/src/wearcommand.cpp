#include "wearcommand.h"

#include "clierrors.h"
#include "filebatch.h"
#include "outputplan.h"
#include "plotcommand.h"
#include "pointinput.h"
#include "valueoutput.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>

ScanInput readScanInput(const std::string& path, ScanLayout layout)
{
    ScanInput scan;
    if (layout == ScanLayout::Rows) {
        const PointInput rows = readPointInput(path, "y,z");
        scan.raw.reserve(2 * rows.first.size());
        for (std::size_t i = 0; i < rows.first.size(); ++i) {
            scan.raw.push_back(rows.first[i]);
            scan.raw.push_back(rows.second[i]);
        }
    } else {
        scan.raw = readNumberList(path);
        scan.interleaved = layout == ScanLayout::Interleaved;
        if (scan.raw.size() % 2 != 0)
            throw DataError(fileMessage(path, "holds " + std::to_string(scan.raw.size()) +
                                                  " values, an odd number; every point needs a y and a z value"));
    }
    if (scan.raw.empty())
        throw DataError(fileMessage(path, "holds no points"));
    if (scan.raw.size() / 2 > std::size_t(std::numeric_limits<std::int32_t>::max()))
        throw DataError(fileMessage(path, "holds more points than the wear calculator takes"));
    scan.count = std::uint32_t(scan.raw.size() / 2);
    return scan;
}

S_PPWCOpts wearOptions(bool rightSide, const ScanInput& scan)
{
    S_PPWCOpts options = C_PowerProfileWearCalculator::getDefaultOptions();
    options.rightSide = rightSide;
    options.interleaved = scan.interleaved;
    options.pointCount = std::int32_t(scan.count);
    return options;
}

ScanWear computeScanWear(const std::string& path, const WearRequest& request)
{
    ScanWear wear;
    wear.scan = readScanInput(path, request.layout);
    wear.calculator =
        std::make_unique<C_PowerProfileWearCalculator>(wearOptions(request.rightSide, wear.scan));
    if (!wear.calculator->setPoints(wear.scan.raw.data(), wear.scan.count))
        throw DataError(fileMessage(path, "no point could be taken in; are there y and z values?"));
    return wear;
}

std::string wearOutput(const std::string& input, bool rightSide, const std::string& outputDir)
{
    return derivedOutputPath(input, rightSide ? "_wear_right.csv" : "_wear_left.csv", outputDir);
}

namespace {

std::string pointText(const S_PPWCPoint& p)
{
    if (std::isnan(p.y) || std::isnan(p.z))
        return "not found";
    std::ostringstream text;
    text << "y " << p.y << ", z " << p.z;
    return text.str();
}

} // namespace

std::string describeWear(C_PowerProfileWearCalculator& c)
{
    const S_PPWCSideResults r = c.getSideResults();
    std::ostringstream text;
    text << "  face top:             " << pointText(r.faceTop) << "\n";
    text << "  extended face bottom: " << pointText(r.extFaceBottom) << "\n";
    text << "  edge point:           " << pointText(r.edgePoint) << "\n";
    if (!std::isnan(r.maxWear)) {
        text << "  maximum wear:         " << r.maxWear;
        if (!std::isnan(r.maxWearPoint.y))
            text << " at y " << r.maxWearPoint.y << ", z " << r.maxWearPoint.z;
        text << "\n";
    } else {
        text << "  maximum wear:         not found\n";
    }
    text << "  centre wear:          " << r.centerWear << "\n";
    if (std::isnan(r.faceLine.bottomY))
        text << "  face line:            not found\n";
    else
        text << "  face line:            from y " << r.faceLine.bottomY << ", z " << r.faceLine.bottomZ << " to y "
             << r.faceLine.topY << ", z " << r.faceLine.topZ << "\n";
    text << "  face tilt:            " << r.faceTilt << " over a height of " << r.faceTiltHeight;
    return text.str();
}

int runWearCommand(const WearRequest& request, std::ostream& out)
{
    OutputPlan plan(request.files);
    if (request.deviations)
        for (const std::string& file : request.files)
            plan.add(wearOutput(file, request.rightSide, request.outputDir));

    return processFiles(request.files, out, [&](const std::string& file, Progress&) {
        const ScanWear wear = computeScanWear(file, request);
        const ScanInput& scan = wear.scan;
        C_PowerProfileWearCalculator& calculator = *wear.calculator;
        std::string summary = file + ": " + (request.rightSide ? "right" : "left") + " side, " +
                              std::to_string(scan.count) + " points\n" + describeWear(calculator);
        if (std::isnan(calculator.getExtFaceBottom().z))
            summary += "\n  no face in the heights " + valueText(calculator.faceZLow) + " to " +
                       valueText(calculator.faceZLow + calculator.faceZSpan) +
                       " of the face search; are the heights in metres and is the side right?";
        if (request.deviations) {
            std::vector<double> deviations(scan.count);
            const std::int32_t n = calculator.getWearDeviations(deviations.data(), std::int32_t(scan.count));
            deviations.resize(std::size_t(n));
            const std::string path = wearOutput(file, request.rightSide, request.outputDir);
            writeValuesAtomically(path, deviations);
            summary += "\n  deviations written to " + path;
        }
        return summary;
    });
}

namespace {

class WearCommand final : public Command
{
public:
    CommandHelp describe() const override
    {
        return {"Face wear of one side of power-rail scans (face line, edge, maximum wear)",
                "The left side is read in reverse with y negated, as the scanner delivers it; the results are "
                "printed in the scan's own frame.\n",
                "One side of a power-rail scan with its face line and features",
                "NAME_wear_SIDE.svg: the scan, the face line, face top, extended face bottom, edge point and the "
                "point of maximum wear"};
    }

    void addOptions(CLI::App& command, CommandUse use) override
    {
        command.add_option("SCAN", m_request.files,
                           "Scans of one rail side: one y,z pair per row (heights in metres)")
            ->required()
            ->type_name("SCAN.csv");
        command
            .add_option_function<std::string>(
                "--side", [this](const std::string& side) { m_request.rightSide = side == "right"; },
                "Which side of the rail the scan shows")
            ->required()
            ->check(CLI::IsMember({"left", "right"}).description(""))
            ->type_name("left|right");
        CLI::Option* interleaved =
            command.add_flag_callback("--interleaved", [this] { m_request.layout = ScanLayout::Interleaved; },
                                      "The file holds the raw values y0,z0,y1,z1,... (any separators)");
        CLI::Option* blocks =
            command.add_flag_callback("--blocks", [this] { m_request.layout = ScanLayout::Blocks; },
                                      "The file holds all y values, then all z values (any separators)");
        interleaved->excludes(blocks);
        if (use == CommandUse::result)
            command.add_flag("--deviations", m_request.deviations,
                             "Also write the signed wear deviation of every raw point to NAME_wear_SIDE.csv");
        addOutputDirOption(command, m_request.outputDir);
    }

    int run(std::ostream& out) override { return runWearCommand(m_request, out); }
    int plot(const PlotOptions& options, std::ostream& out) override
    {
        return runPlotWear(m_request, options, out);
    }

private:
    WearRequest m_request;
};

} // namespace

std::unique_ptr<Command> makeWearCommand()
{
    return std::make_unique<WearCommand>();
}

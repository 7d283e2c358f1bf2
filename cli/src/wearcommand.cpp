/*
 * Runs the wear calculator over power-rail scans and turns its results into text and, on request,
 * a file of deviations. For each scan, the values are read into one raw array, the calculator is
 * built from options that match that array, and its results go into a FileRecord as named values.
 * The printed summary is built from the record alone, so the names stored by recordWear must match
 * those looked up by the describe functions. WearCommand fills one WearRequest from the command
 * line and hands it to the run or the plot.
 */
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

// Brings the three layouts into one array of two values per point. Rows (1,2) and (3,4) become
// 1,2,3,4, which is the interleaved order, so that branch leaves scan.interleaved at its default
// of true; only Blocks turns it off.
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
        // Rows cannot give an odd number because they are pushed in pairs, so the test is needed
        // only here. Seven values would otherwise count as three points with one value left over.
        if (scan.raw.size() % 2 != 0)
            throw DataError(fileMessage(path, "holds " + std::to_string(scan.raw.size()) +
                                                  " values, an odd number; every point needs a y and a z value"));
    }
    // Zero is even and passes the test above, so an empty list has to be caught separately.
    if (scan.raw.empty())
        throw DataError(fileMessage(path, "holds no points"));
    // The calculator's point count is a signed 32-bit number. This limit keeps the casts of
    // scan.count to int32_t, here and in later steps, from overflowing.
    if (scan.raw.size() / 2 > std::size_t(std::numeric_limits<std::int32_t>::max()))
        throw DataError(fileMessage(path, "holds more points than the wear calculator takes"));
    scan.count = std::uint32_t(scan.raw.size() / 2);
    return scan;
}

// Layout flag and point count are taken from the scan that was read, so the options always
// describe the array that setPoints receives.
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
    // The scan has to be read first, since the calculator's options depend on its count and
    // layout.
    wear.scan = readScanInput(path, request.layout);
    wear.calculator =
        std::make_unique<C_PowerProfileWearCalculator>(wearOptions(request.rightSide, wear.scan));
    if (!wear.calculator->setPoints(wear.scan.raw.data(), wear.scan.count))
        throw DataError(fileMessage(path, "no point could be taken in; are there y and z values?"));
    return wear;
}

// Used both for planning and for writing, so the planned name and the written one agree. The side
// in the suffix keeps a left and a right run over the same input apart.
std::string wearOutput(const std::string& input, bool rightSide, const std::string& outputDir)
{
    return derivedOutputPath(input, rightSide ? "_wear_right.csv" : "_wear_left.csv", outputDir);
}

void recordWear(C_PowerProfileWearCalculator& c, FileRecord& record)
{
    const S_PPWCSideResults r = c.getSideResults();
    const auto add = [&](const std::string& name, double value) {
        record.values.push_back({name, value, record.unit});
    };
    // Stores a point under two names, so "maximum wear y" and "maximum wear z" can stand beside
    // the plain value "maximum wear".
    const auto addPoint = [&](const std::string& name, const S_PPWCPoint& p) {
        add(name + " y", p.y);
        add(name + " z", p.z);
    };
    addPoint("face top", r.faceTop);
    addPoint("extended face bottom", r.extFaceBottom);
    addPoint("edge point", r.edgePoint);
    add("maximum wear", r.maxWear);
    addPoint("maximum wear", r.maxWearPoint);
    add("centre wear", r.centerWear);
    add("face line bottom y", r.faceLine.bottomY);
    add("face line bottom z", r.faceLine.bottomZ);
    add("face line top y", r.faceLine.topY);
    add("face line top z", r.faceLine.topZ);
    add("face tilt", r.faceTilt);
    add("face tilt height", r.faceTiltHeight);
    add("face search from z", c.faceZLow);
    // The calculator holds a start and a span, while the record holds both ends: a start of 0.01
    // and a span of 0.03 are stored as 0.01 and 0.04.
    add("face search to z", c.faceZLow + c.faceZSpan);
}

namespace {

// The name must be one that recordWear stored as a point, because the result of find is
// dereferenced directly. One NaN coordinate is enough to make the point "not found".
std::string pointText(const FileRecord& record, const std::string& name)
{
    const double y = record.find(name + " y")->value;
    const double z = record.find(name + " z")->value;
    if (std::isnan(y) || std::isnan(z))
        return "not found";
    std::ostringstream text;
    text << "y " << y << ", z " << z;
    return text.str();
}

} // namespace

std::string describeWear(const FileRecord& record)
{
    const auto value = [&](const std::string& name) { return record.find(name)->value; };
    std::ostringstream text;
    text << "  face top:             " << pointText(record, "face top") << "\n";
    text << "  extended face bottom: " << pointText(record, "extended face bottom") << "\n";
    text << "  edge point:           " << pointText(record, "edge point") << "\n";
    // The value and its position are tested separately: a wear without a position is still
    // printed, just without the "at" part.
    if (!std::isnan(value("maximum wear"))) {
        text << "  maximum wear:         " << value("maximum wear");
        if (!std::isnan(value("maximum wear y")))
            text << " at y " << value("maximum wear y") << ", z " << value("maximum wear z");
        text << "\n";
    } else {
        text << "  maximum wear:         not found\n";
    }
    text << "  centre wear:          " << value("centre wear") << "\n";
    if (std::isnan(value("face line bottom y")))
        text << "  face line:            not found\n";
    else
        text << "  face line:            from y " << value("face line bottom y") << ", z "
             << value("face line bottom z") << " to y " << value("face line top y") << ", z "
             << value("face line top z") << "\n";
    text << "  face tilt:            " << value("face tilt") << " over a height of " << value("face tilt height");
    return text.str();
}

std::string describeWearFile(const FileRecord& record, bool rightSide)
{
    std::string summary = record.input + ": " + (rightSide ? "right" : "left") + " side, " +
                          std::to_string(record.samplesIn.value_or(0)) + " points\n" + describeWear(record);
    // A NaN here means the face search gave no bottom, so the searched heights are added to help
    // the user spot a wrong unit or side.
    if (std::isnan(record.find("extended face bottom z")->value))
        summary += "\n  no face in the heights " + valueText(record.find("face search from z")->value) + " to " +
                   valueText(record.find("face search to z")->value) +
                   " of the face search; are the heights in metres and is the side right?";
    if (!record.outputs.empty())
        summary += "\n  deviations written to " + record.outputs.front();
    return summary;
}

int runWearCommand(const WearRequest& request, BatchReport& report)
{
    // All output names go into the plan before the first scan is processed. Without deviations the
    // plan holds the inputs only.
    OutputPlan plan(request.files);
    if (request.deviations)
        for (const std::string& file : request.files)
            plan.add(wearOutput(file, request.rightSide, request.outputDir));

    return processFiles(
        request.files, report,
        [&](const std::string& file, Progress&) {
            const ScanWear wear = computeScanWear(file, request);
            const ScanInput& scan = wear.scan;
            C_PowerProfileWearCalculator& calculator = *wear.calculator;
            FileRecord record;
            record.samplesIn = scan.count;
            recordWear(calculator, record);
            if (request.deviations) {
                // Sized for one value per point, then cut to the number the calculator returns:
                // with 500 points and a return of 480, 480 lines are written.
                std::vector<double> deviations(scan.count);
                const std::int32_t n =
                    calculator.getWearDeviations(deviations.data(), std::int32_t(scan.count));
                deviations.resize(std::size_t(n));
                const std::string path = wearOutput(file, request.rightSide, request.outputDir);
                writeValuesAtomically(path, deviations);
                // Listed only once the write has returned; describeWearFile reports the first
                // entry as the deviations file.
                record.outputs.push_back(path);
            }
            return record;
        },
        [&](const FileRecord& record) { return describeWearFile(record, request.rightSide); });
}

namespace {

// The options are bound to members of m_request, so the command object must outlive the parsing
// that fills them.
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
        // The callback treats everything but "right" as left; the IsMember check is what keeps a
        // misspelt side from being taken as left.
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
        // Both flags set the same field, so giving both is refused instead of letting one override
        // the other. With neither, the layout stays Rows.
        interleaved->excludes(blocks);
        // For other uses the flag does not exist and m_request.deviations keeps its default of
        // false.
        if (use == CommandUse::result)
            command.add_flag("--deviations", m_request.deviations,
                             "Also write the signed wear deviation of every raw point to NAME_wear_SIDE.csv");
        addOutputDirOption(command, m_request.outputDir);
    }

    int run(BatchReport& report) override { return runWearCommand(m_request, report); }
    int plot(const PlotOptions& options, BatchReport& report) override
    {
        return runPlotWear(m_request, options, report);
    }

private:
    WearRequest m_request;
};

} // namespace

std::unique_ptr<Command> makeWearCommand()
{
    return std::make_unique<WearCommand>();
}

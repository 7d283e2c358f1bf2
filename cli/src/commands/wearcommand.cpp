#include "wearcommand.h"

#include "segmentcommand.h"

#include "clierrors.h"
#include "filebatch.h"
#include "hdf5output.h"
#include "outputfile.h"
#include "outputplan.h"
#include "plotcommand.h"
#include "pointinput.h"
#include "valueoutput.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>

namespace railmeas {

ScanInput readScanInput(const std::string& path, ScanLayout layout, const ReaderOptions& reader)
{
    ScanInput scan;
    if (layout == ScanLayout::rows) {
        const PointInput rows = readPointInput(path, "y,z", reader);
        scan.skippedHeaderRows = rows.skippedHeaderRows;
        scan.raw.reserve(2 * rows.first.size());
        for (std::size_t i = 0; i < rows.first.size(); ++i) {
            scan.raw.push_back(rows.first[i]);
            scan.raw.push_back(rows.second[i]);
        }
    } else {
        scan.raw = readNumberList(path);
        scan.interleaved = layout == ScanLayout::interleaved;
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

std::pair<ScanInput, ScanInput> splitSides(const ScanInput& scan)
{
    ScanInput left, right;
    bool toLeft = false;
    bool classified = false;
    // Points without a y value stay with the side before them; those before
    // the first classified point go with it.
    for (std::uint32_t i = 0; i < scan.count && !classified; ++i)
        if (!std::isnan(scan.y(i))) {
            toLeft = scan.y(i) < 0;
            classified = true;
        }
    for (std::uint32_t i = 0; i < scan.count; ++i) {
        const double y = scan.y(i);
        if (!std::isnan(y))
            toLeft = y < 0;
        ScanInput& side = toLeft ? left : right;
        side.raw.push_back(y);
        side.raw.push_back(scan.z(i));
        ++side.count;
    }
    return {std::move(left), std::move(right)};
}

S_PPWCOpts wearOptions(bool rightSide, const ScanInput& scan)
{
    S_PPWCOpts options = C_PowerProfileWearCalculator::getDefaultOptions();
    options.rightSide = rightSide;
    options.interleaved = scan.interleaved;
    options.pointCount = std::int32_t(scan.count);
    return options;
}

double metresPerUnit(const std::string& unit)
{
    if (unit == "m")
        return 1;
    if (unit == "cm")
        return 0.01;
    if (unit == "mm")
        return 0.001;
    throw UsageError("the unit of a scan must be m, cm or mm, not '" + unit + "'");
}

const char* const WEAR_SHOWN_UNIT = "mm";

double shownPerUnit(const std::string& unit)
{
    return metresPerUnit(unit) * 1000;
}

std::string sideName(bool rightSide)
{
    return rightSide ? "right" : "left";
}

std::string wearOutput(const std::string& input, bool rightSide, const std::string& outputDir)
{
    return derivedOutputPath(input, "_wear_" + sideName(rightSide) + ".csv", outputDir);
}

namespace {

// A value as a person reads it: six significant digits, never "-0".
std::string number(double v)
{
    std::ostringstream text;
    text << (v == 0 ? 0.0 : v);
    return text.str();
}

std::string length(double v, const std::string& unit)
{
    return number(v) + " " + unit;
}

bool isFound(const S_PPWCPoint& p)
{
    return !std::isnan(p.y) && !std::isnan(p.z);
}

std::string pointText(const S_PPWCPoint& p, const std::string& unit)
{
    if (!isFound(p))
        return "not found";
    return "y " + length(p.y, unit) + ", z " + length(p.z, unit);
}

S_PPWCPoint scaled(S_PPWCPoint p, double factor)
{
    return {p.y * factor, p.z * factor};
}

// Results of the calculator (metres) in the scan's unit.
S_PPWCSideResults inUnit(S_PPWCSideResults r, double unitsPerMetre)
{
    if (unitsPerMetre == 1)
        return r;
    for (S_PPWCPoint* p : {&r.faceTop, &r.extFaceBottom, &r.edgePoint, &r.wearCenter, &r.maxWearPoint})
        *p = scaled(*p, unitsPerMetre);
    for (double* v : {&r.maxWear, &r.centerWear, &r.faceTilt, &r.faceTiltHeight, &r.faceLine.bottomY,
                      &r.faceLine.topY, &r.faceLine.bottomZ, &r.faceLine.topZ})
        *v *= unitsPerMetre;
    return r;
}

struct TakenIn
{
    ScanInput metres; // what the calculator reads; it must outlive the calculator's use
    std::unique_ptr<C_PowerProfileWearCalculator> calculator;
};

// The side's raw values handed to a calculator, in metres.
TakenIn takeIn(const ScanInput& scan, bool rightSide, double metres)
{
    TakenIn t;
    t.metres = scan;
    if (metres != 1)
        for (double& v : t.metres.raw)
            v *= metres;
    t.calculator = std::make_unique<C_PowerProfileWearCalculator>(wearOptions(rightSide, t.metres));
    if (!t.calculator->setPoints(t.metres.raw.data(), t.metres.count))
        t.calculator.reset();
    return t;
}

// Why a side found no face line, and what to check: one line, lengths in
// the shown unit; the question names the unit the scan was read in.
std::string failureText(const SideWear& side, const C_PowerProfileWearCalculator& c, double metres,
                        const std::string& unit, bool bothSides)
{
    const double shown = metres * 1000;
    const std::string shownUnit = WEAR_SHOWN_UNIT;
    double zMin = quietNaN(), zMax = quietNaN();
    for (std::uint32_t i = 0; i < side.scan.count; ++i) {
        const double z = side.scan.z(i);
        if (std::isnan(z))
            continue;
        zMin = std::isnan(zMin) ? z : std::min(zMin, z);
        zMax = std::isnan(zMax) ? z : std::max(zMax, z);
    }
    const double low = c.faceZLow * 1000;
    const double high = (c.faceZLow + c.faceZSpan) * 1000;
    std::string text = sideName(side.rightSide) + " side: no face line; " + std::to_string(side.scan.count) +
                       (std::isnan(zMin) ? " points, none with a height"
                                         : " points at heights " + number(zMin * shown) + " to " +
                                               length(zMax * shown, shownUnit));
    if (isFound(side.results.extFaceBottom))
        return text + ", a face at " + pointText(scaled(side.results.extFaceBottom, shown), shownUnit) +
               " but no face top above it; is the top of the face in the scan?";
    text += ", no face between the heights " + number(low) + " and " + length(high, shownUnit);
    if (std::max(zMin * shown, low) > std::min(zMax * shown, high) || std::isnan(zMin))
        return text + "; are the heights in " + unit + ", counted upwards?";
    // The same points read as the other side.
    const TakenIn other = takeIn(side.scan, !side.rightSide, metres);
    if (other.calculator != nullptr && !std::isnan(other.calculator->getMaxWear()))
        return text + "; read as the " + sideName(!side.rightSide) + " side they give one: " +
               (bothSides ? "is the left side at negative y?" : "is --side " + sideName(side.rightSide) + " wrong?");
    return text + "; is this one side of a power-rail scan?";
}

std::string idString(double v)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

// NAME_wear_SIDE.csv: "y,z,deviation", then one row per raw point: the
// point as read and its deviation, so that a row says where it lies.
void writeDeviations(const std::string& path, const SideWear& side)
{
    OutputFile output(path);
    {
        std::ofstream file(output.temporaryPath(), std::ios::binary | std::ios::trunc);
        file << "y,z,deviation\n";
        for (std::uint32_t i = 0; i < side.scan.count; ++i)
            file << idString(side.scan.y(i)) << ',' << idString(side.scan.z(i)) << ','
                 << valueText(side.deviations[i]) << '\n';
        file.flush();
        if (!file)
            throw DataError(fileMessage(path, "the deviations could not be written completely; is the disk full?"));
    }
    output.commit();
}

std::vector<bool> sidesOf(WearSide side)
{
    if (side == WearSide::both)
        return {false, true};
    return {side == WearSide::right};
}

} // namespace

std::vector<SideWear> computeScanWear(const std::string& path, const WearRequest& request)
{
    const double metres = metresPerUnit(request.unit);
    const ScanInput scan = readScanInput(path, request.layout, request.reader);
    std::vector<std::pair<bool, ScanInput>> parts;
    if (request.side == WearSide::both) {
        auto [left, right] = splitSides(scan);
        left.skippedHeaderRows = right.skippedHeaderRows = scan.skippedHeaderRows;
        parts.emplace_back(false, std::move(left));
        parts.emplace_back(true, std::move(right));
    } else {
        parts.emplace_back(request.side == WearSide::right, scan);
    }

    std::vector<SideWear> sides;
    for (auto& [rightSide, part] : parts) {
        SideWear side;
        side.rightSide = rightSide;
        side.scan = std::move(part);
        if (side.scan.count == 0) {
            side.failure = sideName(rightSide) + " side: no point at " + (rightSide ? "y >= 0" : "y < 0") +
                           "; does the scan hold both sides?";
            sides.push_back(std::move(side));
            continue;
        }
        const TakenIn t = takeIn(side.scan, rightSide, metres);
        if (t.calculator == nullptr) {
            side.failure = sideName(rightSide) + " side: no point could be taken in; are there y and z values?";
            sides.push_back(std::move(side));
            continue;
        }
        C_PowerProfileWearCalculator& c = *t.calculator;
        side.results = inUnit(c.getSideResults(), 1 / metres);
        side.found = !std::isnan(side.results.maxWear);
        if (!side.found)
            side.failure = failureText(side, c, metres, request.unit, request.side == WearSide::both);
        if (request.deviations) {
            side.deviations.assign(side.scan.count, quietNaN());
            c.getWearDeviations(side.deviations.data(), std::int32_t(side.scan.count));
            if (metres != 1)
                for (double& d : side.deviations)
                    d /= metres;
        }
        sides.push_back(std::move(side));
    }
    return sides;
}

namespace {

// "left " or "right " before every value name when a call reads both sides.
std::string prefixOf(const WearRequest& request, bool rightSide)
{
    return request.side == WearSide::both ? sideName(rightSide) + " " : std::string();
}

double valueOf(const FileRecord& record, const std::string& name)
{
    const NamedValue* v = record.find(name);
    return v != nullptr ? v->value : quietNaN();
}

S_PPWCPoint pointOf(const FileRecord& record, const std::string& name)
{
    return {valueOf(record, name + " y"), valueOf(record, name + " z")};
}

} // namespace

void recordWear(const SideWear& side, const std::string& prefix, FileRecord& record)
{
    const S_PPWCSideResults& r = side.results;
    const auto add = [&](const std::string& name, double value, const std::string& unit) {
        record.values.push_back({prefix + name, value, unit});
    };
    const auto addPoint = [&](const std::string& name, const S_PPWCPoint& p) {
        add(name + " y", p.y, record.unit);
        add(name + " z", p.z, record.unit);
    };
    add("points", double(side.scan.count), "");
    addPoint("face top", r.faceTop);
    addPoint("extended face bottom", r.extFaceBottom);
    addPoint("edge point", r.edgePoint);
    add("maximum wear", r.maxWear, record.unit);
    addPoint("maximum wear", r.maxWearPoint);
    add("centre wear", r.centerWear, record.unit);
    addPoint("face line bottom", {r.faceLine.bottomY, r.faceLine.bottomZ});
    addPoint("face line top", {r.faceLine.topY, r.faceLine.topZ});
    add("face tilt", r.faceTilt, record.unit);
    add("face tilt height", r.faceTiltHeight, record.unit);
}

std::string describeWear(const FileRecord& record, const std::string& prefix)
{
    const std::string unit = WEAR_SHOWN_UNIT;
    const double shown = shownPerUnit(record.unit);
    const auto value = [&](const std::string& name) { return valueOf(record, prefix + name) * shown; };
    const auto point = [&](const std::string& name) { return scaled(pointOf(record, prefix + name), shown); };
    std::string text;
    text += "  face top:             " + pointText(point("face top"), unit) + "\n";
    text += "  extended face bottom: " + pointText(point("extended face bottom"), unit) + "\n";
    text += "  edge point:           " + pointText(point("edge point"), unit) + "\n";
    const double maxWear = value("maximum wear");
    if (std::isnan(maxWear))
        text += "  maximum wear:         not found\n";
    else
        text += "  maximum wear:         " + length(maxWear, unit) +
                (isFound(point("maximum wear")) ? " at " + pointText(point("maximum wear"), unit) : "") + "\n";
    const double centreWear = value("centre wear");
    text += "  centre wear:          " + (std::isnan(centreWear) ? "not found" : length(centreWear, unit)) + "\n";
    if (!isFound(point("face line bottom")))
        text += "  face line:            not found\n";
    else
        text += "  face line:            from " + pointText(point("face line bottom"), unit) + " to " +
                pointText(point("face line top"), unit) + "\n";
    const double tilt = value("face tilt");
    text += "  face tilt:            " + (std::isnan(tilt) ? "not found" : length(tilt, unit)) +
            " over a height of " + length(value("face tilt height"), unit);
    return text;
}

int runWearCommand(const WearRequest& request, BatchReport& report)
{
    metresPerUnit(request.unit);
    OutputPlan plan(request.files);
    const bool hdf5 = request.format == OutputFormat::hdf5;
    if (hdf5)
        for (const std::string& file : request.files)
            plan.add(hdf5Output(file, "wear", request.outputDir));
    else if (request.deviations)
        for (const std::string& file : request.files)
            for (const bool rightSide : sidesOf(request.side))
                plan.add(wearOutput(file, rightSide, request.outputDir));

    const std::size_t firstRecord = report.records.size();
    const int status = processFiles(
        request.files, report,
        [&](const std::string& file, Progress&) {
            const std::vector<SideWear> sides = computeScanWear(file, request);
            std::string failures;
            bool anyFound = false;
            for (const SideWear& side : sides) {
                anyFound = anyFound || side.found;
                if (!side.found)
                    failures += (failures.empty() ? "" : "; ") + side.failure;
            }
            if (!anyFound)
                throw DataError(fileMessage(file, failures));

            FileRecord record;
            record.unit = request.unit;
            std::size_t points = 0;
            for (const SideWear& side : sides) {
                points += side.scan.count;
                recordWear(side, prefixOf(request, side.rightSide), record);
                if (!hdf5 && request.deviations && side.found) {
                    const std::string path = wearOutput(file, side.rightSide, request.outputDir);
                    writeDeviations(path, side);
                    record.outputs.push_back(path);
                }
            }
            record.samplesIn = points;
            record.skippedHeaderRows = sides.front().scan.skippedHeaderRows;
            if (hdf5) {
                record.outputs.push_back(hdf5Output(file, "wear", request.outputDir));
                writeWearHdf5(record.outputs.back(), request, file, sides, record);
            }
            // One side found its face line, the other did not: the found
            // side's block is printed, and the file counts as failed.
            if (!failures.empty())
                record.message = fileMessage(file, failures);
            return record;
        },
        [&](const FileRecord& record) {
            std::string text;
            std::size_t output = 0;
            for (const bool rightSide : sidesOf(request.side)) {
                const std::string prefix = prefixOf(request, rightSide);
                if (!text.empty())
                    text += "\n";
                if (std::isnan(valueOf(record, prefix + "maximum wear"))) {
                    text += record.message;
                    continue;
                }
                text += record.input + ": " + sideName(rightSide) + " side, " +
                        std::to_string(std::size_t(valueOf(record, prefix + "points"))) + " points" + headerRowsNote(record) + "\n" + describeWear(record, prefix);
                if (!hdf5 && output < record.outputs.size())
                    text += "\n  deviations written to " + record.outputs[output++];
            }
            if (hdf5 && !record.outputs.empty())
                text += "\n  results written to " + record.outputs.front();
            return text;
        });

    bool partlyFailed = false;
    for (std::size_t i = firstRecord; i < report.records.size(); ++i) {
        FileRecord& record = report.records[i];
        if (record.status == FileStatus::done && !record.message.empty()) {
            record.status = FileStatus::failed;
            partlyFailed = true;
        }
    }
    return partlyFailed ? exitcode::data : status;
}

namespace {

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

    void addOptions(CLI::App& command, CommandUse use) override
    {
        command.add_option("SCAN", m_request.files,
                           "Power-rail scans: one y,z pair per row (lengths in --unit, m unless given)")
            ->required()
            ->type_name("SCAN.csv");
        command
            .add_option_function<std::string>(
                "--side",
                [this](const std::string& side) {
                    m_request.side = side == "both" ? WearSide::both
                                                    : (side == "right" ? WearSide::right : WearSide::left);
                },
                "Which side of the rail the scan shows; both: the points at negative y are the left side")
            ->required()
            ->check(CLI::IsMember({"left", "right", "both"}).description(""))
            ->type_name("left|right|both");
        CLI::Option* interleaved =
            command.add_flag_callback("--interleaved", [this] { m_request.layout = ScanLayout::interleaved; },
                                      "The file holds the raw values y0,z0,y1,z1,... (any separators)");
        CLI::Option* blocks =
            command.add_flag_callback("--blocks", [this] { m_request.layout = ScanLayout::blocks; },
                                      "The file holds all y values, then all z values (any separators)");
        interleaved->excludes(blocks);
        addReaderOptions(command, m_request.reader, "y,z");
        if (use == CommandUse::result)
            command.add_flag("--deviations", m_request.deviations,
                             "Also write NAME_wear_SIDE.csv: a header y,z,deviation, then the y, the z and the signed "
                             "wear deviation of every raw point of the side, in the scan's unit (nan where no wear "
                             "applies)");
        addOutputDirOption(command, m_request.outputDir);
        if (use == CommandUse::result)
            addOutputFormatOption(command, m_request.format);
    }

    // --unit names the scan's unit; the calculator's metres are converted.
    int run(BatchReport& report) override
    {
        m_request.unit = report.options.unit;
        return runWearCommand(m_request, report);
    }
    int plot(const PlotOptions& options, BatchReport& report) override
    {
        m_request.unit = report.options.unit;
        return runPlotWear(m_request, options, report);
    }

    std::vector<std::string>& inputs() override { return m_request.files; }
    const std::string& outputDir() const override { return m_request.outputDir; }
    bool takesFromFolder(const std::string& fileName) const override
    {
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

#include "distancecommand.h"

#include "clierrors.h"
#include "distancecalculator.h"
#include "filebatch.h"
#include "hdf5output.h"
#include "outputfile.h"
#include "outputplan.h"
#include "plotcommand.h"
#include "printabletext.h"
#include "valueoutput.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <sstream>

namespace railmeas {

namespace {

void checkCoordinates(const std::string& path, std::size_t line, std::initializer_list<double> coordinates)
{
    for (const double c : coordinates)
        if (std::fabs(c) > LARGEST_COORDINATE)
            throw DataError(fileMessage(path, "line " + std::to_string(line) + ": the coordinate " + valueText(c) +
                                                  " lies beyond " + valueText(LARGEST_COORDINATE) +
                                                  ", where distances lose their sign to rounding; subtract a "
                                                  "common offset from the reference and the points"));
}

// The shortest text that reads back as the same double.
char* exactText(char* out, char* end, double value)
{
    if (std::isnan(value)) {
        std::memcpy(out, "nan", 3);
        return out + 3;
    }
    return std::to_chars(out, end, value).ptr;
}

// NAME_distances.csv: a header row, then x,y,distance for each point.
void writeDistanceTable(const std::string& path, const PointInput& measured, const std::vector<double>& distances)
{
    OutputFile output(path);
    std::FILE* file = std::fopen(output.temporaryPath().c_str(), "wb");
    bool written = file != nullptr;
    if (file) {
        std::vector<char> block(1 << 16);
        constexpr std::size_t ROW = 3 * 32;
        std::size_t used = 0;
        const auto flush = [&] {
            written = written && std::fwrite(block.data(), 1, used, file) == used;
            used = 0;
        };
        const char header[] = "x,y,distance\n";
        std::memcpy(block.data(), header, sizeof header - 1);
        used = sizeof header - 1;
        char* const end = block.data() + block.size();
        for (std::size_t i = 0; i < distances.size(); ++i) {
            if (used + ROW > block.size())
                flush();
            char* at = block.data() + used;
            at = exactText(at, end, measured.first[i]);
            *at++ = ',';
            at = exactText(at, end, measured.second[i]);
            *at++ = ',';
            at = exactText(at, end, distances[i]);
            *at++ = '\n';
            used = std::size_t(at - block.data());
        }
        flush();
        written = std::fclose(file) == 0 && written;
    }
    if (!written)
        throw DataError(fileMessage(path, "the distances could not be written completely; is the disk full?"));
    output.commit();
}

} // namespace

void checkDistanceParameters(const DistanceParameters& parameters)
{
    checkGlueDistance(parameters.glueDistance);
    if (!std::isfinite(parameters.centerX) || !std::isfinite(parameters.centerY))
        throw UsageError("--center needs two finite numbers X Y");
    if (parameters.windowChosen && parameters.window < 1)
        throw UsageError("--window must be at least 1 reference segment");
    if (std::fabs(parameters.centerX) > LARGEST_COORDINATE || std::fabs(parameters.centerY) > LARGEST_COORDINATE)
        throw UsageError("--center must lie within " + valueText(LARGEST_COORDINATE) + " of the origin");
    if (parameters.parts < 0)
        throw UsageError("--parts must be at least 1");
}

ReferenceArrays toReferenceArrays(const ProfilePoints& points)
{
    ReferenceArrays reference;
    reference.x.reserve(points.size());
    reference.y.reserve(points.size());
    for (const Eigen::Vector2d& p : points) {
        reference.x.push_back(p.x());
        reference.y.push_back(p.y());
    }
    return reference;
}

DistanceResult measureDistances(ReferenceArrays& reference, PointInput& measured,
                                const DistanceParameters& parameters)
{
    S_DistanceCalcParameters calc;
    calc.engine = parameters.windowChosen ? DistanceEngine::nearestPoints : DistanceEngine::exact;
    calc.precision = parameters.windowChosen ? parameters.window : 1;
    calc.lmsCenter = Eigen::Vector2d(parameters.centerX, parameters.centerY);
    calc.pointsCapacity = std::uint32_t(measured.first.size());
    if (parameters.parts > 0)
        calc.numParts = parameters.parts;

    DistanceResult result;
    result.distances.assign(measured.first.size(), quietNaN());
    S_ProfileArrays measuredArrays{std::uint32_t(measured.first.size()), measured.first.data(),
                                   measured.second.data()};
    C_ProfilesDistanceCalculator calculator;
    calculator.setup(calc);
    result.parts = calculator.partsFor(std::uint32_t(reference.x.size()));
    calculator.calcProfilesDistances(reference.arrays(), measuredArrays, result.distances.data(), result.extremes);
    return result;
}

MeasuredDistances measureDistanceFile(ReferenceArrays& reference, const std::string& path, const ReaderOptions& reader,
                                      const DistanceParameters& parameters)
{
    MeasuredDistances file;
    file.measured = readPointInput(path, "x,y", reader);
    for (std::size_t i = 0; i < file.measured.first.size(); ++i)
        checkCoordinates(path, file.measured.skippedHeaderRows + i + 1,
                         {file.measured.first[i], file.measured.second[i]});
    file.result = measureDistances(reference, file.measured, parameters);
    return file;
}

bool readReference(const DistanceRequest& request, SegmentedProfile& reference)
{
    try {
        checkRegularInput(request.reference);
        reference = segmentProfileFile(request.reference,
                                       SegmentOptions{request.parameters.glueDistance, request.openReference, {}});
        const ProfileInput& input = reference.input;
        for (std::size_t k = 0; k < input.lines.size(); ++k) {
            const ProfileLine& piece = input.lines[k];
            checkCoordinates(request.reference, input.skippedHeaderRows + k + 1,
                             {piece.first.x(), piece.first.y(), piece.second.x(), piece.second.y()});
        }
        orientOpenOutline(reference.points,
                          Eigen::Vector2d(request.parameters.centerX, request.parameters.centerY));
        return true;
    } catch (const DataError& e) {
        reportError(std::string(e.what()) + " (the --reference profile)");
        return false;
    }
}

std::string distancesOutput(const std::string& measured, const std::string& outputDir)
{
    return derivedOutputPath(measured, "_distances.csv", outputDir);
}

namespace {

// "D at (X, Y)" from the values prefix, prefix x and prefix y.
std::string describePoint(const FileRecord& record, const std::string& prefix)
{
    return withUnit(record.find(prefix)->value, record.unit) + " at (" + valueText(record.find(prefix + " x")->value) +
           ", " + valueText(record.find(prefix + " y")->value) + ")" + (record.unit.empty() ? "" : " " + record.unit);
}

void recordPoint(FileRecord& record, const std::string& prefix, const S_PointDistance& p)
{
    record.values.push_back({prefix, p.distance, record.unit});
    record.values.push_back({prefix + " x", p.x, record.unit});
    record.values.push_back({prefix + " y", p.y, record.unit});
}

} // namespace

std::string describeDistances(const FileRecord& record)
{
    return record.input + ": " + counted(record.samplesIn.value_or(0), "point") + headerRowsNote(record) + " -> " +
           record.outputs.at(0) + "; smallest " + describePoint(record, "smallest") + ", largest " +
           describePoint(record, "largest");
}

int runDistanceCommand(const DistanceRequest& request, BatchReport& report)
{
    checkDistanceParameters(request.parameters);
    std::vector<std::string> inputs = request.files;
    inputs.push_back(request.reference);
    OutputPlan plan(inputs);
    const auto resultOutput = [&](const std::string& file) {
        return request.format == OutputFormat::hdf5 ? hdf5Output(file, "distances", request.outputDir)
                                                    : distancesOutput(file, request.outputDir);
    };
    for (const std::string& file : request.files)
        plan.add(resultOutput(file));

    SegmentedProfile reference;
    if (!readReference(request, reference))
        return exitcode::data;
    ReferenceArrays referenceArrays = toReferenceArrays(reference.points);
    report.out << printableLines(request.reference + ": reference, " +
                                 describeSegmentation(reference, request.openReference, "--open-reference"))
               << std::endl;

    return processFiles(
        request.files, report,
        [&](const std::string& input, Progress&) {
            const MeasuredDistances file = measureDistanceFile(referenceArrays, input, request.reader, request.parameters);
            const DistanceResult& result = file.result;
            const std::string path = resultOutput(input);
            if (request.format == OutputFormat::csv)
                writeDistanceTable(path, file.measured, result.distances);
            FileRecord record;
            record.unit = report.options.unit;
            record.outputs.push_back(path);
            record.samplesIn = result.distances.size();
            record.skippedHeaderRows = file.measured.skippedHeaderRows;
            std::size_t valid = 0;
            double sum = 0;
            for (const double d : result.distances)
                if (!std::isnan(d)) {
                    sum += d;
                    ++valid;
                }
            record.nanOut = result.distances.size() - valid;
            if (valid) {
                record.minimum = result.extremes.min.distance;
                record.maximum = result.extremes.max.distance;
                record.mean = sum / double(valid);
            }
            recordPoint(record, "smallest", result.extremes.min);
            recordPoint(record, "largest", result.extremes.max);
            if (request.format == OutputFormat::hdf5)
                writeDistancesHdf5(path, request, input, file, record);
            return record;
        },
        describeDistances);
}

namespace {

class DistanceCommand final : public Command
{
public:
    CommandHelp describe() const override
    {
        return {"Signed distances of measured points from a reference profile (positive outside)",
                std::string("Writes NAME_distances.csv: a header row, then x,y,distance for each measured point, in point "
                "order. Each distance is from the nearest segment of the whole reference, whatever the order "
                "of the points; --window N trades that for the windowed search.\n") +
                    segmentationHelp("the reference", "--open-reference"),
                "The reference profile with the measured points coloured by signed distance",
                "NAME_distances.svg: reference outline and measured points (blue inside, red outside)", "m"};
    }

    void addOptions(CLI::App& command, CommandUse use) override
    {
        command.add_option("--reference", m_request.reference,
                           "The reference profile: line pieces x1,y1,x2,y2 per row")
            ->required()
            ->type_name("PROFILE.csv");
        command.add_option("MEASURED", m_request.files, "Measured points, one x,y per row")
            ->required()
            ->type_name("MEASURED.csv");
        DistanceParameters& p = m_request.parameters;
        command
            .add_option_function<std::vector<double>>(
                "--center",
                [&p](const std::vector<double>& xy) {
                    p.centerX = xy.at(0);
                    p.centerY = xy.at(1);
                },
                "The scanner centre X Y; it decides the sign where a segment end is nearest [default: 0 1]")
            ->expected(2)
            ->type_name("NUM");
        command
            .add_option_function<int>(
                "--window",
                [&p](int window) {
                    p.window = window;
                    p.windowChosen = true;
                },
                "Use the windowed search instead of the exact one: only N reference segments around each "
                "point's expected position. It assumes that the measured points follow the reference evenly "
                "and in its order; where they do not (partial or shuffled scans) its distances are wrong")
            ->type_name("N");
        command.add_option("--parts", p.parts, "Parts computed in parallel [default: one per processor]")
            ->check(CLI::Range(1, 256));
        addGlueOption(command, p.glueDistance);
        command.add_flag("--open-reference", m_request.openReference,
                         "Segment the reference as an open chain from a free end (one side of a rail head, a "
                         "partial scan) instead of around the centre of a closed outline");
        addReaderOptions(command, m_request.reader, "x,y");
        addOutputDirOption(command, m_request.outputDir);
        if (use == CommandUse::result)
            addOutputFormatOption(command, m_request.format);
    }

    int run(BatchReport& report) override { return runDistanceCommand(m_request, report); }
    int plot(const PlotOptions& options, BatchReport& report) override
    {
        return runPlotDistances(m_request, options, report);
    }

    std::vector<std::string>& inputs() override { return m_request.files; }
    const std::string& outputDir() const override { return m_request.outputDir; }
    bool takesFromFolder(const std::string& fileName) const override
    {
        return hasSuffix(fileName, ".csv") && !isToolOutputName(fileName);
    }

private:
    DistanceRequest m_request;
};

} // namespace

std::unique_ptr<Command> makeDistanceCommand()
{
    return std::make_unique<DistanceCommand>();
}

} // namespace railmeas

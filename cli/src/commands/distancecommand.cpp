/*
 * Measures the signed distance of each point in one or more measured files from a single reference
 * profile, and writes the result as CSV, HDF5 or a picture. The command class fills one
 * DistanceRequest from the command line, and both of its entry points end in runDistanceSinks.
 * That function checks the parameters, plans the sinks, reads and orients the reference once, then
 * passes each file through measureDistanceFile to the chosen sink. The segmented reference and its
 * plain arrays are shared by all files. The order matters: the window short form is settled before
 * the parameter check, and the outline is oriented before its points are copied into the arrays.
 */
#include "distancecommand.h"

#include "processors.h"

#include "clierrors.h"
#include "distancecalculator.h"
#include "distanceparameters.h"
#include "filebatch.h"
#include "hdf5sink.h"
#include "numberoption.h"
#include "pictures.h"
#include "printabletext.h"
#include "profiletypes.h"
#include "quietnan.h"
#include "rowcheck.h"
#include "runsinks.h"
#include "textsinks.h"
#include "valueoutput.h"

#include <CLI/CLI.hpp>

#include <cmath>

namespace railmeas {

namespace {

// The tool's names of the engines' parameters: its options.
constexpr ParameterName OPTION_NAMES[] = {
    {"precision", "--window"},
    {"numParts", "--parts"},
    {"lmsCenter", "--center"},
};

} // namespace

// Library checks throw ParameterError; inside the try block it becomes UsageError, and
// OPTION_NAMES lets the message name the option as typed. The glue distance check stands outside
// the block, so whatever it throws passes through unchanged.
void checkDistanceParameters(const DistanceParameters& parameters)
{
    checkGlueDistance(parameters.glueDistance);
    try {
        checkDistanceCenter(parameters.centerX, parameters.centerY, OPTION_NAMES);
        if (parameters.window)
            checkDistanceWindow(*parameters.window, OPTION_NAMES);
    } catch (const ParameterError& error) {
        throw UsageError(error.what());
    }
    // Relies on the short form having been applied already: --window 50 alone arrives with the
    // window engine and passes, while --window 50 with --engine exact arrives as exact and is
    // refused.
    if (parameters.window && parameters.engine != DistanceEngine::window)
        throw UsageError(std::string("--window N is the window engine's search length; it cannot go with --engine ") +
                         distanceEngineName(parameters.engine));
    if (!isUsableCoordinate(parameters.centerX) || !isUsableCoordinate(parameters.centerY))
        throw UsageError("--center must be two coordinates x, y, each " + coordinateRule() + " (given: " +
                         valueText(parameters.centerX) + " and " + valueText(parameters.centerY) + ")");
}

// Entry i of x and entry i of y belong to point i of the profile, so the order and the number of
// points carry over unchanged.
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

namespace {

// The distances of the measured points from the reference, into result.
void measureDistances(ReferenceArrays& reference, const DistanceParameters& parameters, DistancesResult& result)
{
    // A reference into the result, not a copy: the pointers handed to the calculator below point
    // into the result's own vectors, which must not be resized until the calculation is done.
    PointInput& measured = result.measured;
    S_DistanceCalcParameters calc;
    calc.engine = parameters.engine;
    // The calculator wants a window whichever engine it runs.
    calc.precision = parameters.engine == DistanceEngine::window ? searchedWindow(parameters) : 1;
    calc.lmsCenter = Eigen::Vector2d(parameters.centerX, parameters.centerY);
    calc.pointsCapacity = std::uint32_t(measured.first.size());
    // 0 means that --parts was not given, and then numParts keeps the value its struct starts
    // with.
    if (parameters.parts > 0)
        calc.numParts = parameters.parts;

    // The distances' pages faulted in on every processor first: the fill
    // below then only writes.
    result.distances.reserve(measured.first.size());
    // Needs the reserve above, which provides the storage without changing the size. The assign
    // below stays within that capacity, so it fills these same pages instead of moving to new
    // ones. For 1,000,000 points of 8-byte doubles this covers 8,000,000 bytes.
    prefaultInParallel(result.distances.data(), measured.first.size() * sizeof(double));
    // Starting from NaN means that a point the calculator writes nothing for still reads as
    // unmeasured, which is what checkDistancesFound counts.
    result.distances.assign(measured.first.size(), quietNaN());
    S_ProfileArrays measuredArrays{std::uint32_t(measured.first.size()), measured.first.data(),
                                   measured.second.data()};
    C_ProfilesDistanceCalculator calculator;
    calculator.setup(calc);
    // The number of parts is asked for with the reference's point count, not the measured one, and
    // is kept in the result.
    result.parts = calculator.partsFor(std::uint32_t(reference.x.size()));
    calculator.calcProfilesDistances(reference.arrays(), measuredArrays, result.distances.data(), result.extremes);
}

} // namespace

// The arrays must come from the same reference that is passed beside them: distances are computed
// from the arrays, while the result keeps the shared profile. Each result holds a shared pointer,
// so many files use one reference without copying its points.
DistancesResult measureDistanceFile(const std::shared_ptr<const SegmentedProfile>& reference,
                                    ReferenceArrays& referenceArrays, const DistanceRequest& request,
                                    const std::string& path, const std::string& unit)
{
    DistancesResult result;
    result.input = path;
    result.reference = request.reference;
    result.referenceProfile = reference;
    result.openReference = request.openReference;
    result.parameters = request.parameters;
    result.unit = unit;
    result.measured = readPointInput(path, "x,y", request.reader); // coordinates checked by the reader
    // Works on result.measured, so the file has to be read first. The check that follows throws
    // before the result is returned, so a file without usable distances never reaches a sink.
    measureDistances(referenceArrays, request.parameters, result);
    checkDistancesFound(result);
    return result;
}

// Sorts the points without a distance into two groups, because a point with missing coordinates is
// tolerated as long as others were measured, while a point with coordinates and no distance means
// the search failed there. Expects the measured vectors to be at least as long as the distances.
void checkDistancesFound(const DistancesResult& result)
{
    std::size_t missing = 0;    // points without coordinates
    std::size_t unmeasured = 0; // points with coordinates but without a distance
    for (std::size_t i = 0; i < result.distances.size(); ++i) {
        // One NaN coordinate is enough to count a point as missing. Each point adds to at most one
        // of the two counters, so their sum never exceeds the number of distances.
        const bool point = !std::isnan(result.measured.first[i]) && !std::isnan(result.measured.second[i]);
        missing += !point;
        unmeasured += point && std::isnan(result.distances[i]);
    }
    const DistanceParameters& p = result.parameters;
    const int window = searchedWindow(p);
    // A single such point fails the file under the window engine. With 10 points, 2 missing and 3
    // unmeasured, the window engine throws here, while another engine goes on and passes the next
    // check, since 5 is not 10.
    if (unmeasured > 0 && p.engine == DistanceEngine::window)
        throw DataError(fileMessage(
            result.input, counted(unmeasured, "point") + " of " + std::to_string(result.distances.size()) +
                              " got no distance: the window of " + std::to_string(window) +
                              (window == 1 ? " reference segment" : " reference segments") +
                              " saw only gaps of the reference there; a larger --window, or the exact search "
                              "(--engine exact, without --window), measures them"));
    // Also true for an empty list, where 0 + 0 equals a size of 0. The second reason is reached
    // only by engines other than window, since the check above has already thrown for that one.
    if (missing + unmeasured == result.distances.size()) {
        const std::string why = unmeasured == 0 ? "every point is missing (nan coordinates)"
                                                : "the reference has no segment to measure from";
        throw DataError(fileMessage(result.input, "no point got a distance: " + why));
    }
}

// A DataError from any step inside is reported here and turned into false, so the caller only has
// to choose the exit code. An exception of an unrelated type still leaves the function.
bool readReference(const DistanceRequest& request, SegmentedProfile& reference)
{
    try {
        checkRegularInput(request.reference);
        reference = segmentProfileFile(request.reference,
                                       SegmentOptions{request.parameters.glueDistance, request.openReference, {}});
        // An open scan garbled by the closed form gives distances nearer than
        // its nearest piece, of either sign: none are measured against it.
        if (!request.openReference && !runsOnceAroundItsCentre(reference.input.lines, reference.points))
            throw DataError(fileMessage(request.reference, notAroundCentre("--open-reference")));
        // Works on the profile's points and so has to run before runDistanceSinks copies them with
        // toReferenceArrays. It gets the same centre as the calculator.
        orientOpenOutline(reference.points,
                          Eigen::Vector2d(request.parameters.centerX, request.parameters.centerY));
        return true;
    } catch (const DataError& e) {
        reportError(std::string(e.what()) + " (the --reference profile)");
        return false;
    }
}

namespace {

// "D at (X, Y)" from the values prefix, prefix x and prefix y.
std::string describePoint(const FileRecord& record, const std::string& prefix)
{
    // The record must hold all three values, for example "smallest", "smallest x" and "smallest
    // y", because the lookups are dereferenced without a test. With unit m the text ends in ") m";
    // without a unit it ends at the parenthesis.
    return withUnit(record.find(prefix)->value, record.unit) + " at (" + valueText(record.find(prefix + " x")->value) +
           ", " + valueText(record.find(prefix + " y")->value) + ")" + (record.unit.empty() ? "" : " " + record.unit);
}

} // namespace

// Builds the line from the record alone, not from the distances. Only the first output is named,
// and at(0) throws if the record has none.
std::string describeDistances(const FileRecord& record)
{
    std::string without;
    if (const std::size_t n = record.nanOut.value_or(0); n > 0) {
        without = "; " + counted(n, "point") + " without a distance";
        // The reason is given only when it explains every gap: 5 NaN in and 5 out adds it, 3 in
        // and 5 out leaves it off, as 2 of those points had coordinates.
        if (record.nanIn.value_or(0) == n)
            without += " (missing coordinates)";
    }
    return record.input + ": " + counted(record.samplesIn.value_or(0), "point") + headerRowsNote(record) + " -> " +
           record.outputs.at(0) + without + "; smallest " + describePoint(record, "smallest") + ", largest " +
           describePoint(record, "largest");
}

namespace {

// The command's run over its files into the given sinks: the reference is
// read once, before the first file.
int runDistanceSinks(const DistanceRequest& request, BatchReport& report,
                     const std::vector<const Sink<DistancesResult>*>& sinks,
                     const std::function<FileRecord(const DistancesResult&)>& record,
                     const FileDescription& describe, bool announceReference)
{
    // Comes first so that a bad option ends the run before the reference or a measured file is
    // read.
    checkDistanceParameters(request.parameters);
    planSinks(request.files, {request.reference}, sinks);
    auto reference = std::make_shared<SegmentedProfile>();
    // Without a usable reference no file can be measured, so the run stops here, the error having
    // been reported by readReference.
    if (!readReference(request, *reference))
        return exitcode::data;
    // Taken after readReference, so it holds the oriented points. It is not const because arrays()
    // is a non-const method. The lambda below captures it by reference, which holds because
    // runSinks returns before these locals end.
    ReferenceArrays referenceArrays = toReferenceArrays(reference->points);
    if (announceReference)
        report.out << printableLines(request.reference + ": reference, " +
                                     describeSegmentation(*reference, request.openReference, "--open-reference"))
                   << std::endl;
    const std::string unit = report.options.unit;
    return runSinks<DistancesResult>(
        request.files, report,
        {[&](const std::string& file, Progress&) {
             return measureDistanceFile(reference, referenceArrays, request, file, unit);
         },
         record, describe},
        sinks);
}

// The picture's record holds only what was drawn.
int runPlotDistances(const DistanceRequest& request, const PlotOptions& options, BatchReport& report)
{
    // The sink is a local whose address is passed on, so it has to live until runDistanceSinks
    // returns. The reference is not announced for pictures.
    const DistancesPictureSink picture(options, request.outputDir);
    return runDistanceSinks(request, report, {&picture}, [](const DistancesResult&) { return FileRecord(); },
                            describePicture, false);
}

} // namespace

int runDistanceCommand(const DistanceRequest& request, BatchReport& report)
{
    const Hdf5Sink<DistancesResult> hdf5("distances", request.outputDir);
    const DistancesTextSink text(request.outputDir);
    // Both sinks are built but only the chosen one is passed on. The cast gives the two branches a
    // common pointer type, since the sink classes are different types.
    const Sink<DistancesResult>* chosen =
        request.format == OutputFormat::hdf5 ? static_cast<const Sink<DistancesResult>*>(&hdf5) : &text;
    return runDistanceSinks(request, report, {chosen}, distancesRecord, describeDistances, true);
}

namespace {

// Holds the request between parsing and running: the option callbacks write into it, so the object
// must outlive the parse.
class DistanceCommand final : public Command
{
public:
    CommandHelp describe() const override
    {
        return {"Signed distances of measured points from a reference profile (positive outside)",
                std::string("Writes NAME_distances.csv: a header row, then x,y,distance for each measured point, in point "
                "order. Each distance is from the nearest segment of the whole reference, whatever the order "
                "of the points; --engine window (or --window N) trades that for the windowed search.\n") +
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
        // Names the member itself, so the callbacks capturing it, which run during parsing after
        // this method has returned, still write into m_request.
        DistanceParameters& p = m_request.parameters;
        // Exactly two values are expected, so both at() calls find theirs: --center 0 1.2 sets
        // centerX to 0 and centerY to 1.2.
        command
            .add_option_function<std::vector<double>>(
                "--center",
                [&p](const std::vector<double>& xy) {
                    p.centerX = xy.at(0);
                    p.centerY = xy.at(1);
                },
                "The scanner centre X Y, in the profile's unit (m unless --unit says otherwise); it decides the sign "
                "where a segment end is nearest [default: 0 1]")
            ->expected(2)
            ->transform(numberRule())
            ->type_name("NUM");
        command
            .add_option_function<std::string>(
                "--engine",
                [this](const std::string& word) {
                    // On a known word the call stores the engine straight into the request; an
                    // unknown word becomes a parse error listing the accepted ones.
                    if (!distanceEngineNamed(word, m_request.parameters.engine))
                        throw CLI::ValidationError("--engine", "'" + word + "' is not one of " +
                                                                   std::string(distanceEngineWords()));
                    // Remembered even when the word equals the default, because the stored engine
                    // alone can't tell --engine exact from no option at all.
                    m_engineGiven = true;
                },
                std::string("How each point's nearest reference segment is found: exact (through an index, for "
                            "any reference and any order of the points), window (only N segments around each "
                            "point's expected position: it assumes that the measured points follow the reference "
                            "evenly and in its order, and where they do not, in partial or shuffled scans, its "
                            "distances are wrong) or brute (every point against every segment; the same distances "
                            "as exact) [default: ") +
                    distanceEngineName(DEFAULT_DISTANCE_ENGINE) + "]")
            ->type_name("exact|window|brute");
        // Setting the optional value is what marks the window as given; its range is checked
        // later, in checkDistanceParameters.
        command
            .add_option_function<int>(
                "--window", [&p](int window) { p.window = window; },
                "Segments the window engine searches [default: " + std::to_string(DEFAULT_DISTANCE_WINDOW) +
                    "]; without --engine, short for --engine window")
            ->transform(countRule())
            ->type_name("N");
        command
            .add_option_function<int>(
                "--parts",
                [&p](int parts) {
                    // The library's rule; 0 stands for "not given" afterwards.
                    try {
                        // Checked while parsing, unlike the window and the centre, because a 0
                        // stored here would later read as "not given" and be accepted silently.
                        checkDistanceParts(parts, OPTION_NAMES);
                    } catch (const ParameterError& error) {
                        throw CLI::ValidationError(error.what());
                    }
                    p.parts = parts;
                },
                "Parts computed in parallel, 1 to " + std::to_string(MAX_DISTANCE_PARTS) +
                    " [default: one per processor]")
            ->transform(countRule())
            ->type_name("N");
        addGlueOption(command, p.glueDistance);
        command.add_flag("--open-reference", m_request.openReference,
                         "Segment the reference as an open chain from a free end (one side of a rail head, a "
                         "partial scan) instead of around the centre of a closed outline");
        addReaderOptions(command, m_request.reader, "x,y");
        addOutputDirOption(command, m_request.outputDir);
        // The picture has one fixed kind of output, so the format option is offered only when
        // results are written.
        if (use == CommandUse::result)
            addOutputFormatOption(command, m_request.format);
    }

    int run(BatchReport& report) override
    {
        // Must precede the parameter check inside the run, or --window alone would be refused as
        // clashing with the default engine.
        applyWindowShortForm();
        return runDistanceCommand(m_request, report);
    }
    int plot(const PlotOptions& options, BatchReport& report) override
    {
        applyWindowShortForm();
        return runPlotDistances(m_request, options, report);
    }

    std::vector<std::string>& inputs() override { return m_request.files; }
    const std::string& outputDir() const override { return m_request.outputDir; }
    // Skips CSV files named like the tool's own outputs, so that results lying in an input folder
    // are not taken for measured points.
    bool takesFromFolder(const std::string& fileName) const override
    {
        return hasSuffix(fileName, ".csv") && !isToolOutputName(fileName);
    }

private:
    // --window N alone chooses the window engine, as it always has.
    void applyWindowShortForm()
    {
        // An explicit --engine wins, even when it contradicts the window; that pair is left as it
        // is for checkDistanceParameters to refuse. Applying this twice changes nothing more.
        if (m_request.parameters.window && !m_engineGiven)
            m_request.parameters.engine = DistanceEngine::window;
    }

    DistanceRequest m_request;
    bool m_engineGiven = false; // --engine given
};

} // namespace

std::unique_ptr<Command> makeDistanceCommand()
{
    return std::make_unique<DistanceCommand>();
}

} // namespace railmeas

/*
 * Measures the signed distance of each point of the measured profiles from one reference profile
 * and writes the values to a file per input. runDistanceCommand checks the parameters, plans the
 * outputs and segments the reference once; its arrays then serve every measured file. The single
 * steps are open functions because the distance pictures use them too.
 */
#include "distancecommand.h"

#include "clierrors.h"
#include "distancecalculator.h"
#include "filebatch.h"
#include "outputplan.h"
#include "valueoutput.h"

#include <cmath>
#include <limits>
#include <sstream>

void checkDistanceParameters(const DistanceParameters& parameters)
{
    checkGlueDistance(parameters.glueDistance);
    // isfinite refuses nan as well as the infinities.
    if (!std::isfinite(parameters.centerX) || !std::isfinite(parameters.centerY))
        throw UsageError("--center needs two finite numbers X Y");
    if (parameters.window < 1)
        throw UsageError("--window must be at least 1 reference segment");
    if (parameters.parts < 0)
        throw UsageError("--parts must be at least 1");
}

// Splits the points into one x and one y array in the same order, so index i means the same point
// in both.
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

// The calculator works on raw pointers and gets one length, that of measured.first, so
// measured.second must be just as long.
DistanceResult measureDistances(ReferenceArrays& reference, PointInput& measured,
                                const DistanceParameters& parameters)
{
    S_DistanceCalcParameters calc;
    calc.precision = parameters.window;
    calc.lmsCenter = Eigen::Vector2d(parameters.centerX, parameters.centerY);
    calc.pointsCapacity = std::uint32_t(measured.first.size());
    // A value of 0 means no choice was made and leaves the default of S_DistanceCalcParameters in
    // place.
    if (parameters.parts > 0)
        calc.numParts = parameters.parts;

    DistanceResult result;
    // Sized before the call because the calculator writes through the data pointer. The nan
    // filling keeps a point it leaves out from looking like a distance of 0.
    result.distances.assign(measured.first.size(), quietNaN());
    S_ProfileArrays measuredArrays{std::uint32_t(measured.first.size()), measured.first.data(),
                                   measured.second.data()};
    // setup has to come first, as the number of parts and the distances depend on its parameters.
    C_ProfilesDistanceCalculator calculator;
    calculator.setup(calc);
    result.parts = calculator.partsFor(std::uint32_t(reference.x.size()));
    calculator.calcProfilesDistances(reference.arrays(), measuredArrays, result.distances.data(), result.extremes);
    return result;
}

// Reports a DataError itself and returns false, so the caller can stop with one line; other
// exceptions pass through.
bool readReference(const DistanceRequest& request, SegmentedProfile& reference)
{
    try {
        reference = segmentProfileFile(request.reference, request.parameters.glueDistance);
        return true;
    } catch (const DataError& e) {
        reportError(std::string(e.what()) + " (the --reference profile)");
        return false;
    }
}

std::string distancesOutput(const std::string& measured, const std::string& outputDir)
{
    // With an empty outputDir, "rec/scan.csv" gives "rec/scan_distances.csv".
    return derivedOutputPath(measured, "_distances.csv", outputDir);
}

namespace {

std::string describePoint(const S_PointDistance& p)
{
    std::ostringstream text;
    text << p.distance << " at (" << p.x << ", " << p.y << ")";
    return text.str();
}

} // namespace

int runDistanceCommand(const DistanceRequest& request, std::ostream& out)
{
    checkDistanceParameters(request.parameters);
    // The reference counts as an input here, so an output that would replace it is refused. Every
    // name is checked before any profile is read.
    std::vector<std::string> inputs = request.files;
    inputs.push_back(request.reference);
    OutputPlan plan(inputs);
    for (const std::string& file : request.files)
        plan.add(distancesOutput(file, request.outputDir));

    SegmentedProfile reference;
    if (!readReference(request, reference))
        return exitcode::data;
    ReferenceArrays referenceArrays = toReferenceArrays(reference.points);
    out << request.reference << ": reference, " << describeSegmentation(reference) << std::endl;

    return processFiles(request.files, out, [&](const std::string& file, Progress&) {
        PointInput measured = readPointInput(file, "x,y");
        const DistanceResult result = measureDistances(referenceArrays, measured, request.parameters);
        const std::string path = distancesOutput(file, request.outputDir);
        // The line for the file is built after the write, so a write that throws is not announced
        // as done.
        writeValuesAtomically(path, result.distances);
        return file + ": " + std::to_string(result.distances.size()) + " points -> " + path + "; smallest " +
               describePoint(result.extremes.min) + ", largest " + describePoint(result.extremes.max);
    });
}

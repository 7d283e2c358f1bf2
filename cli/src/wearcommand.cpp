#include "wearcommand.h"

#include "clierrors.h"
#include "filebatch.h"
#include "outputplan.h"
#include "pointinput.h"
#include "valueoutput.h"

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
        const ScanInput scan = readScanInput(file, request.layout);
        C_PowerProfileWearCalculator calculator(wearOptions(request.rightSide, scan));
        if (!calculator.setPoints(scan.raw.data(), scan.count))
            throw DataError(fileMessage(file, "no point could be taken in; are there y and z values?"));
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

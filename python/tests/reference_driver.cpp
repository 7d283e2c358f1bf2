// railmeas-python-reference: the library's results computed in C++ straight
// from its public API, written to standard output as raw float64 values, so
// that the Python tests can compare the module's results with them bit for
// bit.
//
//   height FILE.dat MIN MAX MEDIAN AVERAGE      filtered values
//   stagger FILE.dat MAX INSENSITIVITY MEDIAN AVERAGE
//                                               filtered values, then index, value per turning point
//   segment PROFILE.csv GLUE closed|open        x, y per point
//   distances PROFILE.csv GLUE POINTS.f64 CX CY WINDOW PARTS exact|window|brute
//                                               distances, then min x, y, d, max x, y, d
//   wear SCAN.f64 left|right                    the 15 wear results, then the deviations
//   time-wear SCAN.f64 left|right ROUNDS CALLS  per round, the mean nanoseconds of one side:
//                                               intake, every result, the deviations
//
// .f64 files hold raw float64 values: x, y (or y, z) per point.

#include "railmeas.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

using namespace railmeas;

namespace {

void emit(const std::vector<double>& values)
{
    std::fwrite(values.data(), sizeof(double), values.size(), stdout);
}

std::vector<double> readRaw(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<double> values(bytes.size() / sizeof(double));
    std::copy(bytes.begin(), bytes.begin() + values.size() * sizeof(double), reinterpret_cast<char*>(values.data()));
    return values;
}

std::vector<float> readSignal(const std::string& path)
{
    std::string error;
    std::vector<float> samples = readSignalFile(path, error);
    if (!error.empty()) {
        std::cerr << error << "\n";
        std::exit(1);
    }
    return samples;
}

ProfilePoints segmentFile(const std::string& path, double glue, bool open = false)
{
    ProfileLines lines;
    if (!readProfileCsv(lines, path, ',')) {
        std::cerr << "cannot read " << path << "\n";
        std::exit(1);
    }
    ProfilePoints points;
    if (open)
        scanOpenLineSegments(lines, points, glue);
    else
        scanLineSegments(lines, points, glue);
    return points;
}

// A normalised point in the scan's frame, as the tool printed it.
void callerPoint(const C_PowerProfileWearCalculator& c, S_PPWCPoint p, std::vector<double>& out)
{
    p = c.toCallerFrame(p);
    const bool found = !std::isnan(p.y) && !std::isnan(p.z);
    out.push_back(found ? p.y : quietNaN());
    out.push_back(found ? p.z : quietNaN());
}

std::vector<double> wear(const std::vector<double>& raw, bool rightSide)
{
    S_PPWCOpts options = S_PPWCOpts::getDefaultOptions();
    options.rightSide = rightSide;
    options.interleaved = true;
    const auto count = static_cast<std::uint32_t>(raw.size() / 2);
    options.pointCount = static_cast<std::int32_t>(count);
    C_PowerProfileWearCalculator c(options);
    if (!c.setPoints(raw.data(), count))
        std::exit(1);
    std::vector<double> out;
    callerPoint(c, c.getFaceTopCoords(), out);
    callerPoint(c, c.getExtFaceBottom(), out);
    const Eigen::Vector2d edge = c.getEdgePointVector();
    callerPoint(c, S_PPWCPoint(edge.x(), edge.y()), out);
    S_PPWCWearPoint maxPoint;
    out.push_back(c.getMaxWearPoint(maxPoint) ? c.getMaxWear() : quietNaN());
    out.push_back(maxPoint.y);
    out.push_back(maxPoint.z);
    out.push_back(c.getCenterWear());
    S_PPWCFaceLine line;
    c.getFaceLine(line);
    out.insert(out.end(), {line.bottomY, line.bottomZ, line.topY, line.topZ, c.getFaceTilt()});
    std::vector<double> deviations(count);
    deviations.resize(static_cast<std::size_t>(c.getWearDeviations(deviations.data(), static_cast<std::int32_t>(count))));
    out.insert(out.end(), deviations.begin(), deviations.end());
    return out;
}

// The C++ side of the Python timing script: the work one wear() call does,
// on one reused calculator, as the library's own benchmark does it.
std::vector<double> timeWear(const std::vector<double>& raw, bool rightSide, int rounds, int calls)
{
    S_PPWCOpts options = S_PPWCOpts::getDefaultOptions();
    options.rightSide = rightSide;
    options.interleaved = true;
    const auto count = static_cast<std::uint32_t>(raw.size() / 2);
    options.pointCount = static_cast<std::int32_t>(count);
    C_PowerProfileWearCalculator c(options);
    std::vector<double> deviations(count);
    std::vector<double> perCall;
    volatile double sink = 0;
    for (int r = 0; r < rounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) {
            c.setPoints(raw.data(), count);
            const S_PPWCSideResults results = c.getSideResults();
            c.getWearDeviations(deviations.data(), static_cast<std::int32_t>(count));
            sink = sink + results.maxWear + deviations[count / 2];
        }
        const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        perCall.push_back(took.count() / calls);
    }
    return perCall;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> a(argv + 1, argv + argc);
    std::vector<double> out;
    if (a.size() == 6 && (a[0] == "height" || a[0] == "stagger")) {
        const std::vector<float> samples = readSignal(a[1]);
        const int median = std::stoi(a[4]);
        const int average = std::stoi(a[5]);
        if (a[0] == "height") {
            CatenaryOverHeadWireFilter filter(std::stod(a[2]), std::stod(a[3]), median, average);
            filter.filterSignal(samples.data(), samples.size(), out);
        } else {
            CatenaryStaggerFilter filter(std::stod(a[2]), std::stod(a[3]), median, average);
            filter.filterSignal(samples.data(), samples.size(), out);
            for (const TurningPoint& p : filter.turningPoints())
                out.insert(out.end(), {static_cast<double>(p.index), p.value});
        }
    } else if (a.size() == 4 && a[0] == "segment") {
        for (const Eigen::Vector2d& p : segmentFile(a[1], std::stod(a[2]), a[3] == "open"))
            out.insert(out.end(), {p.x(), p.y()});
    } else if (a.size() == 9 && a[0] == "distances") {
        const ProfilePoints reference = segmentFile(a[1], std::stod(a[2]));
        std::vector<double> rx, ry, mx, my;
        for (const Eigen::Vector2d& p : reference) {
            rx.push_back(p.x());
            ry.push_back(p.y());
        }
        const std::vector<double> measured = readRaw(a[3]);
        for (std::size_t i = 0; i + 1 < measured.size(); i += 2) {
            mx.push_back(measured[i]);
            my.push_back(measured[i + 1]);
        }
        S_DistanceCalcParameters parameters;
        parameters.lmsCenter = Eigen::Vector2d(std::stod(a[4]), std::stod(a[5]));
        parameters.precision = std::stoi(a[6]);
        parameters.numParts = std::stoi(a[7]);
        if (!distanceEngineNamed(a[8], parameters.engine)) {
            std::cerr << "unknown engine " << a[8] << "\n";
            return 2;
        }
        C_ProfilesDistanceCalculator calculator;
        calculator.setup(parameters);
        out.resize(mx.size());
        S_DistanceExtremes extremes;
        calculator.calcProfilesDistances({std::uint32_t(rx.size()), rx.data(), ry.data()},
                                         {std::uint32_t(mx.size()), mx.data(), my.data()}, out.data(), extremes);
        out.insert(out.end(), {extremes.min.x, extremes.min.y, extremes.min.distance, extremes.max.x,
                               extremes.max.y, extremes.max.distance});
    } else if (a.size() == 3 && a[0] == "wear") {
        out = wear(readRaw(a[1]), a[2] == "right");
    } else if (a.size() == 5 && a[0] == "time-wear") {
        out = timeWear(readRaw(a[1]), a[2] == "right", std::stoi(a[3]), std::stoi(a[4]));
    } else {
        std::cerr << "usage: see the comment at the top of reference_driver.cpp\n";
        return 2;
    }
    emit(out);
    return 0;
}

// Signed distances of measured points from a reference profile.

#include "arrays.h"
#include "bindings.h"

#include "distancecalculator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The scanner centre the tool measures with unless told otherwise.
constexpr double DEFAULT_CENTER_X = 0.0;
constexpr double DEFAULT_CENTER_Y = 1.0;

// x and y columns of an (N, 2) array.
struct Columns
{
    std::vector<double> x;
    std::vector<double> y;

    explicit Columns(const py::array_t<double, py::array::c_style>& a)
    {
        const std::size_t n = static_cast<std::size_t>(a.shape(0));
        x.resize(n);
        y.resize(n);
        const double* v = a.data();
        for (std::size_t i = 0; i < n; ++i) {
            x[i] = v[2 * i];
            y[i] = v[2 * i + 1];
        }
    }
    S_ProfileArrays arrays() { return {static_cast<std::uint32_t>(x.size()), x.data(), y.data()}; }
};

py::tuple distances(py::handle referenceIn, py::handle pointsIn, long long window, py::object parts,
                    py::object center)
{
    const auto referenceArray = doubleArray(referenceIn, "reference", 2, 2);
    const auto pointsArray = doubleArray(pointsIn, "points", 2, 2);
    const auto limit = static_cast<py::ssize_t>(std::numeric_limits<std::uint32_t>::max());
    if (referenceArray.shape(0) > limit || pointsArray.shape(0) > limit)
        badValue("points", "more points than the calculator takes");
    if (window < 1 || window > std::numeric_limits<std::int32_t>::max())
        badValue("window", "must be at least 1 reference segment");

    S_DistanceCalcParameters parameters;
    parameters.precision = static_cast<std::int32_t>(window);
    parameters.lmsCenter = Eigen::Vector2d(DEFAULT_CENTER_X, DEFAULT_CENTER_Y);
    if (!center.is_none()) {
        const auto c = doubleArray(center, "center", 1);
        if (c.size() != 2 || !std::isfinite(c.data()[0]) || !std::isfinite(c.data()[1]))
            badValue("center", "must be two finite numbers x, y");
        parameters.lmsCenter = Eigen::Vector2d(c.data()[0], c.data()[1]);
    }
    const auto referencePoints = static_cast<std::uint32_t>(referenceArray.shape(0));
    const std::int32_t maxParts = C_ProfilesDistanceCalculator::maxPartsFor(referencePoints);
    if (parts.is_none()) {
        parameters.numParts = std::min(parameters.numParts, maxParts);
    } else {
        const long long requested = parts.cast<long long>();
        if (requested < 1 || requested > maxParts)
            badValue("parts", std::to_string(requested) + ": this reference is measured with 1 to " +
                                  std::to_string(maxParts) + " parts");
        parameters.numParts = static_cast<std::int32_t>(requested);
    }

    std::vector<double> result(static_cast<std::size_t>(pointsArray.shape(0)));
    S_DistanceExtremes extremes;
    {
        py::gil_scoped_release released;
        Columns reference(referenceArray);
        Columns measured(pointsArray);
        parameters.pointsCapacity = static_cast<std::uint32_t>(result.size());
        C_ProfilesDistanceCalculator calculator;
        calculator.setup(parameters);
        calculator.calcProfilesDistances(reference.arrays(), measured.arrays(), result.data(), extremes);
    }
    py::dict extremesOut;
    extremesOut["min_x"] = extremes.min.x;
    extremesOut["min_y"] = extremes.min.y;
    extremesOut["min_distance"] = extremes.min.distance;
    extremesOut["max_x"] = extremes.max.x;
    extremesOut["max_y"] = extremes.max.y;
    extremesOut["max_distance"] = extremes.max.distance;
    return py::make_tuple(ownedArray(std::move(result)), extremesOut);
}

} // namespace

void registerDistances(py::module_& m)
{
    m.def("distances", &distances, py::arg("reference"), py::arg("points"), py::kw_only(),
          py::arg("window") = 10, py::arg("parts") = py::none(), py::arg("center") = py::none(),
          R"(Signed distance of every measured point from the reference profile: positive
outside the outline, negative inside (for a reference running counter-clockwise,
as segment() delivers it). Distances are in the profiles' units.

reference: (R, 2) polyline x, y with NaN rows at gaps (segment()'s output).
points: (N, 2) measured x, y in the reference's frame.
window: reference segments searched around each point by the nearest-points engine.
parts: pieces the work is cut into (None: one per processor, as far as the engine runs).
center: the scanner centre (x, y); None is the tool's default (0, 1).
Returns (distances, extremes): N float64 values, and a dict with the points of
the smallest and the largest distance (min_x, min_y, min_distance, max_x, ...),
NaN when there is no point.)");
}

// Signed distances of measured points from a reference profile.

#include "arrays.h"
#include "bindings.h"

#include "distancecalculator.h"
#include "distanceparameters.h"
#include "scanlinesegments.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace railmeas {

namespace {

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
    // The columns of points.
    explicit Columns(const ProfilePoints& points)
    {
        x.reserve(points.size());
        y.reserve(points.size());
        for (const Eigen::Vector2d& p : points) {
            x.push_back(p.x());
            y.push_back(p.y());
        }
    }
    // True when two consecutive points have no NaN: a segment to measure against.
    bool holdsSegment() const
    {
        for (std::size_t i = 1; i < x.size(); ++i)
            if (!std::isnan(x[i - 1]) && !std::isnan(y[i - 1]) && !std::isnan(x[i]) && !std::isnan(y[i]))
                return true;
        return false;
    }
    S_ProfileArrays arrays() { return {static_cast<std::uint32_t>(x.size()), x.data(), y.data()}; }
};

bool sameParameters(const S_DistanceCalcParameters& a, const S_DistanceCalcParameters& b)
{
    return a.numParts == b.numParts && a.precision == b.precision && a.lmsCenter == b.lmsCenter &&
           a.engine == b.engine;
}

// This thread's calculator for these parameters: set up once and reused
// while they stay the same, so that a call does not make the engines and
// their pools again.
C_ProfilesDistanceCalculator& calculatorFor(const S_DistanceCalcParameters& parameters)
{
    struct Cached
    {
        C_ProfilesDistanceCalculator calculator;
        S_DistanceCalcParameters parameters;
    };
    thread_local std::unique_ptr<Cached> cached;
    if (!cached || !sameParameters(cached->parameters, parameters)) {
        cached.reset();
        auto made = std::make_unique<Cached>();
        made->calculator.setup(parameters);
        made->parameters = parameters;
        cached = std::move(made);
    }
    return cached->calculator;
}

// The Python names of the engines' parameters.
constexpr ParameterName ENGINE_NAMES[] = {
    {"precision", "window"},
    {"numParts", "parts"},
    {"lmsCenter", "center"},
};

// "auto" was the name of a choice by the reference's size that could pick
// the window search where it is wrong; it is taken as the exact engine, so
// that scripts naming it keep working and get right distances.
DistanceEngine engineNamed(const std::string& name)
{
    DistanceEngine engine = DEFAULT_DISTANCE_ENGINE;
    if (name == "auto" || distanceEngineNamed(name, engine))
        return engine;
    badValue("engine", "'" + name + "': must be " + std::string(distanceEngineWords()));
}

// The engine and its window as given: a window alone chooses the window
// engine, as --window alone does in the tool; with another engine it is
// refused, not ignored.
std::pair<DistanceEngine, long long> engineArguments(const py::object& engineIn, const py::object& windowIn)
{
    if (!engineIn.is_none() && !py::isinstance<py::str>(engineIn))
        throw py::type_error("engine: expected a str, got " +
                             std::string(py::str(py::type::of(engineIn).attr("__name__"))));
    const long long window = windowIn.is_none() ? DEFAULT_DISTANCE_WINDOW : integerArgument(windowIn, "window");
    if (engineIn.is_none())
        return {windowIn.is_none() ? DEFAULT_DISTANCE_ENGINE : DistanceEngine::window, window};
    const std::string name = engineIn.cast<std::string>();
    const DistanceEngine engine = engineNamed(name);
    if (!windowIn.is_none() && engine != DistanceEngine::window)
        badValue("window", "the window engine's search length; it cannot go with engine='" + name +
                               "' (leave window out, or give engine='window')");
    return {engine, window};
}

py::tuple distances(py::handle referenceIn, py::handle pointsIn, const py::object& engineIn, const py::object& windowIn,
                    py::object parts, py::object center)
{
    const auto [engine, window] = engineArguments(engineIn, windowIn);
    const auto referenceArray = doubleArray(referenceIn, "reference", 2, 2);
    const auto pointsArray = doubleArray(pointsIn, "points", 2, 2);
    const auto limit = static_cast<py::ssize_t>(std::numeric_limits<std::uint32_t>::max());
    if (referenceArray.shape(0) > limit || pointsArray.shape(0) > limit)
        badValue("points", "more points than the calculator takes");
    checkCoordinateRows(referenceArray.data(), static_cast<std::size_t>(referenceArray.shape(0)), 2, "reference", true);
    checkCoordinateRows(pointsArray.data(), static_cast<std::size_t>(pointsArray.shape(0)), 2, "points", true);
    checkDistanceWindow(window, ENGINE_NAMES);

    S_DistanceCalcParameters parameters;
    parameters.precision = static_cast<std::int32_t>(window);
    parameters.lmsCenter = Eigen::Vector2d(DEFAULT_LMS_CENTER_X, DEFAULT_LMS_CENTER_Y);
    if (!center.is_none()) {
        const auto c = doubleArray(center, "center", 1);
        if (c.size() != 2)
            badValue("center", "must be two numbers x, y, not " + std::to_string(c.size()));
        checkDistanceCenter(c.data()[0], c.data()[1], ENGINE_NAMES);
        parameters.lmsCenter = Eigen::Vector2d(c.data()[0], c.data()[1]);
    }
    parameters.engine = engine;
    if (!parts.is_none()) {
        const long long requested = integerArgument(parts, "parts");
        checkDistanceParts(requested, ENGINE_NAMES);
        parameters.numParts = static_cast<std::int32_t>(requested);
    }

    std::vector<double> result(static_cast<std::size_t>(pointsArray.shape(0)));
    S_DistanceExtremes extremes;
    {
        py::gil_scoped_release released;
        // An open reference is measured as running counter-clockwise around
        // the centre, as the tool measures it.
        ProfilePoints referencePoints(static_cast<std::size_t>(referenceArray.shape(0)));
        const double* r = referenceArray.data();
        for (std::size_t i = 0; i < referencePoints.size(); ++i)
            referencePoints[i] = Eigen::Vector2d(r[2 * i], r[2 * i + 1]);
        orientOpenOutline(referencePoints, parameters.lmsCenter);
        Columns reference(referencePoints);
        if (!reference.x.empty() && !reference.holdsSegment()) {
            py::gil_scoped_acquire acquired;
            badValue("reference", "holds no segment: no two consecutive points without NaN (an empty "
                                  "reference measures from the centre)");
        }
        Columns measured(pointsArray);
        calculatorFor(parameters).calcProfilesDistances(reference.arrays(), measured.arrays(), result.data(),
                                                        extremes);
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
          py::arg("engine") = py::none(), py::arg("window") = py::none(), py::arg("parts") = py::none(), py::arg("center") = py::none(),
          R"(Signed distance of every measured point from the reference profile: positive
outside the outline, negative inside. A closed reference counts as it runs
(counter-clockwise, as segment() delivers it); an open one (not ending at its
first point: a floor, one side of a rail head) is measured as running
counter-clockwise around center, so points on the centre's side of it are
negative. Distances are in the profiles' units.

reference: (R, 2) polyline x, y with NaN rows at gaps (segment()'s output).
points: (N, 2) measured x, y in the reference's frame.
engine: "exact" (the nearest segment through a spatial index: exactly what
brute force gives, for any reference and any order of the points; the
default), "window" (searches `window` segments around the previous point's
nearest one: assumes the points follow the reference evenly and in its order),
or "brute" (every point against every segment). "auto", an older name, is
taken as "exact". None: "exact", or "window" when a window is given.
window: reference segments the window engine searches around each point
(None: the tool's default); given with another engine it is a ValueError.
parts: pieces the work is cut into, 1 to 256 (None: one per processor, as far
as the engine runs them); the distances do not depend on it with the exact and the
brute-force engine.
center: the scanner centre (x, y); None is the tool's default (0, 1).
Returns (distances, extremes): N float64 values, and a dict with the points of
the smallest and the largest distance (min_x, min_y, min_distance, max_x, ...),
NaN when there is no point.)");
}

} // namespace railmeas

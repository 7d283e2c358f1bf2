// Signed distances of measured points from a reference profile.

#include "arrays.h"
#include "bindings.h"
#include "parts.h"

#include "distancecalculator.h"
#include "distanceparameters.h"
#include "scanlinesegments.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace railmeas {

namespace {

// x and y columns of a reference.
struct Columns
{
    std::vector<double> x;
    std::vector<double> y;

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

// Points per part below which the measured points are checked and copied
// on one thread.
constexpr std::size_t LEAST_PART_POINTS = 1 << 16;

// The measured points as the engine reads them: x and y each with a unit
// stride. A float64 array whose columns have that stride already (an (N, 2)
// array in column order) is read in place; any other is copied column by
// column into memory no one fills first, in parts on several threads, each
// part's memory first touched by the thread that copies it.
class MeasuredColumns
{
public:
    explicit MeasuredColumns(py::handle pointsIn)
    {
        // Column order, float64 in this machine's byte order: in place.
        if (py::isinstance<py::array_t<double>>(pointsIn)) {
            const auto a = py::reinterpret_borrow<py::array>(pointsIn);
            if (a.ndim() == 2 && a.shape(1) == 2 && a.dtype().attr("isnative").cast<bool>() &&
                (a.shape(0) <= 1 || a.strides(0) == sizeof(double)) && a.strides(1) % sizeof(double) == 0) {
                m_Array = a;
                m_Count = static_cast<std::size_t>(a.shape(0));
                m_X = static_cast<const double*>(a.data());
                m_Y = m_X + a.strides(1) / py::ssize_t(sizeof(double));
                return;
            }
        }
        // Anything else as the other arguments are taken: C order, float32
        // or float64 (a copy by numpy only for other layouts and types).
        m_Array = floatArray(pointsIn, "points", 2, 2);
        m_Count = static_cast<std::size_t>(m_Array.shape(0));
        m_Rows = m_Array.data();
        m_Float32 = isFloat32(m_Array);
    }

    std::size_t size() const { return m_Count; }

    // Checks every point (a ValueError as checkCoordinateRows gives it, at
    // the first bad row) and makes the columns: in parts on several
    // threads. The GIL may be released; it is taken for the error.
    void checkAndTake()
    {
        const std::size_t n = m_Count;
        const bool copied = m_Rows != nullptr;
        if (copied) {
            // new double[] leaves the memory untouched until a part copies.
            m_Owned.reset(new double[2 * n]);
            m_X = m_Owned.get();
            m_Y = m_Owned.get() + n;
        }
        std::atomic<std::size_t> firstBad{n};
        runInParts(n, partsFor(n, LEAST_PART_POINTS), [&](std::size_t first, std::size_t last) {
            double* x = m_Owned.get();
            double* y = x ? x + n : nullptr;
            for (std::size_t i = first; i < last; ++i) {
                double px, py;
                if (!copied) {
                    px = m_X[i];
                    py = m_Y[i];
                } else if (m_Float32) {
                    px = static_cast<const float*>(m_Rows)[2 * i];
                    py = static_cast<const float*>(m_Rows)[2 * i + 1];
                } else {
                    px = static_cast<const double*>(m_Rows)[2 * i];
                    py = static_cast<const double*>(m_Rows)[2 * i + 1];
                }
                if (copied) {
                    x[i] = px;
                    y[i] = py;
                }
                // A coordinate pair, or a missing point (NaN in both).
                if (!(isUsableCoordinate(px) && isUsableCoordinate(py)) && !(std::isnan(px) && std::isnan(py))) {
                    std::size_t seen = firstBad.load(std::memory_order_relaxed);
                    while (i < seen && !firstBad.compare_exchange_weak(seen, i, std::memory_order_relaxed)) {
                    }
                    // The rest of this part can only hold later rows.
                    break;
                }
            }
        });
        const std::size_t bad = firstBad.load();
        if (bad < n) {
            // The rows up to the bad one, for the one message of that rule.
            std::vector<double> rows(2 * (bad + 1));
            for (std::size_t i = 0; i <= bad; ++i) {
                rows[2 * i] = m_X[i];
                rows[2 * i + 1] = m_Y[i];
            }
            py::gil_scoped_acquire acquired;
            checkCoordinateRows(rows.data(), bad + 1, 2, "points", true);
        }
    }

    S_ProfileArrays arrays() const
    {
        // The engine only reads the points.
        return {static_cast<std::uint32_t>(m_Count), const_cast<double*>(m_X), const_cast<double*>(m_Y)};
    }

private:
    py::array m_Array; // kept alive while its memory is read
    std::size_t m_Count = 0;
    const void* m_Rows = nullptr; // C-order rows to copy from; nullptr when read in place
    bool m_Float32 = false;
    const double* m_X = nullptr;
    const double* m_Y = nullptr;
    std::unique_ptr<double[]> m_Owned;
};

// Decides whether a calculator may be reused. A parameter that affects setup must be compared
// here, or a call would run with the settings of an earlier one.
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
    // One per thread, because distances calls this with the GIL released and several Python
    // threads can be calculating at once.
    thread_local std::unique_ptr<Cached> cached;
    if (!cached || !sameParameters(cached->parameters, parameters)) {
        // The old calculator goes before the new one is built, so the two do not hold their
        // resources together. If setup throws, cached stays empty and the next call starts afresh.
        // A reference returned earlier on this thread is invalid from here on.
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
                             typeName(engineIn));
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
    MeasuredColumns measured(pointsIn);
    const auto limit = static_cast<py::ssize_t>(std::numeric_limits<std::uint32_t>::max());
    if (referenceArray.shape(0) > limit || measured.size() > std::size_t(limit))
        badValue("points", "more points than the calculator takes");
    checkCoordinateRows(referenceArray.data(), static_cast<std::size_t>(referenceArray.shape(0)), 2, "reference", true);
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

    double* distancesOut = nullptr;
    py::array_t<double> result = uninitialisedArray({static_cast<py::ssize_t>(measured.size())}, distancesOut);
    S_DistanceExtremes extremes;
    {
        py::gil_scoped_release released;
        measured.checkAndTake();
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
        calculatorFor(parameters).calcProfilesDistances(reference.arrays(), measured.arrays(), distancesOut,
                                                        extremes);
    }
    py::dict extremesOut;
    // The names of the tool's summary columns (without their unit).
    extremesOut["smallest_x"] = extremes.min.x;
    extremesOut["smallest_y"] = extremes.min.y;
    extremesOut["smallest"] = extremes.min.distance;
    extremesOut["largest_x"] = extremes.max.x;
    extremesOut["largest_y"] = extremes.max.y;
    extremesOut["largest"] = extremes.max.distance;
    return py::make_tuple(result, extremesOut);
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
the smallest and the largest distance named as the tool's summary columns
(smallest, smallest_x, smallest_y, largest, largest_x, largest_y),
NaN when there is no point.)");
}

} // namespace railmeas

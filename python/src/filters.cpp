// The channel filters over whole numpy signals.
//
// The catenary filters take the parameters the tool takes, with its defaults
// and its checks (messages name the Python arguments). The median, average
// and range filters are also offered on their own.

#include "arrays.h"
#include "bindings.h"

#include "catenaryfilter.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace railmeas {

namespace {

// The longest window accepted, as in the tool: a window far longer than any
// recording is a typo.

std::int32_t medianWindow(long long length, const char* name)
{
    if (length < 1 || length > MAX_WINDOW_LENGTH || length % 2 == 0)
        badValue(name, std::to_string(length) + ": the median window must be an odd number of samples "
                       "(1, 3, 5, ... up to " + std::to_string(MAX_WINDOW_LENGTH) + ")");
    return static_cast<std::int32_t>(length);
}

std::int32_t averageWindow(long long length, const char* name)
{
    if (length < 1 || length > MAX_WINDOW_LENGTH)
        badValue(name, std::to_string(length) + ": the average window must be 1 to " +
                       std::to_string(MAX_WINDOW_LENGTH) + " samples");
    return static_cast<std::int32_t>(length);
}

// Runs filter(const Sample*, n, out) on the samples, float32 or float64, with
// the GIL released.
template <typename Filter>
py::array_t<double> filterSamples(py::handle samples, Filter&& filter)
{
    const py::array a = floatArray(samples, "samples", 1);
    const std::size_t n = static_cast<std::size_t>(a.size());
    std::vector<double> out;
    {
        py::gil_scoped_release released;
        out.reserve(n);
        if (isFloat32(a))
            filter(static_cast<const float*>(a.data()), n, out);
        else
            filter(static_cast<const double*>(a.data()), n, out);
    }
    return ownedArray(std::move(out));
}

// The threads argument: 0 for None (one per processor), else 1 to 4096.
unsigned threadsArgument(const py::object& threads)
{
    if (threads.is_none())
        return 0;
    const long long count = threads.cast<long long>();
    if (count < 1 || count > 4096)
        badValue("threads", std::to_string(count) + ": must be 1 to 4096 (None: one per processor)");
    return static_cast<unsigned>(count);
}

py::array_t<double> filterHeight(py::handle samples, double minimumDistance, double maximumDistance,
                                 long long medianWindowLength, long long averageWindowLength, py::object threads)
{
    const std::int32_t median = medianWindow(medianWindowLength, "median_window");
    const std::int32_t average = averageWindow(averageWindowLength, "average_window");
    if (!std::isfinite(minimumDistance) || !std::isfinite(maximumDistance) || !(minimumDistance < maximumDistance))
        badValue("minimum_distance", "must be a finite number below maximum_distance");
    const unsigned requested = threadsArgument(threads);
    const py::array a = floatArray(samples, "samples", 1);
    const std::size_t n = static_cast<std::size_t>(a.size());
    // Uninitialised, so that each part's thread is the first to touch its pages.
    double* values = nullptr;
    py::array_t<double> out = uninitialisedArray({static_cast<py::ssize_t>(n)}, values);
    {
        py::gil_scoped_release released;
        CatenaryOverHeadWireFilter filter(minimumDistance, maximumDistance, median, average);
        if (isFloat32(a))
            filter.filterSignalInto(static_cast<const float*>(a.data()), n, values, requested);
        else
            filter.filterSignalInto(static_cast<const double*>(a.data()), n, values, requested);
    }
    return out;
}

// One row of the turning-point array: numpy's ('index', '<i8'), ('value', '<f8').
struct TurningPointRow
{
    std::int64_t index;
    double value;
};
static_assert(sizeof(TurningPointRow) == 16);

py::array turningPointArray(const std::vector<TurningPoint>& points)
{
    std::vector<TurningPointRow> rows;
    rows.reserve(points.size());
    for (const TurningPoint& p : points)
        rows.push_back({static_cast<std::int64_t>(p.index), p.value});
    auto* owned = new std::vector<TurningPointRow>(std::move(rows));
    py::capsule release(owned, [](void* p) { delete static_cast<std::vector<TurningPointRow>*>(p); });
    py::list fields;
    fields.append(py::make_tuple("index", "<i8"));
    fields.append(py::make_tuple("value", "<f8"));
    const py::dtype dtype = py::dtype::from_args(fields);
    return py::array(dtype, {static_cast<py::ssize_t>(owned->size())}, {static_cast<py::ssize_t>(sizeof(TurningPointRow))},
                     owned->data(), release);
}

py::tuple filterStagger(py::handle samples, double maximumDistance, double insensitivityRange,
                        long long medianWindowLength, long long averageWindowLength, py::object threads)
{
    const std::int32_t median = medianWindow(medianWindowLength, "median_window");
    const std::int32_t average = averageWindow(averageWindowLength, "average_window");
    if (!std::isfinite(maximumDistance) || maximumDistance <= 0)
        badValue("maximum_distance", "must be a finite number greater than 0");
    if (!std::isfinite(insensitivityRange) || insensitivityRange < 0)
        badValue("insensitivity_range", "must be a finite number of 0 or more");
    const unsigned requested = threadsArgument(threads);
    std::vector<TurningPoint> turningPoints;
    py::array_t<double> filtered = filterSamples(samples, [&](const auto* s, std::size_t n, std::vector<double>& out) {
        CatenaryStaggerFilter filter(maximumDistance, insensitivityRange, median, average);
        filter.filterSignal(s, n, out, requested);
        turningPoints = filter.turningPoints();
    });
    return py::make_tuple(filtered, turningPointArray(turningPoints));
}

py::array_t<double> medianFilter(py::handle samples, long long windowLength)
{
    const std::int32_t window = medianWindow(windowLength, "window");
    const py::array_t<double, py::array::c_style> a = doubleArray(samples, "samples", 1);
    std::vector<double> out(static_cast<std::size_t>(a.size()));
    {
        py::gil_scoped_release released;
        MedianFilter filter(static_cast<std::uint32_t>(window));
        filter.filterStream(a.data(), out.size(), out.data());
    }
    return ownedArray(std::move(out));
}

py::array_t<double> averageFilter(py::handle samples, long long windowLength)
{
    const std::int32_t window = averageWindow(windowLength, "window");
    const py::array_t<double, py::array::c_style> a = doubleArray(samples, "samples", 1);
    std::vector<double> out(static_cast<std::size_t>(a.size()));
    {
        py::gil_scoped_release released;
        const AverageFilter filter(static_cast<std::uint32_t>(window));
        filter.filterStream(a.data(), out.size(), out.data());
    }
    return ownedArray(std::move(out));
}

py::array_t<double> rangeFilter(py::handle samples, double low, double high)
{
    const RemoveDistantValuesFilter filter(ValueRangeSpecs{low, high});
    return filterSamples(samples, [&](const auto* s, std::size_t n, std::vector<double>& out) {
        out.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = filter.filterPoint(static_cast<double>(s[i]));
    });
}

} // namespace

void registerFilters(py::module_& m)
{
    m.attr("MAX_WINDOW_LENGTH") = MAX_WINDOW_LENGTH;
    m.def("filter_height", &filterHeight, py::arg("samples"), py::kw_only(),
          py::arg("minimum_distance") = CatenaryOverHeadWireDefaults::minimumDistance,
          py::arg("maximum_distance") = CatenaryOverHeadWireDefaults::maximumDistance,
          py::arg("median_window") = CatenaryOverHeadWireDefaults::medianWindowLength,
          py::arg("average_window") = CatenaryOverHeadWireDefaults::averageWindowLength,
          py::arg("threads") = py::none(),
          R"(Filters a wire-height channel: range check, median, then two cascaded averages.

samples: the channel, one value per sample (float32 or float64, any layout), in
the recording's height unit (mm in the example recordings). NaN marks a dropout.
minimum_distance, maximum_distance: samples outside this range become NaN.
median_window: odd number of samples; average_window: samples of each average
(an even length n is taken as n + 1).
threads: long signals are cut into parts filtered at the same time, one per
processor when None; every value is the one a single pass gives.
Returns one float64 value per sample.)");
    m.def("filter_stagger", &filterStagger, py::arg("samples"), py::kw_only(),
          py::arg("maximum_distance") = CatenaryStaggerDefaults::maximumDistance,
          py::arg("insensitivity_range") = CatenaryStaggerDefaults::insensitivityRange,
          py::arg("median_window") = CatenaryStaggerDefaults::medianWindowLength,
          py::arg("average_window") = CatenaryStaggerDefaults::averageWindowLength,
          py::arg("threads") = py::none(),
          R"(Filters a stagger (lateral wire position) channel: range check, median, then each
monotone stretch between two turning points smoothed on its own by two cascaded
averages, so that the turning points of the zigzag keep their values.

samples: the channel in the recording's lateral unit (mm in the example
recordings), float32 or float64. maximum_distance: samples with |value| above it
become NaN. insensitivity_range: how far the signal must move away from an
extreme before it counts as a turning point. threads: long signals are shared
out among this many threads (None: one per usable processor) in runs that give
the very values of one thread.
Returns (filtered, turning_points): one float64 value per sample, and the
turning points the filter cut at as a structured array of (index, value): the
sample number and the median value there, which the filtered signal keeps.)");
    m.def("median_filter", &medianFilter, py::arg("samples"), py::arg("window"),
          "Median of the valid samples of a centred window (odd length) that shrinks at both ends; "
          "NaN samples are left out. One float64 value per sample.");
    m.def("average_filter", &averageFilter, py::arg("samples"), py::arg("window"),
          "Mean of the valid samples of a centred window that shrinks at both ends (an even length n "
          "is taken as n + 1); NaN samples are left out. One float64 value per sample.");
    m.def("range_filter", &rangeFilter, py::arg("samples"), py::arg("low"), py::arg("high"),
          "The samples with every value outside [low, high] replaced by NaN (float64); low must be "
          "below high.");
}

} // namespace railmeas

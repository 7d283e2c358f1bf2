// The channel filters over whole numpy signals.
//
// The catenary filters take the parameters the tool takes, with the
// library's defaults; the library checks them, its message naming the Python
// arguments (a ValueError). The median, average and range filters are also
// offered on their own.

#include "arrays.h"
#include "bindings.h"

#include "catenaryfilter.h"
#include "channelreason.h"
#include "filterparameters.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace railmeas {

namespace {

// The Python names of the filters' parameters.
constexpr ParameterName CATENARY_NAMES[] = {
    {"minimumDistance", "minimum_distance"},
    {"maximumDistance", "maximum_distance"},
    {"insensitivityRange", "insensitivity_range"},
    {"medianWindowLength", "median_window"},
    {"averageWindowLength", "average_window"},
};
// Both library names map to the one Python argument window: median_filter and average_filter each
// have a single length, and each passes this table to its own check, so a refusal from either
// names the argument the caller gave.
constexpr ParameterName WINDOW_NAMES[] = {
    {"medianWindowLength", "window"},
    {"averageWindowLength", "window"},
};
constexpr ParameterName RANGE_NAMES[] = {
    {"lowExtreme", "low"},
    {"highExtreme", "high"},
};

// Runs filter(const Sample*, n, out) on the samples, float32 or float64, with
// the GIL released.
template <typename Filter>
py::array_t<double> filterSamples(py::handle samples, Filter&& filter)
{
    // The conversion needs the GIL, so it comes before the release. The local array also keeps the
    // memory alive whose raw pointer the filter reads while other Python threads run.
    const py::array a = floatArray(samples, "samples", 1);
    const std::size_t n = static_cast<std::size_t>(a.size());
    // A plain C++ vector and not a numpy array, because the filter may size and fill it while the
    // GIL is released.
    std::vector<double> out;
    {
        py::gil_scoped_release released;
        // This only reserves, so out still has size zero when the filter gets it. The filter must
        // set the size itself, and the result has whatever length the filter leaves.
        out.reserve(n);
        // The element type is chosen once for the whole signal. Both branches are compiled, so the
        // callable has to accept a float pointer and a double pointer alike; the callers pass
        // lambdas taking const auto*.
        if (isFloat32(a))
            filter(static_cast<const float*>(a.data()), n, out);
        else
            filter(static_cast<const double*>(a.data()), n, out);
    }
    // Creating the numpy array needs the GIL again, hence outside the block.
    return ownedArray(std::move(out));
}

// A ValueError with the tool's reason when the filtered channel holds no
// valid value, or when the range check refused more than a quarter of the
// raw samples (read wrongly, most likely); nothing when allowed.
void checkFiltered(const py::array& raw, const double* filtered, std::size_t n, const ValueRangeSpecs& range,
                   const std::string& otherRecording, const std::string& bounds, bool allowOutOfRange)
{
    // Leaves before the counting pass, so allowing such values also saves another walk over the
    // raw samples.
    if (allowOutOfRange)
        return;
    std::string reason;
    {
        py::gil_scoped_release released;
        const std::size_t samples = static_cast<std::size_t>(raw.size());
        // The raw samples are counted, not the filtered ones: once filtered, a dropout and a
        // refused sample are both NaN and can no longer be told apart.
        const ChannelCounts counts =
            isFloat32(raw) ? countChannelSamples({static_cast<const float*>(raw.data()), samples}, range)
                           : countChannelSamples({static_cast<const double*>(raw.data()), samples}, range);
        bool anyValid = false;
        // Stops at the first valid value. With n == 0 it never runs, so an empty signal is
        // reported as holding no valid value.
        for (std::size_t i = 0; i < n && !anyValid; ++i)
            anyValid = !std::isnan(filtered[i]);
        // This case goes first because a channel lying wholly outside the range would meet both
        // conditions, and having nothing valid left is the stronger statement.
        if (!anyValid)
            reason = noValidValueReason(counts, range, otherRecording);
        else
            reason = outOfRangeReason(counts, range, otherRecording, "samples in another unit than " + bounds,
                                      "allow_out_of_range=True");
    }
    // An empty reason means the channel is accepted. The throw waits until the block above has
    // taken the GIL back.
    if (!reason.empty())
        throw py::value_error("samples: " + reason);
}

// Checks the arguments, filters straight into the memory of the array it returns, and only then
// judges the result against the raw samples. It does not go through filterSamples, which fills a
// vector on the way.
py::array_t<double> filterHeight(py::handle samples, double minimumDistance, double maximumDistance,
                                 long long medianWindowLength, long long averageWindowLength, py::object threads,
                                 bool allowOutOfRange)
{
    // Must come before the casts to 32 bits below: narrowed first, a window of 4294967297 (2^32 +
    // 1) would arrive as 1 and look valid.
    checkOverHeadWireParameters(minimumDistance, maximumDistance, medianWindowLength, averageWindowLength,
                                CATENARY_NAMES);
    const auto median = static_cast<std::int32_t>(medianWindowLength);
    const auto average = static_cast<std::int32_t>(averageWindowLength);
    const unsigned requested = threadsArgument(threads);
    const py::array a = floatArray(samples, "samples", 1);
    const std::size_t n = static_cast<std::size_t>(a.size());
    // Uninitialised, so that each part's thread is the first to touch its pages.
    double* values = nullptr;
    // values points into out's own memory, so out must stay alive while the filter writes. Its
    // elements hold nothing defined until filterSignalInto has written them, so nothing may read
    // them earlier.
    py::array_t<double> out = uninitialisedArray({static_cast<py::ssize_t>(n)}, values);
    {
        py::gil_scoped_release released;
        // The filter is made anew in each call, so two Python threads filtering at the same time
        // share no filter state.
        CatenaryOverHeadWireFilter filter(minimumDistance, maximumDistance, median, average);
        if (isFloat32(a))
            filter.filterSignalInto(static_cast<const float*>(a.data()), n, values, requested);
        else
            filter.filterSignalInto(static_cast<const double*>(a.data()), n, values, requested);
    }
    // Takes the same bounds as the filter above, so that the samples counted as refused are judged
    // by the range the filter was given. If it throws, out is dropped and the caller gets no
    // values.
    checkFiltered(a, values, n, {minimumDistance, maximumDistance}, "a stagger recording",
                  "minimum_distance and maximum_distance", allowOutOfRange);
    return out;
}

// One row of the turning-point array: numpy's ('index', '<i8'), ('value', '<f8').
struct TurningPointRow
{
    std::int64_t index;
    double value;
};
// Eight bytes for each field leave no room for padding, so index sits at offset 0 and value at 8,
// just where numpy's packed dtype expects them. Another field or a narrower type would shift what
// Python reads.
static_assert(sizeof(TurningPointRow) == 16);

// Hands the points to numpy as one structured array whose memory is a vector on the heap, kept
// alive by a capsule.
py::array turningPointArray(const std::vector<TurningPoint>& points)
{
    std::vector<TurningPointRow> rows;
    rows.reserve(points.size());
    for (const TurningPoint& p : points)
        rows.push_back({static_cast<std::int64_t>(p.index), p.value});
    // The array made below refers to this memory after the function has returned, so the rows
    // cannot stay in a local vector.
    auto* owned = new std::vector<TurningPointRow>(std::move(rows));
    // The capsule deletes the vector when its last reference goes. The local handle ends with this
    // function; the array holds its own reference as its base, so the rows live as long as the
    // array or a view of it.
    py::capsule release(owned, [](void* p) { delete static_cast<std::vector<TurningPointRow>*>(p); });
    py::list fields;
    fields.append(py::make_tuple("index", "<i8"));
    fields.append(py::make_tuple("value", "<f8"));
    // Same as np.dtype with a list of (name, format) pairs. The names are those Python code
    // indexes the result by.
    const py::dtype dtype = py::dtype::from_args(fields);
    // Given a base object, pybind11 refers to the data instead of copying it. The stride is one
    // whole row, 16 bytes.
    return py::array(dtype, {static_cast<py::ssize_t>(owned->size())}, {static_cast<py::ssize_t>(sizeof(TurningPointRow))},
                     owned->data(), release);
}

// Runs the stagger filter through filterSamples and takes the turning points out of the filter on
// the way, so both results come from one pass.
py::tuple filterStagger(py::handle samples, double maximumDistance, double insensitivityRange,
                        long long medianWindowLength, long long averageWindowLength, py::object threads,
                        bool allowOutOfRange)
{
    checkStaggerParameters(maximumDistance, insensitivityRange, medianWindowLength, averageWindowLength,
                           CATENARY_NAMES);
    const auto median = static_cast<std::int32_t>(medianWindowLength);
    const auto average = static_cast<std::int32_t>(averageWindowLength);
    const unsigned requested = threadsArgument(threads);
    std::vector<TurningPoint> turningPoints;
    // Converted here and not left to filterSamples, because checkFiltered needs the same raw array
    // afterwards to count its samples.
    const py::array a = floatArray(samples, "samples", 1);
    // This runs with the GIL released, so it may touch C++ objects only. It fills turningPoints by
    // reference, as filterSamples hands back nothing but the values.
    py::array_t<double> filtered = filterSamples(a, [&](const auto* s, std::size_t n, std::vector<double>& out) {
        CatenaryStaggerFilter filter(maximumDistance, insensitivityRange, median, average);
        filter.filterSignal(s, n, out, requested);
        // Read after filterSignal and stored outside, since the filter is destroyed at the end of
        // the lambda.
        turningPoints = filter.turningPoints();
    });
    // The single bound stands for a range around zero: a maximum_distance of 400 gives [-400,
    // 400], so a sample of -450 counts as refused.
    checkFiltered(a, filtered.data(), static_cast<std::size_t>(filtered.size()),
                  {-maximumDistance, maximumDistance}, "a height recording", "maximum_distance", allowOutOfRange);
    return py::make_tuple(filtered, turningPointArray(turningPoints));
}

py::array_t<double> medianFilter(py::handle samples, long long windowLength)
{
    // Checked as a 64-bit number before the cast to unsigned: a window of -1 would otherwise
    // become 4294967295.
    checkMedianWindowLength(windowLength, WINDOW_NAMES);
    const py::array_t<double, py::array::c_style> a = doubleArray(samples, "samples", 1);
    // Sized and not just reserved, because filterStream writes through the bare pointer and cannot
    // make the vector grow.
    std::vector<double> out(static_cast<std::size_t>(a.size()));
    {
        py::gil_scoped_release released;
        MedianFilter filter(static_cast<std::uint32_t>(windowLength));
        filter.filterStream(a.data(), out.size(), out.data());
    }
    return ownedArray(std::move(out));
}

py::array_t<double> averageFilter(py::handle samples, long long windowLength)
{
    // As in medianFilter, the check sees the length before it is cast, but with the average's own
    // rule.
    checkAverageWindowLength(windowLength, WINDOW_NAMES);
    const py::array_t<double, py::array::c_style> a = doubleArray(samples, "samples", 1);
    std::vector<double> out(static_cast<std::size_t>(a.size()));
    {
        py::gil_scoped_release released;
        const AverageFilter filter(static_cast<std::uint32_t>(windowLength));
        filter.filterStream(a.data(), out.size(), out.data());
    }
    return ownedArray(std::move(out));
}

py::array_t<double> rangeFilter(py::handle samples, double low, double high)
{
    checkValueRange(low, high, RANGE_NAMES);
    const RemoveDistantValuesFilter filter(ValueRangeSpecs{low, high});
    // The samples go in unconverted, so filterSamples can read a float32 signal as it is; each
    // value is widened on its own in the loop.
    return filterSamples(samples, [&](const auto* s, std::size_t n, std::vector<double>& out) {
        // filterSamples has only reserved the memory, and the loop writes by index, so the size
        // has to be set first.
        out.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = filter.filterPoint(static_cast<double>(s[i]));
    });
}

} // namespace

// Binds the filters to the module. The catenary filters' defaults are read from the library's own
// structures, so a change there reaches Python without an edit here.
void registerFilters(py::module_& m)
{
    m.attr("MAX_WINDOW_LENGTH") = MAX_WINDOW_LENGTH;
    m.def("filter_height", &filterHeight, py::arg("samples"), py::kw_only(),
          py::arg("minimum_distance") = CatenaryOverHeadWireDefaults::minimumDistance,
          py::arg("maximum_distance") = CatenaryOverHeadWireDefaults::maximumDistance,
          py::arg("median_window") = CatenaryOverHeadWireDefaults::medianWindowLength,
          py::arg("average_window") = CatenaryOverHeadWireDefaults::averageWindowLength,
          py::arg("threads") = py::none(), py::arg("allow_out_of_range") = false,
          R"(Filters a wire-height channel: range check, median, then two cascaded averages.

samples: the channel, one value per sample (float32 or float64, any layout), in
the recording's height unit (mm in the example recordings). NaN marks a dropout.
minimum_distance, maximum_distance: samples outside this range become NaN.
median_window: odd number of samples; average_window: samples of each average
(an even length n is taken as n + 1).
threads: long signals are cut into parts filtered at the same time, one per
processor when None; every value is the one a single pass gives.
Returns one float64 value per sample. ValueError, with the likely cause, as
the tool refuses such a recording: when no filtered value is valid (no
samples, all missing, all outside the range: a stagger channel or another
unit?), and when more than a quarter of the samples lie outside the range
(read wrongly, most likely); allow_out_of_range=True returns the values as
they are in both cases.)");
    m.def("filter_stagger", &filterStagger, py::arg("samples"), py::kw_only(),
          py::arg("maximum_distance") = CatenaryStaggerDefaults::maximumDistance,
          py::arg("insensitivity_range") = CatenaryStaggerDefaults::insensitivityRange,
          py::arg("median_window") = CatenaryStaggerDefaults::medianWindowLength,
          py::arg("average_window") = CatenaryStaggerDefaults::averageWindowLength,
          py::arg("threads") = py::none(), py::arg("allow_out_of_range") = false,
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
sample number and the median value there, which the filtered signal keeps.
ValueError, with the likely cause, as the tool refuses such a recording: when
no filtered value is valid (no samples, all missing, all outside the range: a
height channel or another unit?), and when more than a quarter of the samples
lie outside the range (read wrongly, most likely); allow_out_of_range=True
returns the values as they are in both cases.)");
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

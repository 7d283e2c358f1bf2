// Findings of a filtered channel as columns, for the package to turn into a
// pandas DataFrame: the library's run finder over a whole numpy array, with
// the GIL released; the samples measured from the raw ones (or a mask), and
// supports and spans from the stagger's turning points. The numbers are the
// files' (rounded for people). A rejected parameter is a ValueError naming
// the Python argument.

#include "arrays.h"
#include "bindings.h"

#include "findings.h"
#include "printabletext.h"
#include "valuetext.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace railmeas {

namespace {

// The columns; kind and unit as codes into the short lists of their texts
// (turned into strings by the package in one step).
py::dict findingColumns(const Findings& findings, ValueDigits digits)
{
    const std::size_t n = findings.rows.size();
    std::vector<std::int64_t> first(n), last(n);
    std::vector<std::int8_t> kind(n), unit(n);
    std::vector<double> startKm(n), endKm(n), lengthM(n), peak(n), peakKm(n), limit(n);
    std::vector<std::string> units;
    for (std::size_t i = 0; i < n; ++i) {
        const Finding f = findingForPeople(findings.rows[i], digits);
        kind[i] = static_cast<std::int8_t>(f.kind);
        auto known = std::find(units.begin(), units.end(), f.unit);
        if (known == units.end())
            known = units.insert(units.end(), f.unit);
        unit[i] = static_cast<std::int8_t>(known - units.begin());
        first[i] = static_cast<std::int64_t>(f.firstSample);
        last[i] = static_cast<std::int64_t>(f.lastSample);
        startKm[i] = f.startKm;
        endKm[i] = f.endKm;
        lengthM[i] = f.lengthM;
        peak[i] = f.peak;
        peakKm[i] = f.peakKm;
        limit[i] = f.limit;
    }
    py::list kinds;
    for (int k = 0; k <= static_cast<int>(FindingKind::span); ++k)
        kinds.append(py::str(findingKindName(static_cast<FindingKind>(k))));
    py::dict columns;
    columns["kind"] = ownedArray(std::move(kind));
    columns["kinds"] = kinds;
    columns["first_sample"] = ownedArray(std::move(first));
    columns["last_sample"] = ownedArray(std::move(last));
    columns["start_km"] = ownedArray(std::move(startKm));
    columns["end_km"] = ownedArray(std::move(endKm));
    columns["length_m"] = ownedArray(std::move(lengthM));
    columns["peak"] = ownedArray(std::move(peak));
    columns["peak_km"] = ownedArray(std::move(peakKm));
    columns["limit"] = ownedArray(std::move(limit));
    columns["unit"] = ownedArray(std::move(unit));
    columns["units"] = py::cast(units);
    return columns;
}

py::dict supportColumns(const Findings& findings)
{
    const std::size_t n = findings.supports.size();
    std::vector<std::int64_t> sample(n);
    std::vector<double> km(n), stagger(n), span(n), unmeasured(n);
    py::list side, point;
    for (std::size_t i = 0; i < n; ++i) {
        const Support s = supportForPeople(findings.supports[i]);
        sample[i] = static_cast<std::int64_t>(s.sample);
        km[i] = s.km;
        stagger[i] = s.stagger;
        span[i] = s.spanM;
        unmeasured[i] = s.unmeasuredM;
        side.append(py::str(s.side));
        point.append(py::str(turningPointName(s)));
    }
    py::dict columns;
    columns["sample"] = ownedArray(std::move(sample));
    columns["km"] = ownedArray(std::move(km));
    columns["stagger"] = ownedArray(std::move(stagger));
    columns["side"] = side;
    columns["span_m"] = ownedArray(std::move(span));
    columns["unmeasured_m"] = ownedArray(std::move(unmeasured));
    columns["turning_point"] = point;
    return columns;
}

// The measured flags of raw under [low, high], or of the mask given; empty
// when neither is.
std::vector<std::uint8_t> measuredFlags(py::object raw, py::object mask, std::optional<double> low,
                                        std::optional<double> high, std::size_t samples, bool allowOutOfRange)
{
    if (!raw.is_none() && !mask.is_none())
        throw std::invalid_argument("measured: give raw or measured, not both");
    std::vector<std::uint8_t> flags;
    if (!mask.is_none()) {
        const auto array = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(mask);
        if (!array || array.ndim() != 1)
            throw std::invalid_argument("measured: must be a one-dimensional array of booleans");
        flags.assign(array.data(), array.data() + array.size());
    } else if (!raw.is_none()) {
        if (!low || !high)
            throw std::invalid_argument("raw: needs the range check's bounds (the channel's)");
        const auto values = doubleArray(raw, "raw", 1);
        flags = measuredSamples(std::span<const double>(values.data(), static_cast<std::size_t>(values.size())),
                                ValueRangeSpecs{*low, *high});
        std::size_t refused = 0;
        for (py::ssize_t i = 0; i < values.size(); ++i)
            refused += !flags[static_cast<std::size_t>(i)] && !std::isnan(values.data()[i]);
        if (!allowOutOfRange && mostlyOutOfRange(refused, flags.size()))
            throw std::invalid_argument(
                "raw: " + std::to_string(refused) + " of its " + std::to_string(flags.size()) +
                " samples lie outside " + numberForPeople(*low) + ".." + numberForPeople(*high) +
                ", more than a quarter: was it read right? Likely causes: a header of another size (every sample "
                "shifted), a channel of the other kind, another unit. allow_out_of_range=True takes it as it is");
    } else {
        return flags;
    }
    if (flags.size() != samples)
        throw std::invalid_argument((raw.is_none() ? std::string("measured: has ") : std::string("raw: has ")) +
                                    std::to_string(flags.size()) + " samples, filtered " + std::to_string(samples) +
                                    ": one per sample is needed");
    return flags;
}

py::dict findings(py::handle filtered, py::object raw, py::object measured, std::optional<double> validLow,
                  std::optional<double> validHigh, bool allowOutOfRange, py::object turningIndex,
                  py::object turningValue, std::optional<double> staggerLimit, std::optional<double> heightMin,
                  std::optional<double> heightMax, std::optional<double> gradientLimit,
                  std::optional<double> gradientBase, std::optional<double> dropoutLength,
                  std::optional<double> spanLimit, std::optional<double> sampleSpacing,
                  std::optional<double> startKm, bool decreasingKm, py::object positions, const std::string& unit,
                  int digits)
{
    if (const std::string problem = unitProblem(unit); !problem.empty())
        badValue("unit", problem);
    const auto values = doubleArray(filtered, "filtered", 1);
    const std::vector<std::uint8_t> flags = measuredFlags(raw, measured, validLow, validHigh,
                                                          static_cast<std::size_t>(values.size()), allowOutOfRange);
    std::vector<TurningPoint> points;
    if (!turningIndex.is_none()) {
        const auto index = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(turningIndex);
        const auto value = doubleArray(turningValue, "turning_points", 1);
        if (!index || index.ndim() != 1 || index.size() != value.size())
            throw std::invalid_argument("turning_points: must be the (index, value) array of filter_stagger");
        for (py::ssize_t i = 0; i < index.size(); ++i) {
            const std::int64_t at = index.data()[i];
            if (at < 0 || at >= values.size() || (i > 0 && at <= index.data()[i - 1]))
                throw std::invalid_argument("turning_points: index " + std::to_string(at) +
                                            " is not a sample of filtered after the one before it");
            points.push_back({static_cast<std::size_t>(at), value.data()[i], Minimum});
        }
    }
    std::optional<std::vector<double>> km;
    if (!positions.is_none()) {
        const auto array = doubleArray(positions, "positions", 1);
        km.emplace(array.data(), array.data() + array.size());
    }
    const TrackPositions track = TrackPositions::fromParameters(sampleSpacing, startKm, decreasingKm, std::move(km));
    FindingLimits limits;
    limits.staggerLimit = staggerLimit;
    limits.heightMin = heightMin;
    limits.heightMax = heightMax;
    limits.gradientLimit = gradientLimit;
    limits.gradientBase = gradientBase;
    limits.dropoutLength = dropoutLength;
    limits.spanLimit = spanLimit;
    applyFindingDefaults(limits, track);
    Findings found;
    {
        py::gil_scoped_release released;
        found = findFindings(std::span<const double>(values.data(), static_cast<std::size_t>(values.size())),
                             limits, track, unit, points, flags);
    }
    py::dict columns = findingColumns(found, ValueDigits{digits});
    columns["supports"] = supportColumns(found);
    return columns;
}

} // namespace

void registerFindings(py::module_& m)
{
    // The filters' default range checks, for findings(raw=..., channel=...).
    m.attr("STAGGER_MAXIMUM_DISTANCE") = CatenaryStaggerDefaults::maximumDistance;
    m.attr("HEIGHT_MINIMUM_DISTANCE") = CatenaryOverHeadWireDefaults::minimumDistance;
    m.attr("HEIGHT_MAXIMUM_DISTANCE") = CatenaryOverHeadWireDefaults::maximumDistance;
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown)
                std::rethrow_exception(thrown);
        } catch (const FindingsParameterError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        }
    });
    m.def("findings", &findings, py::arg("filtered"), py::kw_only(), py::arg("raw") = py::none(),
          py::arg("measured") = py::none(), py::arg("valid_low") = py::none(), py::arg("valid_high") = py::none(),
          py::arg("allow_out_of_range") = false, py::arg("turning_index") = py::none(),
          py::arg("turning_value") = py::none(), py::arg("stagger_limit") = py::none(),
          py::arg("height_min") = py::none(), py::arg("height_max") = py::none(),
          py::arg("gradient_limit") = py::none(), py::arg("gradient_base") = py::none(),
          py::arg("dropout_length") = py::none(), py::arg("span_limit") = py::none(),
          py::arg("sample_spacing") = py::none(), py::arg("start_km") = py::none(), py::arg("decreasing_km") = false,
          py::arg("positions") = py::none(), py::arg("unit") = "mm", py::arg("digits") = 6,
          "The findings of a filtered channel as a dict of columns, kind and unit as codes into kinds and units "
          "(see railmeas.findings).");
}

} // namespace railmeas

// Findings of a filtered channel as columns, for the package to turn into a
// pandas DataFrame: the library's run finder over a whole numpy array, with
// the GIL released. A rejected parameter is a ValueError naming the Python
// argument.

#include "arrays.h"
#include "bindings.h"

#include "findings.h"

#include <pybind11/stl.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace railmeas {

namespace {

// The columns; kind and unit as codes into the short lists of their texts
// (turned into strings by the package in one step).
py::dict findingColumns(const Findings& findings)
{
    const std::size_t n = findings.rows.size();
    std::vector<std::int64_t> first(n), last(n);
    std::vector<std::int8_t> kind(n), unit(n);
    std::vector<double> startKm(n), endKm(n), lengthM(n), peak(n), peakKm(n), limit(n);
    std::vector<std::string> units;
    for (std::size_t i = 0; i < n; ++i) {
        const Finding& f = findings.rows[i];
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

py::dict findings(py::handle filtered, std::optional<double> staggerLimit, std::optional<double> heightMin,
                  std::optional<double> heightMax, std::optional<double> gradientLimit,
                  std::optional<double> gradientBase, std::optional<double> dropoutLength,
                  std::optional<double> sampleSpacing, std::optional<double> startKm, bool decreasingKm,
                  py::object positions, const std::string& unit)
{
    const auto values = doubleArray(filtered, "filtered", 1);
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
    applyFindingDefaults(limits, track);
    Findings found;
    {
        py::gil_scoped_release released;
        found = findFindings(std::span<const double>(values.data(), static_cast<std::size_t>(values.size())),
                             limits, track, unit);
    }
    return findingColumns(found);
}

} // namespace

void registerFindings(py::module_& m)
{
    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown)
                std::rethrow_exception(thrown);
        } catch (const FindingsParameterError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        }
    });
    m.def("findings", &findings, py::arg("filtered"), py::kw_only(), py::arg("stagger_limit") = py::none(),
          py::arg("height_min") = py::none(), py::arg("height_max") = py::none(),
          py::arg("gradient_limit") = py::none(), py::arg("gradient_base") = py::none(),
          py::arg("dropout_length") = py::none(), py::arg("sample_spacing") = py::none(),
          py::arg("start_km") = py::none(), py::arg("decreasing_km") = false, py::arg("positions") = py::none(), py::arg("unit") = "mm",
          "The findings of a filtered channel as a dict of columns, kind and unit as codes into kinds and units "
          "(see railmeas.findings).");
}

} // namespace railmeas

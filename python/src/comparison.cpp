// Two runs along one line plan compared as columns, for the package to turn
// into pandas DataFrames: the library's comparison of the supports by plan
// name and its match of the findings by kind and overlapping km. A rejected
// limit is a ValueError naming the Python argument; supports that do not
// belong to one plan a ValueError naming the support.

#include "arrays.h"
#include "bindings.h"

#include "runcomparison.h"

#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace railmeas {

namespace {

// Pairs the library's limit identifiers with the keywords registered below; the two spellings must
// stay equal, or a message would name an argument the caller cannot find.
const ParameterName PYTHON_NAMES[] = {{STAGGER_CHANGE_LIMIT, "stagger_change_limit"},
                                      {HEIGHT_CHANGE_LIMIT, "height_change_limit"}};

// Joins four parallel columns into one record per support, where index i means the same support in
// each. which ("earlier" or "later") goes into the messages, so an error tells which run's column
// is at fault.
std::vector<SupportReading> readings(const std::vector<std::string>& names, py::handle km, py::handle stagger,
                                     py::handle height, const char* which)
{
    // The temporary string lives until the end of the full statement, so the pointer from c_str()
    // stays valid during the call.
    const auto k = doubleArray(km, (std::string(which) + " km").c_str(), 1);
    const auto s = doubleArray(stagger, (std::string(which) + " stagger").c_str(), 1);
    const auto h = doubleArray(height, (std::string(which) + " height").c_str(), 1);
    const auto n = static_cast<py::ssize_t>(names.size());
    // Must come before the loop, which reads through raw pointers without bounds checks: 3 names
    // with 2 heights would read past the end of the height column.
    if (k.size() != n || s.size() != n || h.size() != n)
        throw py::value_error(std::string("the ") + which + " supports' columns are not all as long as support");
    std::vector<SupportReading> out(names.size());
    for (py::ssize_t i = 0; i < n; ++i)
        out[std::size_t(i)] = {names[std::size_t(i)], k.data()[i], s.data()[i], h.data()[i]};
    return out;
}

py::dict compareSupportColumns(const std::vector<std::string>& earlierNames, py::handle earlierKm,
                               py::handle earlierStagger, py::handle earlierHeight,
                               const std::vector<std::string>& laterNames, py::handle laterKm,
                               py::handle laterStagger, py::handle laterHeight, bool withHeight,
                               std::optional<double> staggerLimit, std::optional<double> heightLimit)
{
    // The limits are checked before the columns are converted, so a bad limit is reported first
    // and costs no copying.
    const ChangeLimits limits{staggerLimit, heightLimit};
    checkChangeLimits(limits, PYTHON_NAMES);
    const auto earlier = readings(earlierNames, earlierKm, earlierStagger, earlierHeight, "earlier");
    const auto later = readings(laterNames, laterKm, laterStagger, laterHeight, "later");
    // Declared outside the block so that the result outlives the scope in which the GIL is
    // released.
    SupportComparison c;
    {
        // Other Python threads can run during the comparison. This is allowed because readings has
        // already copied names and numbers into C++ vectors, so no Python object is touched until
        // the scope ends.
        py::gil_scoped_release released;
        try {
            c = compareSupports(earlier, later, withHeight, limits);
        } catch (const ComparisonError& e) {
            // Takes the GIL back before a pybind11 exception is made. While the stack unwinds,
            // held is undone before released, so the GIL is held again when pybind11 raises the
            // ValueError.
            py::gil_scoped_acquire held;
            throw py::value_error(e.what());
        }
    }
    const std::size_t n = c.rows.size();
    // One vector per output column, sized at once and filled by index, so entry i of every column
    // belongs to row i of the comparison.
    std::vector<std::string> support(n), status(n);
    std::vector<double> km(n), se(n), sl(n), sc(n), he(n), hl(n), hc(n);
    for (std::size_t i = 0; i < n; ++i) {
        const SupportChange& r = c.rows[i];
        support[i] = r.support;
        status[i] = supportPresenceName(r.presence);
        km[i] = r.km;
        se[i] = r.staggerEarlier;
        sl[i] = r.staggerLater;
        sc[i] = r.staggerChange;
        he[i] = r.heightEarlier;
        hl[i] = r.heightLater;
        hc[i] = r.heightChange;
    }
    py::dict rows;
    rows["support"] = py::cast(support);
    // The move hands the vector's memory to numpy without a copy, so the numeric vectors must not
    // be used after this point. The text columns are converted to Python lists instead.
    rows["km"] = ownedArray(std::move(km));
    rows["stagger_earlier"] = ownedArray(std::move(se));
    rows["stagger_later"] = ownedArray(std::move(sl));
    rows["stagger_change"] = ownedArray(std::move(sc));
    rows["height_earlier"] = ownedArray(std::move(he));
    rows["height_later"] = ownedArray(std::move(hl));
    rows["height_change"] = ownedArray(std::move(hc));
    rows["status"] = py::cast(status);
    py::list findings;
    // Findings leave as a list of dicts, one per finding, unlike the rows above, which leave as
    // one dict of columns. The keys are what the Python side reads, so renaming one changes the
    // interface.
    for (const ChangeFinding& f : c.findings) {
        py::dict row;
        row["kind"] = changeKindName(f.kind);
        row["km"] = f.km;
        row["change"] = f.change;
        row["limit"] = f.limit;
        row["support_before"] = f.support;
        row["support_after"] = f.supportAfter;
        findings.append(row);
    }
    py::dict out;
    out["rows"] = rows;
    out["findings"] = findings;
    // Taken from the comparison's result, not from the withHeight argument.
    out["height"] = c.height;
    return out;
}

// The counterpart of readings for findings: kind, start and end at the same index form one
// stretch, and the lengths are checked before the unchecked reads.
std::vector<FindingStretch> stretches(const std::vector<std::string>& kinds, py::handle start, py::handle end,
                                      const char* which)
{
    const auto s = doubleArray(start, (std::string(which) + " start_km").c_str(), 1);
    const auto e = doubleArray(end, (std::string(which) + " end_km").c_str(), 1);
    const auto n = static_cast<py::ssize_t>(kinds.size());
    if (s.size() != n || e.size() != n)
        throw py::value_error(std::string("the ") + which + " findings' columns are not all as long as kind");
    std::vector<FindingStretch> out(kinds.size());
    for (py::ssize_t i = 0; i < n; ++i)
        out[std::size_t(i)] = {kinds[std::size_t(i)], s.data()[i], e.data()[i]};
    return out;
}

py::tuple matchFindingColumns(const std::vector<std::string>& earlierKinds, py::handle earlierStart,
                              py::handle earlierEnd, const std::vector<std::string>& laterKinds,
                              py::handle laterStart, py::handle laterEnd)
{
    const auto earlier = stretches(earlierKinds, earlierStart, earlierEnd, "earlier");
    const auto later = stretches(laterKinds, laterStart, laterEnd, "later");
    FindingMatch m;
    {
        // As in compareSupportColumns, the inputs are C++ copies by now, so the match can run
        // without the GIL.
        py::gil_scoped_release released;
        m = matchFindings(earlier, later);
    }
    // Turns each mark into its text and keeps the order, so the position in a returned list is the
    // position in the match result. It builds Python-free vectors; py::cast makes the lists, with
    // the GIL held again.
    const auto names = [](const std::vector<FindingChange>& changes) {
        std::vector<std::string> out;
        for (const FindingChange c : changes)
            out.emplace_back(findingChangeName(c));
        return out;
    };
    // The earlier run comes first in the tuple, as in the arguments.
    return py::make_tuple(py::cast(names(m.earlier)), py::cast(names(m.later)));
}

} // namespace

void registerComparison(py::module_& m)
{
    // The py::arg names are the keywords Python callers use, and their order must follow the
    // parameters of the C++ function. A limit left at None arrives as an empty optional; that
    // conversion and the one from lists of strings come from pybind11/stl.h, so that include is
    // needed although nothing here names it.
    m.def("compare_supports", &compareSupportColumns, py::arg("earlier_support"), py::arg("earlier_km"),
          py::arg("earlier_stagger"), py::arg("earlier_height"), py::arg("later_support"), py::arg("later_km"),
          py::arg("later_stagger"), py::arg("later_height"), py::arg("with_height"),
          py::arg("stagger_change_limit") = py::none(), py::arg("height_change_limit") = py::none(),
          "Two runs' supports compared by plan name, as columns (see railmeas.compare).");
    m.def("match_findings", &matchFindingColumns, py::arg("earlier_kind"), py::arg("earlier_start_km"),
          py::arg("earlier_end_km"), py::arg("later_kind"), py::arg("later_start_km"), py::arg("later_end_km"),
          "Each finding of either run marked new, gone or still (see railmeas.compare).");
}

} // namespace railmeas

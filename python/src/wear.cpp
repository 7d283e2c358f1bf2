// The wear of a power rail's face, one side of a scan at a time.
//
// Every result is in the caller's frame: the scan's own y (lateral) and z
// (height) in its own units, whatever the calculator's internal mirroring.

#include "arrays.h"
#include "bindings.h"
#include "parts.h"

#include "powerprofilewearcalculator.h"
#include "scaninput.h"
#include "wearreason.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace railmeas {

namespace {

// The options a caller may set, by their Python names and the library's.
struct DoubleOption
{
    const char* name;
    const char* library;
    double S_PPWCOpts::*member;
    bool length = true; // in the scan's unit (false: a slope)
};
struct BoolOption
{
    const char* name;
    bool S_PPWCOpts::*member;
};

constexpr DoubleOption DOUBLE_OPTIONS[] = {
    {"face_tilt_height", "faceTiltHeight", &S_PPWCOpts::faceTiltHeight},
    {"face_height", "faceHeight", &S_PPWCOpts::faceHeight},
    {"face_z1", "faceZ1", &S_PPWCOpts::faceZ1},
    {"face_z2", "faceZ2", &S_PPWCOpts::faceZ2},
    {"max_face_slope", "maxFaceSlope", &S_PPWCOpts::maxFaceSlope, false},
    {"edge_tolerance", "edgeTolerance", &S_PPWCOpts::edgeTolerance},
    {"edge_min_length", "edgeMinLength", &S_PPWCOpts::edgeMinLength},
    {"edge_max_rise", "edgeMaxRise", &S_PPWCOpts::edgeMaxRise},
    {"short_edge_min_length", "shortEdgeMinLength", &S_PPWCOpts::shortEdgeMinLength},
    {"face_max_deviation", "faceMaxDeviation", &S_PPWCOpts::faceMaxDeviation},
    {"face_min_length", "faceMinLength", &S_PPWCOpts::faceMinLength},
    {"vert_face_max_slope", "vertFaceMaxSlope", &S_PPWCOpts::vertFaceMaxSlope, false},
    {"tail_max_height", "tailMaxHeight", &S_PPWCOpts::tailMaxHeight},
    {"tail_max_width", "tailMaxWidth", &S_PPWCOpts::tailMaxWidth},
    {"top_face_window", "topFaceWindow", &S_PPWCOpts::topFaceWindow},
    {"center_window", "centerWindow", &S_PPWCOpts::centerWindow},
    {"wear_window", "wearWindow", &S_PPWCOpts::wearWindow},
};
constexpr BoolOption BOOL_OPTIONS[] = {
    {"left_in_order", &S_PPWCOpts::leftInOrder},
    {"right_in_order", &S_PPWCOpts::rightInOrder},
    {"left_keep_y", &S_PPWCOpts::leftKeepY},
    {"right_keep_y", &S_PPWCOpts::rightKeepY},
    {"left_flip_z", &S_PPWCOpts::leftFlipZ},
    {"right_flip_z", &S_PPWCOpts::rightFlipZ},
};

bool rightSideOf(const std::string& side)
{
    if (side == "right")
        return true;
    if (side != "left")
        badValue("side", "'" + side + "': must be 'left', 'right' or 'both'");
    return false;
}

// Metres in one unit of the scan: ValueError for a unit the calculator
// cannot be given lengths in.
double metresOf(const std::string& unit)
{
    if (const std::optional<double> metres = metresPerScanUnit(unit))
        return *metres;
    badValue("unit", "'" + unit + "': the unit of a scan must be m, cm or mm");
}

// The options given (lengths in the scan's unit) on top of the defaults (in
// metres), as the calculator takes them: lengths in metres.
S_PPWCOpts wearOptions(const std::string& side, const py::dict& given, double metres)
{
    S_PPWCOpts options = S_PPWCOpts::getDefaultOptions();
    options.rightSide = rightSideOf(side);
    options.interleaved = true;
    std::vector<const DoubleOption*> givenLengths;
    for (const auto& [key, value] : given) {
        const std::string name = py::str(key);
        bool known = false;
        for (const DoubleOption& o : DOUBLE_OPTIONS)
            if (name == o.name) {
                options.*o.member = numberArgument(value, o.name);
                if (o.length)
                    givenLengths.push_back(&o);
                known = true;
            }
        for (const BoolOption& o : BOOL_OPTIONS)
            if (name == o.name) {
                if (!py::isinstance<py::bool_>(value))
                    throw py::type_error(name + ": must be True or False");
                options.*o.member = value.cast<bool>();
                known = true;
            }
        if (!known)
            throw py::type_error("unknown wear option '" + name + "'");
    }
    for (const DoubleOption* o : givenLengths)
        options.*o->member *= metres;
    // The library's rule, its message naming the Python option (ValueError).
    static const std::vector<ParameterName> names = [] {
        std::vector<ParameterName> list;
        for (const DoubleOption& o : DOUBLE_OPTIONS)
            list.push_back({o.library, o.name});
        return list;
    }();
    checkWearOptions(options, names);
    return options;
}

// The results of one side, in the order of RESULT_NAMES.
// The names of the tool's summary columns (without their unit), so that a
// result has one name in both.
constexpr const char* RESULT_NAMES[] = {
    "face_top_y",         "face_top_z",          "extended_face_bottom_y", "extended_face_bottom_z",
    "edge_point_y",       "edge_point_z",        "maximum_wear",           "maximum_wear_y",
    "maximum_wear_z",     "centre_wear",         "face_line_bottom_y",     "face_line_bottom_z",
    "face_line_top_y",    "face_line_top_z",     "face_tilt",
};
constexpr std::size_t RESULT_COUNT = std::size(RESULT_NAMES);
constexpr std::size_t MAX_WEAR = 6; // RESULT_NAMES[MAX_WEAR] is "maximum_wear"
static_assert(std::string_view(RESULT_NAMES[MAX_WEAR]) == "maximum_wear");
using Results = double[RESULT_COUNT];

constexpr double NO_VALUE = std::numeric_limits<double>::quiet_NaN();

// True when the taken-in profile holds a point with a value (not only gaps).
bool holdsValue(const C_PowerProfileWearCalculator& c)
{
    // Looks at the points stored by the last setPoints call, so it means something only after that
    // call has succeeded.
    for (std::int32_t i = 0; i < c.numPoints; ++i)
        if (c.points[i].hasValue())
            return true;
    return false;
}

// Takes in count raw (y, z) points and computes every result; false when no
// point with a value could be taken in (results and deviations untouched).
bool measureSide(C_PowerProfileWearCalculator& c, const double* raw, std::uint32_t count, double* results,
                 double* deviations)
{
    // The order matters: holdsValue inspects what setPoints has just stored. A scan of NaN rows
    // alone stops here, before anything is written to the caller's buffers.
    if (!c.setPoints(raw, count) || !holdsValue(c))
        return false;
    const S_PPWCSideResults r = c.getSideResults();
    // Must follow the order of RESULT_NAMES, since callers pair names and values by index. One
    // value too many does not compile, but one too few would quietly leave a zero at the end.
    const double values[RESULT_COUNT] = {
        r.faceTop.y,          r.faceTop.z,          r.extFaceBottom.y,  r.extFaceBottom.z,
        r.edgePoint.y,        r.edgePoint.z,        r.maxWear,          r.maxWearPoint.y,
        r.maxWearPoint.z,     r.centerWear,         r.faceLine.bottomY, r.faceLine.bottomZ,
        r.faceLine.topY,      r.faceLine.topZ,      r.faceTilt,
    };
    std::copy(std::begin(values), std::end(values), results);
    c.getWearDeviations(deviations, static_cast<std::int32_t>(count));
    return true;
}

// Below this many scans a part is not worth a thread of its own.
constexpr std::size_t MINIMUM_SCANS_PER_PART = 256;

// Doubles are compared so that NaN differs from everything, which at worst costs a new calculator.
// The point count is left out of the comparison, so scans of different lengths can share one.
bool sameOptions(const S_PPWCOpts& a, const S_PPWCOpts& b)
{
    for (const DoubleOption& o : DOUBLE_OPTIONS)
        if (!(a.*o.member == b.*o.member))
            return false;
    for (const BoolOption& o : BOOL_OPTIONS)
        if (a.*o.member != b.*o.member)
            return false;
    return a.rightSide == b.rightSide && a.interleaved == b.interleaved;
}

// This thread's calculator for these options: made once and reused while
// the options stay the same, so that a call costs no allocation of the
// calculator's buffers (setPoints takes the point count of each call).
C_PowerProfileWearCalculator& calculatorFor(const S_PPWCOpts& options)
{
    // One per thread, because calls run with the GIL released and may overlap; a shared calculator
    // would have its points overwritten by another call. The reference returned holds until the
    // same thread asks with other options.
    thread_local std::unique_ptr<C_PowerProfileWearCalculator> calculator;
    if (!calculator || !sameOptions(calculator->options, options))
        calculator = std::make_unique<C_PowerProfileWearCalculator>(options);
    return *calculator;
}

// The limit is that of a signed 32-bit count, because the options and getWearDeviations take one:
// 2147483647 points pass, one more is refused. With that bound the casts to either 32-bit type
// lose nothing.
std::uint32_t pointCount(py::ssize_t n)
{
    if (n < 1)
        badValue("scan", "holds no points");
    if (n > std::numeric_limits<std::int32_t>::max())
        badValue("scan", "holds more points than the wear calculator takes");
    return static_cast<std::uint32_t>(n);
}

// The result names as Python strings, made once: a call only looks them up.
struct ResultKeys
{
    py::str names[RESULT_COUNT];
    py::str faceTiltHeight{"face_tilt_height"};
    py::str pointsTaken{"points_taken"};
    py::str deviations{"deviations"};

    ResultKeys()
    {
        for (std::size_t i = 0; i < RESULT_COUNT; ++i)
            names[i] = py::str(RESULT_NAMES[i]);
    }
};
// Kept for the life of the process: Python objects must not be released
// after the interpreter has shut down.
const ResultKeys* resultKeys = nullptr;

// PyDict_SetItem takes a reference of its own, so the one from PyFloat_FromDouble is dropped on
// both paths; otherwise each value would leak. Py_XDECREF also covers the case where no float
// could be made.
void setItem(py::dict& d, const py::str& key, double value)
{
    PyObject* v = PyFloat_FromDouble(value);
    if (v == nullptr || PyDict_SetItem(d.ptr(), key.ptr(), v) != 0) {
        Py_XDECREF(v);
        throw py::error_already_set();
    }
    Py_DECREF(v);
}

// One side measured in the scan's unit: the points (count interleaved y, z
// in the scan's unit) scaled to the metres the calculator takes, the results
// and deviations scaled back (results times units per metre, deviations
// divided by metres per unit). False when no point with a value could be
// taken in (results and deviations untouched); noFace, when given, gets the
// tool's reason when no face line is found. scaled is the caller's buffer.
bool measureInUnit(C_PowerProfileWearCalculator& c, const double* points, std::uint32_t count, double metres,
                   double* results, double* deviations, std::vector<double>& scaled, const std::string& unit = {},
                   const std::string& question = {}, std::string* noFace = nullptr)
{
    const double* raw = points;
    if (metres != 1) {
        scaled.assign(points, points + 2 * std::size_t(count));
        for (double& v : scaled)
            v *= metres;
        raw = scaled.data();
    }
    if (!measureSide(c, raw, count, results, deviations))
        return false;
    if (noFace && std::isnan(results[MAX_WEAR]))
        *noFace = noFaceLineReason(c, raw, count, unit, question);
    if (metres != 1) {
        const double unitsPerMetre = 1 / metres;
        for (std::size_t i = 0; i < RESULT_COUNT; ++i)
            results[i] *= unitsPerMetre;
        for (std::uint32_t i = 0; i < count; ++i)
            deviations[i] /= metres;
    }
    return true;
}

// The rows of each side of a scan that holds both, parted as the tool's
// --side both parts them (leftSidePoints): [0] the left side's, [1] the
// right side's, each in the order of the scan.
std::array<std::vector<std::uint32_t>, 2> sideRows(const double* points, std::uint32_t count)
{
    ScanInput whole;
    whole.raw.assign(points, points + 2 * std::size_t(count));
    whole.count = count;
    const std::vector<bool> left = leftSidePoints(whole);
    std::array<std::vector<std::uint32_t>, 2> rows;
    for (std::uint32_t i = 0; i < count; ++i)
        rows[left[i] ? 0 : 1].push_back(i);
    return rows;
}

// The interleaved points of the given rows.
void gatherRows(const double* points, const std::vector<std::uint32_t>& rows, std::vector<double>& out)
{
    out.clear();
    for (const std::uint32_t i : rows) {
        out.push_back(points[2 * std::size_t(i)]);
        out.push_back(points[2 * std::size_t(i) + 1]);
    }
}

// One side of a scan: count interleaved (y, z) points in the scan's unit.
// Its results in the scan's unit, deviations aligned with the points; a
// ValueError with the tool's reason when no face line is found (question:
// what to check when the other side gives one).
py::dict wearSide(const double* points, std::uint32_t count, bool rightSide, const std::string& unit,
                  const py::kwargs& options, const std::string& question)
{
    const double metres = metresOf(unit);
    S_PPWCOpts o = wearOptions(rightSide ? "right" : "left", options, metres);
    o.pointCount = static_cast<std::int32_t>(count);
    Results results;
    // getWearDeviations writes every one of the count values.
    py::array_t<double> deviations(static_cast<py::ssize_t>(count));
    double* deviationValues = deviations.mutable_data();
    bool taken;
    std::string noFace;
    {
        py::gil_scoped_release released;
        std::vector<double> scaled;
        taken = measureInUnit(calculatorFor(o), points, count, metres, results, deviationValues, scaled, unit,
                              question, &noFace);
    }
    if (!taken)
        badValue("scan", "no point with a value could be taken in; does it hold y and z values (not all NaN)?");
    // No face line: the tool's reason, not a dict of NaN.
    if (!noFace.empty())
        throw py::value_error(noFace);
    const ResultKeys& keys = *resultKeys;
    py::dict out;
    for (std::size_t i = 0; i < RESULT_COUNT; ++i)
        setItem(out, keys.names[i], results[i]);
    setItem(out, keys.faceTiltHeight, o.faceTiltHeight * (1 / metres));
    out[keys.deviations] = deviations;
    return out;
}

py::object wearOne(py::handle scanIn, const std::string& side, const std::string& unit, const py::kwargs& options)
{
    const auto scan = doubleArray(scanIn, "scan", 2, 2);
    const std::uint32_t count = pointCount(scan.shape(0));
    checkCoordinateRows(scan.data(), count, 2, "scan", true);
    if (side != "both") {
        const bool right = rightSideOf(side);
        return wearSide(scan.data(), count, right, unit, options, "is side='" + side + "' wrong?");
    }
    // Both sides of one scan: each side's results, its deviations at the
    // rows of its points (NaN at the other side's).
    const auto rows = sideRows(scan.data(), count);
    py::dict out;
    std::vector<double> points;
    for (const bool right : {false, true}) {
        const std::vector<std::uint32_t>& own = rows[right];
        if (own.empty())
            throw py::value_error(noSidePoints(right));
        gatherRows(scan.data(), own, points);
        py::dict sideResult = wearSide(points.data(), static_cast<std::uint32_t>(own.size()), right, unit, options,
                                       "is the left side at negative y?");
        const auto deviations = sideResult[resultKeys->deviations].cast<py::array_t<double>>();
        std::vector<double> aligned(count, NO_VALUE);
        for (std::size_t k = 0; k < own.size(); ++k)
            aligned[own[k]] = deviations.data()[k];
        sideResult[resultKeys->deviations] = ownedArray(std::move(aligned));
        out[right ? "right" : "left"] = sideResult;
    }
    return out;
}

// The columns of wear_many for n scans of count points.
struct ManyResults
{
    std::vector<std::vector<double>> columns;
    std::vector<std::int64_t> taken;
    py::array_t<double> deviations;
    double* deviationValues = nullptr;

    ManyResults(std::size_t n, std::uint32_t count) : columns(RESULT_COUNT, std::vector<double>(n, NO_VALUE)), taken(n, 0)
    {
        deviations = uninitialisedArray({static_cast<py::ssize_t>(n), static_cast<py::ssize_t>(count)},
                                        deviationValues);
    }

    py::dict dict(std::size_t n, double faceTiltHeight)
    {
        py::dict out;
        for (std::size_t i = 0; i < RESULT_COUNT; ++i)
            out[resultKeys->names[i]] = ownedArray(std::move(columns[i]));
        out[resultKeys->faceTiltHeight] = ownedArray(std::vector<double>(n, faceTiltHeight));
        out[resultKeys->pointsTaken] = ownedArray(std::move(taken));
        out[resultKeys->deviations] = deviations;
        return out;
    }
};

py::dict wearMany(py::handle scansIn, const std::string& side, py::object threads, const std::string& unit,
                  const py::kwargs& options)
{
    const auto scans = doubleArray(scansIn, "scans", 3, 2);
    const std::size_t n = static_cast<std::size_t>(scans.shape(0));
    const std::uint32_t count = pointCount(scans.shape(1));
    checkCoordinateRows(scans.data(), n * count, 2, "scans", true, count);
    const double metres = metresOf(unit);
    const bool both = side == "both";
    // The options of each side measured: [0] left, [1] right.
    std::array<S_PPWCOpts, 2> sideOptions;
    for (const bool right : {false, true})
        if (both || rightSideOf(side) == right) {
            sideOptions[right] = wearOptions(right ? "right" : "left", options, metres);
            sideOptions[right].pointCount = static_cast<std::int32_t>(count);
        }
    const std::vector<bool> measured = both ? std::vector<bool>{false, true}
                                            : std::vector<bool>{rightSideOf(side)};
    unsigned parts = partsFor(n, MINIMUM_SCANS_PER_PART);
    if (const unsigned requested = threadsArgument(threads))
        parts = static_cast<unsigned>(std::min<std::size_t>(requested, std::max<std::size_t>(n, 1)));
    std::array<std::optional<ManyResults>, 2> sides;
    for (const bool right : measured)
        sides[right].emplace(n, count);
    // One scan's side: its points (all of the scan, or the rows of its side
    // of a scan of both), deviations at the scan's rows (NaN elsewhere).
    const auto measureScans = [&](std::array<C_PowerProfileWearCalculator*, 2> calculators, std::size_t first,
                                  std::size_t last) {
        std::vector<double> scaled, points, own(count);
        for (std::size_t k = first; k < last; ++k) {
            const double* scan = scans.data() + 2 * std::size_t(count) * k;
            std::array<std::vector<std::uint32_t>, 2> rows;
            if (both)
                rows = sideRows(scan, count);
            for (const bool right : measured) {
                ManyResults& r = *sides[right];
                double* scanDeviations = r.deviationValues + std::size_t(count) * k;
                std::fill(scanDeviations, scanDeviations + count, NO_VALUE);
                const double* sidePoints = scan;
                std::uint32_t sideCount = count;
                if (both) {
                    gatherRows(scan, rows[right], points);
                    sidePoints = points.data();
                    sideCount = static_cast<std::uint32_t>(rows[right].size());
                    if (sideCount == 0)
                        continue;
                }
                Results results;
                if (!measureInUnit(*calculators[right], sidePoints, sideCount, metres, results, own.data(), scaled))
                    continue;
                r.taken[k] = calculators[right]->numPoints;
                for (std::size_t i = 0; i < RESULT_COUNT; ++i)
                    r.columns[i][k] = results[i];
                if (both)
                    for (std::size_t j = 0; j < sideCount; ++j)
                        scanDeviations[rows[right][j]] = own[j];
                else
                    std::copy(own.begin(), own.begin() + sideCount, scanDeviations);
            }
        }
    };
    {
        py::gil_scoped_release released;
        if (parts <= 1) {
            std::array<C_PowerProfileWearCalculator*, 2> calculators{};
            // One thread's calculators, reused between calls; with both
            // sides each side has one of its own.
            std::unique_ptr<C_PowerProfileWearCalculator> other;
            for (const bool right : measured)
                if (!calculators[0] && !calculators[1])
                    calculators[right] = &calculatorFor(sideOptions[right]);
                else {
                    other = std::make_unique<C_PowerProfileWearCalculator>(sideOptions[right]);
                    calculators[right] = other.get();
                }
            measureScans(calculators, 0, n);
        } else {
            runInParts(n, parts, [&](std::size_t first, std::size_t last) {
                std::array<std::unique_ptr<C_PowerProfileWearCalculator>, 2> own;
                std::array<C_PowerProfileWearCalculator*, 2> calculators{};
                for (const bool right : measured) {
                    own[right] = std::make_unique<C_PowerProfileWearCalculator>(sideOptions[right]);
                    calculators[right] = own[right].get();
                }
                measureScans(calculators, first, last);
            });
        }
    }
    if (!both) {
        const bool right = measured.front();
        return sides[right]->dict(n, sideOptions[right].faceTiltHeight * (1 / metres));
    }
    py::dict out;
    out["left"] = sides[0]->dict(n, sideOptions[0].faceTiltHeight * (1 / metres));
    out["right"] = sides[1]->dict(n, sideOptions[1].faceTiltHeight * (1 / metres));
    return out;
}

} // namespace

void registerWear(py::module_& m)
{
    resultKeys = new ResultKeys;
    py::list names;
    for (const py::str& name : resultKeys->names)
        names.append(name);
    m.attr("WEAR_RESULT_NAMES") = py::tuple(names);
    const S_PPWCOpts defaults = S_PPWCOpts::getDefaultOptions();
    py::dict options;
    for (const DoubleOption& o : DOUBLE_OPTIONS)
        options[o.name] = defaults.*o.member;
    for (const BoolOption& o : BOOL_OPTIONS)
        options[o.name] = defaults.*o.member;
    m.attr("WEAR_OPTIONS") = options;
    m.def("wear", &wearOne, py::arg("scan"), py::arg("side"), py::kw_only(), py::arg("unit") = "m",
          R"(The wear of one side of a power-rail scan.

scan: (points, 2) array of y (lateral) and z (height) per raw point in the
scan's own frame and units (metres for the scanner's data), as the tool reads a
scan of y,z rows; float32 or float64. side: "left" or "right", or "both" for a
scan of both sides parted as the tool's --side both parts it (the points at
negative y are the left side): then a dict {"left": ..., "right": ...} of
the results of each side, its deviations at the rows of its own points (NaN
at the other side's). unit: the scan's
length unit, "m", "cm" or "mm", as the tool's --unit. options: the
calculator's options by name (WEAR_OPTIONS holds them with their defaults in
metres); lengths given are in the scan's unit.

Returns a dict of floats in the scan's own frame, NaN where not found, named
as the tool's summary columns (without their unit suffix, WEAR_RESULT_NAMES):
face_top_y/_z, extended_face_bottom_y/_z, edge_point_y/_z, maximum_wear (the
largest distance beyond the face line) and its point maximum_wear_y/_z,
centre_wear, the face line face_line_bottom_y/_z to face_line_top_y/_z,
face_tilt over face_tilt_height; and deviations, the signed deviation (negated wear) of every
raw point, NaN where no wear applies; every length in the scan's unit.
ValueError when no point with a value can be taken in, and when no face line
is found (with the tool's reason: the heights seen, the face window searched,
and what to check).)");
    m.def("wear_many", &wearMany, py::arg("scans"), py::arg("side"), py::kw_only(), py::arg("threads") = py::none(),
          py::arg("unit") = "m",
          R"(wear() for a stack of scans of one layout: scans is an (n, points, 2) array
(shorter scans padded with NaN rows). side and unit as in wear(): "left" or
"right" gives a dict of arrays with one entry per scan: the fields of wear()
as (n,) arrays, points_taken (the points the calculator took in, gap markers
included; 0 where the scan held no value, and its results are NaN) and
deviations as an (n, points) array; "both" parts each scan as wear() does
and gives {"left": ..., "right": ...} of such dicts, each side's deviations
at the rows of its own points (NaN at the other side's; a scan without a
point of a side has NaN results and points_taken 0 there). Scans and
lengths given in the unit ("m", "cm" or "mm"), the results in it too. A
scan without a face line has NaN results (the others are still measured;
wear() of that scan says why). threads: large stacks are cut into parts
measured at the same time, one per processor when None; the results do not depend on it.)");
}

} // namespace railmeas

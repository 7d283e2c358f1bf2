/*
 * Reads the HDF5 results of the stagger and wear commands back into supports, findings and wear
 * per side. Each public reader takes the HDF5 mutex, opens the file through openResult, which
 * insists on the matching command attribute, and copies the data out before the handles close.
 * Some absent parts become empty or NaN, whereas a table column that cannot be read at the
 * expected length ends in a DataError. The two functions that take a file name work on the text
 * alone and open nothing.
 */
#include "hdf5results.h"

#include "clierrors.h"
#include "hdf5handle.h"
#include "hdf5lock.h"
#include "quietnan.h"

#include "valuetext.h"
#include "wearreason.h"

#include <hdf5.h>

#include <cmath>
#include <cstdint>
#include <mutex>

namespace railmeas {

namespace {

const char* const WEAR_SUFFIX = "_wear.h5";
const char* const STAGGER_SUFFIX = "_stagger.h5";

// A negative result, as H5Lexists gives when a group on the way is missing, counts as absent just
// like zero.
bool exists(hid_t file, const std::string& path)
{
    return H5Lexists(file, path.c_str(), H5P_DEFAULT) > 0;
}

// An absent attribute, one that is not text and one that cannot be read all give an empty string,
// so callers cannot tell these from an attribute stored empty.
std::string textAttribute(hid_t file, const char* name)
{
    if (H5Aexists(file, name) <= 0)
        return {};
    const Hdf5Handle attribute(H5Aopen(file, name, H5P_DEFAULT), H5Aclose);
    const Hdf5Handle type(H5Aget_type(attribute.get()), H5Tclose);
    if (!attribute.valid() || !type.valid() || H5Tget_class(type.get()) != H5T_STRING)
        return {};
    const Hdf5Handle memory(H5Tcopy(H5T_C_S1), H5Tclose);
    // The memory type takes over the stored character set, because HDF5 does not convert between
    // ASCII and UTF-8 strings and the read would fail.
    H5Tset_cset(memory.get(), H5Tget_cset(type.get()));
    // Variable-length text is allocated by the library, so it is copied and then given back
    // through H5free_memory. Fixed-length text is read into a buffer of its stored size instead.
    if (H5Tis_variable_str(type.get()) > 0) {
        H5Tset_size(memory.get(), H5T_VARIABLE);
        char* text = nullptr;
        if (H5Aread(attribute.get(), memory.get(), &text) < 0 || !text)
            return {};
        std::string value(text);
        H5free_memory(text);
        return value;
    }
    const std::size_t size = H5Tget_size(type.get());
    std::string value(size, '\0');
    H5Tset_size(memory.get(), size);
    if (H5Aread(attribute.get(), memory.get(), value.data()) < 0)
        return {};
    // The memory type is zero-terminated, so the terminator and any padding after it are cut off.
    return value.substr(0, value.find('\0'));
}

// Gives NaN for a value that is absent or unreadable, so one missing figure does not reject the
// whole file.
double scalar(hid_t file, const std::string& path)
{
    if (!exists(file, "results") || !exists(file, path))
        return quietNaN();
    const Hdf5Handle dataset(H5Dopen2(file, path.c_str(), H5P_DEFAULT), H5Dclose);
    double value = quietNaN();
    if (!dataset.valid() || H5Dread(dataset.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value) < 0)
        return quietNaN();
    return value;
}

// The one-dimensional dataset's length; -1 when it is not one.
long long lengthOf(hid_t dataset)
{
    const Hdf5Handle space(H5Dget_space(dataset), H5Sclose);
    hsize_t dims[1] = {0};
    // The rank is tested before the extents are fetched, because dims has room for one entry and a
    // higher rank would be written past it.
    if (!space.valid() || H5Sget_simple_extent_ndims(space.get()) != 1 ||
        H5Sget_simple_extent_dims(space.get(), dims, nullptr) < 0)
        return -1;
    return static_cast<long long>(dims[0]);
}

std::vector<double> numbers(hid_t file, const std::string& path, std::size_t expected, const std::string& name)
{
    const Hdf5Handle set(H5Dopen2(file, path.c_str(), H5P_DEFAULT), H5Dclose);
    std::vector<double> values(expected);
    // The length must match before the read: H5S_ALL transfers the whole dataset, and a longer one
    // would run past the end of values.
    if (!set.valid() || lengthOf(set.get()) != static_cast<long long>(expected) ||
        H5Dread(set.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0)
        throw DataError(fileMessage(name, path + " cannot be read as " + std::to_string(expected) + " numbers"));
    return values;
}

std::vector<std::string> texts(hid_t file, const std::string& path, std::size_t expected, const std::string& name)
{
    const Hdf5Handle set(H5Dopen2(file, path.c_str(), H5P_DEFAULT), H5Dclose);
    const Hdf5Handle stored(set.valid() ? H5Dget_type(set.get()) : -1, H5Tclose);
    const Hdf5Handle memory(H5Tcopy(H5T_C_S1), H5Tclose);
    std::vector<char*> values(expected, nullptr);
    if (!set.valid() || !stored.valid() || H5Tis_variable_str(stored.get()) <= 0 ||
        lengthOf(set.get()) != static_cast<long long>(expected) || H5Tset_size(memory.get(), H5T_VARIABLE) < 0 ||
        H5Tset_cset(memory.get(), H5Tget_cset(stored.get())) < 0 ||
        H5Dread(set.get(), memory.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0)
        throw DataError(fileMessage(name, path + " cannot be read as " + std::to_string(expected) + " texts"));
    std::vector<std::string> out;
    out.reserve(expected);
    for (char* v : values) {
        // A null pointer becomes an empty text, so the entries keep their row positions.
        out.emplace_back(v ? v : "");
        H5free_memory(v);
    }
    return out;
}

// Measures one column; the readers then demand this length of the table's other columns.
std::size_t rowsOf(hid_t file, const std::string& path, const std::string& name)
{
    const Hdf5Handle set(H5Dopen2(file, path.c_str(), H5P_DEFAULT), H5Dclose);
    const long long n = set.valid() ? lengthOf(set.get()) : -1;
    if (n < 0)
        throw DataError(fileMessage(name, path + " is not a column of the tool's tables"));
    return static_cast<std::size_t>(n);
}

// The file opened for reading, the library's own messages off; DataError
// unless it is a result of the command.
Hdf5Handle openResult(const std::string& path, const char* command)
{
    // The setting stays in force after this function returns, so failed calls later on are silent
    // too and must be told by their return values.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    Hdf5Handle file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!file.valid())
        throw DataError(fileMessage(path, std::string("cannot be read as an HDF5 file; is it the ") + command +
                                              " --format hdf5 result?"));
    // A missing attribute reads as empty and is therefore refused here as well.
    if (textAttribute(file.get(), "command") != command)
        throw DataError(fileMessage(path, std::string("is not a ") + command + " result of railmeas (its command "
                                                                              "attribute is not " + command + ")"));
    return file;
}

// NaN becomes an empty cell. The string is built from pointer and length, so the buffer needs no
// closing zero.
std::string shortestText(double value)
{
    if (std::isnan(value))
        return {};
    char text[MAX_SHORTEST_VALUE_TEXT_LENGTH];
    return std::string(text, formatShortestValue(text, value));
}

} // namespace

// "run1_stagger.h5" gives "run1". The name must be longer than the suffix, so a bare "_stagger.h5"
// gives an empty string, as does a name that does not fit.
std::string recordingOfStaggerHdf5(const std::string& fileName)
{
    const std::string suffix = STAGGER_SUFFIX;
    if (fileName.size() <= suffix.size() || fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix))
        return {};
    return fileName.substr(0, fileName.size() - suffix.size());
}

RunSupports readRunSupportsHdf5(const std::string& path)
{
    // Declared before the file handle on purpose of order: locals are destroyed in reverse, so the
    // file is closed while the mutex is still held.
    const std::lock_guard lock(hdf5Mutex());
    const Hdf5Handle file = openResult(path, "stagger");
    RunSupports run;
    run.path = path;
    run.plan = textAttribute(file.get(), "line_plan");
    // A run without a plan name or without the table is no error; it comes back with its path and
    // no readings.
    if (run.plan.empty() || !exists(file.get(), "line_supports"))
        return RunSupports{path, "", {}, false};
    const std::size_t n = rowsOf(file.get(), "line_supports/support", path);
    const auto names = texts(file.get(), "line_supports/support", n, path);
    const auto status = texts(file.get(), "line_supports/status", n, path);
    const auto km = numbers(file.get(), "line_supports/km", n, path);
    const auto stagger = numbers(file.get(), "line_supports/stagger", n, path);
    const bool heights = exists(file.get(), "line_supports/height");
    // Without a height column each row gets NaN, so the loop can index height in either case.
    const auto height = heights ? numbers(file.get(), "line_supports/height", n, path) : std::vector<double>(n, quietNaN());
    for (std::size_t i = 0; i < n; ++i) {
        // A support with another status keeps its name and km but loses its numbers to NaN,
        // whatever the file stores for them.
        const bool matched = status[i] == "matched";
        SupportReading r{names[i], km[i], matched ? stagger[i] : quietNaN(), matched ? height[i] : quietNaN()};
        // Needs a real number on at least one matched support; a height column of nothing but NaN
        // leaves this false.
        run.hasHeight = run.hasHeight || !std::isnan(r.height);
        run.readings.push_back(std::move(r));
    }
    return run;
}

RunFindings readRunFindingsHdf5(const std::string& path)
{
    const std::lock_guard lock(hdf5Mutex());
    const Hdf5Handle file = openResult(path, "stagger");
    RunFindings run;
    run.table.path = path;
    if (!exists(file.get(), "findings"))
        throw DataError(fileMessage(path, "holds no findings table; was the run made with positions?"));
    const Hdf5Handle group(H5Gopen2(file.get(), "findings", H5P_DEFAULT), H5Gclose);
    std::string columns = group.valid() ? textAttribute(group.get(), "columns") : std::string();
    // These columns can be stored without being named in the attribute, and are then appended. The
    // commas added around both texts make the search match whole names, so "support_before_x"
    // would not pass for "support_before".
    for (const char* extra : {"support_before", "support_after"})
        if (exists(file.get(), std::string("findings/") + extra) &&
            ("," + columns + ",").find(std::string(",") + extra + ",") == std::string::npos)
            columns += std::string(",") + extra;
    // An empty list skips the loop. For "kind,start_km" the first round takes "kind" and moves to
    // 5; the second finds no comma, and substr with the huge remaining length runs to the end.
    for (std::size_t at = 0; !columns.empty();) {
        const std::size_t comma = columns.find(',', at);
        run.table.header.push_back(columns.substr(at, comma - at));
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    // The kind column sets the row count, and texts and numbers refuse a stored column of any
    // other length.
    const std::size_t n = rowsOf(file.get(), "findings/kind", path);
    run.table.rows.assign(n, std::vector<std::string>());
    run.table.lines.assign(n, 0);
    std::vector<double> start, end;
    std::vector<std::string> kinds;
    for (const std::string& column : run.table.header) {
        const std::string dataset = "findings/" + column;
        const Hdf5Handle set(H5Dopen2(file.get(), dataset.c_str(), H5P_DEFAULT), H5Dclose);
        const Hdf5Handle type(set.valid() ? H5Dget_type(set.get()) : -1, H5Tclose);
        std::vector<std::string> cells;
        if (!set.valid() || !type.valid()) {
            // A column that is named but cannot be opened gets empty cells, so each row keeps one
            // cell per header entry.
            cells.assign(n, "");
        } else if (H5Tget_class(type.get()) == H5T_STRING) {
            cells = texts(file.get(), dataset, n, path);
        } else {
            const auto values = numbers(file.get(), dataset, n, path);
            // Integer columns also arrive as doubles; the cast back prints 3 as "3", while other
            // numbers take their shortest text.
            const bool counts = H5Tget_class(type.get()) == H5T_INTEGER;
            for (const double v : values)
                cells.push_back(counts ? std::to_string(static_cast<long long>(v)) : shortestText(v));
            // The bounds are kept as numbers here, so the stretches need not parse the cell texts
            // again.
            if (column == "start_km")
                start = values;
            if (column == "end_km")
                end = values;
        }
        // Copied before the loop below moves the texts out of cells.
        if (column == "kind")
            kinds = cells;
        for (std::size_t i = 0; i < n; ++i)
            run.table.rows[i].push_back(std::move(cells[i]));
    }
    // A bound that is not in the header, cannot be opened or is stored as text leaves its vector
    // empty and fails here. With no findings n is 0, the sizes agree, and an empty run is
    // returned.
    if (kinds.size() != n || start.size() != n || end.size() != n)
        throw DataError(fileMessage(path, "has no kind, start_km and end_km columns in its findings"));
    for (std::size_t i = 0; i < n; ++i)
        run.stretches.push_back({kinds[i], start[i], end[i]});
    return run;
}

std::string scanOfWearFile(const std::string& fileName)
{
    const std::string suffix = WEAR_SUFFIX;
    if (fileName.size() <= suffix.size() || fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix))
        return {};
    return fileName.substr(0, fileName.size() - suffix.size());
}

RunWear readRunWear(const std::string& path)
{
    const std::lock_guard lock(hdf5Mutex());
    const Hdf5Handle file = openResult(path, "wear");
    const std::string unit = textAttribute(file.get(), "unit");
    const std::optional<double> metres = metresPerScanUnit(unit);
    if (!metres)
        throw DataError(fileMessage(path, "names the unit '" + unit + "', not m, cm or mm"));
    // Scales wear from the scan's unit: 0.12 in a cm file becomes 0.12 * 10 = 1.2 mm.
    const double toMm = *metres * 1000; // exactly 1000, 10 or 1
    RunWear run;
    run.path = path;
    const bool both = exists(file.get(), "left") && exists(file.get(), "right");
    for (const char* side : {"left", "right"}) {
        if (!exists(file.get(), side))
            continue;
        // With both groups present the names carry the side, as in results/left_maximum_wear; a
        // file with one side uses plain results/maximum_wear.
        const std::string prefix = both ? std::string("results/") + side + "_" : std::string("results/");
        run.sides.push_back({side, scalar(file.get(), prefix + "maximum_wear") * toMm,
                             scalar(file.get(), prefix + "centre_wear") * toMm});
    }
    // A side whose group exists but whose figures are missing still counts, with NaN values; the
    // error is for a file with neither group.
    if (run.sides.empty())
        throw DataError(fileMessage(path, "holds no side of a scan (no left or right group)"));
    return run;
}

} // namespace railmeas

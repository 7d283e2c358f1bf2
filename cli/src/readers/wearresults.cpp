/*
 * Reads one wear result from HDF5 and gives each side's maximum and centre wear in mm. readRunWear
 * checks the command attribute, then the unit, and only then looks for the side groups and their
 * values, so a file of another kind is refused before a number is taken from it. Missing
 * attributes come back as empty text and missing values as NaN, and the caller decides which of
 * them are errors. The library's identifiers are held in Handle objects, which close them on every
 * return and throw.
 */
#include "wearresults.h"

#include "clierrors.h"
#include "hdf5lock.h"
#include "quietnan.h"

#include <hdf5.h>

#include <mutex>

namespace railmeas {

namespace {

const char* const WEAR_SUFFIX = "_wear.h5";

// Closes an identifier of the library at the end of a scope.
class Handle
{
public:
    Handle(hid_t id, herr_t (*close)(hid_t)) : m_id(id), m_close(close) {}
    // A negative id is a failed open and is not closed. Copying is deleted because two handles
    // would close the same id twice.
    ~Handle()
    {
        if (m_id >= 0)
            m_close(m_id);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    hid_t get() const { return m_id; }
    bool valid() const { return m_id >= 0; }

private:
    hid_t m_id;
    herr_t (*m_close)(hid_t);
};

bool exists(hid_t file, const std::string& path)
{
    return H5Lexists(file, path.c_str(), H5P_DEFAULT) > 0;
}

std::string textAttribute(hid_t file, const char* name)
{
    if (H5Aexists(file, name) <= 0)
        return {};
    const Handle attribute(H5Aopen(file, name, H5P_DEFAULT), H5Aclose);
    const Handle type(H5Aget_type(attribute.get()), H5Tclose);
    if (!attribute.valid() || !type.valid() || H5Tget_class(type.get()) != H5T_STRING)
        return {};
    const Handle memory(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_cset(memory.get(), H5Tget_cset(type.get()));
    // Variable-length text is allocated by the library and must go back through H5free_memory;
    // fixed-length text is read into a buffer of its stored size and cut at the first NUL,
    // dropping the padding.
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
    return value.substr(0, value.find('\0'));
}

double scalar(hid_t file, const std::string& path)
{
    // H5Lexists expects the groups before the last name to exist, so "results" is asked for first.
    if (!exists(file, "results") || !exists(file, path))
        return quietNaN();
    const Handle dataset(H5Dopen2(file, path.c_str(), H5P_DEFAULT), H5Dclose);
    double value = quietNaN();
    if (!dataset.valid() || H5Dread(dataset.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value) < 0)
        return quietNaN();
    return value;
}

} // namespace

std::string scanOfWearFile(const std::string& fileName)
{
    const std::string suffix = WEAR_SUFFIX;
    if (fileName.size() <= suffix.size() || fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix))
        return {};
    return fileName.substr(0, fileName.size() - suffix.size());
}

RunWear readRunWear(const std::string& path)
{
    // Taken before the file is opened, so the handle, destroyed in reverse order, closes the file
    // while the lock is still held.
    const std::lock_guard lock(hdf5Mutex());
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    const Handle file(H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), H5Fclose);
    if (!file.valid())
        throw DataError(fileMessage(path, "cannot be read as an HDF5 file; is it the wear --format hdf5 result?"));
    if (textAttribute(file.get(), "command") != "wear")
        throw DataError(fileMessage(path, "is not a wear result of railmeas (its command attribute is not wear)"));
    const std::string unit = textAttribute(file.get(), "unit");
    // The factor to mm: 0.0012 in m becomes 1.2. Zero marks a unit that is not known.
    const double toMm = unit == "m" ? 1000 : unit == "cm" ? 10 : unit == "mm" ? 1 : 0;
    if (toMm == 0)
        throw DataError(fileMessage(path, "names the unit '" + unit + "', not m, cm or mm"));
    RunWear run;
    run.path = path;
    // With both sides present the datasets carry the side's name (results/left_maximum_wear); with
    // one side they have no prefix (results/maximum_wear).
    const bool both = exists(file.get(), "left") && exists(file.get(), "right");
    for (const char* side : {"left", "right"}) {
        if (!exists(file.get(), side))
            continue;
        const std::string prefix = both ? std::string("results/") + side + "_" : std::string("results/");
        run.sides.push_back({side, scalar(file.get(), prefix + "maximum_wear") * toMm,
                             scalar(file.get(), prefix + "centre_wear") * toMm});
    }
    if (run.sides.empty())
        throw DataError(fileMessage(path, "holds no side of a scan (no left or right group)"));
    return run;
}

} // namespace railmeas

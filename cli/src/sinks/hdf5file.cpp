#include "hdf5file.h"

#include "clierrors.h"
#include "hdf5handle.h"
#include "hdf5lock.h"

#include <hdf5.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace railmeas {

namespace {

// Disk space claimed for the file before the library writes: at the start
// (the superblock, groups, attributes), and beyond each dataset's values
// (its object header).
constexpr std::size_t FIRST_RESERVE = 1 << 20;
constexpr std::size_t DATASET_RESERVE = 64 << 10;

void silenceLibraryErrors()
{
    static const bool silenced = [] {
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        return true;
    }();
    (void)silenced;
}

} // namespace

Hdf5File::Hdf5File(const std::string& finalPath)
    : m_output(finalPath)
{
    std::lock_guard lock(hdf5Mutex());
    silenceLibraryErrors();
    // Written straight to the temporary file, so that the file costs no
    // memory of its own. The library's own writes to a full disk leave it in
    // a state that crashes at exit: the space for every write is claimed
    // first (reserve), so that a full disk is found by the tool, cleanly.
    m_file = H5Fcreate(m_output.temporaryPath().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    check(m_file >= 0, "cannot create the HDF5 file");
    m_reserveFd = ::open(m_output.temporaryPath().c_str(), O_WRONLY | O_CLOEXEC);
    try {
        checkSystem(m_reserveFd >= 0, "cannot create the HDF5 file");
        reserve(FIRST_RESERVE);
    } catch (...) {
        H5Fclose(m_file);
        if (m_reserveFd >= 0)
            ::close(m_reserveFd);
        throw;
    }
}

void Hdf5File::reserve(std::size_t bytes)
{
    // Blocks claimed beyond the file's end without changing its size; the
    // library's writes then fill blocks the disk already gave. Nothing to
    // claim for an empty write (an empty table): the system refuses a
    // claim of no bytes.
    if (bytes == 0)
        return;
    const int result = ::fallocate(m_reserveFd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(m_reserved),
                                   static_cast<off_t>(bytes));
    // Only a disk or quota without room is the disk's fault.
    if (result != 0 && errno != EOPNOTSUPP && errno != ENOSYS)
        checkSystem(false, "cannot claim the disk space for the HDF5 file");
    m_reserved += bytes;
}

Hdf5File::~Hdf5File()
{
    if (m_file >= 0) {
        std::lock_guard lock(hdf5Mutex());
        H5Fclose(m_file);
    }
    if (m_reserveFd >= 0)
        ::close(m_reserveFd);
}

void Hdf5File::fail(const std::string& what) const
{
    throw DataError(fileMessage(m_output.finalPath(), what));
}

void Hdf5File::check(bool ok, const char* what) const
{
    // The disk space of every write is claimed before the library writes, so
    // a failure of the library itself is not blamed on the disk.
    if (!ok)
        fail(what);
}

void Hdf5File::checkSystem(bool ok, const char* what) const
{
    if (ok)
        return;
    const int error = errno;
    if (error == ENOSPC || error == EDQUOT)
        fail(std::string(what) + "; is the disk full?");
    fail(std::string(what) + " (" + std::strerror(error) + ")");
}

long long Hdf5File::parentGroup(const std::string& path)
{
    // Makes the groups on the way; returns the file itself for a top-level name.
    std::size_t slash = path.find('/');
    while (slash != std::string::npos) {
        const std::string group = path.substr(0, slash);
        if (H5Lexists(m_file, group.c_str(), H5P_DEFAULT) <= 0) {
            Hdf5Handle made(H5Gcreate2(m_file, group.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
            check(made.valid(), "cannot create a group in the HDF5 file");
        }
        slash = path.find('/', slash + 1);
    }
    return m_file;
}

void Hdf5File::array(const std::string& path, long long type, const void* data, std::size_t rows,
                     std::size_t columns)
{
    std::lock_guard lock(hdf5Mutex());
    reserve(rows * (columns ? columns : 1) * H5Tget_size(type) + DATASET_RESERVE);
    const hsize_t dims[2] = {rows, columns};
    const hid_t group = parentGroup(path);
    Hdf5Handle space(H5Screate_simple(columns ? 2 : 1, dims, nullptr), H5Sclose);
    Hdf5Handle set(space.valid() ? H5Dcreate2(group, path.c_str(), type, space.get(), H5P_DEFAULT, H5P_DEFAULT,
                                              H5P_DEFAULT)
                                 : -1,
                   H5Dclose);
    check(set.valid() && (rows == 0 || H5Dwrite(set.get(), type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data) >= 0),
          "cannot write a dataset of the HDF5 file");
}

void Hdf5File::dataset(const std::string& path, const std::vector<double>& values)
{
    array(path, H5T_NATIVE_DOUBLE, values.data(), values.size(), 0);
}

void Hdf5File::dataset(const std::string& path, const std::vector<float>& values)
{
    array(path, H5T_NATIVE_FLOAT, values.data(), values.size(), 0);
}

void Hdf5File::dataset(const std::string& path, const std::vector<std::int64_t>& values)
{
    array(path, H5T_NATIVE_INT64, values.data(), values.size(), 0);
}

void Hdf5File::dataset(const std::string& path, const std::vector<std::string>& values)
{
    std::vector<const char*> texts;
    texts.reserve(values.size());
    std::size_t textBytes = 0;
    for (const std::string& value : values) {
        texts.push_back(value.c_str());
        textBytes += value.size() + 16; // in the file's heap, with the heap's own bookkeeping
    }
    long long type = -1;
    {
        std::lock_guard lock(hdf5Mutex());
        reserve(textBytes);
        type = H5Tcopy(H5T_C_S1);
        check(type >= 0 && H5Tset_size(type, H5T_VARIABLE) >= 0 && H5Tset_cset(type, H5T_CSET_UTF8) >= 0,
              "cannot write a dataset of the HDF5 file");
    }
    try {
        array(path, type, texts.data(), texts.size(), 0);
    } catch (...) {
        std::lock_guard lock(hdf5Mutex());
        H5Tclose(type);
        throw;
    }
    std::lock_guard lock(hdf5Mutex());
    H5Tclose(type);
}

void Hdf5File::table(const std::string& path, const std::vector<double>& values, std::size_t columns)
{
    array(path, H5T_NATIVE_DOUBLE, values.data(), columns ? values.size() / columns : 0, columns);
}

void Hdf5File::scalar(const std::string& path, double value)
{
    std::lock_guard lock(hdf5Mutex());
    Hdf5Handle space(H5Screate(H5S_SCALAR), H5Sclose);
    Hdf5Handle set(H5Dcreate2(parentGroup(path), path.c_str(), H5T_NATIVE_DOUBLE, space.get(), H5P_DEFAULT,
                              H5P_DEFAULT, H5P_DEFAULT),
                   H5Dclose);
    check(set.valid() && H5Dwrite(set.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &value) >= 0,
          "cannot write a value of the HDF5 file");
}

void Hdf5File::attribute(const std::string& object, const std::string& name, const std::string& value)
{
    std::lock_guard lock(hdf5Mutex());
    // A variable-length UTF-8 string, which readers show as text.
    Hdf5Handle type(H5Tcopy(H5T_C_S1), H5Tclose);
    check(type.valid() && H5Tset_size(type.get(), H5T_VARIABLE) >= 0 &&
              H5Tset_cset(type.get(), H5T_CSET_UTF8) >= 0,
          "cannot write an attribute of the HDF5 file");
    Hdf5Handle space(H5Screate(H5S_SCALAR), H5Sclose);
    Hdf5Handle attribute(H5Acreate_by_name(m_file, object.empty() ? "." : object.c_str(), name.c_str(),
                                           type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                         H5Aclose);
    const char* text = value.c_str();
    check(attribute.valid() && H5Awrite(attribute.get(), type.get(), &text) >= 0,
          "cannot write an attribute of the HDF5 file");
}

void Hdf5File::attribute(const std::string& object, const std::string& name, double value)
{
    std::lock_guard lock(hdf5Mutex());
    Hdf5Handle space(H5Screate(H5S_SCALAR), H5Sclose);
    Hdf5Handle attribute(H5Acreate_by_name(m_file, object.empty() ? "." : object.c_str(), name.c_str(),
                                           H5T_NATIVE_DOUBLE, space.get(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                         H5Aclose);
    check(attribute.valid() && H5Awrite(attribute.get(), H5T_NATIVE_DOUBLE, &value) >= 0,
          "cannot write an attribute of the HDF5 file");
}

void Hdf5File::commit()
{
    {
        std::lock_guard lock(hdf5Mutex());
        const bool flushed = H5Fflush(m_file, H5F_SCOPE_GLOBAL) >= 0;
        const bool closed = H5Fclose(m_file) >= 0;
        m_file = -1;
        check(flushed && closed, "cannot finish the HDF5 file");
    }
    // The claimed blocks beyond the file's end are given back, the file's
    // own blocks made sure on the disk.
    // (A truncation that shrinks the file frees every block beyond its end.)
    const off_t end = ::lseek(m_reserveFd, 0, SEEK_END);
    bool written = end > 0;
    if (written && static_cast<std::size_t>(end) < m_reserved)
        written = ::ftruncate(m_reserveFd, end + 1) == 0 && ::ftruncate(m_reserveFd, end) == 0;
    const int error = written ? 0 : errno; // the first failure's cause
    const bool closed = ::close(m_reserveFd) == 0;
    m_reserveFd = -1;
    if (!written)
        errno = error;
    checkSystem(written && closed, "cannot write the HDF5 file");
    m_output.commit();
}

} // namespace railmeas

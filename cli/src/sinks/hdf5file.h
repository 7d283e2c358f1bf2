#pragma once
// A result file in HDF5, written as every output of the tool is: under a
// temporary name in its final folder, renamed into place only when it was
// written and closed without error (see outputfile.h). The file is written
// straight to the disk, so it costs no memory of its own; the disk space of
// each write is claimed before the library writes, so that a full disk is a
// clean DataError.
//
// Paths name datasets and groups from the root ("channel/raw"); the groups
// on the way are made when missing. Attributes go on the root ("") or on a
// dataset or group already written. Every failure of the library (a full
// disk, say) throws DataError naming the final path; the temporary file is
// removed then. HDF5's own error printing is switched off: the message is
// the tool's.
//
// Not thread safe: the HDF5 library is used as Debian builds it, without
// its thread-safe option, so files are written on one thread at a time.

#include "outputfile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace railmeas {

class Hdf5File
{
public:
    explicit Hdf5File(const std::string& finalPath);
    ~Hdf5File();
    Hdf5File(const Hdf5File&) = delete;
    Hdf5File& operator=(const Hdf5File&) = delete;

    void dataset(const std::string& path, const std::vector<double>& values);
    void dataset(const std::string& path, const std::vector<float>& values);
    void dataset(const std::string& path, const std::vector<std::int64_t>& values);
    // Variable-length UTF-8 strings, which readers show as text.
    void dataset(const std::string& path, const std::vector<std::string>& values);
    // rows x columns values, row after row.
    void table(const std::string& path, const std::vector<double>& values, std::size_t columns);
    void scalar(const std::string& path, double value);

    void attribute(const std::string& object, const std::string& name, const std::string& value);
    void attribute(const std::string& object, const std::string& name, double value);

    // Closes the file and moves it to its final name.
    void commit();

private:
    // DataError naming the final path and what failed: a failure of the
    // library (check), or of a system call, with errno's cause (checkSystem:
    // "is the disk full?" only when the disk or quota has no room).
    void check(bool ok, const char* what) const;
    void checkSystem(bool ok, const char* what) const;
    [[noreturn]] void fail(const std::string& what) const;
    // rows values (columns 0), or rows x columns, of the library's type.
    void array(const std::string& path, long long type, const void* data, std::size_t rows, std::size_t columns);
    long long parentGroup(const std::string& path);
    // Claims bytes more of disk space beyond those claimed so far.
    void reserve(std::size_t bytes);

    OutputFile m_output;
    long long m_file = -1; // hid_t, kept opaque so that callers need no HDF5 header
    int m_reserveFd = -1;  // the temporary file, for claiming its disk space
    std::size_t m_reserved = 0;
};

} // namespace railmeas

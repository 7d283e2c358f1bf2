#pragma once
// numpy arrays in and out of the library.
//
// Inputs: float32 or float64 arrays of the expected shape; any other dtype
// is a TypeError and any other shape a ValueError, both naming the argument.
// A C-contiguous array is read in place; any other layout is copied once
// into a contiguous one first. Python sequences that are not arrays are
// converted to float64.
//
// Outputs: arrays that own their memory (a library vector moved into a
// capsule), so no result refers to a buffer of the library or of the input.
//
// Every function here runs with the GIL held.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace railmeas {

namespace py = pybind11;

// The name of value's Python type, for messages ("list", "str", ...).
std::string typeName(py::handle value);

// A C-contiguous float32 or float64 array of ndim dimensions; when
// lastDimension is not 0, the last dimension must have that size.
py::array floatArray(py::handle object, const char* name, int ndim, py::ssize_t lastDimension = 0);

// A C-contiguous float64 array of that shape (a copy when the input is not
// float64 or not contiguous).
py::array_t<double, py::array::c_style> doubleArray(py::handle object, const char* name, int ndim,
                                                    py::ssize_t lastDimension = 0);

inline bool isFloat32(const py::array& a)
{
    return a.itemsize() == 4;
}

// The vector's memory handed to numpy, with the given shape (its size by
// default).
template <typename T>
py::array_t<T> ownedArray(std::vector<T>&& values, std::initializer_list<py::ssize_t> shape = {})
{
    auto* owned = new std::vector<T>(std::move(values));
    py::capsule release(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    std::vector<py::ssize_t> dims(shape);
    if (dims.empty())
        dims.push_back(static_cast<py::ssize_t>(owned->size()));
    return py::array_t<T>(dims, owned->data(), release);
}

// A float64 array of that shape whose values are left for the caller to
// write (through data, valid while the array lives). Large ones are mapped
// in huge pages where the system grants them: the first touch of a page
// costs a fault, and 2 MiB pages need 512 times fewer of them.
py::array_t<double> uninitialisedArray(std::initializer_list<py::ssize_t> shape, double*& data);

// A ValueError naming the argument.
[[noreturn]] void badValue(const std::string& name, const std::string& what);

// A number argument given as a Python object: an int or a float (numpy's
// scalars included), not a bool or a string; TypeError naming the argument.
double numberArgument(py::handle value, const std::string& name);
// An integer argument: an int (or anything with __index__, numpy's integers
// included), not a bool or a float; TypeError naming the argument.
long long integerArgument(py::handle value, const std::string& name);

// The most threads a call may be given.
constexpr long long MAX_THREADS = 4096;

// The threads argument: 0 for None (one per processor), else 1 to MAX_THREADS.
unsigned threadsArgument(const py::object& threads);

// The coordinates of rows rows of perRow values each (a C-contiguous
// float64 array): a ValueError naming the argument and the row (in the
// row's index form, e.g. "row 3" or "scan 2, row 3") at the first value
// that is neither a coordinate (isUsableCoordinate) nor, where gaps are
// allowed, part of a row that is NaN throughout (a missing point or a gap).
// rowsPerItem splits the rows of a stack of items (scans) for the message;
// 0 when the array is one item.
void checkCoordinateRows(const double* values, std::size_t rows, std::size_t perRow, const std::string& name,
                         bool gapsAllowed, std::size_t rowsPerItem = 0);

} // namespace railmeas

/*
 * Turns Python arguments into checked arrays and numbers, with errors that name the argument, and
 * allocates output arrays. floatArray does the groundwork of conversion, byte order, shape and
 * contiguity, and doubleArray widens its result where needed. checkCoordinateRows then walks plain
 * contiguous memory, so it must come after such a conversion. Scalars pass through numberArgument
 * or integerArgument, which replace Python's own error with one of this module's.
 */
#include "arrays.h"

#include "profiletypes.h"

#include <sys/mman.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <sstream>

namespace railmeas {

std::string typeName(py::handle value)
{
    return py::str(py::type::of(value).attr("__name__"));
}

namespace {

std::string shapeText(const py::array& a)
{
    std::ostringstream text;
    text << "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i)
        text << (i ? ", " : "") << a.shape(i);
    // Written like a Python tuple, so one dimension of 5 reads "(5,)".
    text << (a.ndim() == 1 ? ",)" : ")");
    return text.str();
}

// An existing array keeps its dtype, so floatArray can still reject an integer array, while a list
// such as [1, 2] becomes float64 and is accepted.
py::array asArray(py::handle object, const char* name)
{
    if (py::isinstance<py::array>(object))
        return py::reinterpret_borrow<py::array>(object);
    // ensure leaves no Python error behind when the conversion fails.
    if (auto converted = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(object))
        return converted;
    throw py::type_error(std::string(name) + ": expected an array of numbers, got " +
                         typeName(object));
}

void checkShape(const py::array& a, const char* name, int ndim, py::ssize_t lastDimension)
{
    // The number of dimensions is compared first, so the last one is looked up only when it
    // exists.
    if (a.ndim() != ndim || (lastDimension != 0 && a.shape(ndim - 1) != lastDimension)) {
        std::string expected = std::to_string(ndim) + "-dimensional array";
        if (lastDimension != 0)
            expected += " with " + std::to_string(lastDimension) + " columns";
        badValue(name, "expected a " + expected + ", got shape " + shapeText(a));
    }
}

// Memory mapped on its own, its start on a huge-page boundary.
class LargeBuffer
{
public:
    static constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;

    // The spare huge page leaves room to move the start: 5 MiB rounds up to 6 and maps 8, and
    // since the aligned start lies less than 2 MiB in, 6 MiB always remain behind it.
    explicit LargeBuffer(std::size_t bytes) : m_Length(roundUp(bytes) + HUGE_PAGE)
    {
        m_Base = mmap(nullptr, m_Length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m_Base == MAP_FAILED)
            throw std::bad_alloc();
        m_Data = reinterpret_cast<void*>(roundUp(reinterpret_cast<std::uintptr_t>(m_Base)));
        madvise(m_Data, roundUp(bytes), MADV_HUGEPAGE); // a hint: without it the pages stay small
    }
    // munmap needs the address and length that were mapped, not the aligned start, hence both
    // pointers are kept.
    ~LargeBuffer() { munmap(m_Base, m_Length); }
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    void* data() const { return m_Data; }

private:
    static std::size_t roundUp(std::size_t n) { return (n + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE; }

    void* m_Base;
    std::size_t m_Length;
    void* m_Data;
};

} // namespace

py::array_t<double> uninitialisedArray(std::initializer_list<py::ssize_t> shape, double*& data)
{
    std::size_t n = 1;
    for (py::ssize_t d : shape)
        n *= static_cast<std::size_t>(d);
    // Below 4 MiB numpy allocates the memory itself; 100000 rows of 3 values take 2.4 MB and stay
    // here, as does an empty shape.
    if (n * sizeof(double) < 2 * LargeBuffer::HUGE_PAGE) {
        py::array_t<double> a{std::vector<py::ssize_t>(shape)};
        data = a.mutable_data();
        return a;
    }
    auto buffer = std::make_unique<LargeBuffer>(n * sizeof(double));
    data = static_cast<double*>(buffer->data());
    // The capsule takes over the buffer and becomes the array's base: the memory is unmapped when
    // the last array using it goes away, and pybind11 refers to the data instead of copying it.
    py::capsule release(buffer.release(), [](void* p) { delete static_cast<LargeBuffer*>(p); });
    return py::array_t<double>(std::vector<py::ssize_t>(shape), data, release);
}

py::array floatArray(py::handle object, const char* name, int ndim, py::ssize_t lastDimension)
{
    py::array a = asArray(object, name);
    // Floats in the other byte order (a big-endian file read with numpy):
    // the same values in this machine's order, as a copy.
    if (a.dtype().kind() == 'f' && (a.itemsize() == 4 || a.itemsize() == 8) &&
        !a.dtype().attr("isnative").cast<bool>())
        a = py::reinterpret_steal<py::array>(a.attr("astype")(a.dtype().attr("newbyteorder")("=")).release());
    if (py::isinstance<py::array_t<double>>(a)) {
        checkShape(a, name, ndim, lastDimension);
        // The common case, taken as it is without asking numpy.
        if (a.flags() & py::array::c_style)
            return a;
        // A transposed or strided array is copied into row order here, because callers step
        // through the data by plain offsets.
        return py::array_t<double, py::array::c_style>::ensure(a);
    }
    if (py::isinstance<py::array_t<float>>(a)) {
        checkShape(a, name, ndim, lastDimension);
        return py::array_t<float, py::array::c_style>::ensure(a);
    }
    // Reached by integer, boolean and half-float arrays, which are refused rather than converted.
    throw py::type_error(std::string(name) + ": expected a float32 or float64 array, got dtype " +
                         std::string(py::str(a.dtype())));
}

py::array_t<double, py::array::c_style> doubleArray(py::handle object, const char* name, int ndim,
                                                    py::ssize_t lastDimension)
{
    py::array a = floatArray(object, name, ndim, lastDimension);
    // Only float32 needs a widened copy; what else floatArray returns is already contiguous
    // float64, so it is passed on without one.
    if (isFloat32(a))
        return py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
    return py::reinterpret_borrow<py::array_t<double, py::array::c_style>>(a);
}

void badValue(const std::string& name, const std::string& what)
{
    throw py::value_error(name + ": " + what);
}

namespace {

} // namespace

double numberArgument(py::handle value, const std::string& name)
{
    // bool is excluded by name because Python's bool is a kind of int and would pass as 0 or 1.
    if (!py::isinstance<py::bool_>(value) && PyNumber_Check(value.ptr()) && !py::isinstance<py::str>(value) &&
        (PyFloat_Check(value.ptr()) || PyIndex_Check(value.ptr()) || py::hasattr(value, "__float__"))) {
        const double number = PyFloat_AsDouble(value.ptr());
        // -1.0 is both a valid number and the error signal of PyFloat_AsDouble, so the error flag
        // decides. NaN and infinity are returned like other numbers; limits are left to the
        // caller.
        if (!(number == -1.0 && PyErr_Occurred()))
            return number;
        PyErr_Clear();
    }
    throw py::type_error(name + ": expected a number, got " + typeName(value));
}

long long integerArgument(py::handle value, const std::string& name)
{
    // Floats have no __index__, so even 3.0 is refused instead of being cut to an integer.
    if (!py::isinstance<py::bool_>(value) && PyIndex_Check(value.ptr())) {
        int overflow = 0;
        const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
        if (index) {
            // An integer outside long long, in either direction, sets overflow without raising a
            // Python error, so it gets a ValueError of its own rather than the TypeError below.
            const long long number = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
            if (!overflow && !(number == -1 && PyErr_Occurred()))
                return number;
            if (overflow)
                badValue(name, std::string(py::str(value)) + ": too large");
        }
        PyErr_Clear();
    }
    throw py::type_error(name + ": expected an integer, got " + typeName(value));
}

unsigned threadsArgument(const py::object& threads)
{
    if (threads.is_none())
        return 0;
    const long long count = integerArgument(threads, "threads");
    // Checked before the cast, where -1 would turn into a huge count. 0 is refused because it is
    // the value that stands for None.
    if (count < 1 || count > MAX_THREADS)
        badValue("threads", std::to_string(count) + ": must be 1 to " + std::to_string(MAX_THREADS) +
                                " (None: one per processor)");
    return static_cast<unsigned>(count);
}

void checkCoordinateRows(const double* values, std::size_t rows, std::size_t perRow, const std::string& name,
                         bool gapsAllowed, std::size_t rowsPerItem)
{
    for (std::size_t row = 0; row < rows; ++row) {
        const double* v = values + row * perRow;
        std::size_t usable = 0, missing = 0;
        for (std::size_t k = 0; k < perRow; ++k) {
            // Counts both kinds per row: a row passes when all its values are usable or, where
            // gaps are allowed, when all are NaN. The first other row ends the check.
            usable += isUsableCoordinate(v[k]);
            missing += std::isnan(v[k]);
        }
        if (usable == perRow || (gapsAllowed && missing == perRow))
            continue;
        // With 100 rows per item, row 203 is reported as "scan 2, row 3"; both numbers count from
        // 0.
        std::string where = rowsPerItem ? "scan " + std::to_string(row / rowsPerItem) + ", row " +
                                              std::to_string(row % rowsPerItem)
                                        : "row " + std::to_string(row);
        std::ostringstream limit;
        limit << COORDINATE_LIMIT;
        const std::string rule = "a coordinate is a finite number below " + limit.str() + " in magnitude";
        // A row like 1, NaN, 2 gets its own message where gaps are allowed, as it is neither a
        // point nor a gap. An infinite value has missing at 0 and falls to the message below.
        if (gapsAllowed && missing != 0 && missing != perRow)
            badValue(name, where + " is NaN in only some of its values; a missing point is NaN in all");
        badValue(name, where + " holds " + (missing != 0 ? "NaN" : "a value beyond the coordinates") + "; " + rule);
    }
}

} // namespace railmeas

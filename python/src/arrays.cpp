#include "arrays.h"

#include <sstream>

namespace {

std::string shapeText(const py::array& a)
{
    std::ostringstream text;
    text << "(";
    for (py::ssize_t i = 0; i < a.ndim(); ++i)
        text << (i ? ", " : "") << a.shape(i);
    text << (a.ndim() == 1 ? ",)" : ")");
    return text.str();
}

py::array asArray(py::handle object, const char* name)
{
    if (py::isinstance<py::array>(object))
        return py::reinterpret_borrow<py::array>(object);
    // ensure leaves no Python error behind when the conversion fails.
    if (auto converted = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(object))
        return converted;
    throw py::type_error(std::string(name) + ": expected an array of numbers, got " +
                         std::string(py::str(py::type::of(object).attr("__name__"))));
}

void checkShape(const py::array& a, const char* name, int ndim, py::ssize_t lastDimension)
{
    if (a.ndim() != ndim || (lastDimension != 0 && a.shape(ndim - 1) != lastDimension)) {
        std::string expected = std::to_string(ndim) + "-dimensional array";
        if (lastDimension != 0)
            expected += " with " + std::to_string(lastDimension) + " columns";
        badValue(name, "expected a " + expected + ", got shape " + shapeText(a));
    }
}

} // namespace

py::array floatArray(py::handle object, const char* name, int ndim, py::ssize_t lastDimension)
{
    py::array a = asArray(object, name);
    if (py::isinstance<py::array_t<double>>(a)) {
        checkShape(a, name, ndim, lastDimension);
        // The common case, taken as it is without asking numpy.
        if (a.flags() & py::array::c_style)
            return a;
        return py::array_t<double, py::array::c_style>::ensure(a);
    }
    if (py::isinstance<py::array_t<float>>(a)) {
        checkShape(a, name, ndim, lastDimension);
        return py::array_t<float, py::array::c_style>::ensure(a);
    }
    throw py::type_error(std::string(name) + ": expected a float32 or float64 array, got dtype " +
                         std::string(py::str(a.dtype())));
}

py::array_t<double, py::array::c_style> doubleArray(py::handle object, const char* name, int ndim,
                                                    py::ssize_t lastDimension)
{
    py::array a = floatArray(object, name, ndim, lastDimension);
    if (isFloat32(a))
        return py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(a);
    return py::reinterpret_borrow<py::array_t<double, py::array::c_style>>(a);
}

void badValue(const std::string& name, const std::string& what)
{
    throw py::value_error(name + ": " + what);
}

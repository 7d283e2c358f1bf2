// Signal files and value text files.

#include "arrays.h"
#include "bindings.h"

#include <pybind11/stl/filesystem.h>

#include "signalfiles.h"

#include <filesystem>
#include <string>

namespace railmeas {

namespace {

// Failure is told by the error text alone: with no text, even an empty result comes back as an
// array.
py::array_t<float> readSignal(const std::filesystem::path& file)
{
    const std::string path = file.string();
    std::string error;
    std::vector<float> samples;
    {
        // The inner scope gives the GIL back before the error is set or the array is made, as both
        // need it.
        py::gil_scoped_release released;
        samples = readSignalFile(path, error);
    }
    if (!error.empty())
    {
        PyErr_SetString(PyExc_OSError, error.c_str());
        throw py::error_already_set();
    }
    return ownedArray(std::move(samples));
}

// The digits argument: None (float32 values exactly, float64 values with
// six significant digits), "exact", or a number of significant digits.
ValueDigits digitsArgument(const py::object& digits, bool float32)
{
    // None depends on the type of the values, which is why the caller converts the array before
    // asking for the digits.
    if (digits.is_none())
        return float32 ? ValueDigits::exact() : ValueDigits{};
    if (py::isinstance<py::str>(digits)) {
        // Any other string falls through to the refusal at the end, as do 0, numbers above the
        // maximum, and floats.
        if (digits.cast<std::string>() == "exact")
            return ValueDigits::exact();
    } else if (py::isinstance<py::int_>(digits) && !py::isinstance<py::bool_>(digits)) {
        // Python's bool is a subclass of int, so without the exclusion above True would pass here
        // as 1 digit.
        const long long n = digits.cast<long long>();
        if (n >= 1 && n <= MOST_SIGNIFICANT_DIGITS)
            return ValueDigits{static_cast<int>(n)};
    }
    badValue("digits", std::string(py::repr(digits)) + ": must be 1 to " + std::to_string(MOST_SIGNIFICANT_DIGITS) +
                           ", \"exact\" or None");
}

bool writeText(const std::filesystem::path& file, py::handle values, const py::object& digits)
{
    const std::string path = file.string();
    const py::array a = floatArray(values, "values", 1);
    const std::size_t n = static_cast<std::size_t>(a.size());
    const ValueDigits chosen = digitsArgument(digits, isFloat32(a));
    // Stays released until the function returns. Being declared after the array, it is destroyed
    // first, so the GIL is held again when the array's reference is dropped. The digits are worked
    // out earlier because that handles Python objects and may raise.
    py::gil_scoped_release released;
    if (isFloat32(a))
        return writeValues(path, static_cast<const float*>(a.data()), n, chosen);
    // Whatever is not float32 is read as double here, so floatArray must yield no third element
    // type.
    return writeValues(path, static_cast<const double*>(a.data()), n, chosen);
}

} // namespace

void registerSignalFiles(py::module_& m)
{
    m.attr("SIGNAL_FILE_HEADER_SIZE") = SIGNAL_FILE_HEADER_SIZE;
    m.def("read_signal_file", &readSignal, py::arg("path"),
          "The samples of a signal file read into memory (float32); OSError with the "
          "library's reason when the file cannot be read.");
    m.def("write_values", &writeText, py::arg("path"), py::arg("values"), py::arg("digits") = py::none(),
          "Writes the values one per line as the tool writes them; False when the file cannot "
          "be opened or written completely.");
}

} // namespace railmeas

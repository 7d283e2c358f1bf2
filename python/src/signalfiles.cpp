// Signal files and value text files.

#include "arrays.h"
#include "bindings.h"

#include <pybind11/stl/filesystem.h>

#include "signalfiles.h"

#include <filesystem>
#include <string>

namespace railmeas {

namespace {

py::array_t<float> readSignal(const std::filesystem::path& file)
{
    const std::string path = file.string();
    std::string error;
    std::vector<float> samples;
    {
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

bool writeText(const std::filesystem::path& file, py::handle values)
{
    const std::string path = file.string();
    const py::array a = floatArray(values, "values", 1);
    const std::size_t n = static_cast<std::size_t>(a.size());
    py::gil_scoped_release released;
    if (isFloat32(a))
        return writeValues(path, static_cast<const float*>(a.data()), n);
    return writeValues(path, static_cast<const double*>(a.data()), n);
}

} // namespace

void registerSignalFiles(py::module_& m)
{
    m.attr("SIGNAL_FILE_HEADER_SIZE") = SIGNAL_FILE_HEADER_SIZE;
    m.def("read_signal_file", &readSignal, py::arg("path"),
          "The samples of a signal file read into memory (float32); OSError with the "
          "library's reason when the file cannot be read.");
    m.def("write_values", &writeText, py::arg("path"), py::arg("values"),
          "Writes the values one per line as the tool writes them; False when the file cannot "
          "be opened or written completely.");
}

} // namespace railmeas

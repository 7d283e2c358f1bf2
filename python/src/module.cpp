// railmeas._core: the library's routines over numpy arrays. Every
// computation runs with the GIL released; a broken precondition of the
// library comes out as ValueError with the library's message.

#include "bindings.h"

#include "diagnostics.h"

using namespace railmeas;

namespace py = pybind11;

PYBIND11_MODULE(_core, m)
{
    m.doc() = "Measurement processing for electrified railway track (compiled part of railmeas).";
    m.attr("__version__") = RAILMEAS_VERSION;

    py::register_exception_translator([](std::exception_ptr thrown) {
        try {
            if (thrown)
                std::rethrow_exception(thrown);
        } catch (const PreconditionError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        }
    });

    registerSignalFiles(m);
    registerFilters(m);
    registerProfiles(m);
    registerDistances(m);
    registerWear(m);
    registerFindings(m);
    registerReaders(m);
    registerComparison(m);
}

#pragma once
// The parts of the extension module, each registering its functions.

#include <pybind11/pybind11.h>

namespace railmeas {

void registerSignalFiles(pybind11::module_& m);
void registerFilters(pybind11::module_& m);
void registerProfiles(pybind11::module_& m);
void registerDistances(pybind11::module_& m);
void registerWear(pybind11::module_& m);
void registerFindings(pybind11::module_& m);
void registerReaders(pybind11::module_& m);
void registerComparison(pybind11::module_& m);

} // namespace railmeas

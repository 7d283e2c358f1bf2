#pragma once
// A list of values written in the library's value format (one per line)
// through a temporary file that is renamed into place when complete.

#include "catenaryfilter.h"
#include "filerecord.h"

#include <string>
#include <vector>

namespace railmeas {

// Throws DataError naming the file when it cannot be written completely.
void writeValuesAtomically(const std::string& path, const std::vector<double>& values);
void writeValuesAtomically(const std::string& path, const std::vector<float>& values);

// The stagger filter's turning points: a header "index,value", then one row
// per point, the value in the value format. Throws DataError as above.
void writeTurningPointsAtomically(const std::string& path, const std::vector<TurningPoint>& points);

} // namespace railmeas

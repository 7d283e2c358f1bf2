#pragma once
// A list of values written in the library's value format (one per line, in
// the digits asked for: six significant ones unless told otherwise) through
// a temporary file that is renamed into place when complete.

#include "catenaryfilter.h"
#include "filerecord.h"
#include "findings.h"
#include "valuetext.h"

#include <string>
#include <vector>

namespace railmeas {

// Throws DataError naming the file when it cannot be written completely.
void writeValuesAtomically(const std::string& path, const std::vector<double>& values, ValueDigits digits = {});
void writeValuesAtomically(const std::string& path, const std::vector<float>& values, ValueDigits digits = {});

// The stagger filter's turning points: a header "index,value", then one row
// per point, the value in the value format; with positions "index,value,km",
// the km in the shortest text that reads back to the same double. Throws
// DataError as above.
void writeTurningPointsAtomically(const std::string& path, const std::vector<TurningPoint>& points,
                                  const TrackPositions* positions = nullptr, ValueDigits digits = {});

// Values as km,value rows (no header): the km of each sample in the
// shortest text that reads back to the same double, the value in the value
// format. Throws DataError as above.
void writeKmValuesAtomically(const std::string& path, const TrackPositions& positions,
                             const std::vector<double>& values, ValueDigits digits = {});

// Text written through a temporary file; what names the contents in the
// message of a DataError.
void writeTextFileAtomically(const std::string& path, const std::string& text, const std::string& what);

} // namespace railmeas

#pragma once
// Many inputs in one call: each file is processed on its own, one after the
// other, with the progress line on a terminal; a file that fails is reported
// on one line and the batch goes on with the next file.

#include "progress.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

// process returns the file's one-line summary, printed on out. It reports a
// failure by throwing (DataError with its own message; any other exception
// is reported as "FILE: could not be processed: ..."). UsageError is not
// caught: it ends the call. Returns 0 when every file succeeded, else 1.
int processFiles(const std::vector<std::string>& files, std::ostream& out,
                 const std::function<std::string(const std::string& file, Progress& progress)>& process);

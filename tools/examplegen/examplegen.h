#pragma once
// Deterministic generator of the bundled example data.

#include <string>

namespace railmeas {

// Writes Signal_YCat.dat and Signal_ZCat.dat into dir.
bool writeExampleSignals(const std::string& dir);
// Writes Profile.csv into dir.
bool writeExampleProfile(const std::string& dir);

} // namespace railmeas

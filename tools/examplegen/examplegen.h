#pragma once
// Deterministic generator of the bundled example data.

#include <string>

namespace railmeas {

// Writes Signal_YCat.dat and Signal_ZCat.dat into dir.
bool writeExampleSignals(const std::string& dir);
// Writes Profile.csv into dir.
bool writeExampleProfile(const std::string& dir);
// Writes Line_plan.csv, Line_YCat.dat and Line_ZCat.dat into dir: a line
// plan and a run along it (sample spacing 0.25 m, start km 12.5).
bool writeExampleLine(const std::string& dir);

} // namespace railmeas

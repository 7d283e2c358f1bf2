#pragma once
// Results of an earlier call read back from its HDF5 files: a stagger
// channel's supports along a line plan and its findings (NAME_stagger.h5 of
// stagger --format hdf5 --line-plan), and the maximum and centre wear of
// each side of a scan (NAME_wear.h5 of wear --format hdf5).

#include "runresults.h"

#include <string>
#include <vector>

namespace railmeas {

struct SideWearValues
{
    std::string side;           // "left" or "right"
    double maximumWear = 0.0;   // in mm; NaN where the side found no face line
    double centreWear = 0.0;
};

struct RunWear
{
    std::string path;
    std::vector<SideWearValues> sides; // left before right
};

// NAME_wear.h5 -> NAME; "" for another file name.
std::string scanOfWearFile(const std::string& fileName);

// DataError naming the file for a file that is not a wear result of the
// tool (no readable HDF5 file, no side, a unit that is no length).
RunWear readRunWear(const std::string& path);

// NAME_stagger.h5 -> NAME; "" for another file name.
std::string recordingOfStaggerHdf5(const std::string& fileName);

// A stagger channel's supports and findings as its text files would hold
// them: the supports from line_supports (no plan when the file has none),
// the findings' rows as text in the findings file's columns. DataError
// naming the file for one that is not a stagger result of the tool.
RunSupports readRunSupportsHdf5(const std::string& path);
RunFindings readRunFindingsHdf5(const std::string& path);

} // namespace railmeas

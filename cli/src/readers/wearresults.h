#pragma once
// The wear results of an earlier call, read back from its HDF5 file
// (NAME_wear.h5, written by wear --format hdf5): the maximum and centre wear
// of each side of the scan.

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

} // namespace railmeas

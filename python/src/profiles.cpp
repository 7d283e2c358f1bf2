// Profile CSV files and the scan-line segmentation.

#include "arrays.h"
#include "bindings.h"

#include "csv.h"
#include "profiles.h"
#include "profiletypes.h"
#include "scanlinesegments.h"
#include "textinput.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace railmeas {

namespace {

// Checks the arguments while the GIL is held, chains the pieces without it, then flattens the
// resulting points into an (M, 2) array. The glue distance is checked first, so a bad one is
// refused before the lines are converted.
py::array_t<double> segment(py::handle linesIn, double glueDistance, bool open)
{
    // Pairs the library's parameter name with the Python argument's name for the check that
    // follows.
    constexpr ParameterName NAMES[] = {{"maxGlueDistance", "glue_distance"}};
    checkGlueDistance(glueDistance, NAMES);
    const auto a = doubleArray(linesIn, "lines", 2, 4);
    const std::size_t n = static_cast<std::size_t>(a.shape(0));
    checkCoordinateRows(a.data(), n, 4, "lines", false);
    ProfilePoints points;
    {
        // Only C++ data is touched in this block: the pointer into the array is valid because a
        // stays alive for the whole function. The block must end before ownedArray, which creates
        // a Python object and needs the GIL back.
        py::gil_scoped_release released;
        const double* v = a.data();
        ProfileLines lines(n);
        for (std::size_t i = 0; i < n; ++i, v += 4)
            lines[i] = ProfileLine{Eigen::Vector2d(v[0], v[1]), Eigen::Vector2d(v[2], v[3])};
        // Both routines fill the same points vector, so the code after the block does not depend
        // on the choice.
        if (open)
            scanOpenLineSegments(lines, points, glueDistance);
        else
            scanLineSegments(lines, points, glueDistance);
    }
    // Rows are flattened in order, x before y: 3 points give 6 values and the shape (3, 2). A NaN
    // joint row is copied like any other point, so it counts towards M.
    std::vector<double> values;
    values.reserve(2 * points.size());
    for (const Eigen::Vector2d& p : points) {
        values.push_back(p.x());
        values.push_back(p.y());
    }
    // The row count is taken from points, because values is handed over in the same call.
    return ownedArray(std::move(values), {static_cast<py::ssize_t>(points.size()), 2});
}

} // namespace

void registerProfiles(py::module_& m)
{
    m.def("segment", &segment, py::arg("lines"), py::arg("glue_distance") = DEFAULT_GLUE_DISTANCE,
          py::arg("open") = false,
          R"(Orients and chains an unordered heap of line pieces ((N, 4): x1, y1, x2, y2)
into one polyline, as an (M, 2) float64 array of x, y with a NaN row at every
joint that stays open, and one after the last point when the outline does not
close (the tool's text and HDF5 outputs leave that last one out). Ends that
miss each other by less than glue_distance (the profile's units) are joined;
with open=True only inside the chain, so that free ends stay as measured.
ValueError on NaN coordinates.

open=False suits a closed outline around the scanner (a tunnel, a whole
cross-section): each piece is oriented by the side it shows to the centre and
the polyline runs counter-clockwise. open=True suits a scan that is an open
chain of pieces (one side of a rail head, a partial scan): the chain starts at
a free end and follows the nearest end, turning pieces as needed.)");
}

} // namespace railmeas

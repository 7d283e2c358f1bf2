// Profile CSV files and the scan-line segmentation.

#include "arrays.h"
#include "bindings.h"

#include <pybind11/stl/filesystem.h>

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

py::array_t<double> linesArray(const ProfileLines& lines)
{
    std::vector<double> values;
    values.reserve(4 * lines.size());
    for (const ProfileLine& line : lines) {
        values.push_back(line.first.x());
        values.push_back(line.first.y());
        values.push_back(line.second.x());
        values.push_back(line.second.y());
    }
    return ownedArray(std::move(values), {static_cast<py::ssize_t>(lines.size()), 4});
}

// The line pieces of a profile file by the tool's rules for its rows: the
// rows before the first row of four numbers are a header; after it every
// row must be four numbers, each field (blanks around it aside) one number
// in the readers' spelling (wholeNumber) and a coordinate, up to the end,
// where empty lines may follow. The first row that breaks them is reported
// with its line and its place among the data rows, so that no row is left
// out without a word.
class StrictProfileRows final : public I_CsvFieldListener
{
public:
    bool onLine(CsvFields fields) override
    {
        ++m_line;
        const bool empty = fields.empty() || (fields.size() == 1 && trimmed(fields[0]).empty());
        double v[4] = {0, 0, 0, 0};
        bool numbers = !empty && fields.size() == 4;
        for (std::size_t k = 0; numbers && k < 4; ++k)
            numbers = wholeNumber(trimmed(fields[k]), v[k]);
        if (numbers && !(isUsableCoordinate(v[0]) && isUsableCoordinate(v[1]) && isUsableCoordinate(v[2]) &&
                         isUsableCoordinate(v[3]))) {
            std::ostringstream limit;
            limit << COORDINATE_LIMIT;
            return refuse(fields, std::string(": ") +
                                      (std::isnan(v[0] + v[1] + v[2] + v[3]) ? "nan is no coordinate"
                                                                             : "a coordinate must be a finite "
                                                                               "number below " +
                                                                                   limit.str() + " in magnitude"));
        }
        if (m_lines.empty() && !numbers)
            return true; // a header row
        if (empty) {
            if (m_firstEmptyLine == 0)
                m_firstEmptyLine = m_line;
            return true;
        }
        if (m_firstEmptyLine != 0) {
            m_error = "line " + std::to_string(m_firstEmptyLine) +
                      " is empty but more rows follow; remove the empty line so that no row is left out";
            return false;
        }
        if (!numbers)
            return refuse(fields, "");
        m_lines.push_back(ProfileLine{Eigen::Vector2d(v[0], v[1]), Eigen::Vector2d(v[2], v[3])});
        return true;
    }

    ProfileLines& lines() { return m_lines; }
    const std::string& error() const { return m_error; }

private:
    static std::string_view trimmed(std::string_view field)
    {
        const std::size_t first = field.find_first_not_of(" \t\r");
        if (first == std::string_view::npos)
            return {};
        return field.substr(first, field.find_last_not_of(" \t\r") - first + 1);
    }

    bool refuse(CsvFields fields, const std::string& reason)
    {
        std::string shown;
        for (std::size_t i = 0; i < fields.size() && shown.size() < 60; ++i)
            shown += (i ? "," : "") + std::string(trimmed(fields[i]));
        m_error = "line " + std::to_string(m_line) + " (row " + std::to_string(m_lines.size()) + "): \"" +
                  printableBytes(shown) + "\" is not four numbers x1,y1,x2,y2 (one line piece)" + reason +
                  "; correct or remove this row";
        return false;
    }

    // Bytes outside printable ASCII as \xHH, so that a NUL or a broken
    // byte in the row is seen in the message.
    static std::string printableBytes(const std::string& text)
    {
        std::string shown;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 && byte < 0x7f) {
                shown += c;
            } else {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
                shown += escaped;
            }
        }
        return shown;
    }

    ProfileLines m_lines;
    std::size_t m_line = 0;
    std::size_t m_firstEmptyLine = 0;
    std::string m_error;
};

py::array_t<double> readProfile(const std::filesystem::path& file)
{
    const std::string path = file.string();
    std::error_code ignored;
    if (std::filesystem::is_directory(file, ignored)) {
        errno = EISDIR;
        PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
        throw py::error_already_set();
    }
    std::string text;
    TextFileStatus status;
    int openError = 0;
    {
        py::gil_scoped_release released;
        status = readTextFile(path, text);
        openError = errno; // why the file could not be opened, if it could not
    }
    if (status == TextFileStatus::cannotOpen) {
        errno = openError;
        PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
        throw py::error_already_set();
    }
    if (status == TextFileStatus::cannotRead)
        throw py::value_error(path + ": the file could not be read completely");
    StrictProfileRows rows;
    {
        py::gil_scoped_release released;
        std::string_view content = text;
        if (content.substr(0, 3) == "\xEF\xBB\xBF")
            content.remove_prefix(3); // a byte-order mark
        CsvTextLines lines(content, ',', '"', '\n');
        CsvFields fields;
        while (lines.next(fields) && rows.onLine(fields)) {
        }
    }
    if (!rows.error().empty())
        throw py::value_error(path + ": " + rows.error());
    if (rows.lines().empty())
        throw py::value_error(path + ": no row of four numbers x1,y1,x2,y2 (one line piece per row)");
    return linesArray(rows.lines());
}

py::array_t<double> segment(py::handle linesIn, double glueDistance, bool open)
{
    constexpr ParameterName NAMES[] = {{"maxGlueDistance", "glue_distance"}};
    checkGlueDistance(glueDistance, NAMES);
    const auto a = doubleArray(linesIn, "lines", 2, 4);
    const std::size_t n = static_cast<std::size_t>(a.shape(0));
    checkCoordinateRows(a.data(), n, 4, "lines", false);
    ProfilePoints points;
    {
        py::gil_scoped_release released;
        const double* v = a.data();
        ProfileLines lines(n);
        for (std::size_t i = 0; i < n; ++i, v += 4)
            lines[i] = ProfileLine{Eigen::Vector2d(v[0], v[1]), Eigen::Vector2d(v[2], v[3])};
        if (open)
            scanOpenLineSegments(lines, points, glueDistance);
        else
            scanLineSegments(lines, points, glueDistance);
    }
    std::vector<double> values;
    values.reserve(2 * points.size());
    for (const Eigen::Vector2d& p : points) {
        values.push_back(p.x());
        values.push_back(p.y());
    }
    return ownedArray(std::move(values), {static_cast<py::ssize_t>(points.size()), 2});
}

} // namespace

void registerProfiles(py::module_& m)
{
    m.def("read_profile_csv", &readProfile, py::arg("path"),
          R"(The line pieces of a profile CSV file as an (N, 4) float64 array of rows
x1, y1, x2, y2 in the file's units, read by the tool's rules: rows before the first
row of four numbers are a header and skipped; after it every row must be four
numbers (decimal, finite, below 1e150 in magnitude), up to empty lines at the end.
OSError when the file cannot be opened; ValueError naming the line (and the row
among the line pieces) of the first row that breaks the rules, or when the file
holds no line piece.)");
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

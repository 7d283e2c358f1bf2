// Users' text files read by the tool's own readers: profiles, measured
// points, wear scans and text channels. The Python part opens the file (so
// that a path that cannot be read raises the system's own exception) or
// takes a file object's or a string's text; here the text is read by the
// rules and with the messages of the tool, a refusal a ValueError naming the
// file and the line (and, for rows, the row of the array).

#include "arrays.h"
#include "bindings.h"

#include "clierrors.h"
#include "pointinput.h"
#include "profileinput.h"
#include "rowcheck.h"
#include "scaninput.h"
#include "valuetextfile.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace railmeas {

namespace {

// Each value comes from a field of its own, as the tool's --columns says.
const ReaderOptions& checkedColumns(const ReaderOptions& options)
{
    if (const std::size_t twice = repeatedColumn(options.columns))
        badValue("columns", "names field " + std::to_string(twice) + " twice; give each value a field of its own");
    return options;
}

// The tool's reader options from the Python arguments: delimiter None (found
// from the first data row), a name or the character itself; columns None,
// field numbers from 1 (a sequence or "2,3").
ReaderOptions readerOptions(const py::object& delimiter, const py::object& columns)
{
    ReaderOptions options;
    options.rowInMessages = true;
    if (!delimiter.is_none()) {
        if (!py::isinstance<py::str>(delimiter))
            throw py::type_error("delimiter: expected a str, got " +
                                 typeName(delimiter));
        const std::string name = delimiter.cast<std::string>();
        if (!parseDelimiterName(name, options.delimiter))
            badValue("delimiter", "'" + name + "' is not one of comma, semicolon, tab, whitespace (or the "
                                               "character itself: , ; or a tab)");
    }
    if (columns.is_none())
        return options;
    if (py::isinstance<py::str>(columns)) {
        const std::string text = columns.cast<std::string>();
        if (!parseColumnList(text, options.columns))
            badValue("columns", "'" + text + "' is not a list of field numbers such as 2,3");
        return checkedColumns(options);
    }
    if (!py::isinstance<py::sequence>(columns))
        throw py::type_error("columns: expected field numbers (a sequence of int or a str such as \"2,3\"), got " +
                             typeName(columns));
    for (const py::handle field : columns) {
        const long long number = integerArgument(field, "columns");
        if (number < 1)
            badValue("columns", "field " + std::to_string(number) + ": fields are numbered from 1");
        options.columns.push_back(static_cast<std::size_t>(number));
    }
    return checkedColumns(options);
}

// Runs a reader with the GIL released; its refusals as ValueError (a
// column choice that does not fit names the argument as Python spells it).
template <typename Read>
auto readText(Read read)
{
    std::string refused;
    try {
        py::gil_scoped_release released;
        return read();
    } catch (const DataError& e) {
        refused = e.what();
    } catch (const UsageError& e) {
        refused = e.what();
        const std::string option = "--columns ";
        if (refused.compare(0, option.size(), option) == 0)
            refused = "columns: " + refused.substr(option.size());
    }
    throw py::value_error(refused);
}

std::string_view textOf(const py::bytes& content)
{
    char* data = nullptr;
    py::ssize_t size = 0;
    if (PyBytes_AsStringAndSize(content.ptr(), &data, &size) != 0)
        throw py::error_already_set();
    return {data, static_cast<std::size_t>(size)};
}

py::array_t<double> parseProfile(const py::bytes& content, const std::string& name, const py::object& delimiter,
                                 const py::object& columns)
{
    const ReaderOptions options = readerOptions(delimiter, columns);
    const std::string_view text = textOf(content);
    const ProfileInput input = readText([&] { return parseProfileInput(text, name, options); });
    std::vector<double> values;
    values.reserve(4 * input.lines.size());
    for (const ProfileLine& line : input.lines)
        for (const double v : {line.first.x(), line.first.y(), line.second.x(), line.second.y()})
            values.push_back(v);
    return ownedArray(std::move(values), {static_cast<py::ssize_t>(input.lines.size()), 4});
}

py::array_t<double> pairsArray(const std::vector<double>& first, const std::vector<double>& second)
{
    std::vector<double> values;
    values.reserve(2 * first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        values.push_back(first[i]);
        values.push_back(second[i]);
    }
    return ownedArray(std::move(values), {static_cast<py::ssize_t>(first.size()), 2});
}

py::array_t<double> parsePoints(const py::bytes& content, const std::string& name, const py::object& delimiter,
                                const py::object& columns)
{
    const ReaderOptions options = readerOptions(delimiter, columns);
    const std::string_view text = textOf(content);
    const PointInput input = readText([&] { return parsePointInput(text, name, "x,y", options); });
    return pairsArray(input.first, input.second);
}

// layout: "rows", "interleaved" or "blocks" (the tool's --interleaved and
// --blocks); the delimiter and columns choose among the fields of rows.
py::array_t<double> parseScan(const py::bytes& content, const std::string& name, const py::object& delimiter,
                              const py::object& columns, const std::string& layoutName)
{
    ScanLayout layout = ScanLayout::rows;
    if (layoutName == "interleaved")
        layout = ScanLayout::interleaved;
    else if (layoutName == "blocks")
        layout = ScanLayout::blocks;
    else if (layoutName != "rows")
        badValue("layout", "'" + layoutName + "' is not one of rows, interleaved, blocks");
    const ReaderOptions options = readerOptions(delimiter, columns);
    const std::string_view text = textOf(content);
    const ScanInput scan = readText([&] { return parseScanInput(text, name, layout, options); });
    std::vector<double> points; // y,z of each point, whatever the file's layout
    points.reserve(2 * std::size_t(scan.count));
    for (std::uint32_t i = 0; i < scan.count; ++i) {
        points.push_back(scan.y(i));
        points.push_back(scan.z(i));
    }
    return ownedArray(std::move(points), {static_cast<py::ssize_t>(scan.count), 2});
}

py::array_t<double> parseChannel(const py::bytes& content, const std::string& name)
{
    const std::string_view text = textOf(content);
    ValueText values = readText([&] { return parseValueTextInput(text, name); });
    return ownedArray(std::move(values.values));
}

} // namespace

void registerReaders(py::module_& m)
{
    // The public readers are railmeas.read_profile_csv, read_points_csv,
    // read_scan_csv and read_text_channel; these take the text they read.
    m.def("_parse_profile", &parseProfile, py::arg("content"), py::arg("name"), py::arg("delimiter"),
          py::arg("columns"));
    m.def("_parse_points", &parsePoints, py::arg("content"), py::arg("name"), py::arg("delimiter"),
          py::arg("columns"));
    m.def("_parse_scan", &parseScan, py::arg("content"), py::arg("name"), py::arg("delimiter"), py::arg("columns"),
          py::arg("layout"));
    m.def("_parse_text_channel", &parseChannel, py::arg("content"), py::arg("name"));
}

} // namespace railmeas

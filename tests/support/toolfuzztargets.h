#pragma once
// Bodies of the fuzz targets of the tool's own readers (text channels,
// point rows, profile rows, number lists), shared by the libFuzzer entry
// points and by the tool test that replays their seed corpus. Each returns
// false when a property that must hold for every input is broken.
//
// Every reader either refuses the text with a DataError or gives values that
// read back the same when written out plainly (17 significant digits, one
// row per value or point) and read again; a leading byte-order mark never
// changes the result.

#include "clierrors.h"
#include "pointinput.h"
#include "profileinput.h"
#include "valuetextfile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace railmeas {

namespace toolfuzz {

inline bool same(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

inline bool sameValues(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i]))
            return false;
    return true;
}

inline std::string number(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

// The reading, or nothing when the reader refused the text with a DataError.
template <typename Read>
auto attempt(Read read) -> std::optional<decltype(read())>
{
    try {
        return read();
    } catch (const DataError&) {
        return std::nullopt;
    }
}

// The reader options chosen by the first byte, and the text after it.
inline ReaderOptions optionsFrom(std::uint8_t byte, std::size_t values)
{
    ReaderOptions options;
    options.delimiter = static_cast<Delimiter>(byte % 5);
    if (byte & 0x80) {
        for (std::size_t k = 0; k < values; ++k)
            options.columns.push_back(1 + (byte / 8 + 3 * k) % 6);
    }
    return options;
}

inline std::vector<double> flat(const PointInput& p)
{
    std::vector<double> v;
    for (std::size_t i = 0; i < p.first.size(); ++i) {
        v.push_back(p.first[i]);
        v.push_back(p.second[i]);
    }
    return v;
}

inline std::vector<double> flat(const ProfileInput& p)
{
    std::vector<double> v;
    for (const ProfileLine& l : p.lines)
        v.insert(v.end(), {l.first.x(), l.first.y(), l.second.x(), l.second.y()});
    return v;
}

// The text with a byte-order mark in front (one mark only, also when the
// text starts with one).
inline std::string marked(const std::string& text)
{
    return "\xEF\xBB\xBF" + std::string(withoutByteOrderMark(text));
}

// Rows of `perRow` values written plainly with commas.
inline std::string rows(const std::vector<double>& values, std::size_t perRow)
{
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i)
        text += number(values[i]) + ((i + 1) % perRow == 0 ? "\n" : ",");
    return text;
}

// What every reader must keep: the same answer with a byte-order mark in
// front; values that read back the same (and without a header) when written
// out plainly, perRow to a row, and read with readPlain; at most maxHeaders
// header rows; at least one row where a row is required; only finite numbers
// where finite.
struct ReaderProperties
{
    std::size_t perRow;
    std::size_t maxHeaders;
    bool rowRequired;
    bool finite;
};

template <typename Read, typename ReadPlain, typename Values, typename Headers>
bool keepsTheReaderProperties(const std::string& text, Read read, ReadPlain readPlain, Values values,
                              Headers headers, const ReaderProperties& properties)
{
    const auto first = attempt([&] { return read(text); });
    const auto withMark = attempt([&] { return read(marked(text)); });
    if (first.has_value() != withMark.has_value())
        return false;
    if (!first)
        return true;
    const std::vector<double> v = values(*first);
    if (!sameValues(v, values(*withMark)) || headers(*first) > properties.maxHeaders)
        return false;
    if (v.size() % properties.perRow != 0 || (properties.rowRequired && v.empty()))
        return false;
    for (double x : v)
        if (properties.finite && !std::isfinite(x))
            return false;
    const auto again = attempt([&] { return readPlain(rows(v, properties.perRow)); });
    return again && headers(*again) == 0 && sameValues(values(*again), v);
}

} // namespace toolfuzz

inline bool valueTextFuzzBody(const std::uint8_t* data, std::size_t size)
{
    using namespace toolfuzz;
    const auto read = [](const std::string& t) { return parseValueTextInput(t, "fuzz"); };
    return keepsTheReaderProperties(
        std::string(reinterpret_cast<const char*>(data), size), read, read,
        [](const ValueText& r) { return r.values; }, [](const ValueText& r) { return r.skippedHeaderRows; },
        {1, 1, false, false});
}

inline bool numberListFuzzBody(const std::uint8_t* data, std::size_t size)
{
    using namespace toolfuzz;
    const auto read = [](const std::string& t) { return parseNumberList(t, "fuzz"); };
    return keepsTheReaderProperties(
        std::string(reinterpret_cast<const char*>(data), size), read, read,
        [](const std::vector<double>& r) { return r; }, [](const std::vector<double>&) { return std::size_t(0); },
        {1, 0, false, false});
}

// Point rows (first byte: the options), read as x,y.
inline bool pointRowsFuzzBody(const std::uint8_t* data, std::size_t size)
{
    using namespace toolfuzz;
    if (size == 0)
        return true;
    const ReaderOptions options = optionsFrom(data[0], 2);
    return keepsTheReaderProperties(
        std::string(reinterpret_cast<const char*>(data) + 1, size - 1),
        [&](const std::string& t) { return parsePointInput(t, "fuzz", "x,y", options); },
        [](const std::string& t) { return parsePointInput(t, "fuzz", "x,y"); },
        [](const PointInput& r) { return flat(r); }, [](const PointInput& r) { return r.skippedHeaderRows; },
        {2, std::numeric_limits<std::size_t>::max(), true, false});
}

// Profile rows (first byte: the options): line pieces of finite numbers.
inline bool profileRowsFuzzBody(const std::uint8_t* data, std::size_t size)
{
    using namespace toolfuzz;
    if (size == 0)
        return true;
    const ReaderOptions options = optionsFrom(data[0], 4);
    return keepsTheReaderProperties(
        std::string(reinterpret_cast<const char*>(data) + 1, size - 1),
        [&](const std::string& t) { return parseProfileInput(t, "fuzz", options); },
        [](const std::string& t) { return parseProfileInput(t, "fuzz"); },
        [](const ProfileInput& r) { return flat(r); }, [](const ProfileInput& r) { return r.skippedHeaderRows; },
        {4, std::numeric_limits<std::size_t>::max(), true, true});
}

} // namespace railmeas

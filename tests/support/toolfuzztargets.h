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
#include <optional>
#include <string>
#include <vector>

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

} // namespace toolfuzz

inline bool valueTextFuzzBody(const std::uint8_t* data, std::size_t size)
{
    using namespace toolfuzz;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto read = attempt([&] { return parseValueTextInput(text, "fuzz"); });
    const auto withMark = attempt([&] { return parseValueTextInput(marked(text), "fuzz"); });
    if (read.has_value() != withMark.has_value())
        return false;
    if (!read)
        return true;
    if (!sameValues(read->values, withMark->values) || read->skippedHeaderRows > 1)
        return false;
    std::string plain;
    for (double v : read->values)
        plain += number(v) + "\n";
    const auto again = attempt([&] { return parseValueTextInput(plain, "fuzz"); });
    return again && again->skippedHeaderRows == 0 && sameValues(again->values, read->values);
}

inline bool numberListFuzzBody(const std::uint8_t* data, std::size_t size)
{
    using namespace toolfuzz;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto read = attempt([&] { return parseNumberList(text, "fuzz"); });
    const auto withMark = attempt([&] { return parseNumberList(marked(text), "fuzz"); });
    if (read.has_value() != withMark.has_value())
        return false;
    if (!read)
        return true;
    if (!sameValues(*read, *withMark))
        return false;
    const auto again = attempt([&] { return parseNumberList(rows(*read, 3), "fuzz"); });
    return again && sameValues(*again, *read);
}

// Point rows (first byte: the options), read as x,y.
inline bool pointRowsFuzzBody(const std::uint8_t* data, std::size_t size)
{
    using namespace toolfuzz;
    if (size == 0)
        return true;
    const ReaderOptions options = optionsFrom(data[0], 2);
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto read = attempt([&] { return parsePointInput(text, "fuzz", "x,y", options); });
    const auto withMark = attempt([&] { return parsePointInput(marked(text), "fuzz", "x,y", options); });
    if (read.has_value() != withMark.has_value())
        return false;
    if (!read)
        return true;
    if (read->first.size() != read->second.size() || read->first.empty() || !sameValues(flat(*read), flat(*withMark)))
        return false;
    const auto again = attempt([&] { return parsePointInput(rows(flat(*read), 2), "fuzz", "x,y"); });
    return again && again->skippedHeaderRows == 0 && sameValues(flat(*again), flat(*read));
}

// Profile rows (first byte: the options): line pieces of finite numbers.
inline bool profileRowsFuzzBody(const std::uint8_t* data, std::size_t size)
{
    using namespace toolfuzz;
    if (size == 0)
        return true;
    const ReaderOptions options = optionsFrom(data[0], 4);
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto read = attempt([&] { return parseProfileInput(text, "fuzz", options); });
    const auto withMark = attempt([&] { return parseProfileInput(marked(text), "fuzz", options); });
    if (read.has_value() != withMark.has_value())
        return false;
    if (!read)
        return true;
    const std::vector<double> values = flat(*read);
    for (double v : values)
        if (!std::isfinite(v))
            return false;
    if (read->lines.empty() || !sameValues(values, flat(*withMark)))
        return false;
    const auto again = attempt([&] { return parseProfileInput(rows(values, 4), "fuzz"); });
    return again && again->skippedHeaderRows == 0 && sameValues(flat(*again), values);
}

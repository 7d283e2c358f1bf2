#pragma once
// Bodies of the fuzz targets, shared by the libFuzzer entry points and by the
// unit test that replays the seed corpus. Each returns false when a property
// that must hold for every input is broken.

#include "classicnumber.h"
#include "csv.h"
#include "profiles.h"

#include <bit>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace railmeas {

// Keeps every line the reader hands over.
class CollectingListener : public I_CsvListener
{
public:
    bool onLine(const CsvTokens& tokens) override
    {
        calls.push_back(tokens);
        return true;
    }

    std::vector<CsvTokens> calls;
};

inline std::vector<CsvTokens> collectCsv(const std::string& text, bool* result = nullptr)
{
    std::istringstream in(text);
    CollectingListener listener;
    const bool r = parseCsv(in, &listener, ',', '"', '\n');
    if (result)
        *result = r;
    return listener.calls;
}

// The same lines from the reader of text in memory; it stops after limit
// lines.
class CollectingFieldListener : public I_CsvFieldListener
{
public:
    explicit CollectingFieldListener(std::size_t limit = SIZE_MAX) : m_limit(limit) {}
    bool onLine(CsvFields fields) override
    {
        calls.emplace_back(fields.begin(), fields.end());
        return calls.size() < m_limit;
    }

    std::vector<CsvTokens> calls;

private:
    std::size_t m_limit;
};

inline std::vector<CsvTokens> collectCsvText(const std::string& text, bool* result = nullptr,
                                             std::size_t limit = SIZE_MAX)
{
    CollectingFieldListener listener(limit);
    const bool r = parseCsvText(text, listener, ',', '"', '\n');
    if (result)
        *result = r;
    return listener.calls;
}

// The text read as it is, and again behind a first line that moves every
// block boundary by the length of that line (chosen by the first byte), must
// give the same lines.
inline bool csvFuzzBody(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return true;
    const std::size_t shift = 1 + data[0] * 4u % 1024u;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    bool plainResult = false;
    const std::vector<CsvTokens> plain = collectCsv(text, &plainResult);
    bool inMemoryResult = false;
    if (collectCsvText(text, &inMemoryResult) != plain || inMemoryResult != plainResult)
        return false;
    const std::string prefixLine(shift - 1, 'x');
    bool shiftedResult = false;
    std::vector<CsvTokens> shifted = collectCsv(prefixLine + "\n" + text, &shiftedResult);
    if (!plainResult || !shiftedResult || shifted.empty() || plain.empty())
        return false;
    const CsvTokens expectedFirst = prefixLine.empty() ? CsvTokens{""} : CsvTokens{prefixLine};
    if (shifted.front() != expectedFirst)
        return false;
    shifted.erase(shifted.begin());
    return shifted == plain;
}

// Every field converts as the classic stream extraction converts it: the
// same success and the same bits.
inline bool fieldsConvertAsTheStream(const std::string& text)
{
    for (const CsvTokens& line : collectCsv(text)) {
        for (const std::string& field : line) {
            double fast = 0, stream = 0;
            const bool fastRead = classicToDouble(field, fast);
            if (fastRead != streamToDouble(field, stream))
                return false;
            if (fastRead && std::bit_cast<std::uint64_t>(fast) != std::bit_cast<std::uint64_t>(stream))
                return false;
        }
    }
    return true;
}

// Profile text read and segmented in the closed and the open form: every
// field converts as the stream would; no exception, and a polyline of at
// most three points per line (a gap, the start and the end of each line),
// which starts with a point of the first line.
inline bool profileFuzzBody(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!fieldsConvertAsTheStream(text))
        return false;
    ProfileLines lines;
    const bool read = readProfileCsvFromString(lines, text, ',');
    if (read == lines.empty())
        return false;
    const ProfileLines input = lines;
    for (auto segment : {scanLineSegments, scanOpenLineSegments}) {
        ProfilePoints points;
        segment(lines, points, 0.05);
        if (points.empty() != lines.empty() || points.size() > 3 * lines.size())
            return false;
        if (!lines.empty() && (points.front().hasNaN() || points.size() < 2))
            return false;
    }
    // The caller's lines stay as they were.
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].first != input[i].first || lines[i].second != input[i].second)
            return false;
    return true;
}

} // namespace railmeas

/*
 * Reads rows of four numbers as line pieces, converts pieces to a point list and back, writes
 * points as text, and closes, shifts or mirrors outlines in place. The file and string readers
 * share one row loop, which tries a strict reading in place and falls back to split fields; the
 * listener applies the same header and end rule to rows handed to it one by one. In point lists a
 * NaN point separates stretches that do not touch. Joints and closure are decided by one
 * approximate point comparison, which NaN never passes.
 */
#include "profiles.h"

#include "classicnumber.h"
#include "diagnostics.h"
#include "quietnan.h"
#include "textinput.h"
#include "valuetext.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

namespace railmeas {

namespace {

const Eigen::Vector2d NAN_POINT(quietNaN(), quietNaN());

bool samePoint(const Eigen::Vector2d& a, const Eigen::Vector2d& b)
{
    // The tolerance is relative: the distance may be at most PROFILE_POINT_PRECISION times the
    // smaller of the two norms, so it shrinks towards the origin.
    return a.isApprox(b, PROFILE_POINT_PRECISION);
}


// A row of four numbers is a line piece.
template <typename Fields>
bool profileLineOf(const Fields& fields, ProfileLine& line)
{
    double v[4];
    // The size is tested first, so the four accesses stay in range. On failure line keeps its old
    // value.
    if (fields.size() != 4 || !classicToDouble(fields[0], v[0]) || !classicToDouble(fields[1], v[1])
        || !classicToDouble(fields[2], v[2]) || !classicToDouble(fields[3], v[3]))
        return false;
    line = ProfileLine{Eigen::Vector2d(v[0], v[1]), Eigen::Vector2d(v[2], v[3])};
    return true;
}

// Whether c may stand in a number; such a separator would split one.
bool isNumberCharacter(char c)
{
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// A row of four numbers and nothing else at text[at] (no blanks, no quotes,
// no text after a number but a carriage return before the line end), read
// without splitting it first: what the row is as split fields too. The
// offset of the next line, or 0 when the row is not that plain.
std::size_t plainProfileRow(std::string_view text, std::size_t at, char separator, ProfileLine& line)
{
    const char* p = text.data() + at;
    const char* const end = text.data() + text.size();
    double v[4];
    for (int k = 0; k < 4; ++k) {
        // Blanks, quotes and words such as nan stop here and are left to the split reading to
        // judge.
        if (p == end || !isNumberCharacter(*p) || *p == 'e' || *p == 'E')
            return 0;
        const char* stop = classicNumberAt(p, end, v[k]);
        if (!stop)
            return 0;
        if (k < 3) {
            if (stop == end || *stop != separator)
                return 0;
            p = stop + 1;
            continue;
        }
        if (stop != end && *stop == '\r')
            ++stop;
        if (stop != end && *stop != '\n')
            return 0;
        p = stop;
    }
    line = ProfileLine{Eigen::Vector2d(v[0], v[1]), Eigen::Vector2d(v[2], v[3])};
    // For "1,2,3,4" at offset 0 the number ends at 7 and the result is 8, with or without a line
    // feed there. A row that was read gives at least 8, so 0 is free to mean failure.
    return static_cast<std::size_t>(p - text.data()) + 1; // past the end after the last line
}

// Rows before the first line piece are headers; the first row after it that
// is none ends the reading.
bool readProfileText(ProfileLines& lines, std::string_view text, char separator)
{
    lines.clear();
    CsvTextLines rows(text, separator, '"', '\n');
    // With '.' as separator the number reader would swallow separators that splitting cuts at, so
    // the two readings could disagree. Line end characters are excluded because the plain reading
    // gives them their own meaning.
    const bool plainRowsPossible = !isNumberCharacter(separator) && separator != '\r' && separator != '\n';
    CsvFields fields;
    ProfileLine line;
    while (!rows.done()) {
        if (plainRowsPossible) {
            if (const std::size_t next = plainProfileRow(text, rows.position(), separator, line)) {
                lines.push_back(line);
                rows.skipTo(next);
                continue;
            }
        }
        if (!rows.next(fields))
            break;
        if (profileLineOf(fields, line))
            lines.push_back(line);
        else if (!lines.empty())
            break;
    }
    return !lines.empty();
}

// Values get the stream's default six significant digits: 1234.5678 is written as 1234.57.
template <typename PointAt>
bool writeRows(const std::string& fileName, std::size_t count, PointAt pointAt)
{
    std::ofstream out(fileName);
    if (!out)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        const Eigen::Vector2d p = pointAt(i);
        out << p.x() << "," << p.y() << '\n';
    }
    // Closing flushes the buffer, so a write error may show only now; the state has to be tested
    // afterwards.
    out.close();
    return !out.fail();
}

} // namespace

CsvListener::CsvListener(ProfileLines& lines)
    : m_Lines(lines)
{
    m_Lines.clear();
}

// The caller has to stop at the first false: a later row of four numbers would still be appended.
bool CsvListener::onLine(const CsvTokens& tokens)
{
    ProfileLine line;
    if (profileLineOf(tokens, line)) {
        m_Lines.push_back(line);
        gotLine = true;
        return true;
    }
    // Rows before the first line are headers; the first bad row after it ends.
    return !gotLine;
}

// A file that cannot be opened leaves lines as they were; every other failure leaves them empty.
bool readProfileCsv(ProfileLines& lines, const std::string& fileName, char separator)
{
    std::string text;
    switch (readTextFile(fileName, text)) {
    case TextFileStatus::cannotOpen: return false;
    case TextFileStatus::cannotRead: lines.clear(); return false;
    case TextFileStatus::read: break;
    }
    return readProfileText(lines, text, separator);
}

bool readProfileCsvFromString(ProfileLines& lines, const std::string& text, char separator)
{
    return readProfileText(lines, text, separator);
}

bool writePointsCsv(const ProfilePoints& points, const std::string& fileName)
{
    return writeRows(fileName, points.size(), [&](std::size_t i) { return points[i]; });
}

bool writePointsCsv(const ProfilePoints& points, const std::string& fileName, ValueDigits digits)
{
    // Binary mode keeps the line ends a bare line feed on every platform.
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    std::string text;
    char value[MAX_SHORTEST_VALUE_TEXT_LENGTH];
    for (const Eigen::Vector2d& p : points) {
        text.append(value, formatValue(value, p.x(), digits));
        text += ',';
        text.append(value, formatValue(value, p.y(), digits));
        text += '\n';
        // Text goes out in blocks of about 64 KiB, which bounds the memory for long outlines; the
        // rest follows after the loop.
        if (text.size() >= (1 << 16)) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            text.clear();
        }
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return !out.fail();
}

bool writeProfileArraysCsv(const S_ProfileArrays& profile, const std::string& fileName)
{
    return writeRows(fileName, profile.numPoints,
                     [&](std::size_t i) { return Eigen::Vector2d(profile.x[i], profile.y[i]); });
}

// Pieces AB, BC, DE become A, B, C, gap, D, E, gap. A NaN coordinate fails the requirement after
// points has already been cleared and perhaps partly filled.
void linesToPoints(const ProfileLines& lines, ProfilePoints& points)
{
    points.clear();
    if (lines.empty())
        return;
    points.reserve(lines.size() + 1);
    RAILMEAS_REQUIRE(!lines.front().first.hasNaN() && !lines.front().second.hasNaN());
    points.push_back(lines.front().first);
    points.push_back(lines.front().second);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const ProfileLine& l = lines[i];
        RAILMEAS_REQUIRE(!l.first.hasNaN() && !l.second.hasNaN());
        // The last point here is a piece's end, never a gap. At a joint the earlier end is kept
        // and the new start dropped.
        if (!samePoint(l.first, points.back())) {
            points.push_back(NAN_POINT);
            points.push_back(l.first);
        }
        points.push_back(l.second);
    }
    // An open outline always ends with a gap point.
    if (!samePoint(points.back(), points.front()))
        points.push_back(NAN_POINT);
}

// Undoes linesToPoints up to the joint tolerance: A, B, C, gap, D, E, gap gives AB, BC, DE.
void linesFromPoints(const S_ProfileArrays& profile, ProfileLines& lines)
{
    lines.clear();
    if (profile.numPoints < 2)
        return;
    lines.reserve(profile.numPoints);
    // Every segment between two valid points, none that touches a gap.
    for (std::uint32_t i = 1; i < profile.numPoints; ++i) {
        const Eigen::Vector2d a(profile.x[i - 1], profile.y[i - 1]);
        const Eigen::Vector2d b(profile.x[i], profile.y[i]);
        if (!a.hasNaN() && !b.hasNaN())
            lines.push_back(ProfileLine{a, b});
    }
}

// The view points into buffer, which the caller owns and must release with delete[]. A later call
// overwrites the points, and one that needs more room frees the array, leaving earlier views
// dangling.
S_ProfileView toProfileView(const S_ProfileArrays& profile, Eigen::Vector2d*& buffer, std::uint32_t& capacity)
{
    if (capacity < profile.numPoints) {
        delete[] buffer;
        // Pointer and capacity are reset before allocating, so if new throws the caller does not
        // hold a freed array.
        buffer = nullptr;
        capacity = 0;
        buffer = new Eigen::Vector2d[profile.numPoints];
        capacity = profile.numPoints;
    }
    for (std::uint32_t i = 0; i < profile.numPoints; ++i)
        buffer[i] = Eigen::Vector2d(profile.x[i], profile.y[i]);
    return S_ProfileView{buffer, profile.numPoints};
}

bool isClosedProfile(const ProfilePoints& points)
{
    // The smallest closed outline is a triangle with its first point repeated at the end.
    if (points.size() < 4)
        return false;
    if (std::any_of(points.begin(), points.end(), [](const Eigen::Vector2d& p) { return p.hasNaN(); }))
        return false;
    return samePoint(points.back(), points.front());
}

// A single point already equals itself and is not doubled; a gap at either end leaves the list
// unchanged.
void closePolyline(ProfilePoints& points)
{
    if (points.empty())
        return;
    const Eigen::Vector2d first = points.front();
    if (!samePoint(first, points.back()) && !first.hasNaN() && !points.back().hasNaN())
        points.push_back(first);
}

int angleSectorIndex(const Eigen::Vector2d& p, const Eigen::Vector2d& q, double offset, double width)
{
    const double e = std::atan2(p.y() - q.y(), p.x() - q.x());
    const double n = std::fabs(2.0 * std::numbers::pi / width);
    // Sectors are centred on offset, hence the 0.5. Adding six full turns keeps the fmod argument
    // positive for directions below offset. With width pi/2 and offset 0, n is 4 and direction
    // -pi/2 gives -1 + 24 + 0.5 = 23.5, modulo 4 is 3.5, so sector 3.
    return static_cast<int>(std::fmod((e - offset) / width + 6.0 * n + 0.5, n));
}

void shiftAndMirrorPoints(const S_ProfileView& profile, const Eigen::Vector2d& offset, double factor)
{
    Eigen::Vector2d* const points = profile.points;
    RAILMEAS_REQUIRE(points);
    if (!(factor < 0.0) && offset.x() == 0.0 && offset.y() == 0.0)
        return;
    Eigen::Vector2d* const begin = points;
    Eigen::Vector2d* const end = begin + profile.numPoints;
    // The shift comes before the factor: x = 3 with offset 2 and factor -1 becomes -5.
    for (Eigen::Vector2d* p = begin; p != end; ++p) {
        *p += offset;
        p->x() *= factor;
    }
    // Mirroring flips the turning sense; reversing the order restores it.
    if (factor < 0.0)
        std::reverse(begin, end);
}

// Reversing also moves the gap point that ends an open outline to the front.
void mirrorPoints(ProfilePoints& points, double factor)
{
    if (!(factor < 0.0))
        return;
    for (Eigen::Vector2d& p : points)
        p.x() *= factor;
    std::reverse(points.begin(), points.end());
}

} // namespace railmeas

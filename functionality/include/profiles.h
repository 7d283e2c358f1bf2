#pragma once
// Profile model conversions and profile CSV files.
//
// A profile CSV file holds one line piece per row: x and y of its first
// point, x and y of its second point. Rows before the first row of four
// numbers (headers, comments) are skipped; the first row after that which
// is not four numbers ends the reading. A field counts as a number as in a
// classic stream extraction: blanks before it are skipped, the longest
// number at its start is taken and any text after it ignored ("3.5mm" is
// 3.5).
//
// Thread safety: all functions work only on their arguments and may run on
// different data at the same time.

#include "csv.h"
#include "profiletypes.h"
#include "scanlinesegments.h"
#include "valuetext.h"

#include <cstdint>
#include <string>

namespace railmeas {

// Relative precision of every "same point" test on profiles.
constexpr double PROFILE_POINT_PRECISION = 1e-12;

// Collects the rows of four numbers into a ProfileLines list (see above).
class CsvListener : public I_CsvListener
{
public:
    // Clears lines, which the listener fills and does not own.
    explicit CsvListener(ProfileLines& lines);
    bool onLine(const CsvTokens& tokens) override;

    bool gotLine = false;

private:
    ProfileLines& m_Lines;
};

// Fills lines from the file, read whole at once; false when it cannot be
// opened (lines are then untouched), cannot be read to its end (lines are
// then empty) or holds no row of four numbers.
bool readProfileCsv(ProfileLines& lines, const std::string& fileName, char separator);
// The same for text in memory.
bool readProfileCsvFromString(ProfileLines& lines, const std::string& text, char separator);

// One row "x,y" per point, NaN gap points included, no header; false when the
// file cannot be created or written.
bool writePointsCsv(const ProfilePoints& points, const std::string& fileName);
// The same in the given digits (ValueDigits::exact(): the shortest text that
// reads back to the same doubles).
bool writePointsCsv(const ProfilePoints& points, const std::string& fileName, ValueDigits digits);
bool writeProfileArraysCsv(const S_ProfileArrays& profile, const std::string& fileName);

// Flattens chained lines into a polyline: a NaN point before every line that
// does not start where the previous one ended, and a NaN point at the end of
// an outline that does not close. Throws PreconditionError on NaN input.
void linesToPoints(const ProfileLines& lines, ProfilePoints& points);

// The segments of a polyline, leaving out every segment with a NaN point.
void linesFromPoints(const S_ProfileArrays& profile, ProfileLines& lines);

// Copies the profile into buffer, replacing the buffer by one of exactly
// numPoints points when capacity is smaller (buffer and capacity are updated).
// The buffer is allocated with new[] and is released by the caller with
// delete[]. Returns a view of the first numPoints points of the buffer.
S_ProfileView toProfileView(const S_ProfileArrays& profile, Eigen::Vector2d*& buffer, std::uint32_t& capacity);

// At least 4 points, none with NaN, last point the same as the first.
bool isClosedProfile(const ProfilePoints& points);
// Appends a copy of the first point unless the outline is closed already,
// empty, or its first or last point is a gap.
void closePolyline(ProfilePoints& points);

// Index of the angular sector of the given width (radians) that holds the
// direction from q to p; sector 0 is centred on the direction `offset`.
// The points, offset and width must be finite and width not zero.
int angleSectorIndex(const Eigen::Vector2d& p, const Eigen::Vector2d& q, double offset, double width);

// Adds offset to every point, then multiplies x by factor; a negative factor
// also reverses the order. Throws PreconditionError on a null view.
void shiftAndMirrorPoints(const S_ProfileView& profile, const Eigen::Vector2d& offset, double factor);
// With a negative factor: multiplies every x by factor and reverses the order.
void mirrorPoints(ProfilePoints& points, double factor);

} // namespace railmeas

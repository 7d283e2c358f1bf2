#pragma once
// Reading a scanned profile (one line piece x1,y1,x2,y2 per row, or four
// picked columns of wider rows) from a user's file, strictly.
//
// The library's reader skips rows before the first row of four numbers and
// silently stops at the first unusable row after it, and it takes the number
// at the start of a field ("0x1p3" as 0, "1abc" as 1), which suits the
// bundled example but would quietly drop or bend a user's scan. Here every
// row is checked as point rows are: leading rows that are not line pieces
// count as a header and are reported as skipped; after the first line piece
// every row must be one, of four finite numbers that fill their fields; an
// empty line followed by more rows is a DataError naming the file and the
// line. Empty lines at the end are fine.

#include "profiletypes.h"
#include "rowcheck.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace railmeas {

struct ProfileInput
{
    ProfileLines lines;
    std::size_t skippedHeaderRows = 0;
};

extern const RowKind PROFILE_ROW_KIND;

ProfileInput readProfileInput(const std::string& path, const ReaderOptions& options = {});
// The same over text in memory; `name` is used in messages.
ProfileInput parseProfileInput(std::string_view text, const std::string& name, const ReaderOptions& options = {});

} // namespace railmeas

#pragma once
// Reading a scanned profile (one line piece x1,y1,x2,y2 per row) from a
// user's file, strictly.
//
// The library's reader skips rows before the first row of four numbers and
// silently stops at the first unusable row after it, which suits the bundled
// example but would quietly drop the rest of a user's scan. Here every row
// is judged by the library's own row rule first: leading rows that are not
// line pieces count as a header and are reported as skipped; an unusable row
// after the first line piece, or an empty line followed by more rows, is a
// DataError naming the file and the line. Empty lines at the end are fine.

#include "profiletypes.h"

#include <cstddef>
#include <string>

struct ProfileInput
{
    ProfileLines lines;
    std::size_t skippedHeaderRows = 0;
};

ProfileInput readProfileInput(const std::string& path);

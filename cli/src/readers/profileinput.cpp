/*
 * Turns rows of four numbers into line pieces, leaving the row checks to readRows and refusing a
 * text that yields none.
 */
#include "profileinput.h"

#include "clierrors.h"

namespace railmeas {

// The closing false means nan marks no gap here, so even a row of four nan is refused.
const RowKind PROFILE_ROW_KIND{4, "four numbers x1,y1,x2,y2 (one line piece)", false};

ProfileInput parseProfileInput(std::string_view text, const std::string& name, const ReaderOptions& options)
{
    const RowTable rows = readRows(name, withoutByteOrderMark(text), PROFILE_ROW_KIND, options);
    if (rows.dataRows == 0) {
        std::string hint = "is this a profile file?";
        if (options.columns.empty() && options.columnsOffered)
            hint += " (with more fields per row, pick four with --columns, e.g. --columns 2,3,4,5)";
        throw DataError(fileMessage(name, "no row of four numbers x1,y1,x2,y2 found; " + hint));
    }
    ProfileInput input;
    input.lines.reserve(rows.dataRows);
    const std::vector<std::vector<double>>& v = rows.columns;
    // Each row gives the two end points in order: 0,1,2,3 becomes a piece from (0,1) to (2,3).
    for (std::size_t k = 0; k < rows.dataRows; ++k)
        input.lines.push_back(ProfileLine{Eigen::Vector2d(v[0][k], v[1][k]), Eigen::Vector2d(v[2][k], v[3][k])});
    input.skippedHeaderRows = rows.headerRows;
    return input;
}

ProfileInput readProfileInput(const std::string& path, const ReaderOptions& options)
{
    return parseProfileInput(readInputText(path), path, options);
}

} // namespace railmeas

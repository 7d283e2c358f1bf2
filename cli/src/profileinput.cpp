#include "profileinput.h"

#include "clierrors.h"
#include "profiles.h"
#include "rowcheck.h"

#include <filesystem>
#include <fstream>

namespace {

// Judges each row with the library's own profile listener on a scratch list,
// so that "a line piece" means exactly what the library reads as one.
class ProfileRowCheck final : public RowCheck
{
public:
    using RowCheck::RowCheck;

private:
    bool isDataRow(const CsvTokens& tokens) override
    {
        m_scratch.clear();
        CsvListener row(m_scratch);
        row.onLine(tokens);
        return row.gotLine;
    }

    ProfileLines m_scratch;
};

} // namespace

ProfileInput readProfileInput(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        throw DataError(fileMessage(path, "no such file; check the name and the folder"));
    std::ifstream in(path);
    if (!in)
        throw DataError(fileMessage(path, "cannot open the file; check its permissions"));
    ProfileRowCheck check(path, "four numbers x1,y1,x2,y2 (one line piece)");
    check.run(in);
    if (check.dataRows() == 0)
        throw DataError(fileMessage(path, "no row of four numbers x1,y1,x2,y2 found; is this a profile file?"));

    ProfileInput input;
    if (!readProfileCsv(input.lines, path, ',') || input.lines.size() != check.dataRows())
        throw DataError(fileMessage(path, "the profile could not be read completely"));
    input.skippedHeaderRows = check.headerRows();
    return input;
}

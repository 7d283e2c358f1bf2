/*
 * Checks CSV rows while they are parsed: run gives the stream to parseCsv with itself as listener,
 * and onLine asks the derived class through isDataRow whether a row holds data. onLine keeps a
 * problem in m_error, and run throws it with the path once parsing returns. The counters are not
 * reset, so an object serves one stream.
 */
#include "rowcheck.h"

#include "clierrors.h"

#include <charconv>

std::string trimmedField(const std::string& field)
{
    const char* const blanks = " \t\r";
    const std::size_t first = field.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    // A non-blank character exists here, so the second search cannot fail.
    return field.substr(first, field.find_last_not_of(blanks) - first + 1);
}

bool parseNumberField(const std::string& field, double& value)
{
    const std::string text = trimmedField(field);
    const char* begin = text.data();
    const char* const end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    // from_chars takes no leading plus, hence the skip above. Comparing stop with end refuses
    // "12mm", but value may then already hold 12, so it counts on true alone.
    const auto [stop, error] = std::from_chars(begin, end, value);
    return begin != end && error == std::errc() && stop == end;
}

RowCheck::RowCheck(std::string path, std::string rowDescription)
    : m_path(std::move(path))
    , m_rowDescription(std::move(rowDescription))
{
}

void RowCheck::run(std::istream& in)
{
    parseCsv(in, this, ',', '"', '\n');
    if (!m_error.empty())
        throw DataError(fileMessage(m_path, m_error));
}

bool RowCheck::onLine(const CsvTokens& tokens)
{
    ++m_line;
    const bool empty = tokens.size() == 1 && trimmedField(tokens[0]).empty();
    // Until the first data row, an empty line counts as a header row too.
    if (m_dataRows == 0) {
        if (isDataRow(tokens))
            ++m_dataRows;
        else
            ++m_headerRows;
        return true;
    }
    if (empty) {
        if (m_firstEmptyLine == 0)
            m_firstEmptyLine = m_line;
        return true;
    }
    if (m_firstEmptyLine != 0) {
        m_error = "line " + std::to_string(m_firstEmptyLine) +
                  " is empty but more rows follow; remove the empty line so that no row is left out";
        return false;
    }
    if (!isDataRow(tokens)) {
        std::string shown;
        for (std::size_t i = 0; i < tokens.size() && shown.size() < 60; ++i) {
            if (i)
                shown += ',';
            shown += trimmedField(tokens[i]);
        }
        m_error = "line " + std::to_string(m_line) + ": \"" + shown + "\" is not " + m_rowDescription +
                  "; correct or remove this row";
        return false;
    }
    ++m_dataRows;
    return true;
}

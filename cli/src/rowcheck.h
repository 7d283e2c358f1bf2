#pragma once
// Strict row checking of a user's CSV file, on top of the library's CSV
// reader: leading rows that are not data rows are a header (counted); after
// the first data row every row must be one, except for empty lines at the
// very end. The first offending row is reported with its line number.

#include "csv.h"

#include <cstddef>
#include <istream>
#include <string>

class RowCheck : public I_CsvListener
{
public:
    // rowDescription: what a data row holds, for the message
    // ("four numbers x1,y1,x2,y2").
    RowCheck(std::string path, std::string rowDescription);

    // Reads the whole stream; throws DataError at the first offending row.
    void run(std::istream& in);

    std::size_t dataRows() const { return m_dataRows; }
    std::size_t headerRows() const { return m_headerRows; }

    bool onLine(const CsvTokens& tokens) final;

protected:
    ~RowCheck() = default;

private:
    // Whether the row is a data row; takes its values when it is.
    virtual bool isDataRow(const CsvTokens& tokens) = 0;

    std::string m_path;
    std::string m_rowDescription;
    std::size_t m_line = 0;
    std::size_t m_dataRows = 0;
    std::size_t m_headerRows = 0;
    std::size_t m_firstEmptyLine = 0; // after data rows; 0: none
    std::string m_error;
};

// A field without surrounding blanks and carriage return.
std::string trimmedField(const std::string& field);
// Whether the whole field (blanks around it aside) is one number; "nan" and
// "inf" in the library's spelling count.
bool parseNumberField(const std::string& field, double& value);

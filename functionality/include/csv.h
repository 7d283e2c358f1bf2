#pragma once
// A small streaming reader of separated text that hands each line's fields
// to a listener.
//
// Quoting: a quote character opens a quoted stretch in which separators and
// line ends are ordinary text; a doubled quote yields one quote character.
// Outside quotes, text standing before an opening quote in the same field
// is dropped, text after a closing quote is kept. Fields are raw bytes: no
// trimming, no conversion, a carriage return before the line end stays.
// The result never depends on how the stream delivers its bytes in blocks.
//
// Thread safety: parseCsv keeps no state of its own between calls; calls on
// different streams and listeners may run at the same time.

#include <cstddef>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace railmeas {

// The fields of one line, in order.
using CsvTokens = std::vector<std::string>;

class I_CsvListener
{
public:
    // Receives the fields of one line; true lets the reader go on, false
    // stops it. The tokens are valid only during the call.
    virtual bool onLine(const CsvTokens& tokens) = 0;

protected:
    ~I_CsvListener() = default;
};

// Reads the stream to its end, calling listener->onLine for every line and
// once more for the text after the last line end (an empty token when there
// is none). Returns false when the listener is null, when the stream is not
// good at the start, when the listener stopped the reading, or when the
// stream failed with a read error before its end (the unfinished line is
// then not handed over); otherwise the result of the last onLine call.
bool parseCsv(std::istream& stream, I_CsvListener* listener, char separator, char quote, char lineEnd);

// The fields of one line of text held in memory, in order: views into the
// text, or into the reader's own storage for a field that quotes changed.
using CsvFields = std::span<const std::string_view>;

class I_CsvFieldListener
{
public:
    // Receives the fields of one line; true lets the reader go on, false
    // stops it. The fields are valid only during the call.
    virtual bool onLine(CsvFields fields) = 0;

protected:
    ~I_CsvFieldListener() = default;
};

// The same reading over text already in memory, one line at a time, with
// the same rules and the same lines (parseCsv of a stream holding the text
// gives the same calls), without copying the fields.
class CsvTextLines
{
public:
    CsvTextLines(std::string_view text, char separator, char quote, char lineEnd);

    // The fields of the next line; false after the last one (the text after
    // the last line end, an empty field when there is none). The fields stay
    // valid until the next call.
    bool next(CsvFields& fields);

    // Where the next line starts; a caller that has read the line there its
    // own way (one without quotes) may go on after it with skipTo.
    std::size_t position() const { return m_position; }
    bool done() const { return m_position > m_text.size(); }
    void skipTo(std::size_t lineStart) { m_position = lineStart; }

private:
    struct Field
    {
        const char* begin = nullptr;
        std::size_t size = 0;
        int copy = -1; // index into m_copies when the field has its own string
    };
    void append(const char* begin, const char* end);
    void appendChar(char c);
    std::string& copyOf(Field& f);

    std::string_view m_text;
    char m_separator;
    char m_quote;
    char m_lineEnd;
    std::size_t m_position = 0;
    std::vector<Field> m_fields;
    std::vector<std::string> m_copies; // reused from line to line
    std::size_t m_usedCopies = 0;
    std::vector<std::string_view> m_views;
};

// All lines of text in memory to the listener: false when it stopped the
// reading, otherwise the result of the last onLine call.
bool parseCsvText(std::string_view text, I_CsvFieldListener& listener, char separator, char quote, char lineEnd);

} // namespace railmeas

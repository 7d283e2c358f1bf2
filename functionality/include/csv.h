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

// The same reading over text already in memory, with the same rules and
// the same calls (parseCsv of a stream holding text gives the same lines),
// without copying the fields: the fast way for a file read whole. Returns
// false when the listener stopped the reading, otherwise the result of the
// last onLine call.
bool parseCsvText(std::string_view text, I_CsvFieldListener& listener, char separator, char quote, char lineEnd);

} // namespace railmeas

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
#include <string>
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

} // namespace railmeas

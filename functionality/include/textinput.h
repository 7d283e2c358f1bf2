#pragma once
// Text input held whole in memory: a file read with one system call, and a
// number read from a field that must be nothing but that number.
//
// The library's readers and the tool's stricter ones share these, so that a
// file is read one way and a number has one meaning wherever it is read.
//
// Thread safety: works only on its arguments.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace railmeas {

enum class TextFileStatus
{
    read,       // text holds the whole content
    cannotOpen, // no such file, no permission, ...: text untouched
    cannotRead, // opened, but not read to its end (a folder, an I/O error): text empty
};

// The whole content of the file at path, read with one read() when the
// system tells its size (a regular file), in growing pieces otherwise.
TextFileStatus readTextFile(const std::string& path, std::string& text);

// A file's whole content in memory that is not zero-filled first.
class TextBuffer
{
public:
    std::string_view text() const { return {m_data.get(), m_size}; }

private:
    friend TextFileStatus readTextFile(const std::string& path, TextBuffer& text);
    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
};

// The same as above into a buffer: a regular file of 16 MiB or more is read
// in parts on the usable processors at once, each part's memory first
// touched by the thread that reads it (a file that changes size meanwhile is
// read again as above).
TextFileStatus readTextFile(const std::string& path, TextBuffer& text);

// Whether text, and nothing else, is one number; value is then set. The
// spelling: an optional sign ('+' or '-', one at most), then digits with
// at most one point (at least one digit in all) and an optional exponent
// (e or E, an optional sign, digits), or "inf", "infinity", "nan" or
// "nan(letters, digits, _)" in any case. The value is the correctly rounded
// double; a number beyond the range of double, or one that rounds to zero
// from digits that are not all zero, is refused. No blanks are skipped.
bool wholeNumber(std::string_view text, double& value);

// The longest number in that spelling at the start of [begin, end): the end
// of it, with value set, or nullptr when there is none or it is out of
// range. When the number ends where its field ends, this is wholeNumber of
// the field: a reader may take fields this way and check what follows.
// This is the one number rule of every reader of the tool and of Python,
// and of the tool's number options (with blanks around them trimmed).
const char* leadingNumber(const char* begin, const char* end, double& value);

} // namespace railmeas

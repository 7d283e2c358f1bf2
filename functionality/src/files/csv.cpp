#include "csv.h"

#include <cassert>
#include <cstddef>
#include <cstring>
#include <emmintrin.h>
#include <istream>

namespace railmeas {

namespace {

constexpr std::size_t BLOCK_SIZE = 1024;

// The reader's state across blocks. `carry` holds unquoted text of the
// current field that reached the end of a block before the field's piece was
// ended: it is kept apart from the token so that an opening quote can still
// drop it, exactly as when the whole text lay in one block.
struct CsvState
{
    CsvTokens tokens;
    std::string carry;
    bool inQuotes = false;
    char previous = 0;
};

std::string& lastToken(CsvTokens& tokens)
{
    if (tokens.empty())
        tokens.emplace_back();
    return tokens.back();
}

// Appends the pending text (carried part, then [begin, end)) to the field.
void endPiece(CsvState& s, const char* begin, const char* end)
{
    std::string& token = lastToken(s.tokens);
    if (!s.carry.empty()) {
        token += s.carry;
        s.carry.clear();
    }
    token.append(begin, end);
}

enum class BlockResult { proceed, stopped };

// The first byte in [p, end) that is a, b or c; end when there is none.
// Sixteen bytes are compared at a time: the bytes between the special ones
// are most of the text.
const char* findAnyOf(const char* p, const char* end, char a, char b, char c)
{
    const __m128i va = _mm_set1_epi8(a);
    const __m128i vb = _mm_set1_epi8(b);
    const __m128i vc = _mm_set1_epi8(c);
    while (end - p >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)), _mm_cmpeq_epi8(x, vc));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
    while (p != end && *p != a && *p != b && *p != c)
        ++p;
    return p;
}

const char* findByte(const char* p, const char* end, char a)
{
    const void* hit = std::memchr(p, static_cast<unsigned char>(a), static_cast<std::size_t>(end - p));
    return hit ? static_cast<const char*>(hit) : end;
}

BlockResult parseBlock(CsvState& s, const char* block, std::size_t length, I_CsvListener& listener,
                       char separator, char quote, char lineEnd)
{
    const char* fieldStart = block;
    const char* const end = block + length;
    // Only the quote, the separator and the line end do anything; the bytes
    // between them are skipped in runs. Inside quotes only the quote counts.
    for (const char* p = block;; ++p) {
        p = s.inQuotes ? findByte(p, end, quote) : findAnyOf(p, end, separator, quote, lineEnd);
        if (p == end)
            break;
        const char ch = *p;
        const char previous = p == block ? s.previous : p[-1];
        if (s.inQuotes) {
            s.inQuotes = false;
            endPiece(s, fieldStart, p);
            fieldStart = p + 1;
        } else if (ch == quote) {
            if (previous == quote) { // a doubled quote: one quote character of text
                CsvTokens& tokens = s.tokens;
                assert(!tokens.empty());
                tokens.back() += quote;
            }
            s.inQuotes = true;
            s.carry.clear(); // unquoted text before an opening quote is dropped
            fieldStart = p + 1;
        } else if (ch == separator) {
            endPiece(s, fieldStart, p);
            s.tokens.emplace_back();
            fieldStart = p + 1;
        } else {
            endPiece(s, fieldStart, p);
            if (!s.tokens.empty()) {
                if (!listener.onLine(s.tokens))
                    return BlockResult::stopped;
                s.tokens.clear();
            }
            s.tokens.emplace_back();
            fieldStart = p + 1;
        }
    }
    if (length != 0)
        s.previous = end[-1];
    // Quoted text always ends up in the field; unquoted text may still be
    // dropped by a quote in the next block, so it waits in the carry.
    lastToken(s.tokens);
    if (s.inQuotes)
        s.tokens.back().append(fieldStart, end);
    else
        s.carry.append(fieldStart, end);
    return BlockResult::proceed;
}

} // namespace

CsvTextLines::CsvTextLines(std::string_view text, char separator, char quote, char lineEnd)
    : m_text(text), m_separator(separator), m_quote(quote), m_lineEnd(lineEnd)
{
}

// A field is one range of the text for as long as only one piece of text
// makes it up (every unquoted field, and a field that is one quoted
// stretch); a field that quotes put together from several pieces is copied
// into a string of its own.
void CsvTextLines::append(const char* begin, const char* end)
{
    if (m_fields.empty())
        m_fields.emplace_back();
    Field& f = m_fields.back();
    if (f.copy < 0 && f.size == 0) {
        f.begin = begin;
        f.size = static_cast<std::size_t>(end - begin);
        return;
    }
    if (begin != end)
        copyOf(f).append(begin, end);
}

void CsvTextLines::appendChar(char c)
{
    if (m_fields.empty())
        m_fields.emplace_back();
    copyOf(m_fields.back()) += c;
}

std::string& CsvTextLines::copyOf(Field& f)
{
    if (f.copy < 0) {
        if (m_usedCopies == m_copies.size())
            m_copies.emplace_back();
        m_copies[m_usedCopies].assign(f.begin, f.size);
        f.copy = static_cast<int>(m_usedCopies++);
    }
    return m_copies[static_cast<std::size_t>(f.copy)];
}

bool CsvTextLines::next(CsvFields& fields)
{
    if (done())
        return false;
    // The stream reader's rules with the whole text at hand: what it carries
    // from block to block is simply the text between fieldStart and p.
    m_fields.clear();
    m_usedCopies = 0;
    const char* const begin = m_text.data();
    const char* const end = begin + m_text.size();
    const char* p = begin + m_position;
    const char* fieldStart = p;
    bool inQuotes = false;
    for (;; ++p) {
        p = inQuotes ? findByte(p, end, m_quote) : findAnyOf(p, end, m_separator, m_quote, m_lineEnd);
        if (p == end)
            break;
        const char ch = *p;
        if (inQuotes) {
            inQuotes = false;
            append(fieldStart, p);
        } else if (ch == m_quote) {
            if (p != begin && p[-1] == m_quote) // a doubled quote: one quote character of text
                appendChar(m_quote);
            inQuotes = true; // unquoted text before an opening quote is dropped
        } else if (ch == m_separator) {
            append(fieldStart, p);
            m_fields.emplace_back();
        } else {
            break; // the line end
        }
        fieldStart = p + 1;
    }
    append(fieldStart, p);
    m_position = static_cast<std::size_t>(p - begin) + 1; // past the end after the last line
    m_views.clear();
    for (const Field& f : m_fields)
        m_views.push_back(f.copy < 0 ? std::string_view(f.begin, f.size)
                                     : std::string_view(m_copies[static_cast<std::size_t>(f.copy)]));
    fields = CsvFields(m_views.data(), m_views.size());
    return true;
}

bool parseCsvText(std::string_view text, I_CsvFieldListener& listener, char separator, char quote, char lineEnd)
{
    CsvTextLines lines(text, separator, quote, lineEnd);
    CsvFields fields;
    bool result = true;
    while (lines.next(fields)) {
        result = listener.onLine(fields);
        if (!result)
            return false;
    }
    return result;
}

bool parseCsv(std::istream& stream, I_CsvListener* listener, char separator, char quote, char lineEnd)
{
    assert(listener);
    if (!listener || !stream.good())
        return false;

    CsvState state;
    char block[BLOCK_SIZE];
    for (;;) {
        stream.read(block, BLOCK_SIZE);
        const auto length = static_cast<std::size_t>(stream.gcount());
        if (parseBlock(state, block, length, *listener, separator, quote, lineEnd) == BlockResult::stopped)
            return false;
        if (stream.good())
            continue;
        // A short read that did not reach the end is a read error: the lines
        // completed so far have been handed over, the unfinished one is not.
        if (stream.bad() || !stream.eof())
            return false;
        break;
    }

    if (!state.carry.empty())
        lastToken(state.tokens) += state.carry;
    if (state.tokens.empty())
        return true;
    return listener->onLine(state.tokens);
}

} // namespace railmeas

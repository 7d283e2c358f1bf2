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

// The fields of the current line of text in memory. A field is one range of
// the text for as long as only one piece of text makes it up (every
// unquoted field, and a field that is one quoted stretch); a field that
// quotes put together from several pieces is copied into its own string.
class FieldCollector
{
public:
    void startLine()
    {
        m_fields.clear();
        m_used = 0;
    }

    bool empty() const { return m_fields.empty(); }

    // The last field, made when the line has none yet.
    void ensureField()
    {
        if (m_fields.empty())
            newField();
    }

    void newField() { m_fields.push_back(Field{}); }

    void append(const char* begin, const char* end)
    {
        ensureField();
        Field& f = m_fields.back();
        if (f.copy < 0 && f.size == 0) {
            f.begin = begin;
            f.size = static_cast<std::size_t>(end - begin);
            return;
        }
        if (begin != end)
            copyOf(f).append(begin, end);
    }

    void appendChar(char c)
    {
        ensureField();
        copyOf(m_fields.back()) += c;
    }

    bool hand(I_CsvFieldListener& listener)
    {
        m_views.clear();
        for (const Field& f : m_fields)
            m_views.push_back(f.copy < 0 ? std::string_view(f.begin, f.size) : std::string_view(m_copies[f.copy]));
        return listener.onLine(CsvFields(m_views.data(), m_views.size()));
    }

private:
    struct Field
    {
        const char* begin = nullptr;
        std::size_t size = 0;
        int copy = -1; // index into m_copies when the field has its own string
    };

    std::string& copyOf(Field& f)
    {
        if (f.copy < 0) {
            if (m_used == m_copies.size())
                m_copies.emplace_back();
            std::string& own = m_copies[m_used];
            own.assign(f.begin, f.size);
            f.copy = static_cast<int>(m_used++);
        }
        return m_copies[static_cast<std::size_t>(f.copy)];
    }

    std::vector<Field> m_fields;
    std::vector<std::string> m_copies; // reused from line to line
    std::size_t m_used = 0;
    std::vector<std::string_view> m_views;
};

} // namespace

bool parseCsvText(std::string_view text, I_CsvFieldListener& listener, char separator, char quote, char lineEnd)
{
    // The stream reader's rules with the whole text at hand: what it carries
    // from block to block is simply the text between fieldStart and p.
    FieldCollector line;
    line.startLine();
    bool inQuotes = false;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* fieldStart = begin;
    for (const char* p = begin;; ++p) {
        p = inQuotes ? findByte(p, end, quote) : findAnyOf(p, end, separator, quote, lineEnd);
        if (p == end)
            break;
        const char ch = *p;
        if (inQuotes) {
            inQuotes = false;
            line.append(fieldStart, p);
        } else if (ch == quote) {
            if (p != begin && p[-1] == quote) // a doubled quote: one quote character of text
                line.appendChar(quote);
            inQuotes = true; // unquoted text before an opening quote is dropped
        } else if (ch == separator) {
            line.append(fieldStart, p);
            line.newField();
        } else {
            line.append(fieldStart, p);
            if (!line.hand(listener))
                return false;
            line.startLine();
            line.newField();
        }
        fieldStart = p + 1;
    }
    line.append(fieldStart, end);
    return line.hand(listener);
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

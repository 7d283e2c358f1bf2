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

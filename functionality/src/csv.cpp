#include "csv.h"

#include <cassert>
#include <cstddef>
#include <istream>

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

enum class BlockResult { Continue, Stopped };

BlockResult parseBlock(CsvState& s, const char* block, std::size_t length, I_CsvListener& listener,
                       char separator, char quote, char lineEnd)
{
    const char* fieldStart = block;
    const char* const end = block + length;
    for (const char* p = block; p != end; ++p) {
        const char ch = *p;
        if (s.inQuotes) {
            if (ch == quote) {
                s.inQuotes = false;
                endPiece(s, fieldStart, p);
                fieldStart = p + 1;
            }
        } else if (ch == quote) {
            if (s.previous == quote) { // a doubled quote: one quote character of text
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
        } else if (ch == lineEnd) {
            endPiece(s, fieldStart, p);
            if (!s.tokens.empty()) {
                if (!listener.onLine(s.tokens))
                    return BlockResult::Stopped;
                s.tokens.clear();
            }
            s.tokens.emplace_back();
            fieldStart = p + 1;
        }
        s.previous = ch;
    }
    // Quoted text always ends up in the field; unquoted text may still be
    // dropped by a quote in the next block, so it waits in the carry.
    lastToken(s.tokens);
    if (s.inQuotes)
        s.tokens.back().append(fieldStart, end);
    else
        s.carry.append(fieldStart, end);
    return BlockResult::Continue;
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
        if (parseBlock(state, block, length, *listener, separator, quote, lineEnd) == BlockResult::Stopped)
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

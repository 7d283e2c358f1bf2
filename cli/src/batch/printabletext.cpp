#include "printabletext.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace railmeas {

namespace {

// The separators other than the ASCII space (line and paragraph separators,
// which end a line for many programs, and the spaces that look like one), and
// the invisible marks that reorder or hide text (bidirectional controls,
// zero-width characters, the byte-order mark): two names that differ in them
// would look the same, or a line would be broken or shown reversed.
bool isSeparatorOrInvisible(std::uint32_t point)
{
    return point == 0xa0 || point == 0x1680 || (point >= 0x2000 && point <= 0x200f) ||
           (point >= 0x2028 && point <= 0x202f) || (point >= 0x205f && point <= 0x2064) ||
           (point >= 0x2066 && point <= 0x2069) || point == 0x3000 || point == 0xfeff;
}

// Length of the printable character that starts at text[i]: 1 for printable
// ASCII, 2 to 4 for a well-formed UTF-8 sequence that is not a C1 control,
// 0 for a byte to escape.
std::size_t printableLength(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead >= 0x20 && lead < 0x7f)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf; // allowed range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf)
        length = 2;
    else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0; // no overlong forms
        if (lead == 0xed)
            high = 0x9f; // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        if (lead == 0xf4)
            high = 0x8f; // nothing above U+10FFFF
    } else
        return 0;
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xbf)
            return 0;
    if (lead == 0xc2 && byte(i + 1) <= 0x9f)
        return 0; // U+0080-U+009F: C1 controls, which terminals may act on
    std::uint32_t point = lead & (length == 2 ? 0x1f : length == 3 ? 0x0f : 0x07);
    for (std::size_t k = 1; k < length; ++k)
        point = (point << 6) | (byte(i + k) & 0x3f);
    if (isSeparatorOrInvisible(point))
        return 0;
    return length;
}

} // namespace

std::string printableText(std::string_view text)
{
    static const char* const HEX = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = printableLength(text, i);
        if (length > 0) {
            shown.append(text.substr(i, length));
            i += length;
            continue;
        }
        const auto byte = static_cast<unsigned char>(text[i++]);
        shown += "\\x";
        shown += HEX[byte >> 4];
        shown += HEX[byte & 0xf];
    }
    return shown;
}

std::string printableLines(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        shown += printableText(text.substr(start, end - start));
        if (end == text.size())
            break;
        shown += '\n';
        start = end + 1;
    }
    return shown;
}

std::string unitProblem(std::string_view unit)
{
    if (unit.empty())
        return "the unit is empty; name it (mm, m, ...) or leave the option out";
    for (std::size_t i = 0; i < unit.size(); ++i) {
        const auto c = static_cast<unsigned char>(unit[i]);
        const auto next = i + 1 < unit.size() ? static_cast<unsigned char>(unit[i + 1]) : 0;
        // ASCII controls, and the C1 controls U+0080-U+009F (0xc2 0x80-0x9f)
        if (c < 0x20 || c == 0x7f || (c == 0xc2 && next >= 0x80 && next <= 0x9f))
            return "'" + printableText(unit) + "' holds a control character; give the unit's name only";
    }
    return {};
}

} // namespace railmeas

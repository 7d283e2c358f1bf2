/*
 * Two rules that check an option's text and rewrite it in place before the parser converts it.
 * Both trim blanks first and return an empty string for accepted text, otherwise the message to
 * show; refused text is left unchanged.
 */
#include "numberoption.h"

#include "printabletext.h"
#include "textinput.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace railmeas {

namespace {

std::string_view withoutBlanks(std::string_view text)
{
    const char* const blanks = " \t\n\v\f\r";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    // For " 12 " the first kept character is at 1 and the last at 2, so the length is 2 - 1 + 1 =
    // 2.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

CLI::Validator numberRule()
{
    return CLI::Validator(
        [](std::string& text) -> std::string {
            double value = 0;
            if (!wholeNumber(withoutBlanks(text), value))
                return "'" + printableText(text) +
                       "' is not a number; write it in decimal digits, as 12.5, -3 or 1e-3, below 1.8e308 in "
                       "magnitude";
            // Seventeen significant digits lie so close to the double that
            // the parser's conversion (through a long double) rounds back to
            // it exactly.
            char exact[40];
            // Written out by hand because printf may give a NaN a sign, as "-nan".
            if (std::isnan(value))
                std::snprintf(exact, sizeof exact, "nan");
            else
                std::snprintf(exact, sizeof exact, "%.17g", value);
            text = exact;
            return {};
        },
        "", "");
}

CLI::Validator countRule()
{
    return CLI::Validator(
        [](std::string& text) -> std::string {
            const std::string_view t = withoutBlanks(text);
            std::size_t digitsFrom = t.empty() || (t[0] != '+' && t[0] != '-') ? 0 : 1;
            const bool negative = digitsFrom == 1 && t[0] == '-';
            // At least one digit must follow the sign, so "", "+" and "-" are refused.
            bool digitsOnly = t.size() > digitsFrom;
            for (std::size_t i = digitsFrom; i < t.size(); ++i)
                digitsOnly = digitsOnly && t[i] >= '0' && t[i] <= '9';
            if (!digitsOnly)
                return "'" + printableText(text) + "' is not a whole number; write it in decimal digits (as 5)";
            // Without leading zeros: the parser would read them as octal.
            while (digitsFrom + 1 < t.size() && t[digitsFrom] == '0')
                ++digitsFrom;
            // One digit is always kept: "-007" becomes "-7", "000" becomes "0" and "+5" becomes
            // "5". The text is assigned last because t is a view into it.
            text = (negative ? "-" : "") + std::string(t.substr(digitsFrom));
            return {};
        },
        "", "");
}

} // namespace railmeas

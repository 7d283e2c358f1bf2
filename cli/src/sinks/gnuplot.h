#pragma once
// Pictures drawn by gnuplot from a generated script.
//
// A script is built as text (terminal and output lines first, then the
// caller's commands and inline data blocks) and handed to the gnuplot found
// on PATH. gnuplot writes the picture under a temporary name beside the final
// one, which is renamed into place only when gnuplot succeeded.

#include <cstddef>
#include <sstream>
#include <string>

namespace railmeas {

enum class PlotFormat
{
    svg,
    png,
};

// "svg" or "png".
std::string plotExtension(PlotFormat format);

// What to do when gnuplot cannot be found.
extern const char* const GNUPLOT_INSTALL_HINT;

// The full path of the gnuplot program on PATH, or an empty string.
std::string findGnuplot();

// True when text holds a control character (0x00-0x1f, 0x7f). gnuplot ends
// a command at a line end, so such a text spliced into a script could run
// commands of its own; it must never reach gnuplotString.
bool hasControlCharacter(const std::string& text);

// A gnuplot string literal holding text exactly (single quotes, with the
// quote itself doubled). Requires !hasControlCharacter(text).
std::string gnuplotString(const std::string& text);

// A number as gnuplot data: enough digits to tell neighbouring samples
// apart, and "NaN" for a missing value, which gnuplot takes as a point that
// cannot be drawn: every line breaks there.
std::string gnuplotNumber(double value);

class GnuplotScript
{
public:
    // The commands that draw: everything but the terminal and output lines.
    std::ostringstream& body() { return m_body; }

    // Starts an inline data block named $name; rows follow through row().
    void beginData(const std::string& name);
    void row(double a, double b);
    void row(double a, double b, double c);
    void row(double a, double b, double c, double d);
    void endData();

    // The whole script writing the picture to outputPath.
    std::string text(PlotFormat format, const std::string& outputPath) const;

private:
    std::ostringstream m_data;
    std::ostringstream m_body;
};

// True when the file holds a whole picture of the format: an SVG ends with
// its closing tag, a PNG with its end chunk. gnuplot exits 0 even when the
// disk filled up under it, so its status alone does not tell.
bool isCompletePicture(const std::string& path, PlotFormat format);

// Runs gnuplot on the script and moves the picture to outputPath. With
// keepScript the script (naming the final picture) is also written beside it,
// as outputPath + ".gp", so the user can adjust and rerun it. Throws
// DataError when gnuplot is missing, fails (with its first message line) or
// leaves an incomplete picture; nothing is left under outputPath then.
void renderPlot(const GnuplotScript& script, PlotFormat format, const std::string& outputPath, bool keepScript);

} // namespace railmeas

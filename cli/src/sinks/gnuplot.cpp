/*
 * Finds gnuplot on PATH, builds a script as text and runs it to draw one picture. Callers fill a
 * GnuplotScript with data blocks and drawing commands, and text() puts these under the terminal
 * and output lines. renderPlot() writes that script to a temporary file, launches gnuplot on it,
 * collects its error output and waits for it to end. The picture is committed only after the exit
 * status, the file size and isCompletePicture() have all been checked.
 */
#include "gnuplot.h"

#include "clierrors.h"
#include "diagnostics.h"
#include "outputfile.h"

#include <Poco/Pipe.h>
#include <Poco/PipeStream.h>
#include <Poco/Process.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <unistd.h>

namespace railmeas {

const char* const GNUPLOT_INSTALL_HINT =
    "gnuplot is not installed; install it with: sudo apt-get install gnuplot-nox";

std::string plotExtension(PlotFormat format)
{
    return format == PlotFormat::png ? "png" : "svg";
}

std::string findGnuplot()
{
    const char* path = std::getenv("PATH");
    if (!path)
        return {};
    std::string dirs = path;
    std::size_t start = 0;
    // With <= a trailing colon counts as one more entry: for "/usr/bin:" start reaches 9, the
    // size, and the empty rest is searched too. An empty entry means the current directory, as the
    // shell reads it.
    while (start <= dirs.size()) {
        std::size_t stop = dirs.find(':', start);
        if (stop == std::string::npos)
            stop = dirs.size();
        const std::string dir = stop > start ? dirs.substr(start, stop - start) : std::string(".");
        const std::string candidate = dir + "/gnuplot";
        // A directory passes the X_OK test as well, since for a directory it means searchable, so
        // it is ruled out separately.
        if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate))
            return candidate;
        start = stop + 1;
    }
    return {};
}

bool hasControlCharacter(const std::string& text)
{
    // The cast matters where char is signed: a UTF-8 lead byte such as 0xC3 would be -61 and count
    // as below 0x20.
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    return false;
}

std::string gnuplotString(const std::string& text)
{
    RAILMEAS_REQUIRE(!hasControlCharacter(text));
    std::string quoted = "'";
    // Doubling the quote keeps it from ending the literal: it's becomes 'it''s'.
    for (char c : text) {
        quoted += c;
        if (c == '\'')
            quoted += '\'';
    }
    return quoted + "'";
}

std::string gnuplotNumber(double value)
{
    if (std::isnan(value))
        return "NaN";
    char buffer[32];
    // Ten significant digits with sign, point and exponent take at most 17 characters, so the
    // buffer holds any double.
    std::snprintf(buffer, sizeof buffer, "%.10g", value);
    return buffer;
}

void GnuplotScript::beginData(const std::string& name)
{
    m_data << '$' << name << " << EOD\n";
}

void GnuplotScript::row(double a, double b)
{
    m_data << gnuplotNumber(a) << ' ' << gnuplotNumber(b) << '\n';
}

void GnuplotScript::row(double a, double b, double c)
{
    m_data << gnuplotNumber(a) << ' ' << gnuplotNumber(b) << ' ' << gnuplotNumber(c) << '\n';
}

void GnuplotScript::row(double a, double b, double c, double d)
{
    m_data << gnuplotNumber(a) << ' ' << gnuplotNumber(b) << ' ' << gnuplotNumber(c) << ' ' << gnuplotNumber(d)
           << '\n';
}

void GnuplotScript::endData()
{
    m_data << "EOD\n";
}

std::string GnuplotScript::text(PlotFormat format, const std::string& outputPath) const
{
    std::ostringstream script;
    script << "# Written by railmeas; run it again with: gnuplot FILE.gp\n";
    if (format == PlotFormat::png)
        script << "set terminal pngcairo size 1200,700 noenhanced font 'sans,10'\n";
    else
        script << "set terminal svg size 1200,700 dynamic noenhanced font 'sans,11' background rgb 'white'\n";
    script << "set output " << gnuplotString(outputPath) << "\n";
    // The data blocks go first because gnuplot must have read a block before a plot command uses
    // it, whatever order the caller filled the two streams in.
    script << m_data.str() << m_body.str();
    script << "unset output\n";
    return script.str();
}

namespace {

void writeText(const std::string& path, const std::string& text, const std::string& shownPath)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the test, because buffered text may reach the file only now, and a full disk
    // then shows as a failed close.
    out.close();
    if (!out)
        throw DataError(fileMessage(shownPath, "cannot write the file (is the disk full?)"));
}

std::string firstLine(const std::string& text)
{
    std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return {};
    std::size_t stop = text.find('\n', start);
    return text.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
}

} // namespace

bool isCompletePicture(const std::string& path, PlotFormat format)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return false;
    const std::streamoff size = in.tellg();
    // The tail is enough: the end chunk of a PNG is its last 12 bytes, and
    // gnuplot ends an SVG with the closing tag and a line end.
    const std::streamoff tailSize = std::min<std::streamoff>(size, 64);
    std::string tail(static_cast<std::size_t>(tailSize), '\0');
    in.seekg(size - tailSize);
    if (!in.read(tail.data(), tailSize))
        return false;
    if (format == PlotFormat::png) {
        // The length is given because the bytes begin with NULs, at which a plain C string would
        // end.
        static const std::string PNG_END("\0\0\0\0IEND\xae\x42\x60\x82", 12);
        return tail.ends_with(PNG_END);
    }
    const std::size_t last = tail.find_last_not_of(" \t\r\n");
    return last != std::string::npos && std::string_view(tail).substr(0, last + 1).ends_with("</svg>");
}

void renderPlot(const GnuplotScript& script, PlotFormat format, const std::string& outputPath, bool keepScript)
{
    const std::string gnuplot = findGnuplot();
    if (gnuplot.empty())
        throw DataError(fileMessage(outputPath, std::string("cannot draw the picture: ") + GNUPLOT_INSTALL_HINT));

    OutputFile picture(outputPath);
    // Never committed: this script names the temporary picture and serves this one run.
    OutputFile scriptFile(outputPath + ".part.gp");
    writeText(scriptFile.temporaryPath(), script.text(format, picture.temporaryPath()), outputPath + ".gp");

    Poco::Pipe errors;
    Poco::Process::Args args{scriptFile.temporaryPath()};
    std::string messages;
    int status = -1;
    try {
        Poco::ProcessHandle process = Poco::Process::launch(gnuplot, args, nullptr, nullptr, &errors);
        Poco::PipeInputStream errorStream(errors);
        // Read to the end before wait(): gnuplot could block on a full pipe while this side waited
        // for it to exit.
        messages.assign(std::istreambuf_iterator<char>(errorStream), std::istreambuf_iterator<char>());
        status = process.wait();
    } catch (const std::exception& e) {
        throw DataError(fileMessage(outputPath, std::string("cannot run gnuplot: ") + e.what()));
    }
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(picture.temporaryPath(), sizeError);
    // A missing or empty picture is a failure even when the exit status is 0.
    if (status != 0 || sizeError || size == 0) {
        const std::string line = firstLine(messages);
        throw DataError(fileMessage(outputPath, "gnuplot could not draw the picture" +
                                                    (line.empty() ? std::string() : ": " + line)));
    }
    if (!isCompletePicture(picture.temporaryPath(), format))
        throw DataError(fileMessage(outputPath, "gnuplot stopped before the picture was complete (is the disk "
                                                "full?); nothing was kept"));
    picture.commit();

    // The kept script is generated anew with the bare file name, so it draws into the folder it is
    // run from. The picture is already committed, so a failure here leaves it in place.
    if (keepScript) {
        OutputFile kept(outputPath + ".gp");
        writeText(kept.temporaryPath(),
                  script.text(format, std::filesystem::path(outputPath).filename().string()), kept.finalPath());
        kept.commit();
    }
}

} // namespace railmeas

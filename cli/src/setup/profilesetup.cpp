/*
 * Defines the glue, delimiter and column options of the commands that read profiles, and turns one
 * profile file into a segmented result. The option functions bind to variables of the caller and
 * fill them while the command line is parsed. Values that cannot be used end as option errors
 * during parsing, or as a UsageError from the glue check. segmentProfileFile then reads the file
 * and runs the closed or the open segmentation over its lines.
 */
#include "profilesetup.h"

#include "clierrors.h"
#include "filebatch.h"
#include "hdf5sink.h"
#include "numberoption.h"
#include "pictures.h"
#include "printabletext.h"
#include "runsinks.h"
#include "textsinks.h"

#include <CLI/CLI.hpp>

#include <cmath>

namespace railmeas {

// glueDistance must hold its default before this call, because capture_default_str takes the text
// for the help from the variable at this moment. The variable must also outlive the parsing.
void addGlueOption(CLI::App& command, double& glueDistance)
{
    command.add_option("--glue-distance", glueDistance,
                       "Largest gap between two line pieces of the scan that is closed by joining them, in the "
                       "profile's unit (m unless --unit says otherwise)")
        ->transform(numberRule())
        ->capture_default_str()
        ->type_name("LENGTH");
}

std::string segmentationHelp(const std::string& what, const std::string& openOption)
{
    // The lines are broken by hand, and openOption lands at the end of the third one, so a long
    // option name makes that line longer.
    return "Segmentation of " + what + ": the default suits a closed outline around the scanner (a tunnel,\n"
           "a whole cross-section), each piece turned by the side it shows to the centre of the scan. An\n"
           "open chain of pieces (one side of a rail head, a partial scan) falls apart that way: " + openOption +
           "\nfollows it from a free end instead, taking the nearest piece end in either direction.\n";
}

void addReaderOptions(CLI::App& command, ReaderOptions& reader, const std::string& values)
{
    // Set as soon as the options are added, whether or not the user gives either of them.
    reader.columnsOffered = true;
    command
        .add_option_function<std::string>(
            "--delimiter",
            [&reader](const std::string& name) {
                // On success the parsed delimiter goes straight into the reader, which is captured
                // by reference and so must outlive the parsing.
                if (!parseDelimiterName(name, reader.delimiter))
                    throw CLI::ValidationError("--delimiter", printableText(name) +
                                                                  " is not one of comma, semicolon, tab, whitespace "
                                                                  "(or the character itself: , ; or a tab)");
            },
            "What separates the fields of a row: comma, semicolon, tab or whitespace (blanks and tabs), or the "
            "character itself (, ; or a tab) "
            "[default: found from the first data row]")
        ->type_name("NAME");
    command
        .add_option_function<std::string>(
            "--columns",
            [&reader](const std::string& text) {
                // Parsing comes first because the duplicate check works on the parsed columns.
                // Field numbers start at 1, which leaves 0 free to mean that no column repeats:
                // 2,3,2 yields 2 and is refused, 2,3 yields 0 and passes.
                if (!parseColumnList(text, reader.columns))
                    throw CLI::ValidationError("--columns", "'" + printableText(text) +
                                                                "' is not a list of field numbers such as 2,3");
                // Each value comes from a field of its own.
                if (const std::size_t twice = repeatedColumn(reader.columns))
                    throw CLI::ValidationError("--columns", "'" + text + "' names field " + std::to_string(twice) +
                                                                " twice; give each value a field of its own");
            },
            "The fields (numbered from 1) that hold " + values + ", for rows with more fields, e.g. an id first "
            "[default: rows of exactly those fields]")
        ->type_name("N,N...");
}

void checkGlueDistance(double glueDistance)
{
    // Maps the parameter's name to the option's, so that the message speaks of what the user
    // typed.
    constexpr ParameterName OPTION_NAMES[] = {{"maxGlueDistance", "--glue-distance"}};
    try {
        checkGlueDistance(glueDistance, OPTION_NAMES);
    } catch (const ParameterError& error) {
        throw UsageError(error.what());
    }
}

SegmentedProfile segmentProfileFile(const std::string& path, const SegmentOptions& options)
{
    SegmentedProfile profile;
    profile.glueDistance = options.glueDistance;
    // Reading fills profile.input.lines, which both segmentations take as their input, so it has
    // to come before them.
    profile.input = readProfileInput(path, options.reader);
    if (options.open)
        scanOpenLineSegments(profile.input.lines, profile.points, options.glueDistance);
    else
        scanLineSegments(profile.input.lines, profile.points, options.glueDistance);
    return profile;
}

SegmentedProfile segmentProfileFile(const std::string& path, double glueDistance)
{
    // Closed segmentation with a default reader: the delimiter and column choices of a call do not
    // reach this overload.
    return segmentProfileFile(path, SegmentOptions{glueDistance, false, {}});
}

} // namespace railmeas

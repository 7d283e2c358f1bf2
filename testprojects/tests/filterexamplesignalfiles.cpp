/*
 * Runs two catenary filters over signal files in the working folder. The constructor copies the
 * command line; each run then looks up its parameters there by name, builds its filter and passes
 * it to one shared template, which reads the .dat file, filters it in memory and writes the raw
 * and the filtered values as two CSV files. Rejected parameters, an unreadable input and a failed
 * export are reported on standard output and do not end the program.
 */
#include "filterexamplesignalfiles.h"

#include "exampleoutput.h"
#include "fileutils.h"
#include "signalfiles.h"

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>

namespace railmeas {

namespace {

// Appended directly to the reader's error text, hence the leading comma.
const char* const NOT_PROCESSING = ", not processing the file with appropriate Catenary filter";

// A parameter value as the user gave it, for messages.
struct NamedValue
{
    // Not owned: the text must outlive this struct, which holds for the string literals used
    // below.
    const char* name;
    double value;
};

std::string describe(const NamedValue& parameter)
{
    // A stream prints 3.0 as 3, so window lengths held as double still read as whole numbers;
    // std::to_string would give 3.000000.
    std::ostringstream text;
    text << parameter.name << " " << parameter.value;
    return text.str();
}

// The line for a parameter set that a filter refuses. The failed precondition
// tells which of the parameters is at fault.
void reportRejectedParameters(const std::exception& error, const std::string& dataFile,
                              const NamedValue& lowOrMaximumDistance,
                              const NamedValue* highDistance, const NamedValue& medianLength,
                              const NamedValue& averageLength)
{
    // The filter constructors report a failed precondition as text, so the culprit is found by
    // searching for the quoted expression. If an expression is reworded in a filter, its search
    // string here must follow, or the message falls back to the bare word "parameters".
    const std::string what = error.what();
    std::string culprit;
    if (what.find("\"filterLength % 2 == 1\"") != std::string::npos
        || what.find("\"medianWindowLength >= 1\"") != std::string::npos)
        culprit = "parameter " + describe(medianLength);
    else if (what.find("\"averageWindowLength >= 1\"") != std::string::npos)
        culprit = "parameter " + describe(averageLength);
    else if (what.find("\"specs.lowExtreme < specs.highExtreme\"") != std::string::npos)
        culprit = highDistance != nullptr ? "parameters " + describe(lowOrMaximumDistance) + " and "
                                                + describe(*highDistance)
                                          : "parameter " + describe(lowOrMaximumDistance);
    else
        culprit = "parameters";
    std::cout << "Rejected filter " << culprit << " (" << what << "), not processing the file "
              << dataFile << " with appropriate Catenary filter" << std::endl;
}

// The line writeValues prints for a file it cannot open.
constexpr const char* VALUE_FILE_OPEN_FAILURE = "Error opening output file ";

// A template because the raw samples are float and the filtered values double. Returns true once
// the complete file stands under its final name.
template <typename Value>
bool writeExampleValues(const std::string& path, const std::vector<Value>& values)
{
    return writeExampleOutput(path, [&](const std::string& temporary) { return writeValues(temporary, values); },
                              VALUE_FILE_OPEN_FAILURE);
}

// A template because it serves two filter types and needs nothing from them but filterSignal. The
// filter is used for one signal, as its state is not reset here.
template <typename Filter>
void filterSignalFile(Filter& filter, const std::string& base)
{
    const std::string dataFile = base + ".dat";
    std::string error;
    const std::vector<float> samples = readSignalFile(dataFile, error);
    // The reader reports failure through the error text, so an empty text means success. On
    // failure it returns before any output file is touched.
    if (!error.empty()) {
        std::cout << error << NOT_PROCESSING << std::endl;
        return;
    }

    std::vector<double> output;
    // Reserves for one output value per sample, which spares regrowth; the vector stays empty
    // until the filter appends to it.
    output.reserve(samples.size());
    // The same values as filterPoint for every sample and then flush, the
    // whole signal in one go.
    filter.filterSignal(samples.data(), samples.size(), output);

    const std::string rawFile = base + ".csv";
    // A failed export of the raw values is reported but does not stop the filtered ones from being
    // written.
    if (writeExampleValues(rawFile, samples))
        std::cout << "Input file " << dataFile << " converted to " << rawFile << std::endl;
    else
        std::cout << "Input file " << dataFile << " conversion to " << rawFile << " failed. "
                  << std::endl;

    const std::string filteredFile = base + "_filtered.csv";
    if (writeExampleValues(filteredFile, output))
        std::cout << "Input file " << dataFile << " processed, output saved to " << filteredFile
                  << std::endl;
    else
        std::cout << "Input file " << dataFile << " processed, but export to " << filteredFile
                  << " failed. " << std::endl;
}

} // namespace

FilterExampleSignalFiles::FilterExampleSignalFiles(std::int32_t argc, char** argv)
{
    // Starts at 1 to skip the program name. The strings are copied, so later lookups do not depend
    // on argv.
    for (std::int32_t i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
}

void FilterExampleSignalFiles::run()
{
    std::cout << "FilterExampleSignalFiles" << std::endl;
    // No line end here: what the step prints comes between this text and the OK. The OK says that
    // the step returned, also after it reported a file it did not process.
    std::cout << " * filterCatenaryStagger ... ";
    filterCatenaryStagger();
    std::cout << "OK" << std::endl;
    std::cout << " * filterCatenaryOHW ... ";
    filterCatenaryOHW();
    std::cout << "OK" << std::endl;
    std::cout << std::endl;
}

// Returns the argument that follows the first one equal to name, so a repeated name has no effect.
// Null means that the name is absent or is the last argument. The pointer refers into arguments
// and holds as long as that vector is unchanged.
const std::string* FilterExampleSignalFiles::valueOf(const std::string& name) const
{
    for (std::size_t i = 0; i < arguments.size(); ++i)
        if (arguments[i] == name)
            return i + 1 < arguments.size() ? &arguments[i + 1] : nullptr;
    return nullptr;
}

double FilterExampleSignalFiles::getDoubleParameter(const std::string& name,
                                                    double defaultValue) const
{
    const std::string* given = valueOf(name);
    if (given == nullptr) {
        std::cout << name << ": " << defaultValue << " (default)" << std::endl;
        return defaultValue;
    }
    const char* text = given->c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    const double value = std::strtod(text, &end);
    // end stays at text when no number was found, as for "abc", and errno is set for an overflow
    // such as 1e999; both lead to the default. Characters after the number are not examined, so
    // "5.5mm" gives 5.5.
    if (errno == 0 && end != text) {
        std::cout << name << ": " << value << std::endl;
        return value;
    }
    std::cout << name << ": Error parsing value as floating point number, using default value "
              << defaultValue << std::endl;
    return defaultValue;
}

std::int32_t FilterExampleSignalFiles::getIntParameter(const std::string& name,
                                                       std::int32_t defaultValue) const
{
    const std::string* given = valueOf(name);
    if (given == nullptr) {
        std::cout << name << ": " << defaultValue << " (default)" << std::endl;
        return defaultValue;
    }
    const char* text = given->c_str();
    char* end = nullptr;
    errno = 0;
    // Base 10 is fixed, so "010" is ten and not an octal eight.
    const long value = std::strtol(text, &end, 10);
    // A value that a 32-bit parameter cannot hold is out of range as well.
    const bool fits = value >= std::numeric_limits<std::int32_t>::min()
                      && value <= std::numeric_limits<std::int32_t>::max();
    // 3000000000 shows why both tests are needed: where long has 64 bits it parses without an
    // error and fails the range test, and where long has 32 bits strtol reports it through errno.
    if (errno == 0 && end != text && fits) {
        std::cout << name << ": " << value << std::endl;
        return static_cast<std::int32_t>(value);
    }
    std::cout << name << ": Error parsing value as an integer number, using default value "
              << defaultValue << std::endl;
    return defaultValue;
}

void FilterExampleSignalFiles::filterCatenaryStagger()
{
    std::cout << "Parameters of filter: " << std::endl;
    // All four parameters are looked up and printed before the filter is built, so the output
    // shows the values even when the filter rejects them.
    const double maximumDistance = getDoubleParameter("CatenaryStaggerMaximumDistance", CatenaryStaggerDefaults::maximumDistance);
    const double insensitivityRange = getDoubleParameter("CatenaryStaggerInsensitivityRange",
                                                         CatenaryStaggerDefaults::insensitivityRange);
    const std::int32_t medianLength = getIntParameter("CatenaryStaggerMedianWindowLength",
                                                       CatenaryStaggerDefaults::medianWindowLength);
    const std::int32_t averageLength = getIntParameter("CatenaryStaggerAverageWindowLength",
                                                        CatenaryStaggerDefaults::averageWindowLength);

    // The file names derive from this: Signal_YCat.dat is read, Signal_YCat.csv and
    // Signal_YCat_filtered.csv are written, relative to the working folder.
    const std::string base = "Signal_YCat";
    // The optional lets the filter be built inside the try block and used after it. An exception
    // thrown later, during processing, is thus not mistaken for rejected parameters.
    std::optional<CatenaryStaggerFilter> filter;
    try {
        filter.emplace(maximumDistance, insensitivityRange, medianLength, averageLength);
    } catch (const std::exception& error) {
        // The null pointer says that this filter has a single distance parameter, so a message
        // about the range names just that one.
        reportRejectedParameters(error, base + ".dat",
                                 {"CatenaryStaggerMaximumDistance", maximumDistance}, nullptr,
                                 {"CatenaryStaggerMedianWindowLength", double(medianLength)},
                                 {"CatenaryStaggerAverageWindowLength", double(averageLength)});
        // Returning here guarantees that the optional holds a filter when it is dereferenced
        // below.
        return;
    }
    processSignalFile(*filter, base);
}

void FilterExampleSignalFiles::filterCatenaryOHW()
{
    std::cout << "Parameters of filter: " << std::endl;
    const double minimumDistance = getDoubleParameter("CatenaryOHWMinimumDistance",
                                                      CatenaryOverHeadWireDefaults::minimumDistance);
    const double maximumDistance = getDoubleParameter("CatenaryOHWMaximumDistance",
                                                      CatenaryOverHeadWireDefaults::maximumDistance);
    const std::int32_t medianLength = getIntParameter("CatenaryOHWMedianWindowLength",
                                                       CatenaryOverHeadWireDefaults::medianWindowLength);
    const std::int32_t averageLength = getIntParameter("CatenaryOHWAverageWindowLength",
                                                        CatenaryOverHeadWireDefaults::averageWindowLength);

    const std::string base = "Signal_ZCat";
    std::optional<CatenaryOverHeadWireFilter> filter;
    try {
        filter.emplace(minimumDistance, maximumDistance, medianLength, averageLength);
    } catch (const std::exception& error) {
        // Named as a local because its address is passed on. With a minimum of 10 and a maximum of
        // 5, a failed range check is then reported with both names and values.
        const NamedValue maximum{"CatenaryOHWMaximumDistance", maximumDistance};
        reportRejectedParameters(error, base + ".dat",
                                 {"CatenaryOHWMinimumDistance", minimumDistance}, &maximum,
                                 {"CatenaryOHWMedianWindowLength", double(medianLength)},
                                 {"CatenaryOHWAverageWindowLength", double(averageLength)});
        return;
    }
    processSignalFile(*filter, base);
}

// The two overloads give callers ordinary functions, while the template they share stays local to
// this source file.
void FilterExampleSignalFiles::processSignalFile(CatenaryStaggerFilter& filter,
                                                 const std::string& base)
{
    filterSignalFile(filter, base);
}

void FilterExampleSignalFiles::processSignalFile(CatenaryOverHeadWireFilter& filter,
                                                 const std::string& base)
{
    filterSignalFile(filter, base);
}

} // namespace railmeas

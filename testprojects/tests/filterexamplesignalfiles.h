#pragma once
// Filters the example signal files of the current folder with the two
// catenary filters, taking the filter parameters from the command line as
// name and value pairs, and writes the raw and the filtered channel as one
// value per line text files.

#include "catenaryfilter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace railmeas {

class FilterExampleSignalFiles
{
public:
    // Keeps the arguments after the program name.
    FilterExampleSignalFiles(std::int32_t argc, char** argv);

    void run();

    // Stagger filter on "Signal_YCat" / wire-height filter on "Signal_ZCat".
    void filterCatenaryStagger();
    void filterCatenaryOHW();

    // The value after the first argument equal to name, or the default when
    // the name is missing, is the last argument, or its value does not parse.
    // Writes one line saying which value is used.
    double getDoubleParameter(const std::string& name, double defaultValue) const;
    std::int32_t getIntParameter(const std::string& name, std::int32_t defaultValue) const;

    // Reads base + ".dat", filters every sample, and writes base + ".csv" (the
    // raw samples) and base + "_filtered.csv", with one line for each file.
    static void processSignalFile(CatenaryStaggerFilter& filter, const std::string& base);
    static void processSignalFile(CatenaryOverHeadWireFilter& filter, const std::string& base);

private:
    // The argument after the first one equal to name; null when the name is
    // missing or is the last argument.
    const std::string* valueOf(const std::string& name) const;

    std::vector<std::string> arguments;
};

} // namespace railmeas

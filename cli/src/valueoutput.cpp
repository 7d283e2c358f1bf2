/*
 * Formats single values and writes lists of them, with one template behind the double and float
 * overloads. The list goes to a temporary path, and commit runs only if writeValues succeeded.
 */
#include "valueoutput.h"

#include "clierrors.h"
#include "outputfile.h"
#include "signalfiles.h"
#include "valuetext.h"

std::string valueText(double value)
{
    char text[MAX_VALUE_TEXT_LENGTH];
    // The result of formatValue marks where the text ends, so no terminating zero is needed.
    return std::string(text, formatValue(text, value));
}

namespace {

template <typename T>
void writeAtomically(const std::string& path, const std::vector<T>& values)
{
    OutputFile output(path);
    if (!writeValues(output.temporaryPath(), values))
        throw DataError(fileMessage(path, "the values could not be written completely; is the disk full?"));
    output.commit();
}

} // namespace

void writeValuesAtomically(const std::string& path, const std::vector<double>& values)
{
    writeAtomically(path, values);
}

void writeValuesAtomically(const std::string& path, const std::vector<float>& values)
{
    writeAtomically(path, values);
}

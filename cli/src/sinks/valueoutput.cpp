#include "valueoutput.h"

#include "clierrors.h"
#include "outputfile.h"
#include "signalfiles.h"
#include "valuetext.h"

#include <fstream>

namespace railmeas {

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

void writeTurningPointsAtomically(const std::string& path, const std::vector<TurningPoint>& points)
{
    OutputFile output(path);
    std::string text = "index,value\n";
    for (const TurningPoint& point : points)
        text += std::to_string(point.index) + "," + valueText(point.value) + "\n";
    std::ofstream file(output.temporaryPath(), std::ios::out | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    if (!file)
        throw DataError(fileMessage(path, "the turning points could not be written completely; is the disk full?"));
    output.commit();
}

} // namespace railmeas

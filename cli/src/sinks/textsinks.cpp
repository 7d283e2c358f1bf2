/*
 * Turns finished results into CSV files for channels, segmentations, distances and wear. Within a
 * sink, plan and write derive their paths through the same helper, so the names planned are the
 * names written later. Files are filled under an OutputFile's temporary path and committed once
 * complete, here or in the valueoutput functions. A channel's raw copy can be begun early by
 * start; writeStarted then takes it over in place of write, and both end in writeAll.
 */
#include "textsinks.h"

#include "blocktext.h"
#include "clierrors.h"
#include "outputfile.h"
#include "processors.h"
#include "profiles.h"
#include "valueoutput.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>

namespace railmeas {

namespace {

// A text channel already is the raw channel in the value format; on
// standard output there is room for the one result only.
bool writesRaw(const std::string& input, bool noRaw)
{
    return isSignalFileName(input) && !noRaw && !outputLayout().toStandardOutput;
}

// The stagger's turning points follow its filtered channel, but not on
// standard output.
bool writesTurningPoints(ChannelKind kind)
{
    return kind == ChannelKind::stagger && !outputLayout().toStandardOutput;
}

} // namespace

// writeAll takes these paths one after another under the same conditions, and start relies on the
// raw copy being the first. A change to the order or to a condition must be made in all three. A
// stagger recording with its raw copy gives three names: raw, filtered, turning points.
std::vector<std::string> ChannelTextSink::outputs(const std::string& input) const
{
    std::vector<std::string> outputs;
    if (writesRaw(input, m_noRaw))
        outputs.push_back(derivedOutputPath(input, ".csv", m_outputDir));
    outputs.push_back(derivedOutputPath(input, "_" + channelName(m_kind) + "_filtered.csv", m_outputDir));
    if (writesTurningPoints(m_kind))
        outputs.push_back(derivedOutputPath(input, "_turningpoints.csv", m_outputDir));
    return outputs;
}

void ChannelTextSink::plan(const std::vector<std::string>& inputs, OutputPlan& plan) const
{
    for (const std::string& input : inputs)
        for (const std::string& output : outputs(input))
            plan.add(output);
}

// The raw copy of a recording, begun on its own thread.
class ChannelTextSink::RawCopy final : public StartedWrite
{
public:
    // The samples are passed on in their own type, float or double, and the writing thread reads
    // them by reference. The ChannelInput must therefore stay in place until finish or
    // destruction.
    RawCopy(const std::string& path, const ChannelInput& raw)
        : m_file(visitSamples(raw, [&](const auto& samples) {
              return std::make_unique<ValuesWrittenAside>(path, samples, ValueDigits::exact());
          }))
    {
    }
    void finish() { m_file->finish(); }

private:
    std::unique_ptr<ValuesWrittenAside> m_file;
};

std::unique_ptr<StartedWrite> ChannelTextSink::start(const ChannelResult& result) const
{
    if (!writesRaw(result.input, m_noRaw))
        return nullptr;
    try {
        // front() is the raw copy's path because writesRaw held above.
        return std::make_unique<RawCopy>(outputs(result.input).front(), result.raw);
    } catch (const DataError&) {
        // No file can be made there: write() says so in its turn, after the
        // channel's own faults, as without the early start.
        return nullptr;
    }
}

void ChannelTextSink::write(const ChannelResult& result, FileRecord& record, Progress& progress) const
{
    writeAll(result, record, progress, nullptr);
}

void ChannelTextSink::writeStarted(const ChannelResult& result, FileRecord& record, Progress& progress,
                                   StartedWrite& started) const
{
    // Expects the object that start returned: the reference cast throws std::bad_cast for another
    // kind of StartedWrite.
    writeAll(result, record, progress, &dynamic_cast<RawCopy&>(started));
}

void ChannelTextSink::writeAll(const ChannelResult& result, FileRecord& record, Progress& progress,
                               RawCopy* raw) const
{
    const std::vector<std::string> paths = outputs(result.input);
    std::size_t next = 0;
    // Announces the next path, lists it in the record and moves on. It must be called exactly once
    // per file, in the order of outputs(), or later files would get the wrong names.
    const auto stage = [&] {
        progress.stage("writing " + paths[next]);
        record.outputs.push_back(paths[next]);
        return paths[next++];
    };
    if (writesRaw(result.input, m_noRaw)) {
        if (raw) {
            stage();
            // Waits for the thread; a failure during the early write surfaces here, before the
            // filtered file is begun.
            raw->finish();
        } else {
            visitSamples(result.raw,
                         [&](const auto& samples) { writeValuesAtomically(stage(), samples, ValueDigits::exact()); });
        }
    }
    // Without positions the filtered values are written plainly, under the same name.
    if (m_withKm && result.positions)
        writeKmValuesAtomically(stage(), *result.positions, result.filtered, m_digits);
    else
        writeValuesAtomically(stage(), result.filtered, m_digits);
    if (writesTurningPoints(m_kind))
        writeTurningPointsAtomically(stage(), result.turningPoints, result.positions.get(), m_digits);
}

namespace {

std::string segmentOutput(const std::string& input, const std::string& outputDir)
{
    return derivedOutputPath(input, "_points.csv", outputDir);
}

} // namespace

void SegmentTextSink::plan(const std::vector<std::string>& inputs, OutputPlan& plan) const
{
    for (const std::string& input : inputs)
        plan.add(segmentOutput(input, m_outputDir));
}

void SegmentTextSink::write(const SegmentResult& result, FileRecord& record, Progress&) const
{
    const std::string path = segmentOutput(result.input, m_outputDir);
    OutputFile output(path);
    // The points are the scan's own coordinates (or the crossings of its
    // pieces' lines): written so that they read back the same.
    if (!writePointsCsv(writtenPoints(result.profile.points), output.temporaryPath(), ValueDigits::exact()))
        throw DataError(fileMessage(path, "the points could not be written completely; is the disk full?"));
    output.commit();
    record.outputs.push_back(path);
}

namespace {

std::string distancesOutput(const std::string& measured, const std::string& outputDir)
{
    return derivedOutputPath(measured, "_distances.csv", outputDir);
}

// The shortest text that reads back as the same double.
char* exactText(char* out, char* end, double value)
{
    // to_chars may spell a NaN with a sign or a payload; this keeps one spelling. No terminator is
    // added, since the caller continues at the returned pointer.
    if (std::isnan(value)) {
        std::memcpy(out, "nan", 3);
        return out + 3;
    }
    return std::to_chars(out, end, value).ptr;
}

// Rows formatted per block (under a megabyte of text): the blocks are
// formatted on all processors, since a double's shortest text takes longer
// than writing it, and written in order meanwhile.
constexpr std::size_t DISTANCE_ROWS_PER_BLOCK = 1 << 13;
constexpr char DISTANCE_HEADER[] = "x,y,distance\n";

// NAME_distances.csv: a header row, then x,y,distance for each point.
void writeDistanceTable(const std::string& path, const PointInput& measured, const std::vector<double>& distances)
{
    OutputFile output(path);
    bool written = false;
    {
        std::ofstream file(output.temporaryPath(), std::ios::binary | std::ios::trunc);
        if (file.is_open()) {
            // A double's shortest text has at most 24 characters, as in -2.2250738585072014e-308.
            // A row thus needs up to 3 * 24 plus two commas and a newline: 75 of these 96 bytes.
            constexpr std::size_t ROW = 3 * 32;
            constexpr std::size_t HEADER = sizeof DISTANCE_HEADER - 1;
            const std::size_t rows = distances.size();
            // Rounded up, and at least one block so that an empty table still gets its header: 0
            // rows give 1 block, 8192 give 1 and 8193 give 2.
            const std::size_t blocks = std::max<std::size_t>(1, (rows + DISTANCE_ROWS_PER_BLOCK - 1) /
                                                                    DISTANCE_ROWS_PER_BLOCK);
            const std::size_t room = HEADER + std::min(rows, DISTANCE_ROWS_PER_BLOCK) * ROW;
            // Blocks may be formatted at the same time, so this reads the shared columns and
            // writes to its own buffer alone. Block 1, for example, starts at row 8192 and ends
            // before row 16384 or at the table's end.
            const BlockFormat format = [&](std::size_t block, char* at) {
                if (block == 0) {
                    std::memcpy(at, DISTANCE_HEADER, HEADER);
                    at += HEADER;
                }
                const std::size_t first = block * DISTANCE_ROWS_PER_BLOCK;
                const std::size_t last = std::min(rows, first + DISTANCE_ROWS_PER_BLOCK);
                // Taken after the header has been passed, so block 0 has its full row space as
                // well.
                char* const end = at + (last - first) * ROW;
                for (std::size_t i = first; i < last; ++i) {
                    at = exactText(at, end, measured.first[i]);
                    *at++ = ',';
                    at = exactText(at, end, measured.second[i]);
                    *at++ = ',';
                    at = exactText(at, end, distances[i]);
                    *at++ = '\n';
                }
                return at;
            };
            written = writeBlockText(file, blocks, room, format, usableProcessors());
            // Closing writes out what is still buffered, so fail() can tell of a full disk only
            // afterwards.
            file.close();
            written = written && !file.fail();
        }
    }
    // Also reached when the temporary file could not be opened, since written starts as false.
    if (!written)
        throw DataError(fileMessage(path, "the distances could not be written completely; is the disk full?"));
    output.commit();
}

} // namespace

void DistancesTextSink::plan(const std::vector<std::string>& inputs, OutputPlan& plan) const
{
    for (const std::string& input : inputs)
        plan.add(distancesOutput(input, m_outputDir));
}

void DistancesTextSink::write(const DistancesResult& result, FileRecord& record, Progress&) const
{
    const std::string path = distancesOutput(result.input, m_outputDir);
    writeDistanceTable(path, result.measured, result.distances);
    // Listed after the commit: if writing throws, the record does not name the file.
    record.outputs.push_back(path);
}

namespace {

std::string wearOutput(const std::string& input, bool rightSide, const std::string& outputDir)
{
    return derivedOutputPath(input, "_wear_" + sideName(rightSide) + ".csv", outputDir);
}

// Shortest text that reads back as the same double; 32 characters are enough for it, so the error
// code is not needed.
std::string idString(double v)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

// NAME_wear_SIDE.csv: "y,z,deviation", then one row per raw point: the
// point as read and its deviation, so that a row says where it lies.
void writeDeviations(const std::string& path, const SideWear& side, ValueDigits digits)
{
    char deviation[MAX_SHORTEST_VALUE_TEXT_LENGTH];
    OutputFile output(path);
    {
        std::ofstream file(output.temporaryPath(), std::ios::binary | std::ios::trunc);
        file << "y,z,deviation\n";
        // Deviations run parallel to the scan's points, so there must be at least scan.count of
        // them.
        for (std::uint32_t i = 0; i < side.scan.count; ++i)
            file << idString(side.scan.y(i)) << ',' << idString(side.scan.z(i)) << ','
                 << std::string_view(deviation, formatValue(deviation, side.deviations[i], digits)) << '\n';
        // Flushed so that a failed write shows in the stream's state now. The stream closes at the
        // end of this block, before the commit.
        file.flush();
        if (!file)
            throw DataError(fileMessage(path, "the deviations could not be written completely; is the disk full?"));
    }
    output.commit();
}

} // namespace

// Which sides will be found is not known yet, so a name is planned for each side asked for; write
// may leave some of them unused.
void WearDeviationsSink::plan(const std::vector<std::string>& inputs, OutputPlan& plan) const
{
    for (const std::string& input : inputs)
        for (const bool rightSide : sidesOf(m_side))
            plan.add(wearOutput(input, rightSide, m_outputDir));
}

void WearDeviationsSink::write(const WearResult& result, FileRecord& record, Progress&) const
{
    for (const SideWear& side : result.sides) {
        if (!side.found)
            continue;
        const std::string path = wearOutput(result.input, side.rightSide, m_outputDir);
        writeDeviations(path, side, m_digits);
        record.outputs.push_back(path);
    }
}

} // namespace railmeas

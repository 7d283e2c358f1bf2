#include "signalfiles.h"
#include "processorcount.h"
#include "valuetext.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <condition_variable>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace railmeas {

namespace {

// The file at path opened for reading at its end, and its size when it is a
// regular file: a directory opens as well but reports a nonsense size.
struct FileAtEnd
{
    std::ifstream file;
    std::optional<std::size_t> size;
};

// Clears error, and sets it to the reason when the file cannot be opened.
FileAtEnd openAtEnd(const std::string& path, std::string& error)
{
    error.clear();
    FileAtEnd opened{std::ifstream(path, std::ios::binary | std::ios::ate), std::nullopt};
    if (!opened.file.is_open()) {
        error = "Could not open the file " + path;
        return opened;
    }
    std::error_code typeError;
    const std::streamoff size = opened.file.tellg();
    if (size >= 0 && std::filesystem::is_regular_file(path, typeError))
        opened.size = static_cast<std::size_t>(size);
    return opened;
}

} // namespace

std::vector<char> readFileBytes(const std::string& path, std::string& error)
{
    FileAtEnd opened = openAtEnd(path, error);
    std::ifstream& file = opened.file;
    if (!file.is_open())
        return {};
    // Only a regular file's size is worth a buffer.
    if (!opened.size)
        return {};
    const std::size_t size = *opened.size;
    file.seekg(0);
    // A file larger than the memory can hold cannot be read whole either.
    std::vector<char> bytes;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        return {};
    } catch (const std::length_error&) {
        return {};
    }
    if (!file.read(bytes.data(), static_cast<std::streamsize>(size)))
        return {};
    return bytes;
}

namespace {

// Why a file that yields no whole header cannot be a signal file; size is
// what could be read of it.
std::string shortFileReason(const std::string& path, std::size_t size)
{
    // No bytes at all is either an empty file or a read that broke off.
    std::error_code sizeError;
    const bool emptyFile = size == 0 && std::filesystem::is_regular_file(path, sizeError)
                           && std::filesystem::file_size(path, sizeError) == 0 && !sizeError;
    if (size == 0 && !emptyFile)
        return "Could not read the file " + path + " completely";
    return "The file " + path + " is too short for a signal file (" + std::to_string(size)
           + " bytes, the header alone takes " + std::to_string(SIGNAL_FILE_HEADER_SIZE) + ")";
}

} // namespace

std::vector<float> readSignalFile(const std::string& path, std::string& error)
{
    // The samples are read straight into their list, past the header, which
    // is never read; the recording's bytes are taken once.
    FileAtEnd opened = openAtEnd(path, error);
    std::ifstream& file = opened.file;
    if (!file.is_open())
        return {};
    if (!opened.size) {
        error = shortFileReason(path, 0);
        return {};
    }
    const std::size_t fileSize = *opened.size;
    if (fileSize < SIGNAL_FILE_HEADER_SIZE) {
        error = shortFileReason(path, fileSize);
        return {};
    }

    static_assert(sizeof(float) == 4, "samples are 32-bit floats");
    // The file's byte order is the in-memory order of a little-endian machine.
    static_assert(std::endian::native == std::endian::little,
                  "signal files are little-endian; swap the sample bytes on this platform");
    const std::size_t count = (fileSize - SIGNAL_FILE_HEADER_SIZE) / sizeof(float);
    std::vector<float> samples;
    try {
        samples.resize(count);
    } catch (const std::bad_alloc&) {
        error = "Could not read the file " + path + " completely";
        return {};
    } catch (const std::length_error&) {
        error = "Could not read the file " + path + " completely";
        return {};
    }
    file.seekg(static_cast<std::streamoff>(SIGNAL_FILE_HEADER_SIZE));
    const auto sampleBytes = static_cast<std::streamsize>(count * sizeof(float));
    if (count > 0 && !file.read(reinterpret_cast<char*>(samples.data()), sampleBytes)) {
        error = "Could not read the file " + path + " completely";
        return {};
    }
    return samples;
}

namespace {

// Values formatted per block (about 300 kB of text), and the blocks
// formatted ahead of the one being written beyond one per thread: the text
// in memory stays a few megabytes however long the list.
constexpr std::size_t VALUES_PER_BLOCK = 1 << 14;
constexpr std::size_t SPARE_BLOCKS = 2;
// Formatting is several times quicker than writing: a few threads keep the
// writer busy, and more would only contend for the processors.
constexpr unsigned MOST_THREADS = 6;

// Room for one line of a value in those digits.
std::size_t lineRoom(ValueDigits digits)
{
    return (digits == ValueDigits{} ? MAX_VALUE_TEXT_LENGTH : MAX_SHORTEST_VALUE_TEXT_LENGTH) + 1;
}

// The value text of values[0 .. count - 1], one value per line, placed at
// out, which has room for count * lineRoom(digits) characters; returns the
// end of the text.
template <typename Value>
char* formatLines(char* out, const Value* values, std::size_t count, ValueDigits digits)
{
    if (digits == ValueDigits{}) {
        for (std::size_t i = 0; i < count; ++i) {
            out = formatValue(out, static_cast<double>(values[i]));
            *out++ = '\n';
        }
        return out;
    }
    for (std::size_t i = 0; i < count; ++i) {
        out = formatValue(out, values[i], digits);
        *out++ = '\n';
    }
    return out;
}

// Formats the blocks of a value list on worker threads, any number of them
// at once but at most a fixed number ahead of the writer, which takes them
// in order: the file gets the very bytes one thread would write, and is
// written while the next blocks are formatted.
template <typename Value>
class ParallelValueText
{
public:
    ParallelValueText(const Value* values, std::size_t count, unsigned threads, ValueDigits digits)
        : m_Values(values), m_Count(count), m_Digits(digits),
          m_Blocks((count + VALUES_PER_BLOCK - 1) / VALUES_PER_BLOCK),
          m_Slots(threads + SPARE_BLOCKS)
    {
        for (Slot& slot : m_Slots)
            slot.text.resize(VALUES_PER_BLOCK * lineRoom(digits));
        m_Workers.reserve(threads);
        try {
            for (unsigned i = 0; i < threads; ++i)
                m_Workers.emplace_back([this] { formatBlocks(); });
        } catch (const std::system_error&) {
            // Fewer threads than asked for still write the same text; with
            // none, the caller writes on its own thread.
        }
    }

    bool started() const { return !m_Workers.empty(); }

    ~ParallelValueText()
    {
        {
            const std::lock_guard<std::mutex> lock(m_Mutex);
            m_Stopped = true;
        }
        m_Room.notify_all();
        for (std::thread& worker : m_Workers)
            worker.join();
    }

    ParallelValueText(const ParallelValueText&) = delete;
    ParallelValueText& operator=(const ParallelValueText&) = delete;

    // Writes every block in order; false as soon as a write fails.
    bool writeTo(std::ofstream& file)
    {
        for (std::size_t block = 0; block < m_Blocks; ++block) {
            Slot& slot = m_Slots[block % m_Slots.size()];
            std::unique_lock<std::mutex> lock(m_Mutex);
            if (m_Next == block) {
                // No worker has taken it yet: the writer formats it itself
                // rather than wait.
                ++m_Next;
                lock.unlock();
                format(block);
            } else {
                m_WriterWaits = true;
                m_Formatted.wait(lock, [&] { return slot.formatted == block + 1; });
                m_WriterWaits = false;
                lock.unlock();
            }
            file.write(slot.text.data(), static_cast<std::streamsize>(slot.length));
            lock.lock();
            ++m_Written;
            const bool workerWaits = m_WorkersWaiting != 0;
            lock.unlock();
            // One slot more is free: one worker may go on.
            if (workerWaits)
                m_Room.notify_one();
            if (!file)
                return false;
        }
        return true;
    }

private:
    struct Slot
    {
        std::vector<char> text;
        std::size_t length = 0;
        std::size_t formatted = 0; // 1 + the block the text holds, 0 for none
    };

    void formatBlocks()
    {
        for (;;) {
            std::size_t block;
            {
                std::unique_lock<std::mutex> lock(m_Mutex);
                ++m_WorkersWaiting;
                m_Room.wait(lock, [&] {
                    return m_Stopped || m_Next >= m_Blocks || m_Next < m_Written + m_Slots.size();
                });
                --m_WorkersWaiting;
                if (m_Stopped || m_Next >= m_Blocks)
                    return;
                block = m_Next++;
            }
            format(block);
            bool writerWaits;
            {
                const std::lock_guard<std::mutex> lock(m_Mutex);
                m_Slots[block % m_Slots.size()].formatted = block + 1;
                writerWaits = m_WriterWaits;
            }
            // Only the writer waits for formatted blocks.
            if (writerWaits)
                m_Formatted.notify_one();
        }
    }

    // The text of block into its slot.
    void format(std::size_t block)
    {
        Slot& slot = m_Slots[block % m_Slots.size()];
        const std::size_t first = block * VALUES_PER_BLOCK;
        const std::size_t count = std::min(VALUES_PER_BLOCK, m_Count - first);
        slot.length = static_cast<std::size_t>(
            formatLines(slot.text.data(), m_Values + first, count, m_Digits) - slot.text.data());
    }

    const Value* m_Values;
    std::size_t m_Count;
    ValueDigits m_Digits;
    std::size_t m_Blocks;
    std::vector<Slot> m_Slots;
    std::vector<std::thread> m_Workers;
    std::mutex m_Mutex;
    std::condition_variable m_Formatted; // the writer waits here for its block
    std::condition_variable m_Room;      // the workers wait here for a free slot
    bool m_WriterWaits = false;
    std::size_t m_WorkersWaiting = 0;
    std::size_t m_Next = 0;    // the next block to format
    std::size_t m_Written = 0; // blocks written
    bool m_Stopped = false;
};

template <typename Value>
bool writeValueText(const std::string& path, const Value* values, std::size_t count, ValueDigits digits)
{
    std::ofstream file(path, std::ios::out | std::ios::trunc);
    if (!file.is_open()) {
        std::cout << "Error opening output file " << std::endl;
        return false;
    }
    const std::size_t blocks = (count + VALUES_PER_BLOCK - 1) / VALUES_PER_BLOCK;
    const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(std::min(usableProcessors(), MOST_THREADS), blocks));
    std::optional<ParallelValueText<Value>> text;
    if (threads >= 2)
        text.emplace(values, count, threads, digits);
    if (text && text->started()) {
        if (!text->writeTo(file))
            return false;
    } else {
        // A short list: one block after the other on this thread.
        std::vector<char> block(std::min(count, VALUES_PER_BLOCK) * lineRoom(digits));
        for (std::size_t first = 0; first < count; first += VALUES_PER_BLOCK) {
            const std::size_t n = std::min(VALUES_PER_BLOCK, count - first);
            const char* end = formatLines(block.data(), values + first, n, digits);
            file.write(block.data(), end - block.data());
        }
    }
    file.close();
    return !file.fail();
}

} // namespace

bool writeValues(const std::string& path, const double* values, std::size_t count)
{
    return writeValueText(path, values, count, ValueDigits{});
}

bool writeValues(const std::string& path, const float* values, std::size_t count)
{
    return writeValueText(path, values, count, ValueDigits{});
}

bool writeValues(const std::string& path, const double* values, std::size_t count, ValueDigits digits)
{
    return writeValueText(path, values, count, digits);
}

bool writeValues(const std::string& path, const float* values, std::size_t count, ValueDigits digits)
{
    return writeValueText(path, values, count, digits);
}

bool writeValues(const std::string& path, const std::vector<double>& values, ValueDigits digits)
{
    return writeValues(path, values.data(), values.size(), digits);
}

bool writeValues(const std::string& path, const std::vector<float>& values, ValueDigits digits)
{
    return writeValues(path, values.data(), values.size(), digits);
}

bool writeValues(const std::string& path, const std::vector<double>& values)
{
    return writeValues(path, values.data(), values.size());
}

bool writeValues(const std::string& path, const std::vector<float>& values)
{
    return writeValues(path, values.data(), values.size());
}

} // namespace railmeas

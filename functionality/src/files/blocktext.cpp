#include "blocktext.h"
#include "processorcount.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace railmeas {

namespace {

// Blocks formatted ahead of the one being written beyond one per thread.
constexpr std::size_t SPARE_BLOCKS = 2;

// Formats blocks on worker threads, any number of them at once but at most
// a fixed number ahead of the writer, which takes them in order.
class ParallelBlockText
{
public:
    ParallelBlockText(std::size_t blocks, std::size_t blockRoom, const BlockFormat& format, unsigned threads)
        : m_Format(format), m_Blocks(blocks), m_Slots(threads + SPARE_BLOCKS)
    {
        // Left unfilled: a slot's pages are first touched by the thread
        // that formats into it.
        for (Slot& slot : m_Slots)
            slot.text.reset(new char[blockRoom]);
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

    ~ParallelBlockText()
    {
        {
            const std::lock_guard<std::mutex> lock(m_Mutex);
            m_Stopped = true;
        }
        m_Room.notify_all();
        for (std::thread& worker : m_Workers)
            worker.join();
    }

    ParallelBlockText(const ParallelBlockText&) = delete;
    ParallelBlockText& operator=(const ParallelBlockText&) = delete;

    // Writes every block in order; false as soon as a write fails.
    bool writeTo(std::ostream& stream)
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
            stream.write(slot.text.get(), static_cast<std::streamsize>(slot.length));
            lock.lock();
            ++m_Written;
            const bool workerWaits = m_WorkersWaiting != 0;
            lock.unlock();
            // One slot more is free: one worker may go on.
            if (workerWaits)
                m_Room.notify_one();
            if (!stream)
                return false;
        }
        return true;
    }

private:
    struct Slot
    {
        std::unique_ptr<char[]> text;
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
        slot.length = static_cast<std::size_t>(m_Format(block, slot.text.get()) - slot.text.get());
    }

    const BlockFormat& m_Format;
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

} // namespace

bool writeBlockText(std::ostream& stream, std::size_t blocks, std::size_t blockRoom, const BlockFormat& format,
                    unsigned mostThreads)
{
    const unsigned threads =
        static_cast<unsigned>(std::min<std::size_t>(std::min(usableProcessors(), mostThreads), blocks));
    std::optional<ParallelBlockText> text;
    if (threads >= 2)
        text.emplace(blocks, blockRoom, format, threads);
    if (text && text->started())
        return text->writeTo(stream);
    // A short text: one block after the other on this thread.
    const std::unique_ptr<char[]> block(new char[blocks ? blockRoom : 1]);
    for (std::size_t b = 0; b < blocks; ++b) {
        const char* end = format(b, block.get());
        stream.write(block.get(), end - block.get());
        if (!stream)
            return false;
    }
    return true;
}

} // namespace railmeas

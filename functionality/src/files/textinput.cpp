#include "textinput.h"

#include "processors.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace railmeas {

namespace {

// Closes the descriptor on every way out.
struct Descriptor
{
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Reads up to size bytes to at, retrying interrupted and short reads; the
// bytes read, or -1 on an error.
long long readUpTo(int fd, char* at, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, at + done, size - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
}

// A regular file at least this long is read in parts of at least
// PART_BYTES on the usable processors: copying from the page cache is
// otherwise one processor's work.
constexpr std::size_t PARALLEL_BYTES = std::size_t(16) << 20;
constexpr std::size_t PART_BYTES = std::size_t(4) << 20;

// Reads size bytes from offset on to at, retrying interrupted and short
// reads; false on an error or when the file ends before.
bool readWholeAt(int fd, char* at, std::size_t size, std::size_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, at + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The first size bytes of the file to at, read in parts on several
// threads; false when a part could not be read whole, or the file holds
// more than size bytes.
bool readInParts(int fd, char* at, std::size_t size)
{
    const std::size_t parts = std::max<std::size_t>(1, std::min<std::size_t>(usableProcessors(), size / PART_BYTES));
    std::vector<char> whole(parts, 0);
    inRuns(parts, size, [&](std::size_t part, std::size_t first, std::size_t end) {
        whole[part] = readWholeAt(fd, at + first, end - first, first);
    });
    char more;
    return std::find(whole.begin(), whole.end(), 0) == whole.end() &&
           ::pread(fd, &more, 1, static_cast<off_t>(size)) == 0;
}

} // namespace

TextFileStatus readTextFile(const std::string& path, TextBuffer& text)
{
    {
        Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
        if (file.fd < 0)
            return TextFileStatus::cannotOpen;
        struct stat info;
        if (::fstat(file.fd, &info) != 0)
            return TextFileStatus::cannotRead;
        const auto size = static_cast<std::size_t>(info.st_size);
        if (S_ISREG(info.st_mode) && size >= PARALLEL_BYTES) {
            // new char[] leaves the memory untouched until the parts read.
            std::unique_ptr<char[]> data(new char[size]);
            if (readInParts(file.fd, data.get(), size)) {
                text.m_data = std::move(data);
                text.m_size = size;
                return TextFileStatus::read;
            }
        }
    }
    std::string content;
    const TextFileStatus status = readTextFile(path, content);
    if (status == TextFileStatus::cannotOpen)
        return status;
    text.m_data.reset(new char[content.size()]);
    std::copy(content.begin(), content.end(), text.m_data.get());
    text.m_size = content.size();
    return status;
}

TextFileStatus readTextFile(const std::string& path, std::string& text)
{
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0)
        return TextFileStatus::cannotOpen;
    struct stat info;
    if (::fstat(file.fd, &info) != 0)
        return TextFileStatus::cannotRead;
    std::string content;
    std::size_t size = 0;
    // A regular file in one read of its size (plus one byte, to notice a file
    // that grew meanwhile); anything else in growing pieces.
    std::size_t room = S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) + 1 : 1 << 16;
    for (;;) {
        content.resize(size + room);
        const long long n = readUpTo(file.fd, content.data() + size, room);
        if (n < 0) {
            text.clear();
            return TextFileStatus::cannotRead;
        }
        size += static_cast<std::size_t>(n);
        if (static_cast<std::size_t>(n) < room)
            break;
        room = size;
    }
    content.resize(size);
    text = std::move(content);
    return TextFileStatus::read;
}

} // namespace railmeas

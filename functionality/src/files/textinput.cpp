#include "textinput.h"

#include <cerrno>
#include <cstddef>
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

} // namespace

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

/*
 * Holds a regular file as a read-only memory mapping for as long as its object lives, and hands
 * that ownership on when the object is moved; a null m_data means nothing is mapped.
 */
#include "mappedfile.h"

#include "clierrors.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace railmeas {

MappedFile::MappedFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw DataError(fileMessage(path, std::string("cannot be opened: ") + std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw DataError(fileMessage(path, "is not a regular file"));
    }
    m_size = static_cast<std::size_t>(st.st_size);
    // mmap refuses a length of 0, so an empty file keeps m_data null and bytes() gives an empty
    // span.
    if (m_size > 0) {
        void* data = ::mmap(nullptr, m_size, PROT_READ, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) {
            // close may overwrite errno, so the reason is kept before it runs.
            const int error = errno;
            ::close(fd);
            m_size = 0;
            throw DataError(fileMessage(path, std::string("cannot be mapped into memory: ") + std::strerror(error)));
        }
        // Closing the descriptor below does not end the mapping.
        m_data = static_cast<const std::byte*>(data);
    }
    ::close(fd);
}

MappedFile::~MappedFile()
{
    if (m_data)
        ::munmap(const_cast<std::byte*>(m_data), m_size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    if (this != &other) {
        if (m_data)
            ::munmap(const_cast<std::byte*>(m_data), m_size);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

} // namespace railmeas

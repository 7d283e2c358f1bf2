#pragma once
// A file mapped read-only into memory: its pages are read from the disk
// when first touched and may be dropped again by the system, so a night of
// recordings larger than the memory can be looked at.

#include <cstddef>
#include <span>
#include <string>

namespace railmeas {

class MappedFile
{
public:
    MappedFile() = default;
    // Throws DataError naming the file when it cannot be opened or mapped.
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const std::byte> bytes() const { return {m_data, m_size}; }

private:
    const std::byte* m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace railmeas

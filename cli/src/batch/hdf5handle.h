#pragma once
// An identifier of the HDF5 library, closed at the end of its scope: the
// readers and the sinks of HDF5 files share it. Like every call into the
// library, making and closing one holds hdf5Mutex() (hdf5lock.h).

#include <hdf5.h>

namespace railmeas {

class Hdf5Handle
{
public:
    // `close` is the library's closing call for the kind of `id` (H5Fclose,
    // H5Dclose, ...); a negative `id` (a failed call) is never closed.
    Hdf5Handle(hid_t id, herr_t (*close)(hid_t)) : m_id(id), m_close(close) {}
    ~Hdf5Handle()
    {
        if (m_id >= 0)
            m_close(m_id);
    }
    Hdf5Handle(const Hdf5Handle&) = delete;
    Hdf5Handle& operator=(const Hdf5Handle&) = delete;
    Hdf5Handle(Hdf5Handle&& other) noexcept : m_id(other.m_id), m_close(other.m_close) { other.m_id = -1; }
    hid_t get() const { return m_id; }
    bool valid() const { return m_id >= 0; }

private:
    hid_t m_id;
    herr_t (*m_close)(hid_t);
};

} // namespace railmeas

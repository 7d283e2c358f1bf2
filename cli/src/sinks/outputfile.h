#pragma once
// An output written under a temporary name in its final folder and renamed
// into place only when it is complete, so that a failed or interrupted run
// never leaves a half-written file under the final name and never destroys
// the previous good output.
//
// The temporary file is created empty (exclusively, with the user's umask)
// when the object is made; the writer fills it by its path and then calls
// commit. When the object is destroyed without commit, or the process is
// interrupted (SIGINT, SIGTERM, SIGHUP, unless the caller ignores it), the
// temporary file is removed.
//
// The final path "-" is standard output: the temporary lies in the system's
// temporary folder and commit copies it there. A missing folder of the
// final path is created.
//
// Thread safe for different objects: files processed side by side each make
// their own outputs.

#include <string>

namespace railmeas {

class OutputFile
{
public:
    // Throws DataError naming the folder when no file can be created there.
    explicit OutputFile(std::string finalPath);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& finalPath() const { return m_finalPath; }
    const std::string& temporaryPath() const { return m_temporaryPath; }

    // Moves the temporary file to the final name, replacing an older file of
    // that name. Throws DataError when the rename fails.
    void commit();

private:
    std::string m_finalPath;
    std::string m_temporaryPath;
    bool m_committed = false;
    int m_signalSlot = -1; // for the cleanup on interruption
};

} // namespace railmeas

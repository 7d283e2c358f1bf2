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
#include <vector>

namespace railmeas {

class OutputFile
{
public:
    // Throws DataError naming the folder when no file can be created there,
    // and the option that chooses another (folderOption).
    explicit OutputFile(std::string finalPath, std::string folderOption = "--output-dir");
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& finalPath() const { return m_finalPath; }
    const std::string& temporaryPath() const { return m_temporaryPath; }

    // Moves the temporary file to the final name, replacing an older file of
    // that name. Throws DataError when the rename fails. While an
    // OutputGroup is open on this thread, the complete file is handed to
    // the group instead, which moves it into place with the others.
    void commit();

private:
    std::string m_finalPath;
    std::string m_folderOption;
    std::string m_temporaryPath;
    bool m_committed = false;
    int m_signalSlot = -1; // for the cleanup on interruption
};

// The outputs of one input, moved into place together: while the group is
// open on a thread, every OutputFile committed there is only held complete
// under its temporary name; commit() then moves them all into place, one
// after the other, and a group closed without commit removes them. So a
// failed write of one output (a full disk) leaves every earlier output of
// the same input, old or new, as it was: the input's files are all new or
// all as before. Groups nest: an inner one hands its files to the outer.
class OutputGroup
{
public:
    // input: the input whose outputs these are, named in messages ("" for none).
    explicit OutputGroup(std::string input = "");
    ~OutputGroup();
    OutputGroup(const OutputGroup&) = delete;
    OutputGroup& operator=(const OutputGroup&) = delete;

    // Moves the held files into place in the order they were committed.
    // When one cannot be moved, the rest are removed and DataError says
    // which were replaced and which kept their older version.
    void commit();
    // The final paths moved into place by commit so far.
    const std::vector<std::string>& committed() const { return m_committed; }
    const std::string& input() const { return m_input; }

private:
    friend class OutputFile;
    struct Held
    {
        std::string temporaryPath;
        std::string finalPath;
        int signalSlot = -1;
    };
    void hold(Held held);

    std::string m_input;
    std::vector<Held> m_held;
    std::vector<std::string> m_committed;
    OutputGroup* m_outer = nullptr;
};

} // namespace railmeas

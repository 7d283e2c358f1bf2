#pragma once
// A fresh folder under the system's temporary folder, removed with its
// content at the end of the test; and whole-file helpers.

#include <string>
#include <vector>

namespace railmeas {

class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string path(const std::string& name) const { return m_path + "/" + name; }
    // Names of the folder's entries, sorted.
    std::vector<std::string> entries() const;
    // Paths of everything in the folder's tree relative to it, sorted
    // ("out", "out/a.csv", ...).
    std::vector<std::string> tree() const;

private:
    std::string m_path;
};

// Writes content to path, making its folder when missing.
void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);

} // namespace railmeas

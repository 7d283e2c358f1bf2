/*
 * Makes a uniquely named folder when the object is built, lists it on request and removes it with
 * its content when the object goes; two free functions write and read whole files.
 */
#include "scratchfolder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace railmeas {

ScratchFolder::ScratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "railmeas-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a scratch folder");
    ::chmod(pattern.c_str(), 0755); // readable by the unprivileged user some tests run the tool as
    m_path = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // With an error code these calls report failure without throwing, which a destructor must not
    // do. The owner's rights are added back first, because a folder that a test made unreadable
    // could not be emptied.
    std::error_code error;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 error);
    std::filesystem::remove_all(m_path, error);
}

std::vector<std::string> ScratchFolder::entries() const
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_path))
        names.push_back(entry.path().filename().string());
    // The iterator gives entries in no fixed order; sorting lets tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> ScratchFolder::tree() const
{
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_path))
        paths.push_back(entry.path().lexically_relative(m_path).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

void writeFile(const std::string& path, const std::string& content)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path)
{
    // A file that cannot be opened reads as empty text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace railmeas

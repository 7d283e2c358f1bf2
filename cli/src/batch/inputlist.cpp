/*
 * Builds one list of files without duplicates from the names given, in their order. A file goes
 * straight to the add step; a folder is walked, filtered by name and sorted first, then its files
 * go through the same step with the subfolder to mirror. The subfolder map is keyed by normalised
 * path, the form in which derivedOutputPath looks it up.
 */
#include "inputlist.h"

#include "clierrors.h"
#include "filebatch.h"
#include "filerecord.h"
#include "outputplan.h"

#include <algorithm>
#include <filesystem>

namespace railmeas {

namespace fs = std::filesystem;

namespace {

// What a folder walk leaves out: hidden files and the temporaries of a
// running or interrupted call.
bool isHiddenOrTemporary(const std::string& name)
{
    return name.empty() || name[0] == '.' || name.find(".part-") != std::string::npos;
}

// The name a folder is mirrored under: its last component ("." and ".."
// spelt out by the folder's real name).
std::string folderName(const std::string& folder)
{
    // Normalising also follows links, so a link to a folder gives its target's name. The root
    // folder has no last component and gives an empty name.
    const fs::path normal = fs::path(normalisedPath(folder));
    const std::string name = normal.filename().string();
    return name.empty() ? std::string() : name;
}

} // namespace

InputList expandInputs(const std::vector<std::string>& given, bool recursive,
                       const std::function<bool(const std::string& fileName)>& takes,
                       const std::function<std::string(const std::string& fileName)>& asideAs)
{
    InputList list;
    std::map<std::string, std::string> seen; // normalised path -> the spelling processed
    const auto add = [&](const std::string& file, const std::string* subfolder) {
        const std::string key = file == STANDARD_INPUT ? file : normalisedPath(file);
        const auto [at, isNew] = seen.emplace(key, file);
        // The first spelling wins, as emplace leaves an existing entry alone. A file given by name
        // and found again in a folder returns here without a subfolder, so its output is not
        // mirrored.
        if (!isNew) {
            list.notes.push_back(file == at->second ? file + ": given more than once; processed once"
                                                    : file + ": the same file as " + at->second +
                                                          "; processed once");
            return;
        }
        list.files.push_back(file);
        if (subfolder)
            list.subfolders[key] = *subfolder;
    };

    for (const std::string& input : given) {
        std::error_code error;
        // A path that does not exist is no directory, so it joins the list like a file instead of
        // ending the call.
        if (input == STANDARD_INPUT || !fs::is_directory(input, error)) {
            add(input, nullptr);
            continue;
        }
        if (!recursive)
            throw UsageError(fileMessage(input, "is a folder; give --recursive to process the files in its tree"));
        std::vector<fs::path> found;
        std::map<std::string, std::size_t> aside; // group -> files left aside
        for (auto it = fs::recursive_directory_iterator(input, fs::directory_options::skip_permission_denied, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            const std::string name = it->path().filename().string();
            if (isHiddenOrTemporary(name)) {
                // Skipping the entry alone would not be enough: the walk would still descend into
                // a hidden folder and take the files there.
                if (it->is_directory(error))
                    it.disable_recursion_pending();
                continue;
            }
            if (!it->is_regular_file(error))
                continue;
            if (takes(name))
                found.push_back(it->path());
            else if (asideAs)
                if (const std::string group = asideAs(name); !group.empty())
                    ++aside[group];
        }
        // A failed step ends the loop too, so error tells a broken walk from a finished one; its
        // partial list is never processed.
        if (error)
            throw UsageError(fileMessage(input, "the folder cannot be read completely (" + error.message() + ")"));
        std::sort(found.begin(), found.end());
        for (const auto& [group, count] : aside)
            list.notes.push_back(input + ": " + counted(count, group) + " left aside by name");
        if (found.empty())
            list.notes.push_back(input + ": no file in this folder that the command takes");
        const std::string mirror = folderName(input);
        for (const fs::path& file : found) {
            // For the folder "data/nights", the file "data/nights/a/x.dat" is "a/x.dat" relative
            // to it, and its subfolder becomes "nights/a".
            const std::string subfolder = (fs::path(mirror) / file.lexically_relative(input).parent_path())
                                              .lexically_normal()
                                              .string();
            add(file.string(), &subfolder);
        }
    }
    if (list.files.empty())
        throw UsageError("no input file to process");
    return list;
}

} // namespace railmeas

#pragma once
// The inputs of a call as the user gives them, turned into the files to
// process: folders (with --recursive) give the files in their tree that the
// command takes, in name order, and remember where each lies so that the
// tree can be mirrored under the output folder; the same file given twice
// (under any spelling or through a link) is processed once.

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace railmeas {

struct InputList
{
    std::vector<std::string> files;
    // Normalised path of a file found in a folder -> its folder to mirror
    // below the output folder (the given folder's name, then the subfolders).
    std::map<std::string, std::string> subfolders;
    // "b/../a.dat: the same file as a.dat; processed once" and the like.
    std::vector<std::string> notes;
};

// takes decides on a file name found in a folder; asideAs names the group of
// a file not taken that is counted in a note per folder (asideAs "height
// recording": "nights: 3 height recordings left aside by name"), or gives ""
// for one passed over silently. Files given by name are taken whatever their name. Throws
// UsageError for a folder given without recursive, or when no file is left
// to process.
InputList expandInputs(const std::vector<std::string>& given, bool recursive,
                       const std::function<bool(const std::string& fileName)>& takes,
                       const std::function<std::string(const std::string& fileName)>& asideAs = {});

} // namespace railmeas

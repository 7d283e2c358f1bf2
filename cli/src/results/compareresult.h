#pragma once
// What `compare` gives for one recording seen on two nights: its supports
// compared by plan name, its findings marked new, gone or still, and the
// changes beyond the limits; everything the changes file, the compared
// findings file and the summary need, so no output recomputes.

#include "filerecord.h"
#include "runcomparison.h"
#include "runresults.h"
#include "valuetext.h"
#include "hdf5results.h"

#include <optional>
#include <string>
#include <vector>

namespace railmeas {

// The result files of one recording (NAME_supports.csv) or one wear scan
// (NAME_wear.h5) in the two folders.
struct RunPair
{
    std::string name;           // NAME
    bool wear = false;          // a wear scan's results
    std::string earlierFolder;  // as given
    std::string laterFolder;
    std::string earlierFile; // the paths; "" where the folder has none
    std::string laterFile;
    // How the pair is named to people: NAME, or where a tree holds NAME in
    // more than one place, the path below the folder and NAME ("a/NAME").
    std::string shownName;
    // The folder of the pair's input below its folder given ("" at its top):
    // the outputs of the pair go to the same folder below --output-dir.
    std::string subfolder;
    // For a pair of one file whose NAME the other tree holds in other
    // places only: those files (no place matches this one's path).
    std::vector<std::string> elsewhere;
};

// NAME_supports.csv -> NAME; "" for another file name.
std::string recordingOfSupportsFile(const std::string& fileName);

// The NAME of a pair's file (NAME_supports.csv or NAME_wear.h5), and
// whether it is a wear scan's; "" for another file name.
std::string pairNameOf(const std::string& fileName, bool& wear);

// Every recording with a supports file and every scan with a wear result in
// either folder, recordings first, each in name order. With trees the
// files in the folders' subfolders too: a NAME found once in each tree is
// one pair wherever it lies; a NAME in more places is paired by its path
// below the folder (below the one folder that holds all of a tree's
// results, as a night given as a folder writes them), and a file whose
// path the other tree lacks stays alone (named in elsewhere). UsageError
// naming the folder when one is not a folder or cannot be read, or when
// neither holds anything to compare (saying so when only their subfolders
// hold results and trees is off).
std::vector<RunPair> pairRuns(const std::string& earlierFolder, const std::string& laterFolder, bool trees = false);

// The path a pair is processed under (its input): the later run's file, or
// the earlier one's when only the earlier run has it.
const std::string& pairInput(const RunPair& pair);

// What every recording is compared with.
struct CompareSetup
{
    ChangeLimits limits;
    std::optional<double> wearLimit; // in mm
    std::string unit = "mm"; // of the channels' values and the limits
    ValueDigits digits;      // of the changes written
};

// A row of the compared findings file: the change ("new", "gone", "still";
// "changed" for a support's value changed beyond its limit), the run the
// row comes from ("earlier", "later"; "both" for a change), and the fields
// under the findings file's columns.
struct ComparedFinding
{
    FindingChange change = FindingChange::still;
    bool fromComparison = false; // a stagger_change or height_change finding
    bool fromEarlier = false;
    double lowKm = 0.0; // the stretch's ends in the plan's km (NaN without km)
    double highKm = 0.0;
    std::vector<std::string> fields; // under CompareResult::findingColumns
};

// One side of a wear scan on the two nights, in mm (NaN where a night has
// no value).
struct WearChange
{
    std::string side;
    double maximumEarlier = 0.0;
    double maximumLater = 0.0;
    double maximumChange = 0.0; // later - earlier
    double centreEarlier = 0.0;
    double centreLater = 0.0;
    double centreChange = 0.0;
    bool beyond = false; // a change beyond the wear change limit
};

struct CompareResult
{
    std::string input; // pairInput
    RunPair pair;
    std::string unit;
    ChangeLimits limits;
    ValueDigits digits;
    SupportComparison supports;
    bool findings = false;                  // both runs have a findings file
    std::vector<std::string> findingColumns; // of the later run's findings file (or the standard ones)
    std::vector<ComparedFinding> compared;   // in line order
    // A wear scan's pair: its sides, left before right.
    std::vector<WearChange> wear;
    std::optional<double> wearLimit;
};

// The pair compared. DataError naming the files for a recording or scan in
// one folder only, runs made with different line plans or without one, a
// findings file in one folder only, or files that cannot be read.
CompareResult compareRecording(const RunPair& pair, const CompareSetup& setup);

// The record: counts of supports per status and of findings per change and
// kind, the largest changes.
FileRecord compareRecord(const CompareResult& result);

// The header of the changes file (with or without the height columns) and
// one row of it, numbers measured passed through in their shortest text,
// changes in digits.
std::string changesHeader(bool height);
void appendChangesRow(std::string& out, const SupportChange& row, bool height, ValueDigits digits);
// The same row's fields, unquoted.
std::vector<std::string> changesCells(const SupportChange& row, bool height, ValueDigits digits);

// The header of the wear file and one of its rows.
std::string wearChangesHeader();
std::string wearChangeRow(const WearChange& change, bool limited, ValueDigits digits);

// The header of the compared findings file and one of its rows.
std::string comparedFindingsHeader(const CompareResult& result);
std::string comparedFindingRow(const ComparedFinding& finding);

} // namespace railmeas

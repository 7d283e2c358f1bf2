/*
 * Compares the results of two runs, supports and findings of recordings or the wear of scans, and
 * turns each comparison into rows and a summary record. pairRuns lists both folders and matches
 * their files by name, and in a tree by path where a name occurs more than once; a file without a
 * partner still becomes a pair. compareRecording then reads one pair, and it is there that a
 * missing partner, different line plans or findings on one side only become errors. The record and
 * the row functions work from the finished CompareResult and read no file.
 */
#include "compareresult.h"

#include "clierrors.h"
#include "findings.h"
#include "quietnan.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <tuple>
#include <sys/stat.h>

namespace railmeas {

namespace fs = std::filesystem;

namespace {

const char* const SUPPORTS_SUFFIX = "_supports.csv";
const char* const FINDINGS_SUFFIX = "_findings.csv";
const char* const WEAR_SUFFIX = "_wear.h5";

// The value in its shortest form, for numbers passed on as they were read. NaN becomes an empty
// cell. The formatter returns a length, and the string is built from exactly that many characters.
std::string shortest(double value)
{
    if (std::isnan(value))
        return {};
    char text[MAX_SHORTEST_VALUE_TEXT_LENGTH];
    return std::string(text, formatShortestValue(text, value));
}

// For computed values, written in the digits asked for. A zero is replaced by 0.0 first because
// -0.0 == 0 holds, so a negative zero loses its sign and is not written as "-0".
std::string inDigits(double value, ValueDigits digits)
{
    if (std::isnan(value))
        return {};
    char text[MAX_SHORTEST_VALUE_TEXT_LENGTH];
    return std::string(text, formatValue(text, value == 0 ? 0.0 : value, digits));
}

bool isHdf5(const std::string& path)
{
    return path.size() > 3 && path.compare(path.size() - 3, 3, ".h5") == 0;
}

// stat follows symbolic links, so a link to a regular file counts as one. A path that cannot be
// examined gives false, the same as a missing file.
bool isRegularFile(const std::string& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A result file found in a folder given (or in its tree).
struct ResultFile
{
    bool wear = false;
    std::string name;      // NAME
    std::string subfolder; // its folder below the folder given, "" at its top
    std::string path;
};

// The result file of the entry, or nothing for another file.
std::optional<ResultFile> resultFileOf(const fs::directory_entry& entry, const std::string& subfolder)
{
    ResultFile file;
    file.name = pairNameOf(entry.path().filename().string(), file.wear);
    // The name is tested before the disk is asked, so only files with a result's name cost a stat
    // call. Hidden files are left out by the leading point of NAME.
    if (file.name.empty() || file.name[0] == '.' || !isRegularFile(entry.path().string()))
        return std::nullopt;
    file.subfolder = subfolder;
    file.path = entry.path().string();
    return file;
}

// The recordings and scans of one folder (with trees, of its whole tree,
// hidden folders left out), a recording's text files taken where it has
// both them and an HDF5 result in one place.
std::vector<ResultFile> resultFiles(const std::string& folder, const char* which, bool trees)
{
    std::error_code error;
    if (!fs::is_directory(folder, error))
        throw UsageError(fileMessage(folder, std::string("is not a folder; give the ") + which +
                                                 " run's result folder (its NAME_supports.csv files)"));
    // Keyed by kind, NAME and subfolder, so the list comes out sorted, recordings before scans,
    // whatever order the file system gives its entries in.
    std::map<std::tuple<bool, std::string, std::string>, ResultFile> files;
    const auto add = [&](const fs::directory_entry& entry, const std::string& subfolder) {
        std::optional<ResultFile> file = resultFileOf(entry, subfolder);
        if (!file)
            return;
        // The entry is copied into the map, so file is still whole when the key is already taken.
        // A text file then replaces an HDF5 result of the same recording, and an HDF5 file never
        // replaces a text file; the outcome is the same whichever is met first.
        const auto [at, added] = files.emplace(std::make_tuple(file->wear, file->name, file->subfolder), *file);
        if (!added && isHdf5(at->second.path) && !isHdf5(file->path))
            at->second = std::move(*file);
    };
    if (!trees) {
        fs::directory_iterator entries(folder, error);
        if (error)
            throw UsageError(fileMessage(folder, "cannot be read: " + error.message()));
        for (const fs::directory_entry& entry : entries)
            add(entry, "");
    } else {
        // The error code is looked at before each step and once more after the loop: a tree that
        // could be read only in part is refused, as its missing files would look like recordings
        // absent from that run. Folders closed to the user are skipped without an error.
        for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->path().filename().string().rfind('.', 0) == 0) {
                // Skipping the entry alone would still let the iterator go down into a hidden
                // folder, so the descent is switched off as well.
                if (it->is_directory(error))
                    it.disable_recursion_pending();
                continue;
            }
            // The folders between the folder given and the file, however the folder was spelt.
            std::vector<std::string> parts;
            // Built from the depth instead of by cutting the given folder off the path, so "runs",
            // "./runs" and "runs/" agree. For runs/a/b/X_supports.csv the depth is 2: b is put in
            // first, then a before it, which gives "a/b".
            fs::path at = it->path().parent_path();
            for (int d = it.depth(); d > 0; --d, at = at.parent_path())
                parts.insert(parts.begin(), at.filename().string());
            std::string subfolder;
            for (const std::string& part : parts)
                subfolder += (subfolder.empty() ? "" : "/") + part;
            add(*it, subfolder);
        }
        if (error)
            throw UsageError(fileMessage(folder, "the folder cannot be read completely (" + error.message() + ")"));
    }
    std::vector<ResultFile> list;
    for (auto& [key, file] : files)
        list.push_back(std::move(file));
    return list;
}

// The path below the folder that results are matched by: below the one
// folder that holds all of a tree's results, where one does (the night's
// folder that --recursive --output-dir writes them into).
std::map<std::string, std::string> matchedPaths(const std::vector<ResultFile>& files)
{
    const auto top = [](const std::string& subfolder) { return subfolder.substr(0, subfolder.find('/')); };
    // A result directly in the folder has an empty subfolder and rules the common top out, as do
    // two different first folders.
    bool oneTop = !files.empty();
    for (const ResultFile& file : files)
        oneTop = oneTop && !file.subfolder.empty() && top(file.subfolder) == top(files.front().subfolder);
    std::map<std::string, std::string> paths;
    for (const ResultFile& file : files) {
        const std::size_t slash = file.subfolder.find('/');
        // With a common top, "night1/a" is matched as "a" and "night1" as the empty path, so
        // night1/a of one run meets night2/a of the other. Without one, the subfolder is used in
        // full. Removing the same first folder everywhere cannot make two different paths equal.
        paths[file.path] = !oneTop ? file.subfolder : slash == std::string::npos ? std::string() : file.subfolder.substr(slash + 1);
    }
    return paths;
}

// How many result files the folder's subfolders hold (0 when it cannot be read).
std::size_t resultFilesBelow(const std::string& folder)
{
    // The count only adds a hint to an error that is being reported anyway, so a tree that cannot
    // be read counts as 0 and does not replace that error with its own.
    try {
        std::size_t n = 0;
        for (const ResultFile& file : resultFiles(folder, "", true))
            n += file.subfolder.empty() ? 0 : 1;
        return n;
    } catch (const UsageError&) {
        return 0;
    }
}

// The column names of a findings file the tool writes with a line plan.
std::vector<std::string> standardFindingColumns()
{
    std::vector<std::string> columns;
    std::string header = std::string(FINDINGS_HEADER) + ",support_before,support_after";
    // Splits at the commas. For the last name comma is npos, and the huge length passed to substr
    // is cut to the rest of the text, so that name is added before the return.
    for (std::size_t at = 0;;) {
        const std::size_t comma = header.find(',', at);
        columns.push_back(header.substr(at, comma - at));
        if (comma == std::string::npos)
            return columns;
        at = comma + 1;
    }
}

// Supports are matched by name, which means something only within one plan. A run without a plan
// is reported first, naming the file or both files concerned; otherwise two empty plans would pass
// the equality test below.
void checkPlans(const RunSupports& earlier, const RunSupports& later)
{
    const auto without = [](const RunSupports& run) { return run.plan.empty(); };
    if (without(earlier) || without(later)) {
        std::string files = without(earlier) && without(later) ? earlier.path + " and " + later.path
                            : without(earlier)                   ? earlier.path
                                                                 : later.path;
        throw DataError(fileMessage(
            files, std::string(without(earlier) && without(later) ? "were" : "was") +
                       " made without a line plan (no support and line_plan columns), so the supports cannot be "
                       "matched by name; run stagger with --line-plan PLAN.csv on both nights" +
                       (without(earlier) && without(later) ? "" : " (the other file: " +
                                                                      (without(earlier) ? later.path : earlier.path) +
                                                                      ")")));
    }
    if (earlier.plan != later.plan)
        throw DataError(fileMessage(earlier.path + " and " + later.path,
                                    "were made with different line plans (" + earlier.plan + " and " + later.plan +
                                        "); compare runs matched to the same plan"));
}

// The run's findings under the compared file's columns.
void addRunFindings(const RunFindings& run, const std::vector<FindingChange>& changes, bool earlier,
                    const std::vector<std::string>& columns, std::vector<ComparedFinding>& out)
{
    // Where each output column stands in this run's table, looked up once for all rows. A column
    // this run lacks gives npos and later an empty field, and a column that only this run has is
    // dropped, so rows of both runs fit one header.
    std::vector<std::size_t> from;
    for (const std::string& column : columns)
        from.push_back(run.table.column(column));
    for (std::size_t r = 0; r < run.table.rows.size(); ++r) {
        ComparedFinding f;
        // changes and run.stretches are read by the table's row number, so both need an entry for
        // every row, in the same order.
        f.change = changes[r];
        f.fromEarlier = earlier;
        const FindingStretch& s = run.stretches[r];
        // A run recorded towards falling km has its start above its end; ordering the two here
        // lets the sort treat both directions alike.
        f.lowKm = std::min(s.startKm, s.endKm);
        f.highKm = std::max(s.startKm, s.endKm);
        for (const std::size_t c : from)
            f.fields.push_back(c == CsvTable::npos ? std::string() : run.table.rows[r][c]);
        out.push_back(std::move(f));
    }
}

// Gives the changes found by the comparison the same columns as the runs' own findings, so that
// both can stand in one table. Values are looked up by column name, which keeps them right when
// the order differs; a column not known here stays empty.
void addChangeFindings(const SupportComparison& supports, const CompareSetup& setup,
                       const std::vector<std::string>& columns, std::vector<ComparedFinding>& out)
{
    for (const ChangeFinding& c : supports.findings) {
        ComparedFinding f;
        f.fromComparison = true;
        // A change lies at one point, so its start, end and peak are all the support's km.
        f.lowKm = f.highKm = c.km;
        // A change is found at the support itself; it covers no samples of either run.
        const std::map<std::string, std::string> values = {
            {"kind", changeKindName(c.kind)}, {"start_km", shortest(c.km)},
            {"end_km", shortest(c.km)},       {"peak", inDigits(c.change, setup.digits)},
            {"peak_km", shortest(c.km)},      {"limit", shortest(c.limit)},
            {"unit", setup.unit},             {"support_before", c.support},
            {"support_after", c.supportAfter}};
        for (const std::string& column : columns) {
            const auto v = values.find(column);
            f.fields.push_back(v == values.end() ? std::string() : v->second);
        }
        out.push_back(std::move(f));
    }
}

// Later minus earlier, so growth is positive: 1.2 then 1.5 gives 0.3. A value missing on either
// night gives NaN, not a change from zero.
double change(double earlier, double later)
{
    return std::isnan(earlier) || std::isnan(later) ? quietNaN() : later - earlier;
}

// A scan's sides on the two nights, by side name.
CompareResult compareWear(const RunPair& pair, const CompareSetup& setup)
{
    CompareResult result;
    result.input = pairInput(pair);
    result.pair = pair;
    result.unit = "mm";
    result.digits = setup.digits;
    result.wearLimit = setup.wearLimit;
    // Both files are read before any side is compared, so an unreadable one fails the whole pair
    // and no half result is returned.
    const RunWear earlier = readRunWear(pair.earlierFile);
    const RunWear later = readRunWear(pair.laterFile);
    for (const char* side : {"left", "right"}) {
        const auto find = [side](const RunWear& run) -> const SideWearValues* {
            for (const SideWearValues& s : run.sides)
                if (s.side == side)
                    return &s;
            return nullptr;
        };
        const SideWearValues* e = find(earlier);
        const SideWearValues* l = find(later);
        // A side that neither night has gets no row. One that a single night has gets a row with
        // NaN for the other night and for both changes.
        if (!e && !l)
            continue;
        WearChange c;
        c.side = side;
        c.maximumEarlier = e ? e->maximumWear : quietNaN();
        c.maximumLater = l ? l->maximumWear : quietNaN();
        c.maximumChange = change(c.maximumEarlier, c.maximumLater);
        c.centreEarlier = e ? e->centreWear : quietNaN();
        c.centreLater = l ? l->centreWear : quietNaN();
        c.centreChange = change(c.centreEarlier, c.centreLater);
        // The size of the change counts, not its direction, and the limit itself is still within:
        // with a limit of 0.5, a change of -0.6 is beyond and 0.5 is not. A missing change or no
        // limit is never beyond.
        const auto beyond = [&](double v) { return setup.wearLimit && !std::isnan(v) && std::fabs(v) > *setup.wearLimit; };
        c.beyond = beyond(c.maximumChange) || beyond(c.centreChange);
        result.wear.push_back(std::move(c));
    }
    return result;
}

} // namespace

// The name must be longer than the suffix, so a file called just "_supports.csv" gives no
// recording. compare returns 0 on a match, hence any other result leads to the empty return.
std::string recordingOfSupportsFile(const std::string& fileName)
{
    const std::string suffix = SUPPORTS_SUFFIX;
    if (fileName.size() <= suffix.size() || fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix))
        return {};
    return fileName.substr(0, fileName.size() - suffix.size());
}

// The kinds are tried in turn, supports text, stagger HDF5, then wear. For a file of no kind the
// name is empty while wear is left true, so wear may be used only after the name has been checked.
std::string pairNameOf(const std::string& fileName, bool& wear)
{
    wear = false;
    if (std::string name = recordingOfSupportsFile(fileName); !name.empty())
        return name;
    if (std::string name = recordingOfStaggerHdf5(fileName); !name.empty())
        return name;
    wear = true;
    return scanOfWearFile(fileName);
}

std::vector<RunPair> pairRuns(const std::string& earlierFolder, const std::string& laterFolder, bool trees)
{
    std::error_code error;
    // Compares the folders themselves, so two spellings of one folder are caught. A folder that
    // does not exist gives false here and is reported by resultFiles with its own message.
    if (fs::equivalent(earlierFolder, laterFolder, error))
        throw UsageError(fileMessage(laterFolder, "is the earlier folder too; give the result folders of two runs"));
    const std::vector<ResultFile> earlier = resultFiles(earlierFolder, "earlier", trees);
    const std::vector<ResultFile> later = resultFiles(laterFolder, "later", trees);
    // Refused only when both are empty. If one folder has results, each of them becomes a pair
    // without a partner and is reported by its own name.
    if (earlier.empty() && later.empty()) {
        std::string message = std::string("hold no NAME") + SUPPORTS_SUFFIX + " and no NAME" + WEAR_SUFFIX +
                              "; give the result folders of stagger runs made with --line-plan (or of wear --format "
                              "hdf5)";
        if (!trees)
            if (const std::size_t below = resultFilesBelow(earlierFolder) + resultFilesBelow(laterFolder))
                message += "; their subfolders hold " + std::to_string(below) + " result " +
                           (below == 1 ? "file" : "files") + ": give --recursive to compare the folders' trees";
        throw UsageError(fileMessage(earlierFolder + " and " + laterFolder, message));
    }
    const std::map<std::string, std::string> earlierPaths = matchedPaths(earlier), laterPaths = matchedPaths(later);
    // Each (is a scan, NAME) with its files on either night.
    std::map<std::pair<bool, std::string>, std::pair<std::vector<const ResultFile*>, std::vector<const ResultFile*>>>
        byName;
    // The pointers refer to elements of earlier and later, which must stay unchanged until the
    // pairs are built.
    for (const ResultFile& file : earlier)
        byName[{file.wear, file.name}].first.push_back(&file);
    for (const ResultFile& file : later)
        byName[{file.wear, file.name}].second.push_back(&file);
    std::vector<RunPair> list;
    for (const auto& [key, files] : byName) {
        const auto& [inEarlier, inLater] = files;
        // The part that pairs of one NAME share. Both folders are filled in even if one file is
        // missing, since the error for a missing partner names the folder it was expected in.
        const auto base = [&, &key = key] {
            RunPair pair;
            pair.name = key.second;
            pair.wear = key.first;
            pair.earlierFolder = earlierFolder;
            pair.laterFolder = laterFolder;
            pair.shownName = key.second;
            return pair;
        };
        // Has to be called for the earlier file first: the later file then overwrites the
        // subfolder, and the earlier one's is kept only when there is no later file.
        const auto placed = [](RunPair& pair, const ResultFile* file, bool isEarlier) {
            (isEarlier ? pair.earlierFile : pair.laterFile) = file->path;
            if (!isEarlier || pair.laterFile.empty())
                pair.subfolder = file->subfolder;
        };
        // At most one file of this NAME on each night: they are paired even if their subfolders
        // differ, so a recording that moved within the tree is still compared.
        if (inEarlier.size() <= 1 && inLater.size() <= 1) {
            RunPair pair = base();
            if (!inEarlier.empty())
                placed(pair, inEarlier.front(), true);
            if (!inLater.empty())
                placed(pair, inLater.front(), false);
            list.push_back(std::move(pair));
            continue;
        }
        // NAME in several places of a tree: paired by the path below the folders.
        std::map<std::string, RunPair> byPath;
        for (const auto& [side, paths, isEarlier] :
             {std::tuple{&inEarlier, &earlierPaths, true}, std::tuple{&inLater, &laterPaths, false}})
            for (const ResultFile* file : *side) {
                const std::string& path = paths->at(file->path);
                // The first file at a path creates the pair and the other night's file at the same
                // path joins it. With X at "a" and "b" earlier but only at "a" later, "a" becomes
                // a full pair and "b" one without a later file. The path is put into shownName to
                // tell the two apart.
                auto [at, added] = byPath.try_emplace(path, base());
                if (added)
                    at->second.shownName = path.empty() ? key.second : path + "/" + key.second;
                placed(at->second, file, isEarlier);
            }
        for (auto& [path, pair] : byPath) {
            const bool earlierOnly = pair.laterFile.empty(), laterOnly = pair.earlierFile.empty();
            // A pair with one file remembers where the other night does have this NAME, so the
            // error can say that it exists but at another path.
            if (earlierOnly || laterOnly)
                for (const ResultFile* other : earlierOnly ? inLater : inEarlier)
                    pair.elsewhere.push_back(other->path);
            list.push_back(std::move(pair));
        }
    }
    // Recordings first, as the map keeps them (false before true).
    return list;
}

// The later file stands for the pair, the earlier one only where there is no later. The reference
// points into pair and is valid only as long as pair is.
const std::string& pairInput(const RunPair& pair)
{
    return pair.laterFile.empty() ? pair.earlierFile : pair.laterFile;
}

// Does the whole comparison of one pair. Missing partners come first, as everything after needs
// both files; wear then goes its own way, and for recordings the plans are checked before the
// supports are matched. Problems with the files are thrown as DataError.
CompareResult compareRecording(const RunPair& pair, const CompareSetup& setup)
{
    if (pair.earlierFile.empty() || pair.laterFile.empty()) {
        const bool earlierOnly = pair.laterFile.empty();
        const std::string file = pair.name + (pair.wear ? WEAR_SUFFIX : SUPPORTS_SUFFIX);
        const std::string& other = earlierOnly ? pair.laterFolder : pair.earlierFolder;
        const std::string what = std::string("; the ") + (pair.wear ? "scan" : "recording") + " is not compared";
        // The NAME exists on the other night at other paths only: listing them tells the user that
        // the folder layout differs, not that the result is missing.
        if (!pair.elsewhere.empty()) {
            std::string places;
            for (const std::string& path : pair.elsewhere)
                places += (places.empty() ? "" : ", ") + path;
            throw DataError(fileMessage(pairInput(pair), "cannot be matched: " + other + " holds " + file +
                                                             " in other places only (" + places +
                                                             "), none at this one's path below its folder" + what));
        }
        throw DataError(fileMessage(pairInput(pair), std::string("only in the ") + (earlierOnly ? "earlier" : "later") +
                                                         " folder: " + other + " has no " + file + what));
    }
    if (pair.wear)
        return compareWear(pair, setup);
    CompareResult result;
    result.input = pairInput(pair);
    result.pair = pair;
    result.unit = setup.unit;
    result.limits = setup.limits;
    result.digits = setup.digits;

    // Each night is read by its own file's type, so a text result can be compared with an HDF5
    // one.
    const RunSupports earlier = isHdf5(pair.earlierFile) ? readRunSupportsHdf5(pair.earlierFile)
                                                         : readRunSupports(pair.earlierFile);
    const RunSupports later = isHdf5(pair.laterFile) ? readRunSupportsHdf5(pair.laterFile)
                                                     : readRunSupports(pair.laterFile);
    checkPlans(earlier, later);
    try {
        // Heights are compared only when both runs have them; with one run lacking them the
        // stagger is still compared.
        result.supports = compareSupports(earlier.readings, later.readings, earlier.hasHeight && later.hasHeight,
                                          setup.limits);
    } catch (const ComparisonError& e) {
        throw DataError(fileMessage(pair.earlierFile + " and " + pair.laterFile, e.what()));
    }

    // An HDF5 result holds its findings; text results have a file of them beside.
    const auto findingsOf = [&](const std::string& file) {
        // For text the name is built from the pair's NAME in the supports file's folder:
        // a/X_supports.csv leads to a/X_findings.csv.
        return isHdf5(file) ? file : (fs::path(file).parent_path() / (pair.name + FINDINGS_SUFFIX)).string();
    };
    const std::string earlierFindings = findingsOf(pair.earlierFile);
    const std::string laterFindings = findingsOf(pair.laterFile);
    const bool inEarlier = isRegularFile(earlierFindings), inLater = isRegularFile(laterFindings);
    // With findings on one side only, every one of them would appear as new or gone, so this is an
    // error. Neither side having them is accepted, and only the supports are compared.
    if (inEarlier != inLater)
        throw DataError(fileMessage(inEarlier ? earlierFindings : laterFindings,
                                    std::string("has no partner: ") + (inEarlier ? laterFindings : earlierFindings) +
                                        " is missing, so the findings cannot be compared; give both runs' findings "
                                        "files or neither"));
    result.findings = inEarlier;
    // Needed even without findings of the runs, since the changes at supports added below are
    // written under these columns. When there are findings, the later file's own header takes
    // their place.
    result.findingColumns = standardFindingColumns();
    if (result.findings) {
        const auto read = [](const std::string& path) {
            return isHdf5(path) ? readRunFindingsHdf5(path) : readRunFindings(path);
        };
        const RunFindings e = read(earlierFindings);
        const RunFindings l = read(laterFindings);
        result.findingColumns = l.table.header;
        const FindingMatch match = matchFindings(e.stretches, l.stretches);
        addRunFindings(e, match.earlier, true, result.findingColumns, result.compared);
        addRunFindings(l, match.later, false, result.findingColumns, result.compared);
    }
    // Added after the runs' findings. The sort below is stable, so at the same place the earlier
    // run's findings stay first, then the later run's, then the changes.
    addChangeFindings(result.supports, setup, result.findingColumns, result.compared);

    // Along the line as the supports go, by where each stretch begins in that
    // direction; findings without km at the end.
    const auto& rows = result.supports.rows;
    // The direction is taken from the first and last support; with fewer than two supports km are
    // taken as rising.
    const bool down = rows.size() >= 2 && rows.front().km > rows.back().km;
    std::stable_sort(result.compared.begin(), result.compared.end(),
                     [down](const ComparedFinding& a, const ComparedFinding& b) {
                         // Falling km are negated so that one comparison serves both directions.
                         // Going down, the stretches 12.3 to 12.5 and 12.1 to 12.4 get the keys
                         // -12.5 and -12.4, and the one entered first comes first.
                         const double x = down ? -a.highKm : a.lowKm, y = down ? -b.highKm : b.lowKm;
                         // NaN compares false with everything, which would break the ordering
                         // std::stable_sort requires; here a finding with km goes before one
                         // without, and two without are equal.
                         if (std::isnan(x) || std::isnan(y))
                             return !std::isnan(x) && std::isnan(y);
                         return x < y;
                     });
    return result;
}

// Condenses a comparison into the named values and counts of its summary. A wear pair returns
// early with its sides' changes; a recording gives supports, largest changes and findings.
FileRecord compareRecord(const CompareResult& result)
{
    FileRecord record;
    record.input = result.input;
    record.unit = result.unit;
    if (result.pair.wear) {
        std::size_t beyond = 0;
        for (const WearChange& c : result.wear) {
            // Rounded to the digits of the output, with NaN kept as it is for a missing change.
            // The count beyond the limit uses the flag set from the unrounded change.
            const auto shown = [&](double v) { return std::isnan(v) ? v : computedRounded(v, result.digits); };
            record.values.push_back({c.side + " maximum wear change", shown(c.maximumChange), result.unit});
            record.values.push_back({c.side + " centre wear change", shown(c.centreChange), result.unit});
            beyond += c.beyond ? 1 : 0;
        }
        // Listed even when the count is 0, so "checked and none found" differs from "no limit
        // given".
        if (result.wearLimit)
            record.findings.emplace_back("wear_change", beyond);
        return record;
    }
    // Indexed by the row's presence: 0 is in both, 1 earlier only, 2 later only. The enumerators
    // must keep these values, or the counts below get the wrong names.
    std::size_t presence[3] = {0, 0, 0};
    double largest[2] = {quietNaN(), quietNaN()}, largestKm[2] = {quietNaN(), quietNaN()};
    for (const SupportChange& row : result.supports.rows) {
        ++presence[static_cast<int>(row.presence)];
        // Index 0 is the stagger and 1 the height, here and in largest, largestKm and names.
        const double changes[2] = {row.staggerChange, row.heightChange};
        for (int k = 0; k < 2; ++k)
            if (!std::isnan(changes[k]) && !(std::fabs(changes[k]) <= std::fabs(largest[k]))) {
                // Kept with its sign and km. largest starts as NaN, against which <= is false, so
                // the negated test takes the first value; on a tie the first support stays. For
                // -4, 3 and 4 the result is -4.
                largest[k] = changes[k];
                largestKm[k] = row.km;
            }
    }
    record.values.push_back({"supports in both", double(presence[0]), ""});
    record.values.push_back({"supports earlier only", double(presence[1]), ""});
    record.values.push_back({"supports later only", double(presence[2]), ""});
    const char* names[2] = {"largest stagger change", "largest height change"};
    for (int k = 0; k < (result.supports.height ? 2 : 1); ++k) {
        // In the digits the changes file has, so the line, the summary and the file agree.
        record.values.push_back(
            {names[k], std::isnan(largest[k]) ? largest[k] : computedRounded(largest[k], result.digits), result.unit});
        record.values.push_back({std::string(names[k]) + " at", largestKm[k], "km"});
    }
    // Counts only what came from the runs' files; changes found by the comparison have no new,
    // gone or still and are counted by kind further down.
    std::size_t changes[3] = {0, 0, 0};
    for (const ComparedFinding& f : result.compared)
        if (!f.fromComparison)
            ++changes[static_cast<int>(f.change)];
    if (result.findings) {
        record.values.push_back({"findings new", double(changes[static_cast<int>(FindingChange::added)]), ""});
        record.values.push_back({"findings gone", double(changes[static_cast<int>(FindingChange::gone)]), ""});
        record.values.push_back({"findings still", double(changes[static_cast<int>(FindingChange::still)]), ""});
    }
    const std::pair<ChangeKind, const std::optional<double>*> kinds[2] = {
        {ChangeKind::stagger_change, &result.limits.stagger}, {ChangeKind::height_change, &result.limits.height}};
    for (const auto& [kind, limit] : kinds) {
        // A kind is listed only if it was looked for: its limit was given and, for the height,
        // both runs had heights. Otherwise a 0 would read as a check that passed.
        if (!*limit || (kind == ChangeKind::height_change && !result.supports.height))
            continue;
        const auto n = std::count_if(result.supports.findings.begin(), result.supports.findings.end(),
                                     [k = kind](const ChangeFinding& f) { return f.kind == k; });
        record.findings.emplace_back(changeKindName(kind), static_cast<std::size_t>(n));
    }
    return record;
}

// The column order here must match appendChangesRow and changesCells: 6 columns without heights, 9
// with them.
std::string changesHeader(bool height)
{
    return std::string("support,km,stagger_earlier,stagger_later,stagger_change") +
           (height ? ",height_earlier,height_later,height_change" : "") + ",status";
}

// Appends one CSV row, without a line end, to a string the caller can reuse for many rows. A
// missing value leaves its field empty but keeps the comma, so the later columns stay in place.
void appendChangesRow(std::string& out, const SupportChange& row, bool height, ValueDigits digits)
{
    char text[MAX_SHORTEST_VALUE_TEXT_LENGTH];
    const auto passed = [&](double v) {
        out += ',';
        if (!std::isnan(v))
            out.append(text, formatShortestValue(text, v));
    };
    // Differences are written in the chosen digits, because a subtraction can leave a long tail:
    // 0.3 - 0.1 is 0.19999999999999998 in doubles. Values read from the files go through passed
    // and are not rounded.
    const auto computed = [&](double v) {
        out += ',';
        if (!std::isnan(v))
            out.append(text, formatValue(text, v == 0 ? 0.0 : v, digits));
    };
    out += csvField(row.support);
    passed(row.km);
    passed(row.staggerEarlier);
    passed(row.staggerLater);
    computed(row.staggerChange);
    if (height) {
        passed(row.heightEarlier);
        passed(row.heightLater);
        computed(row.heightChange);
    }
    out += ',';
    out += supportPresenceName(row.presence);
}

// The same cells as appendChangesRow, but separate and without CSV quoting, for outputs that are
// not CSV text. A change to the columns has to be made in both.
std::vector<std::string> changesCells(const SupportChange& row, bool height, ValueDigits digits)
{
    std::vector<std::string> cells = {row.support, shortest(row.km), shortest(row.staggerEarlier),
                                      shortest(row.staggerLater), inDigits(row.staggerChange, digits)};
    if (height)
        for (const std::string& cell : {shortest(row.heightEarlier), shortest(row.heightLater),
                                        inDigits(row.heightChange, digits)})
            cells.push_back(cell);
    cells.emplace_back(supportPresenceName(row.presence));
    return cells;
}

std::string wearChangesHeader()
{
    return "side,maximum_wear_earlier,maximum_wear_later,maximum_wear_change,centre_wear_earlier,centre_wear_later,"
           "centre_wear_change,unit,beyond_limit";
}

// beyond_limit stays empty when no limit was given, as "no" would claim a check that was not made.
// All six values follow the chosen digits, unlike the supports' rows, where only the changes do.
std::string wearChangeRow(const WearChange& c, bool limited, ValueDigits digits)
{
    return c.side + "," + inDigits(c.maximumEarlier, digits) + "," + inDigits(c.maximumLater, digits) + "," +
           inDigits(c.maximumChange, digits) + "," + inDigits(c.centreEarlier, digits) + "," +
           inDigits(c.centreLater, digits) + "," + inDigits(c.centreChange, digits) + ",mm," +
           (limited ? (c.beyond ? "yes" : "no") : "");
}

// Two columns of the comparison's own, then those in findingColumns. Each finding's fields were
// filled in that same order, so rows and header line up.
std::string comparedFindingsHeader(const CompareResult& result)
{
    std::string header = "change,run";
    for (const std::string& column : result.findingColumns)
        header += "," + csvField(column);
    return header;
}

// A change found by comparing belongs to neither run alone and is written as "changed,both"; its
// change and fromEarlier members are not used.
std::string comparedFindingRow(const ComparedFinding& finding)
{
    std::string text = finding.fromComparison ? std::string("changed,both")
                                              : std::string(findingChangeName(finding.change)) + "," +
                                                    (finding.fromEarlier ? "earlier" : "later");
    for (const std::string& field : finding.fields)
        text += "," + csvField(field);
    return text;
}

} // namespace railmeas

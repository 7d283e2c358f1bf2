/*
 * Turns a segmented profile into the counts of a FileRecord, and those counts into one line of
 * text. recordSegmentation does the counting; segmentRecord and the second describeSegmentation
 * both go through it, so the record and the printed line agree. The text is built from the record,
 * with the option name and the glue distance needed for its advice.
 */
#include "segmentresult.h"

#include "profiles.h"

namespace railmeas {

void recordSegmentation(const SegmentedProfile& profile, bool open, FileRecord& record)
{
    std::size_t nanPoints = 0;
    for (const Eigen::Vector2d& p : profile.points)
        nanPoints += p.hasNaN();
    // The open form's last NaN point only says that the outline does not close.
    const bool endsOpen = !profile.points.empty() && profile.points.back().hasNaN();
    // Points a, b, nan, c, nan make 3 points in either form, with 2 gaps in the closed form but 1
    // in the open one. Testing endsOpen also keeps the subtraction from going below zero.
    const std::size_t gaps = open && endsOpen ? nanPoints - 1 : nanPoints;
    record.samplesIn = profile.input.lines.size();
    record.skippedHeaderRows = profile.input.skippedHeaderRows;
    record.values.push_back({"points", double(profile.points.size() - nanPoints), ""});
    record.values.push_back({"gaps", double(gaps), ""});
    record.values.push_back({"closed", isClosedProfile(profile.points) ? 1.0 : 0.0, ""});
    if (open)
        record.values.push_back({"open", 1.0, ""});
    else if (!runsOnceAroundItsCentre(profile.input.lines, profile.points))
        record.note = notAroundCentre("--open");
}

std::string notAroundCentre(const char* openOption)
{
    return std::string("the closed segmentation does not run once around the centre of its pieces (it crosses "
                       "itself, turns back or leaves pieces out): an open chain of pieces wants ") +
           openOption;
}

FileRecord segmentRecord(const SegmentResult& result)
{
    FileRecord record;
    recordSegmentation(result.profile, result.open, record);
    return record;
}

// For 180 pieces the bound is 900, so 9 gaps still pass and 10 do not; for 20 pieces the minimum
// of 3 gaps decides. Multiplying instead of dividing keeps zero pieces harmless.
bool looksLikeAnOpenScan(std::size_t pieces, std::size_t gaps)
{
    // A closed outline with a few real dropouts has a handful of gaps; one
    // turned the wrong way breaks at nearly every joint.
    return gaps >= 3 && gaps * 100 > 5 * pieces;
}

// Takes off at most one trailing NaN point, from a copy; an empty input gives an empty result.
ProfilePoints writtenPoints(const ProfilePoints& points)
{
    ProfilePoints written = points;
    if (!written.empty() && written.back().hasNaN())
        written.pop_back();
    return written;
}

std::string describeSegmentation(const FileRecord& record, const char* openOption, double glueDistance)
{
    // The record must have been filled by recordSegmentation, since find is dereferenced unchecked
    // here; "open" may be missing and is tested for that.
    const auto count = [&](const char* name) { return std::size_t(record.find(name)->value); };
    const std::size_t pieces = record.samplesIn.value_or(0);
    const std::size_t gaps = count("gaps");
    const bool open = record.find("open") != nullptr;
    std::string text = std::to_string(pieces) + (pieces == 1 ? " line piece" : " line pieces");
    text += headerRowsNote(record);
    text += " -> " + counted(count("points"), "point") + ", ";
    if (record.find("closed")->value != 0)
        text += "closed outline";
    else if (open && gaps == 0)
        text += "one open polyline";
    else
        text += std::to_string(gaps) + (gaps == 1 ? " gap" : " gaps");
    // When the number of gaps already explains the trouble, the note is held back so that the line
    // gives one piece of advice.
    const bool manyGaps = !open && looksLikeAnOpenScan(pieces, gaps);
    if (!manyGaps && !record.note.empty())
        text += "; " + (std::string(openOption) == "--open" ? record.note : notAroundCentre(openOption));
    if (manyGaps) {
        // Without a glue distance every joint that misses by a hair is a
        // gap, in either form: the glue distance is the one to change.
        if (glueDistance > 0)
            text += "; " + std::to_string(gaps) + " gaps in " + std::to_string(pieces) +
                    " pieces look like an open scan: try " + openOption;
        else
            text += "; with --glue-distance 0 only pieces that meet exactly are joined: a small glue distance "
                    "closes the gaps";
    }
    return text;
}

std::string describeSegmentation(const SegmentedProfile& profile, bool open, const char* openOption)
{
    FileRecord record;
    recordSegmentation(profile, open, record);
    return describeSegmentation(record, openOption, profile.glueDistance);
}

} // namespace railmeas

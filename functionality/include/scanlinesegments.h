#pragma once
// Scan-line segmentation: turns an unordered heap of line pieces, as a
// profile scanner delivers them, into one polyline that runs around the
// outline counter-clockwise, with NaN points at the joints that stay open.
//
// Two forms:
// - scanLineSegments suits a closed outline around the scanner (a tunnel,
//   a whole cross-section): each piece is oriented by the side it shows to
//   the centre of the bounding box, and the chain starts with the last piece.
// - scanOpenLineSegments suits a scan that is an open chain of pieces (one
//   side of a rail head, a partial tunnel scan): it starts at a free end and
//   follows the nearest end in either direction, turning pieces as needed.
//
// Both find their candidates through spatial indices; the cost grows about
// like n log n for outlines (a line that spans a wide angle seen from the
// centre is compared with every ray). The closed form compares each ray with
// the lines it may pass behind, so on long pieces that cross each other
// everywhere, where a ray passes behind a share of all of them, its time
// grows like n squared (memory stays about n log n).
//
// Thread safety: the functions work only on their arguments.

#include "parametercheck.h"
#include "profiletypes.h"

namespace railmeas {

// The glue distance the tool and the Python package segment with unless told
// otherwise, in the profile's units (metres for the usual scanner files).
constexpr double DEFAULT_GLUE_DISTANCE = 0.05;

// The closed form: orients, chains and glues the lines (a copy; the input is unchanged) and
// flattens them into points, which are cleared first. Ends that miss each
// other are moved onto the intersection of their lines when both lie closer
// than maxGlueDistance to it. Throws PreconditionError on NaN coordinates.
void scanLineSegments(const ProfileLines& lines, ProfilePoints& points, double maxGlueDistance);

// Whether points, the closed form's polyline of lines, runs once around the
// centre of the lines' bounding box, counter-clockwise, as it does for an
// outline around the scanner: the angles swept seen from the centre add up
// to one turn (across the gaps and back to the first point), the polyline
// neither crosses itself nor turns straight back, passes not through the
// centre, and keeps at least 90% of the pieces' length (no pieces folded
// away). An open scan given to the closed form mostly fails it: it then
// wants the open form. True for no lines (or lines with NaN coordinates).
bool runsOnceAroundItsCentre(const ProfileLines& lines, const ProfilePoints& points);

// The open form: chains the lines with chainOpenLines, glues the joints
// where the chain found the next piece near (the last to the first only
// when there is no free end, so free ends are never moved) and flattens
// them as scanLineSegments does; real gaps become NaN points and an outline
// that does not close ends with one. Throws PreconditionError on NaN
// coordinates.
void scanOpenLineSegments(const ProfileLines& lines, ProfilePoints& points, double maxGlueDistance);

// Turns an open polyline (one that does not end at its first point) so that
// it runs counter-clockwise around centre, the direction in which distances
// on the centre's side come out negative: each run between NaN points is
// reversed when it turns clockwise around centre, and the order of the runs
// is reversed when, run ends to run starts included, they go round
// clockwise. A closed outline, and one already running that way, is left
// exactly as it is. The NaN points stay between the runs (one each) and at
// the ends where there were some.
void orientOpenOutline(ProfilePoints& points, const Eigen::Vector2d& centre);

// Turns every line so that, seen from centre, it runs counter-clockwise, or
// clockwise when its midpoint is hidden behind an odd number of other lines.
void orientLines(ProfileLines& lines, const Eigen::Vector2d& centre);

// Starts with the last line and then repeatedly takes the line whose start
// is nearest to the current chain end (strictly nearer than 32767; equal
// distances to the line first in the list; the first remaining line when no
// start is that near).
ProfileLines chainLines(const ProfileLines& lines);

// Chains pieces that form open runs. An end is joined to another piece when
// it is, within maxJoinDistance, the nearest end of another piece for some
// end of that piece, or when its own nearest end of another piece (within
// maxJoinDistance) lies no farther from it than from the other end of its
// own piece; every other end is free (so a piece at a free end that is
// shorter than maxJoinDistance keeps that end free). The start is the free
// end that comes first counter-clockwise, seen from the centre of the
// bounding box, after the widest angle without any piece end (the side the
// scanner did not see). From a joined chain end, the piece with the nearest
// end is taken next, turned to start there; from a free end, or when that
// end is farther than maxJoinDistance, the chain goes on at the nearest free
// end instead. Equal distances go to the piece first in the list, its first
// end before its second. Without free ends (a closed outline) the start is
// the end first counter-clockwise after the widest angle, and the chain is
// turned round when it runs clockwise.
ProfileLines chainOpenLines(const ProfileLines& lines, double maxJoinDistance);

// Moves the ends of consecutive lines (the last and the first included) onto
// the intersection of their lines when both ends are within maxGlueDistance.
void glueImperfectlyJoinedEdges(ProfileLines& lines, double maxGlueDistance);

// Crossing of the closed segments a->b and c->d; false when they do not cross,
// when one of them is a single point or when they share an end point.
bool segmentIntersection(const Eigen::Vector2d& a, const Eigen::Vector2d& b,
                         const Eigen::Vector2d& c, const Eigen::Vector2d& d,
                         Eigen::Vector2d& intersection);

// Angle of v in (-pi, pi]; exactly horizontal vectors (zero included) give 0
// or pi.
double directionAngle(const Eigen::Vector2d& v);

// The rule for the glue distance a user chooses (see parametercheck.h): a
// finite number of 0 or more, in the profile's units. Throws ParameterError
// naming maxGlueDistance by the caller's names.
void checkGlueDistance(double maxGlueDistance, ParameterNames names);

} // namespace railmeas

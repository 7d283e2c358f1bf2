#pragma once
// Scan-line segmentation: turns an unordered heap of line pieces, as a
// profile scanner delivers them, into one polyline that runs around the
// outline counter-clockwise, with NaN points at the joints that stay open.
//
// The orientation and the chaining steps compare every line with every
// other one: the cost grows with the square of the number of lines.
//
// Thread safety: the functions work only on their arguments.

#include "profiletypes.h"

// Orients, chains and glues the lines (a copy; the input is unchanged) and
// flattens them into points, which are cleared first. Ends that miss each
// other are moved onto the intersection of their lines when both lie closer
// than maxGlueDistance to it. Throws PreconditionError on NaN coordinates.
void scanLineSegments(const ProfileLines& lines, ProfilePoints& points, double maxGlueDistance);

// Turns every line so that, seen from centre, it runs counter-clockwise, or
// clockwise when its midpoint is hidden behind an odd number of other lines.
void orientLines(ProfileLines& lines, const Eigen::Vector2d& centre);

// Starts with the last line and then repeatedly takes the line whose start
// is nearest to the current chain end.
ProfileLines chainLines(const ProfileLines& lines);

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

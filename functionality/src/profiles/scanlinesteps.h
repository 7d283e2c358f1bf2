#pragma once
// Steps shared by the closed and the open scan-line segmentation.

#include "profiletypes.h"

#include <cstdint>
#include <vector>

namespace railmeas {

// Whether any line has a NaN coordinate.
bool hasNaNCoordinate(const ProfileLines& lines);

// Centre of the lines' bounding box (the lines must not be empty).
Eigen::Vector2d boundingBoxCentre(const ProfileLines& lines);

// Moves a.second and b.first onto the intersection of their lines when both
// lie closer than maxGlueDistance to it (nothing when they meet already or
// the lines run parallel the same way).
void glueJoint(ProfileLine& a, ProfileLine& b, double maxGlueDistance);

// The open chain with what the chaining found at each joint: joined[i] is
// 1 when line i + 1 was taken as the one nearest to line i's end (within the
// join distance), 0 where the chain jumped to another free end; closed when
// there was no free end at all.
struct OpenChain
{
    ProfileLines lines;
    std::vector<std::uint8_t> joined;
    bool closed = false;
};
OpenChain chainOpenLinesWithJoints(const ProfileLines& lines, double maxJoinDistance);

} // namespace railmeas

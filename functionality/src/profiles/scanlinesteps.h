#pragma once
// Steps shared by the closed and the open scan-line segmentation.

#include "profiletypes.h"

namespace railmeas {

// Whether any line has a NaN coordinate.
bool hasNaNCoordinate(const ProfileLines& lines);

// Centre of the lines' bounding box (the lines must not be empty).
Eigen::Vector2d boundingBoxCentre(const ProfileLines& lines);

} // namespace railmeas

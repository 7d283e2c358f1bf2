#pragma once
// The visible outline of a rail head seen from above, as a scanner on one
// side of the track delivers it: 492 exactly joined pieces in scanner order,
// from the bottom of the right side face up over the crown to the bottom of
// the left side face, in metres.
//
// Nominal head of a 60 kg rail: 72 mm wide, crown radius 300 mm over the
// middle 20 mm, then radii of 80 mm and 13 mm blending into side faces that
// run 25 mm down at an incline of 1:20.

#include "profiletypes.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace railmeas {

inline ProfilePoints railHeadOutlinePoints()
{
    // One half, from the crown's middle outwards: tangent arcs, then the face.
    ProfilePoints half;
    auto arc = [&](Eigen::Vector2d centre, double radius, double from, double to, int pieces) {
        for (int k = 1; k <= pieces; ++k) {
            const double a = from + (to - from) * k / pieces;
            half.push_back(centre + radius * Eigen::Vector2d(std::cos(a), std::sin(a)));
        }
    };
    const double half_pi = std::numbers::pi / 2;
    half.push_back({0, 0});
    const double a1 = std::asin(10.0 / 300.0);
    arc({0, -300}, 300, half_pi, half_pi - a1, 66);
    // Each following arc shares the tangent at the joint: its centre lies on
    // the radius through the joint.
    const Eigen::Vector2d p1 = half.back();
    const Eigen::Vector2d c2 = p1 + (Eigen::Vector2d(0, -300) - p1).normalized() * 80;
    const double a2 = std::asin((25.0 - c2.x()) / 80.0);
    arc(c2, 80, half_pi - a1, half_pi - a2, 70);
    const Eigen::Vector2d p2 = half.back();
    const Eigen::Vector2d c3 = p2 + (c2 - p2).normalized() * 13;
    const double faceAngle = std::atan(1.0 / 20.0); // the face leans out by 1:20 going down
    arc(c3, 13, half_pi - a2, -faceAngle, 50);
    const Eigen::Vector2d p3 = half.back();
    for (int k = 1; k <= 60; ++k)
        half.push_back(p3 + Eigen::Vector2d(25.0 / 20.0, -25.0) * (k / 60.0));

    // Right half from the bottom up, then the left half (mirrored) down.
    ProfilePoints outline;
    for (auto it = half.rbegin(); it != half.rend(); ++it)
        outline.push_back(*it / 1000.0);
    for (std::size_t k = 1; k < half.size(); ++k)
        outline.push_back(Eigen::Vector2d(-half[k].x(), half[k].y()) / 1000.0);
    return outline;
}

inline ProfileLines piecesOf(const ProfilePoints& points)
{
    ProfileLines lines;
    for (std::size_t k = 1; k < points.size(); ++k)
        lines.push_back(ProfileLine{points[k - 1], points[k]});
    return lines;
}

} // namespace railmeas

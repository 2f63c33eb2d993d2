// World to camera space for the preview's renderer: the space the deliverables
// shade in.
#ifndef COOLWARM_TOOL_CAMERAFRAME_H
#define COOLWARM_TOOL_CAMERAFRAME_H

#include "scene/scene.h"

#include <cmath>

namespace cwtool {

// World to camera space: the camera looks down -z with y up, as Maya's
// camera space does.
struct CameraFrame {
    Vec3 eye, right, up, back;
    float tanHalf;

    explicit CameraFrame(const CameraView& c)
    {
        eye = c.eye;
        back = normalized(c.eye - c.target);
        cameraBasis(back, right, up);
        tanHalf = std::tan(0.5f * c.fovY * kPi / 180.0f);
    }
    Vec3 toCamera(const Vec3& d) const { return {tone::dot(d, right), tone::dot(d, up), tone::dot(d, back)}; }
    Vec3 pointToCamera(const Vec3& p) const { return toCamera(p - eye); }
    Vec3 toWorld(const Vec3& d) const { return d.x * right + d.y * up + d.z * back; }
    Vec3 pointToWorld(const Vec3& p) const { return eye + toWorld(p); }
};

}  // namespace cwtool

#endif

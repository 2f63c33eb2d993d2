// What a picture's pixels show: the shading, or two looks at the geometry that
// help set the node's outline width: where its outline band falls (over the
// shading or on its own), and how squarely each surface faces the camera, in
// false colour.
#ifndef COOLWARM_TOOL_SHOW_H
#define COOLWARM_TOOL_SHOW_H

#include "look/look.h"
#include "scene/scene.h"

#include <string>
#include <vector>

namespace cwtool {

enum class Show { Shaded, Outline, OutlineOnly, Facing };

// "shaded", "outline", "outline-only" or "facing", as --show and the API name them.
const char* showName(Show show);
bool parseShow(const std::string& text, Show& show);
// The names, in that order, and as a list for messages.
std::vector<std::string> showNames();
std::string showNameList();

// Whether the pixel needs the renderer's shading.
inline bool showsShading(Show show) { return show == Show::Shaded || show == Show::Outline; }

// The linear colour of a pixel that hit a surface: `shaded` (used by Shaded
// and Outline) changed as `show` says. The band is the node's own test for
// `outlineWidth` against the unit normal and the unit direction of the ray.
Vec3 shownColour(Show show, float outlineWidth, const Vec3& unitNormal, const Vec3& unitView, const Vec3& shaded);

// The outline width a look gives the node, within its hard range, for when
// no node is made.
float outlineWidthOf(const Look& look);

// The facing ratio |dot(-V, N)| from 0 (grazing) to 1 (facing) in false
// colour: blue, cyan, green, yellow, red.
Vec3 facingColour(float ratio);

}  // namespace cwtool

#endif

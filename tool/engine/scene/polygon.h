// Internal to scene/: an OBJ face of any number of corners as triangles, in
// time that grows with its corners times its reflex corners at most, and
// linearly for a hostile one.
#ifndef COOLWARM_TOOL_POLYGON_H
#define COOLWARM_TOOL_POLYGON_H

#include <cstddef>
#include <vector>

namespace cwtool {

// Appends to `triangles` three indices into the polygon's corners (0 to n-1)
// for each of its n - 2 triangles, wound as the polygon is. `xyz` holds the
// corners' positions, x, y and z of each. The polygon is split on the plane it
// mostly faces by clipping ears; a corner on a straight line, a repeated one
// or a needle gives a triangle without area. A face that is no simple polygon
// (its edges cross) still gives n - 2 triangles, which may overlap.
void triangulatePolygon(const std::vector<double>& xyz, std::vector<std::size_t>& triangles);

}  // namespace cwtool

#endif

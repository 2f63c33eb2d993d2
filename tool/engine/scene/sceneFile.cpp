/*
 * Reads a JSON scene file into a Scene, checking every field's type and range and throwing
 * InputError with the file and the field's path on the first problem. Fields holds those checks
 * and the message format. Meshes are read first, each built-in or loaded from an OBJ file relative
 * to the scene file's folder, then transformed and checked against single precision. placeScene
 * then sets scene.placement, and only after that are lights and camera read, because their
 * positions in file units are converted through it. Without a "lights" list the model lights are
 * placed around the framed meshes' bounding sphere.
 */
#include "sceneFile.h"

#include "core/errors.h"
#include "core/fileInput.h"
#include "core/jsonInput.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <sstream>

namespace cwtool {

using nlohmann::json;

namespace {

// Both reading and parsing take the same byte cap and name `what` in their errors.
json readJson(const std::string& path, const std::string& what)
{
    return parseJsonText(readRegularFile(path, kMaxJsonFileBytes, what), kMaxJsonFileBytes, what);
}

// Reads fields of one file, naming the file and the field in every complaint.
class Fields {
public:
    // `what` opens every message, e.g. "--scene 'a.json': meshes[0].scale: a scale of 0 flattens
    // the mesh".
    explicit Fields(std::string what) : what_(std::move(what)) {}

    // Never returns, so callers can go on after a failed check as if the value were good.
    [[noreturn]] void fail(const std::string& field, const std::string& problem) const
    {
        throw InputError(what_ + ": " + field + ": " + problem);
    }

    // Fails on a non-object or on the first key not in `known`; an empty object passes. E.g. key
    // "colour" under "lights[1]" gives "lights[1].colour: unknown field (expected one of name,
    // type, ...)".
    void onlyKeys(const json& object, const std::string& field, std::initializer_list<const char*> known) const
    {
        if (!object.is_object())
            fail(field, "expected an object, got " + jsonPreview(object));
        for (auto it = object.begin(); it != object.end(); ++it) {
            bool ok = false;
            std::string list;
            for (const char* k : known) {
                ok = ok || it.key() == k;
                list += (list.empty() ? "" : ", ") + std::string(k);
            }
            if (!ok)
                fail(join(field, it.key()), "unknown field (expected one of " + list + ")");
        }
    }

    // Bounds are inclusive, and the negated test also rejects NaN. The value is narrowed to float
    // only after the check.
    float number(const json& value, const std::string& field, double lo, double hi) const
    {
        if (!value.is_number())
            fail(field, "expected a number, got " + jsonPreview(value));
        const double v = value.get<double>();
        if (!(v >= lo && v <= hi))
            fail(field, jsonPreview(value) + " is out of range (" + range(lo, hi) + ")");
        return static_cast<float>(v);
    }

    // Kept in double precision: a position in the file's units.
    std::array<double, 3> point(const json& value, const std::string& field) const
    {
        // Unlike triple, each coordinate stays a double and may reach 1e30, so a far-off position
        // in file units keeps its precision until toScene subtracts the origin.
        if (!value.is_array() || value.size() != 3)
            fail(field, "expected three numbers [x, y, z], got " + jsonPreview(value));
        std::array<double, 3> p{};
        for (int i = 0; i < 3; ++i) {
            const std::string f = field + "[" + std::to_string(i) + "]";
            if (!value[i].is_number())
                fail(f, "expected a number, got " + jsonPreview(value[i]));
            p[i] = value[i].get<double>();
            if (!(p[i] >= -1e30 && p[i] <= 1e30))
                fail(f, jsonPreview(value[i]) + " is out of range (" + range(-1e30, 1e30) + ")");
        }
        return p;
    }

    // Each element is checked by number, so errors name the index, e.g. "camera.rotate[2]"; the
    // default range is ±1e6.
    Vec3 triple(const json& value, const std::string& field, double lo = -1e6, double hi = 1e6) const
    {
        if (!value.is_array() || value.size() != 3)
            fail(field, "expected three numbers [x, y, z], got " + jsonPreview(value));
        return {number(value[0], field + "[0]", lo, hi), number(value[1], field + "[1]", lo, hi),
                number(value[2], field + "[2]", lo, hi)};
    }

    // A grey level or [r, g, b], none negative.
    Vec3 colour(const json& value, const std::string& field) const
    {
        // A single number is a grey: 0.5 gives (0.5, 0.5, 0.5).
        if (value.is_number()) {
            const float g = number(value, field, 0.0, 1e6);
            return {g, g, g};
        }
        if (!value.is_array() || value.size() != 3)
            fail(field, "expected a grey level or [r, g, b], got " + jsonPreview(value));
        return triple(value, field, 0.0, 1e6);
    }

    bool flag(const json& value, const std::string& field) const
    {
        if (!value.is_boolean())
            fail(field, "expected true or false, got " + jsonPreview(value));
        return value.get<bool>();
    }

    std::string text(const json& value, const std::string& field) const
    {
        // Rejects "" as well as non-strings, so callers may index the first character.
        if (!value.is_string() || value.get<std::string>().empty())
            fail(field, "expected a non-empty string, got " + jsonPreview(value));
        return value.get<std::string>();
    }

    // An empty parent gives the key alone, otherwise a dotted path such as "meshes[0].up".
    static std::string join(const std::string& field, const std::string& key)
    {
        return field.empty() ? key : field + "." + key;
    }

private:
    // Default stream formatting, so 1e30 prints as "1e+30".
    static std::string range(double lo, double hi)
    {
        std::ostringstream o;
        o << "from " << lo << " to " << hi;
        return o.str();
    }

    std::string what_;
};

// Keeps the trailing slash so the result can be prefixed directly: "scenes/a.json" gives
// "scenes/", while a bare "a.json" gives "", leaving relative OBJ paths to the current directory.
// Only '/' counts as a separator.
std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// A position given in the file's units, in the scene's (placed) coordinates.
Vec3 toScene(const Scene& scene, const std::array<double, 3>& p)
{
    // The inverse of the placement: origin (10, 0, 0) and unit 2 take (12, 4, 0) to (1, 2, 0).
    // Valid only once placeScene has set scene.placement.
    const Placement& o = scene.placement;
    return {static_cast<float>((p[0] - o.origin[0]) / o.unit), static_cast<float>((p[1] - o.origin[1]) / o.unit),
            static_cast<float>((p[2] - o.origin[2]) / o.unit)};
}

// `defaults` are the caller's mesh options, overridden per mesh; OBJ notes are appended to
// `notes`.
Mesh readMesh(const Fields& f, const json& m, const std::string& field, const std::string& sceneFolder,
              const MeshOptions& defaults, const std::string& sceneWhat, std::vector<std::string>& notes)
{
    f.onlyKeys(m, field, {"name", "builtin", "obj", "crease", "normals", "up", "translate", "rotate", "scale"});
    Mesh mesh;
    // Equal answers mean both keys or neither.
    if (m.contains("builtin") == m.contains("obj"))
        f.fail(field, "give exactly one of \"builtin\" and \"obj\"");
    if (m.contains("builtin")) {
        const std::string name = f.text(m["builtin"], field + ".builtin");
        if (!builtinMesh(name, mesh))
            f.fail(field + ".builtin", "unknown built-in mesh '" + name + "' (sphere, torus, box or ground)");
        // A built-in has no file options, so these keys are errors rather than ignored.
        for (const char* objOnly : {"crease", "normals", "up"})
            if (m.contains(objOnly))
                f.fail(field + "." + objOnly, std::string("only an OBJ mesh takes \"") + objOnly + "\"");
    } else {
        std::string file = f.text(m["obj"], field + ".obj");
        // A path not starting with '/' is taken relative to the scene file's folder.
        if (file[0] != '/')
            file = sceneFolder + file;
        // creaseGiven is set with a crease so loading can note a crease that has nothing to act
        // on.
        MeshOptions options = defaults;
        if (m.contains("crease")) {
            options.creaseDegrees = f.number(m["crease"], field + ".crease", 0.0, 180.0);
            options.creaseGiven = true;
        }
        if (m.contains("normals")) {
            const std::string normals = f.text(m["normals"], field + ".normals");
            if (!parseNormalSource(normals, options.normals))
                f.fail(field + ".normals", "unknown normals '" + normals + "' (file, smooth or flat)");
        }
        if (m.contains("up")) {
            const std::string up = f.text(m["up"], field + ".up");
            if (!parseUpAxis(up, options.up))
                f.fail(field + ".up", "unknown up axis '" + up + "' (y or z)");
        }
        // The label tells the user which scene and field named the file when loading fails.
        mesh = loadObjMesh(file, options, sceneWhat + ": " + field + ".obj", &notes);
    }
    // Applied after loading, so it replaces the built-in's or the OBJ's own name.
    if (m.contains("name"))
        mesh.name = f.text(m["name"], field + ".name");
    const std::array<double, 3> translate =
        m.contains("translate") ? f.point(m["translate"], field + ".translate") : std::array<double, 3>{0, 0, 0};
    const Vec3 rotate = m.contains("rotate") ? f.triple(m["rotate"], field + ".rotate") : Vec3{0, 0, 0};
    Vec3 scale{1.0f, 1.0f, 1.0f};
    if (m.contains("scale")) {
        const json& s = m["scale"];
        // A single number scales uniformly. Negative values are accepted, and transformMesh flips
        // the winding for a mirror.
        scale = s.is_number() ? Vec3{1, 1, 1} * f.number(s, field + ".scale", -1e6, 1e6) : f.triple(s, field + ".scale");
        if (scale.x == 0.0f || scale.y == 0.0f || scale.z == 0.0f)
            f.fail(field + ".scale", "a scale of 0 flattens the mesh");
    }
    // Positions take scale and rotation; the translation goes into the double-precision placement
    // origin only.
    transformMesh(mesh, translate, rotate, scale);
    // The mesh's reach in the file's units must stay within single precision.
    double reach = 0.0;
    for (const Vec3& p : mesh.positions)
        reach = std::max({reach, std::fabs(static_cast<double>(p.x)), std::fabs(static_cast<double>(p.y)),
                          std::fabs(static_cast<double>(p.z))});
    const Placement& o = mesh.placement;
    reach = reach * o.unit + std::max({std::fabs(o.origin[0]), std::fabs(o.origin[1]), std::fabs(o.origin[2])});
    // The negated test also fails an infinite or NaN reach; the message points at ".scale" when
    // one was given.
    if (!(reach <= std::numeric_limits<float>::max()))
        f.fail(field + (m.contains("scale") ? ".scale" : ""), "the mesh would reach beyond single precision (" +
                                                                 std::to_string(reach) + " units from the origin)");
    return mesh;
}

// `index` only names an unnamed light: the first becomes "light1". `scene` must already be placed.
SceneLight readLight(const Fields& f, const json& l, const std::string& field, int index, const Scene& scene)
{
    f.onlyKeys(l, field, {"name", "type", "position", "direction", "color", "intensity", "emitDiffuse",
                          "emitSpecular", "emitAmbient", "renderers"});
    SceneLight light;
    light.name = l.contains("name") ? f.text(l["name"], field + ".name") : "light" + std::to_string(index + 1);
    const std::string type = l.contains("type") ? f.text(l["type"], field + ".type") : "point";
    if (type == "point") {
        light.kind = SceneLight::Point;
        if (!l.contains("position"))
            f.fail(field, "a point light needs a \"position\"");
        if (l.contains("direction"))
            f.fail(field + ".direction", "a point light has a position, not a direction");
        // A position is converted into placed coordinates, whereas a direction is taken as given.
        light.position = toScene(scene, f.point(l["position"], field + ".position"));
    } else if (type == "directional") {
        light.kind = SceneLight::Directional;
        if (!l.contains("direction"))
            f.fail(field, "a directional light needs a \"direction\" (the way its light travels)");
        if (l.contains("position"))
            f.fail(field + ".position", "a directional light has a direction, not a position");
        light.direction = f.triple(l["direction"], field + ".direction");
        // A zero vector is rejected before normalising, since normalized would return it
        // unchanged.
        if (!(length(light.direction) > 0.0f))
            f.fail(field + ".direction", "the direction has no length");
        light.direction = normalized(light.direction);
    } else {
        f.fail(field + ".type", "unknown light type '" + type + "' (point or directional)");
    }
    if (l.contains("color"))
        light.colour = f.colour(l["color"], field + ".color");
    if (l.contains("intensity"))
        light.intensity = f.number(l["intensity"], field + ".intensity", 0.0, 1e6);
    if (l.contains("emitDiffuse"))
        light.emitDiffuse = f.flag(l["emitDiffuse"], field + ".emitDiffuse");
    if (l.contains("emitSpecular"))
        light.emitSpecular = f.flag(l["emitSpecular"], field + ".emitSpecular");
    if (l.contains("emitAmbient"))
        light.emitAmbient = f.flag(l["emitAmbient"], field + ".emitAmbient");
    if (l.contains("renderers")) {
        const json& r = l["renderers"];
        if (!r.is_array())
            f.fail(field + ".renderers", "expected a list of \"maya\" and \"mentalray\"");
        // The list replaces both defaults: an empty list leaves the light to neither renderer, and
        // a repeated name has no further effect.
        light.maya = light.mentalRay = false;
        for (std::size_t i = 0; i < r.size(); ++i) {
            const std::string name = f.text(r[i], field + ".renderers[" + std::to_string(i) + "]");
            if (name == "maya")
                light.maya = true;
            else if (name == "mentalray")
                light.mentalRay = true;
            else
                f.fail(field + ".renderers[" + std::to_string(i) + "]", "unknown renderer '" + name +
                                                                          "' (maya or mentalray)");
        }
    }
    return light;
}

// Giving a target turns fitting off, so resolveCamera aims at that target instead of the framed
// meshes.
void readCamera(const Fields& f, const json& c, Scene& scene)
{
    f.onlyKeys(c, "camera", {"azimuth", "elevation", "distance", "target", "position", "fov"});
    Camera& cam = scene.camera;
    if (c.contains("target")) {
        cam.target = toScene(scene, f.point(c["target"], "camera.target"));
        cam.fitTarget = false;
    }
    if (c.contains("fov"))
        cam.fovY = f.number(c["fov"], "camera.fov", 1.0, 170.0);
    // A position is turned into the orbit form. The target is the bounding sphere's centre unless
    // one was given, and the result is pinned with fitTarget off.
    if (c.contains("position")) {
        for (const char* angle : {"azimuth", "elevation", "distance"})
            if (c.contains(angle))
                f.fail(std::string("camera.") + angle, "give either \"position\" or azimuth/elevation/distance");
        Vec3 centre;
        float radius;
        boundingSphere(scene, centre, radius);
        const Vec3 target = cam.fitTarget ? centre : cam.target;
        const Vec3 d = toScene(scene, f.point(c["position"], "camera.position")) - target;
        const float distance = length(d);
        if (!(distance > 0.0f))
            f.fail("camera.position", "the camera sits on its target");
        cam.target = target;
        cam.fitTarget = false;
        cam.distance = distance;
        // The clamp keeps asin defined when rounding pushes d.y / distance past ±1. E.g. d = (3,
        // 4, 0) gives distance 5, elevation asin(0.8) ≈ 53.1 and azimuth atan2(3, 0) = 90.
        cam.elevation = std::asin(std::max(-1.0f, std::min(1.0f, d.y / distance))) * 180.0f / 3.14159265f;
        cam.azimuth = std::atan2(d.x, d.z) * 180.0f / 3.14159265f;
        return;
    }
    if (c.contains("azimuth"))
        cam.azimuth = f.number(c["azimuth"], "camera.azimuth", -360.0, 360.0);
    if (c.contains("elevation"))
        cam.elevation = f.number(c["elevation"], "camera.elevation", -90.0, 90.0);
    if (c.contains("distance"))
        cam.distance = static_cast<float>(f.number(c["distance"], "camera.distance", 1e-6, 1e6) / scene.placement.unit);
}

}  // namespace

// Leaves `up` untouched when the text is neither "y" nor "z".
bool parseUpAxis(const std::string& text, UpAxis& up)
{
    if (text != "y" && text != "z")
        return false;
    up = text == "z" ? UpAxis::Z : UpAxis::Y;
    return true;
}

// Leaves `normals` untouched and returns false for any other word.
bool parseNormalSource(const std::string& text, NormalSource& normals)
{
    if (text == "file")
        normals = NormalSource::File;
    else if (text == "smooth")
        normals = NormalSource::Smooth;
    else if (text == "flat")
        normals = NormalSource::Flat;
    else
        return false;
    return true;
}

// The scene's `what` quotes the path as the --scene option names it, e.g. "--scene 'a.json'".
Scene loadSceneFile(const std::string& path, const MeshOptions& options)
{
    const std::string what = "--scene '" + path + "'";
    const json doc = readJson(path, what);
    const Fields f(what);
    f.onlyKeys(doc, "the file", {"camera", "lights", "background", "material", "meshes"});
    Scene scene;
    scene.description = "scene file: " + path;
    // At least one mesh is required, since placement and framing need positions.
    if (!doc.contains("meshes") || !doc["meshes"].is_array() || doc["meshes"].empty())
        f.fail("meshes", "expected a non-empty list of meshes");
    for (std::size_t i = 0; i < doc["meshes"].size(); ++i)
        scene.meshes.push_back(readMesh(f, doc["meshes"][i], "meshes[" + std::to_string(i) + "]", folderOf(path),
                                        options, what, scene.notes));
    // From here on, positions are in the placed scene's coordinates.
    placeScene(scene, what);
    // A present "lights" list, even an empty one, replaces the default lights.
    if (doc.contains("lights")) {
        if (!doc["lights"].is_array())
            f.fail("lights", "expected a list of lights");
        for (std::size_t i = 0; i < doc["lights"].size(); ++i)
            scene.lights.push_back(readLight(f, doc["lights"][i], "lights[" + std::to_string(i) + "]",
                                             static_cast<int>(i), scene));
    } else {
        // Placed around the framed meshes' bounding sphere in placed coordinates.
        Vec3 centre;
        float radius;
        boundingSphere(scene, centre, radius);
        scene.lights = modelLights(centre, radius);
    }
    // Read after placement, because a camera position is converted and measured against the placed
    // meshes.
    if (doc.contains("camera"))
        readCamera(f, doc["camera"], scene);
    if (doc.contains("background"))
        scene.background = f.colour(doc["background"], "background");
    // The scene's material is parsed by the look reader with this file's name for its errors.
    if (doc.contains("material"))
        scene.material = lookFromJson(doc["material"], what, "material");
    return scene;
}

}  // namespace cwtool

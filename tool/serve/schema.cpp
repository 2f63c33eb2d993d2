// What the page can tune and show: the controls, grouped as the attribute
// editor groups them, the scenes, and the schema that describes them.
#include "lookdev.h"
#include "rayShelf.h"

#include "look/reference.h"
#include "shade/describe.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace cwtool {
namespace lookdev {

namespace {


// The attribute reference's one line on a control, with a capital letter and
// a full stop for a tooltip.
std::string description(const std::string& name)
{
    // The note is looked up under the name `targetOf` gives for the control, and a control with no
    // note gets an empty tooltip.
    const AttributeNote* note = attributeNote(targetOf(name).name);
    if (!note)
        return "";
    std::string text = note->meaning;
    // The character goes through unsigned char because `std::toupper` needs a value an unsigned
    // char can hold.
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text + ".";
}

// One side's default and ranges.
ordered_json sideJson(const Control& c)
{
    ordered_json j = ordered_json::object();
    // A boolean's default is sent as true or false from whether its first number is nonzero, a
    // colour's as the whole list, and anything else as its first number.
    if (c.kind == Control::Boolean)
        j["default"] = c.defaults[0] != 0.0;
    else if (c.kind == Control::Color)
        j["default"] = c.defaults;
    else
        j["default"] = c.defaults[0];
    // An unset hard limit is sent as null, so the page can tell "no limit" from a limit of zero.
    j["min"] = c.hasMin ? ordered_json(c.min) : ordered_json(nullptr);
    j["max"] = c.hasMax ? ordered_json(c.max) : ordered_json(nullptr);
    // Only float controls get a soft range, since only they have a slider.
    if (c.kind == Control::Float) {
        j["softMin"] = c.softMin;
        j["softMax"] = c.softMax;
    }
    return j;
}

ordered_json controlJson(const PageControl& c)
{
    // Indexed by the control's kind, so this table must follow the order in which Control numbers
    // its kinds.
    static const char* const kKinds[] = {"float", "color", "boolean"};
    ordered_json j{{"name", c.name}, {"group", c.group}, {"type", kKinds[c.kind]}, {"description", description(c.name)}};
    j["renderers"] = ordered_json::array();
    j["sides"] = ordered_json::object();
    for (const Control& side : c.sides) {
        // A side is Maya's when its `maya` flag is set and mental ray's otherwise, and its
        // settings sit under that renderer's key.
        const char* renderer = side.maya ? "maya" : "mentalray";
        j["renderers"].push_back(renderer);
        j["sides"][renderer] = sideJson(side);
    }
    return j;
}

// `fitted`: the scene leaves the distance to the picture, so a request that
// moves the camera without one is fitted again; otherwise it must send it.
ordered_json cameraJson(const Orbit& o, bool fitted)
{
    // The zoom range is a hundredth to a hundred times the starting distance, so a distance of 5
    // allows 0.05 to 500.
    return ordered_json{{"azimuth", o.azimuth},
                        {"elevation", o.elevation},
                        {"distance", o.distance},
                        {"fitted", fitted},
                        {"minDistance", 0.01 * o.distance},
                        {"maxDistance", 100.0 * o.distance}};
}

}  // namespace

std::vector<Control> buildSideControls(const MayaPlugin& plugin, const MentalRayShader& shader)
{
    std::vector<Control> sides;
    for (const auto& a : plugin.type().attributes) {
        // Only the node's user attributes become controls; other kinds than boolean and compound
        // keep Control's own default kind.
        if (!isUserAttribute(plugin.type(), *a))
            continue;
        Control c;
        c.name = a->longName;
        c.maya = true;
        if (a->kind == mayahost::AttrKind::Boolean)
            c.kind = Control::Boolean;
        else if (a->kind == mayahost::AttrKind::Compound)
            c.kind = Control::Color;
        c.defaults.assign(a->defaultValue, a->defaultValue + a->valueCount());
        c.hasMin = a->hardMin.set;
        c.hasMax = a->hardMax.set;
        // Both limits are read even when unset, and `hasMin` and `hasMax` say whether they count.
        c.min = a->hardMin.value[0];
        c.max = a->hardMax.value[0];
        // A missing soft limit falls back to the hard one, then to 0 and 1, so an attribute with
        // no soft min and a hard min of -1 starts its slider at -1.
        c.softMin = a->softMin.set ? a->softMin.value[0] : c.hasMin ? c.min : 0.0;
        c.softMax = a->softMax.set ? a->softMax.value[0] : c.hasMax ? c.max : 1.0;
        sides.push_back(c);
    }
    for (const mrhost::Parameter& p : shader.declaration().parameters) {
        if (!isUserParameter(p))
            continue;  // vectors are per-sample inputs
        Control c;
        c.name = p.name;
        c.mentalray = true;
        if (p.type == "boolean")
            c.kind = Control::Boolean;
        else if (p.type == "color")
            c.kind = Control::Color;
        // A colour takes three defaults and anything else one; fewer defaults are padded with
        // zeros, so a colour declared with just 0.5 becomes 0.5, 0, 0.
        const std::size_t count = c.kind == Control::Color ? 3 : 1;
        c.defaults.assign(p.defaults.begin(), p.defaults.begin() + std::min(count, p.defaults.size()));
        c.defaults.resize(count, 0.0);
        // Writes the hint's value only when the shader gives one and reports whether it did, so
        // missing soft hints keep Control's starting range.
        const auto hint = [&](const char* key, double& into) {
            const auto h = p.hints.find(key);
            if (h != p.hints.end())
                into = h->second;
            return h != p.hints.end();
        };
        hint("softmin", c.softMin);
        hint("softmax", c.softMax);
        c.hasMin = hint("min", c.min);
        c.hasMax = hint("max", c.max);
        sides.push_back(c);
    }
    return sides;
}

namespace {

// Where light `l` comes from, seen from `centre`.
Orbit lightOrbit(const SceneLight& l, const Vec3& centre)
{
    // The direction points from the centre towards the light: from the offset for a point light,
    // against the beam for any other.
    const Vec3 from = normalized(l.kind == SceneLight::Point ? l.position - centre : -l.direction);
    Orbit o;
    o.name = l.name;
    // Azimuth is measured around y from +z, so a light straight along +x gives 90 degrees.
    o.azimuth = std::atan2(from.x, from.z) * 180.0f / kPi;
    // The clamp keeps rounding in `normalized` from pushing asin's argument past ±1.
    o.elevation = std::asin(std::clamp(from.y, -1.0f, 1.0f)) * 180.0f / kPi;
    o.intensity = l.intensity;
    return o;
}

ordered_json lightsJson(const SceneEntry& e)
{
    ordered_json lights = ordered_json::array();
    // Walks the scene's lights and the entry's orbits together by index, relying on `makeEntry`
    // building one orbit per scene light in the same order.
    for (std::size_t i = 0; i < e.lights.size(); ++i) {
        const SceneLight& l = e.scene->lights[i];
        ordered_json renderers = ordered_json::array();
        if (l.maya)
            renderers.push_back("maya");
        if (l.mentalRay)
            renderers.push_back("mentalray");
        const Orbit& o = e.lights[i];
        lights.push_back(ordered_json{{"name", o.name}, {"azimuth", o.azimuth}, {"elevation", o.elevation},
                                      {"intensity", o.intensity}, {"color", {l.colour.x, l.colour.y, l.colour.z}},
                                      {"renderers", renderers}});
    }
    return lights;
}

}  // namespace

ordered_json sceneJson(const SceneEntry& e, const std::vector<Control>& sides)
{
    const Vec3& b = e.scene->background;
    // Only scenes read from a model or scene file count as models.
    const bool model = e.source.kind == SceneSource::Obj || e.source.kind == SceneSource::SceneFile;
    // The camera is fitted when the scene's own distance is not positive, which also treats NaN as
    // unset.
    return ordered_json{{"id", e.id},
                        {"label", e.label},
                        {"description", e.scene->description},
                        // The scene's own look over the built-in one: where the page starts.
                        {"look", lookObject(e.look, sides)},
                        {"camera", cameraJson(e.camera, !(e.scene->camera.distance > 0.0f))},
                        {"lights", lightsJson(e)},
                        {"background", {b.x, b.y, b.z}},
                        // Whether --up, --normals and --crease apply.
                        {"model", model}};
}

std::vector<PageControl> buildControls(const std::vector<Control>& sides, const std::vector<Look>& looks)
{
    std::vector<PageControl> controls;
    for (const Control& side : sides) {
        // Sides with the same name share one page control, kept in the order each name first
        // appears and grouped by that name.
        auto same = std::find_if(controls.begin(), controls.end(), [&](const PageControl& c) { return c.name == side.name; });
        if (same == controls.end()) {
            controls.push_back(PageControl{side.name, groupOf(side.name), side.kind, {}});
            same = controls.end() - 1;
        }
        // A copy, so widening its soft range leaves the caller's sides alone.
        Control c = side;
        // The slider reaches past each value the looks give this side, so that
        // values either side of it are a drag away, within the hard limits.
        for (const Look& look : looks) {
            const std::vector<Setting> values = look.side(side.maya);
            auto v = std::find_if(values.begin(), values.end(), [&](const Setting& s) { return s.name == side.name; });
            // Only float sides with a number in this look can widen the slider.
            if (c.kind != Control::Float || v == values.end() || v->numbers.empty())
                continue;
            const double value = v->numbers[0];
            // A value at or below the soft min widens it to the value or twice it, whichever is
            // lower, never below a hard min: soft min 0 and value -0.5 give -1.
            if (value <= c.softMin && !(c.hasMin && value <= c.min))
                c.softMin = std::max(c.hasMin ? c.min : -HUGE_VAL, std::min(value, 2.0 * value));
            // Likewise upwards: soft max 1 and value 3 give 6, capped at any hard max; a value at
            // or beyond a hard limit leaves the range as it was.
            if (value >= c.softMax && !(c.hasMax && value >= c.max))
                c.softMax = std::min(c.hasMax ? c.max : HUGE_VAL, std::max(value, 2.0 * value));
        }
        c.group = same->group;
        same->sides.push_back(c);
    }
    return controls;
}

ordered_json lookObject(const Look& look, const std::vector<Control>& sides)
{
    std::vector<std::string> booleans;
    for (const Control& c : sides)
        if (c.kind == Control::Boolean)
            booleans.push_back(c.name);
    // `lookJson` returns text, which is parsed back so the look can be nested inside a larger JSON
    // value.
    return ordered_json::parse(lookJson(look, false, booleans));
}

SceneEntry makeEntry(const std::string& id, const std::string& label, const SceneSource& source,
                     std::shared_ptr<const Scene> scene, const Look& look)
{
    SceneEntry e{id, label, source, std::move(scene), look, {}, {}};
    // The scene's material is set over the look passed in, so the entry starts from the scene's
    // own values.
    e.look.set(e.scene->material);
    const Camera& c = e.scene->camera;
    // The 4:3 aspect only serves to resolve where the camera sits; the distance is eye-to-target
    // length scaled by the placement unit.
    const CameraView view = resolveCamera(*e.scene, 4.0f / 3.0f);
    // In the file's units, as --camera takes it.
    e.camera = {"", c.azimuth, c.elevation,
                static_cast<float>(length(view.eye - view.target) * e.scene->placement.unit), 1.0f};
    Vec3 centre;
    float radius;
    boundingSphere(*e.scene, centre, radius);
    // One orbit per scene light, in the scene's order, as `lightsJson` expects.
    for (const SceneLight& l : e.scene->lights)
        e.lights.push_back(lightOrbit(l, centre));
    return e;
}

ordered_json schemaJson(const Look& look, const std::vector<PageControl>& controls,
                        const std::vector<SceneEntry>& scenes, const MayaPlugin& plugin,
                        const MentalRayShader& shader)
{
    ordered_json groups = ordered_json::array();
    for (const std::string& g : attributeGroups())
        groups.push_back(g);
    // The extra group always comes after the attribute editor's groups.
    groups.push_back(kExtraGroup);
    // Flattening the page controls gives every side with the soft ranges `buildControls` widened.
    std::vector<Control> sides;
    ordered_json controlList = ordered_json::array();
    for (const PageControl& c : controls) {
        controlList.push_back(controlJson(c));
        sides.insert(sides.end(), c.sides.begin(), c.sides.end());
    }
    ordered_json sceneList = ordered_json::array();
    for (const SceneEntry& e : scenes)
        sceneList.push_back(sceneJson(e, sides));
    return ordered_json{
        {"look", lookObject(look, sides)},
        {"groups", groups},
        {"controls", controlList},
        {"scenes", sceneList},
        {"renderers", {"both", "maya", "mentalray"}},
        {"formats", {"png", "exr"}},
        {"panelGap", kPanelGap},
        {"limits",
         {{"maxWidth", kMaxSize}, {"maxHeight", kMaxSize}, {"maxSamples", kMaxSamples},
          {"maxRequestBytes", kMaxRequestBytes}, {"irradianceSamples", kDefaultIrradianceSamples},
          {"maxIrradianceSamples", kMaxIrradianceSamples}}},
        {"node", describeNode(plugin)},
        {"shader", describeShader(shader)},
    };
}

SceneShelf::SceneShelf(const std::vector<SceneEntry>& entries)
{
    // Startup scenes go into `loaded_`, which only the constructor writes and nothing evicts, so
    // `get` can read it without the mutex.
    for (const SceneEntry& e : entries)
        loaded_.push_back({e.source, e.scene});
}

std::shared_ptr<const Scene> SceneShelf::get(const SceneSource& source)
{
    for (const Kept& k : loaded_)
        if (sameRead(k.source, source))
            return k.scene;
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return sameRead(k.source, source); });
    if (found != kept_.end()) {
        // Rotating the hit to the front keeps the list ordered from most to least recently used.
        std::rotate(kept_.begin(), found, found + 1);
        return kept_.front().scene;
    }
    // The scene loads while the mutex is held, so other requests for the shelf wait for it.
    kept_.insert(kept_.begin(), Kept{source, loadJobScene(source)});
    // Dropping the back evicts the least recently used scene; callers still holding its pointer
    // keep it alive.
    if (kept_.size() > kMostKept)
        kept_.pop_back();
    return kept_.front().scene;
}

void SceneShelf::keep(const SceneSource& source, std::shared_ptr<const Scene> scene)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Any entry read the same way is replaced, so each source appears once, at the front.
    kept_.erase(std::remove_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return sameRead(k.source, source); }),
                kept_.end());
    kept_.insert(kept_.begin(), Kept{source, std::move(scene)});
    if (kept_.size() > kMostKept)
        kept_.pop_back();
}

}  // namespace lookdev
}  // namespace cwtool

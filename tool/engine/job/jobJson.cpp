// A job as JSON: what the lookdev server reads from a render request, and
// what an image records so that it can be rendered again.
#include "job.h"

#include "core/errors.h"
#include "core/jsonInput.h"
#include "core/workLimits.h"
#include "scene/sceneFile.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace cwtool {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// The only top-level keys jobFromJson accepts; any other key fails under the reading's name.
// jobJson writes only keys from this list, so a recorded job always passes this check when read
// back, and a field added to the readers must be added here too.
const char* const kJobFields[] = {"scene", "up", "normals", "crease", "camera", "lights", "background", "look",
                                  "baseLook", "settings", "sweeps", "renderer", "width", "height", "samples",
                                  "uniformSamples", "irradianceSamples", "labels", "format", "fieldOfView", "exposure",
                                  "view", "turntable", "show"};

// Every message reads "field: problem", e.g. "lights[1].name: ...". It is marked noreturn, so
// callers may use it where a value would otherwise have to be returned.
[[noreturn]] void fail(const std::string& field, const std::string& problem)
{
    throw InputError(field + ": " + problem);
}

// Checks in order: that the value is a JSON number, that it passes isSingle, then the inclusive
// range lo to hi. The bounds are printed through formatFloat, but the value is returned as a
// double, so camera.distance keeps its full precision.
double number(const json& value, const std::string& what, double lo, double hi)
{
    if (!value.is_number())
        fail(what, "expected a number, not " + jsonPreview(value));
    const double v = value.get<double>();
    if (!isSingle(v))
        fail(what, notSingle(value.dump()));
    if (v < lo || v > hi)
        fail(what, jsonPreview(value) + " is outside the range " + formatFloat(static_cast<float>(lo)) + " to " +
                       formatFloat(static_cast<float>(hi)));
    return v;
}

// is_number_integer rejects a JSON value such as 2.0 or 2.5 before the range check. The range
// check goes through number(), and the bounds lie within int, so the cast cannot overflow.
int integer(const json& value, const std::string& what, int lo, int hi)
{
    if (!value.is_number_integer())
        fail(what, "expected a whole number, not " + jsonPreview(value));
    return static_cast<int>(number(value, what, lo, hi));
}

// Only true or false is accepted; 0, 1 and "true" all fail.
bool boolean(const json& value, const std::string& what)
{
    if (!value.is_boolean())
        fail(what, "expected true or false, not " + jsonPreview(value));
    return value.get<bool>();
}

// `expected` only shapes the message. An empty string passes here, so callers that need text check
// for it themselves.
std::string word(const json& value, const std::string& what, const std::string& expected)
{
    if (!value.is_string())
        fail(what, "expected " + expected + ", not " + jsonPreview(value));
    return value.get<std::string>();
}

// Rejects anything other than an object, and any key outside `keys`. It requires no key; callers
// make a key required by reading it with a null default, which then fails its own type check.
void onlyKeys(const json& object, const std::string& what, std::initializer_list<const char*> keys)
{
    if (!object.is_object())
        fail(what, "expected an object, not " + jsonPreview(object));
    for (const auto& item : object.items())
        if (std::find_if(keys.begin(), keys.end(), [&](const char* k) { return item.key() == k; }) == keys.end())
            fail(what, "unknown field '" + item.key() + "'");
}

// A bare number is a grey level, e.g. 0.5 gives (0.5, 0.5, 0.5). An array must hold exactly three
// numbers, each from 0 to 1000, and a bad one is named by its index, e.g. "background[2]".
Vec3 colour(const json& value, const std::string& what)
{
    if (value.is_number()) {
        const float grey = static_cast<float>(number(value, what, 0.0, 1000.0));
        return {grey, grey, grey};
    }
    if (!value.is_array() || value.size() != 3)
        fail(what, "expected a grey level or a colour [r, g, b], not " + jsonPreview(value));
    float c[3];
    for (std::size_t i = 0; i < 3; ++i)
        c[i] = static_cast<float>(number(value[i], what + "[" + std::to_string(i) + "]", 0.0, 1000.0));
    return {c[0], c[1], c[2]};
}

// A field left out keeps the default's value. The path is kept only for an OBJ or a scene file;
// the built-in and swatch scenes are known by their kind alone.
void readSource(const json& o, SceneSource& source)
{
    if (o.contains("scene")) {
        const std::string text = word(o["scene"], "scene", "a scene name");
        source.kind = sceneKindOf(text);
        source.path = source.kind == SceneSource::Obj || source.kind == SceneSource::SceneFile ? text : "";
        if (text.empty())
            fail("scene", "expected a scene name, not \"\"");
    }
    // parseUpAxis returns false for text it does not know, and that becomes the error here;
    // parseNormalSource below is used the same way.
    if (o.contains("up") && !parseUpAxis(word(o["up"], "up", "\"y\" or \"z\""), source.mesh.up))
        fail("up", "expected \"y\" or \"z\", not " + jsonPreview(o["up"]));
    if (o.contains("normals") &&
        !parseNormalSource(word(o["normals"], "normals", "\"file\", \"smooth\" or \"flat\""), source.mesh.normals))
        fail("normals", "expected \"file\", \"smooth\" or \"flat\", not " + jsonPreview(o["normals"]));
    if (o.contains("crease")) {
        // creaseGiven records that the angle was stated, so jobJson and addScene write a crease
        // only when one was given, not the MeshOptions default.
        source.mesh.creaseDegrees = static_cast<float>(number(o["crease"], "crease", 0.0, 180.0));
        source.mesh.creaseGiven = true;
    }
}

// A name is required, since a missing one reads as null and fails word(). '=' is excluded because
// a light's --light text is NAME=..., split at the '='. An off light returns before its angles are
// read, so they are neither required nor checked, and they keep 0.
LightPose readLight(const json& l, const std::string& what)
{
    onlyKeys(l, what, {"name", "azimuth", "elevation", "intensity", "color", "on"});
    LightPose pose;
    pose.name = word(l.value("name", json(nullptr)), what + ".name", "a light's name");
    if (pose.name.empty() || pose.name.find('=') != std::string::npos)
        fail(what + ".name", "expected a light's name (not empty, without '='), not " + jsonPreview(l["name"]));
    pose.on = boolean(l.value("on", json(true)), what + ".on");
    if (!pose.on)
        return pose;
    pose.azimuth = static_cast<float>(number(l.value("azimuth", json(nullptr)), what + ".azimuth", -360.0, 360.0));
    pose.elevation = static_cast<float>(number(l.value("elevation", json(nullptr)), what + ".elevation", -90.0, 90.0));
    // Intensity is optional, but a colour needs it: this is the same pairing that lightOptionText
    // writes, as NAME=AZ,EL,I,R,G,B.
    pose.hasIntensity = l.contains("intensity");
    if (pose.hasIntensity)
        pose.intensity = static_cast<float>(number(l["intensity"], what + ".intensity", 0.0, 10.0));
    pose.hasColour = l.contains("color");
    if (pose.hasColour) {
        pose.colour = colour(l["color"], what + ".color");
        if (!pose.hasIntensity)
            fail(what + ".color", "a light's colour is given with its intensity");
    }
    return pose;
}

void readPose(const json& o, Pose& pose)
{
    // A camera object must give both angles; distance is optional, and left out it stays 0, which
    // means fitted to the picture.
    if (o.contains("camera")) {
        const json& c = o["camera"];
        onlyKeys(c, "camera", {"azimuth", "elevation", "distance"});
        pose.hasCamera = true;
        pose.azimuth = static_cast<float>(number(c.value("azimuth", json(nullptr)), "camera.azimuth", -360.0, 360.0));
        pose.elevation =
            static_cast<float>(number(c.value("elevation", json(nullptr)), "camera.elevation", -90.0, 90.0));
        pose.distance = c.contains("distance") ? number(c["distance"], "camera.distance", 1e-6, 1e12) : 0.0;
    }
    if (o.contains("fieldOfView"))
        pose.fieldOfView = static_cast<float>(number(o["fieldOfView"], "fieldOfView", kMinFieldOfView, kMaxFieldOfView));
    // A "lights" list replaces the defaults' lights entirely rather than adding to them; it holds
    // at most kMaxLights entries, and each is named by its index.
    if (o.contains("lights")) {
        const json& lights = o["lights"];
        if (!lights.is_array() || lights.size() > static_cast<std::size_t>(kMaxLights))
            fail("lights", "expected a list of at most " + std::to_string(kMaxLights) + " lights, not " +
                               jsonPreview(lights));
        pose.lights.clear();
        for (std::size_t i = 0; i < lights.size(); ++i)
            pose.lights.push_back(readLight(lights[i], "lights[" + std::to_string(i) + "]"));
    }
    if (o.contains("background")) {
        pose.hasBackground = true;
        pose.background = colour(o["background"], "background");
    }
}

// "from" and "to" each hold one to three numbers and must have the same count, e.g. from [0] to
// [1] with count 5. The count runs from 2 to 16.
Sweep readSweep(const json& s, const std::string& what)
{
    onlyKeys(s, what, {"name", "from", "to", "count"});
    const auto list = [&](const char* key) {
        const json& v = s.value(key, json(nullptr));
        const std::string field = what + "." + key;
        if (!v.is_array() || v.empty() || v.size() > 3)
            fail(field, "expected one to three numbers, not " + jsonPreview(v));
        std::vector<double> numbers;
        for (std::size_t i = 0; i < v.size(); ++i)
            numbers.push_back(number(v[i], field + "[" + std::to_string(i) + "]", -1e30, 1e30));
        return numbers;
    };
    Sweep sweep;
    sweep.name = word(s.value("name", json(nullptr)), what + ".name", "a name");
    sweep.from = list("from");
    sweep.to = list("to");
    if (sweep.from.size() != sweep.to.size())
        fail(what, "from and to must have as many numbers");
    sweep.count = integer(s.value("count", json(nullptr)), what + ".count", 2, 16);
    return sweep;
}

void readLook(const json& o, const JobReading& reading, LookLayers& look)
{
    if (o.contains("look")) {
        look.base = word(o["look"], "look", "builtin, node or a look file");
        if (!reading.lookFiles && look.base != "builtin" && look.base != "node")
            fail("look", "expected \"builtin\" or \"node\", not " + jsonPreview(o["look"]));
    }
    // A stated "baseLook" wins, and the look file is not read. Otherwise a stated "look" loads its
    // values through loadLook. If neither is given, the defaults' base and values stand.
    if (o.contains("baseLook"))
        look.baseValues = reading.baseLook ? reading.baseLook(o["baseLook"])
                                           : lookFromJson(o["baseLook"], reading.name, "baseLook");
    else if (o.contains("look"))
        look.baseValues = loadLook(look.base);
    // The reading's own settings reader, when set, replaces lookFromJson; jobFromRecord relies on
    // this to keep the written order.
    if (o.contains("settings"))
        look.sets = reading.settings ? reading.settings(o["settings"]) : lookFromJson(o["settings"], "settings", "");
}

void readSettings(const json& o, const JobReading& reading, PreviewJob& job)
{
    // Fields left out are still checked: value() hands back the default, e.g. width 640, and that
    // default goes through the same range test as a given value.
    if (o.contains("renderer") && !parseRenderer(word(o["renderer"], "renderer", "a renderer"), job.renderer))
        fail("renderer", "expected \"maya\", \"mentalray\" or \"both\", not " + jsonPreview(o["renderer"]));
    if (o.contains("sweeps")) {
        const json& sweeps = o["sweeps"];
        if (!reading.sweeps || !sweeps.is_array() || sweeps.size() > 2)
            fail("sweeps", reading.sweeps ? "expected a list of at most two sweeps" : "contact sheets are not drawn here");
        for (std::size_t i = 0; i < sweeps.size(); ++i)
            job.sweeps.push_back(readSweep(sweeps[i], "sweeps[" + std::to_string(i) + "]"));
    }
    job.width = integer(o.value("width", json(job.width)), "width", 1, reading.maxSide);
    job.height = integer(o.value("height", json(job.height)), "height", 1, reading.maxSide);
    job.samples = integer(o.value("samples", json(job.samples)), "samples", 1, reading.maxSamples);
    job.uniformSamples = boolean(o.value("uniformSamples", json(job.uniformSamples)), "uniformSamples");
    job.irradianceSamples = integer(o.value("irradianceSamples", json(job.irradianceSamples)), "irradianceSamples", 1,
                                    kMaxIrradianceSamples);
    job.labels = boolean(o.value("labels", json(job.labels)), "labels");
    job.exposure = static_cast<float>(
        number(o.value("exposure", json(job.exposure)), "exposure", -kMaxExposure, kMaxExposure));
    job.turntable = integer(o.value("turntable", json(job.turntable)), "turntable", 0, kMaxTurntableFrames);
    if (o.contains("view")) {
        job.view = word(o["view"], "view", "a view");
        if (!isViewName(job.view))
            fail("view", "expected one of " + viewNameList() + ", not " + jsonPreview(o["view"]));
    }
    if (o.contains("show") && !parseShow(word(o["show"], "show", "a view of the pixels"), job.show))
        fail("show", "expected one of " + showNameList() + ", not " + jsonPreview(o["show"]));
    if (o.contains("format")) {
        job.format = word(o["format"], "format", "an image type");
        if (std::find(reading.formats.begin(), reading.formats.end(), job.format) == reading.formats.end()) {
            std::string names;
            // Lists the permitted formats in the message, e.g. "png", "tif", "jpg", "exr".
            for (const std::string& f : reading.formats)
                names += (names.empty() ? "\"" : ", \"") + f + "\"";
            fail("format", "expected one of " + names + ", not " + jsonPreview(o["format"]));
        }
    }
}

// A one-number setting is written bare and others as an array, e.g. {0.5} gives 0.5 and {1, 0, 0}
// gives [1, 0, 0].
ordered_json numbersJson(const std::vector<double>& numbers)
{
    return numbers.size() == 1 ? ordered_json(numbers[0]) : ordered_json(numbers);
}

// ordered_json keeps the look's order. A name that appears twice keeps its first place and takes
// its last numbers.
ordered_json lookObject(const Look& look)
{
    ordered_json o = ordered_json::object();
    for (const Setting& s : look.values)
        o[s.name] = numbersJson(s.numbers);
    return o;
}

// Mirrors readPose. A distance of 0 and a field of view of 0 are left out, so they read back as 0.
// An intensity is written whenever a colour is, because readLight rejects a colour without one.
void poseJson(const Pose& p, ordered_json& o)
{
    if (p.hasCamera) {
        o["camera"] = {{"azimuth", p.azimuth}, {"elevation", p.elevation}};
        if (p.distance > 0.0)
            o["camera"]["distance"] = p.distance;
    }
    if (!p.lights.empty()) {
        o["lights"] = ordered_json::array();
        for (const LightPose& l : p.lights) {
            ordered_json light{{"name", l.name}};
            if (!l.on)
                light["on"] = false;
            else
                light.update({{"azimuth", l.azimuth}, {"elevation", l.elevation}});
            if (l.on && (l.hasIntensity || l.hasColour))
                light["intensity"] = l.intensity;
            if (l.on && l.hasColour)
                light["color"] = {l.colour.x, l.colour.y, l.colour.z};
            o["lights"].push_back(light);
        }
    }
    if (p.fieldOfView > 0.0f)
        o["fieldOfView"] = p.fieldOfView;
    if (p.hasBackground)
        o["background"] = {p.background.x, p.background.y, p.background.z};
}

}  // namespace

// The scene, look, settings, renderer, size, samples, labels and format are always written. Other
// fields appear only when they differ from their defaults. ordered_json keeps this insertion order
// in the text.
ordered_json jobJson(const PreviewJob& job, bool withBaseValues)
{
    ordered_json o;
    const SceneSource& s = job.scene;
    o["scene"] = s.kind == SceneSource::Builtin ? kBuiltinSceneName : s.kind == SceneSource::Swatch ? kSwatchSceneName
                                                                                                   : s.path;
    if (s.mesh.up != UpAxis::Y)
        o["up"] = "z";
    if (s.mesh.normals != NormalSource::File)
        o["normals"] = s.mesh.normals == NormalSource::Smooth ? "smooth" : "flat";
    if (s.mesh.creaseGiven)
        o["crease"] = s.mesh.creaseDegrees;
    poseJson(job.pose, o);
    o["look"] = job.look.base;
    if (withBaseValues)
        o["baseLook"] = lookObject(job.look.baseValues);
    o["settings"] = lookObject(job.look.sets);
    if (!job.sweeps.empty()) {
        o["sweeps"] = ordered_json::array();
        for (const Sweep& w : job.sweeps)
            o["sweeps"].push_back({{"name", w.name}, {"from", w.from}, {"to", w.to}, {"count", w.count}});
    }
    o.update({{"renderer", rendererName(job.renderer)}, {"width", job.width}, {"height", job.height},
              {"samples", job.samples}, {"uniformSamples", job.uniformSamples},
              {"irradianceSamples", job.irradianceSamples}, {"labels", job.labels},
              {"format", job.format}});
    if (job.exposure != 0.0f)
        o["exposure"] = job.exposure;
    if (job.view != kStandardView)
        o["view"] = job.view;
    if (job.turntable > 0)
        o["turntable"] = job.turntable;
    if (job.show != Show::Shaded)
        o["show"] = showName(job.show);
    return o;
}

// The record carries the base look's values, so jobFromRecord can rebuild the job without the look
// file.
std::string jobRecord(const PreviewJob& job) { return jobJson(job, true).dump(); }

// The job starts from the reading's defaults, and the fields are read in a fixed order: scene,
// pose, look, then settings.
PreviewJob jobFromJson(const json& object, const JobReading& reading)
{
    if (!object.is_object())
        fail(reading.name, "expected an object, not " + jsonPreview(object));
    for (const auto& item : object.items())
        if (std::find_if(std::begin(kJobFields), std::end(kJobFields),
                         [&](const char* k) { return item.key() == k; }) == std::end(kJobFields))
            fail(reading.name, "unknown field '" + item.key() + "'");
    PreviewJob job = reading.defaults;
    readSource(object, job.scene);
    readPose(object, job.pose);
    readLook(object, reading, job.look);
    readSettings(object, reading, job);
    return job;
}

PreviewJob jobFromRecord(const std::string& text, const std::string& what)
{
    // In the record's order: a look's values apply in the order written.
    const ordered_json ordered = parseJsonText<ordered_json>(text, kMaxJsonFileBytes, what + ": its job");
    // A record names its look file but carries its values: the file is not read.
    if (!ordered.is_object() || !ordered.contains("baseLook"))
        throw InputError(what + ": its job records no look");
    // jobFromJson takes a plain json, whose objects do not keep key order; the look layers are
    // therefore read from `ordered` through the callbacks below.
    const json record = json::parse(ordered.dump());
    JobReading reading;
    // The callbacks ignore their argument and read from `ordered`. They capture it by reference,
    // which holds because they run only inside the jobFromJson call below, and only when the
    // record contains the field.
    reading.settings = [&](const json&) { return lookFromJson(ordered["settings"], "the job", "settings"); };
    reading.baseLook = [&](const json&) { return lookFromJson(ordered["baseLook"], "the job", "baseLook"); };
    try {
        return jobFromJson(record, reading);
    } catch (const InputError& e) {
        // Every error is prefixed, e.g. "WHAT: its job: width: ...".
        throw InputError(what + ": its job: " + e.what());
    }
}

}  // namespace cwtool

// The API's request bodies read: their depth bounded, every field checked,
// the render request's read as the preview job it asks for.
#include "lookdev.h"

#include "core/errors.h"
#include "core/jsonInput.h"

#include <algorithm>
#include <cmath>

namespace cwtool {
namespace lookdev {

namespace {

// Rejects anything but a finite number within lo to hi, naming the field and the bounds as floats;
// with lo 0 and hi 1, a value of 1.5 gives "what: 1.5 is outside the range 0 to 1".
double number(const json& value, const std::string& what, double lo, double hi)
{
    if (!value.is_number())
        throw InputError(what + ": expected a number, not " + jsonPreview(value));
    const double v = value.get<double>();
    if (!std::isfinite(v) || v < lo || v > hi)
        throw InputError(what + ": " + jsonPreview(value) + " is outside the range " +
                         formatFloat(static_cast<float>(lo)) + " to " + formatFloat(static_cast<float>(hi)));
    return v;
}

// The value for `name` as control `c` takes it.
Setting settingOf(const Control& c, const std::string& name, const json& value)
{
    const std::string what = "settings." + name;
    // A side without a hard limit still bounds its values, to -1e6 or 1e6.
    const double lo = c.hasMin ? c.min : -1e6, hi = c.hasMax ? c.max : 1e6;
    Setting s{name, {}};
    switch (c.kind) {
    case Control::Boolean:
        if (!value.is_boolean())
            throw InputError(what + ": expected true or false, not " + jsonPreview(value));
        // A boolean is kept as the number 1.0 or 0.0, like the other kinds.
        s.numbers = {value.get<bool>() ? 1.0 : 0.0};
        break;
    case Control::Float: s.numbers = {number(value, what, lo, hi)}; break;
    case Control::Color:
        // A colour is exactly three numbers, each checked on its own and named by its index, so a
        // bad blue reads "settings.NAME[2]".
        if (!value.is_array() || value.size() != 3)
            throw InputError(what + ": expected a colour [r, g, b], not " + jsonPreview(value));
        for (std::size_t i = 0; i < 3; ++i)
            s.numbers.push_back(number(value[i], what + "[" + std::to_string(i) + "]", lo, hi));
        break;
    }
    return s;
}

const SceneEntry& sceneOf(const PreviewJob& job, const std::vector<SceneEntry>& scenes,
                         const std::vector<SceneEntry>& uploaded)
{
    // Uploads are searched before the page's scenes, so an upload wins over a page scene of the
    // same kind and path.
    for (const std::vector<SceneEntry>* list : {&uploaded, &scenes})
        for (const SceneEntry& e : *list)
            if (e.source.kind == job.scene.kind && e.source.path == job.scene.path)
                return e;
    // Files are named by their path; other scenes are named as jobJson writes the scene field.
    const std::string name = job.scene.kind == SceneSource::Obj || job.scene.kind == SceneSource::SceneFile
                                 ? job.scene.path
                                 : jobJson(job, false)["scene"].get<std::string>();
    throw InputError("scene: unknown scene '" + name + "'");
}

}  // namespace

json parseBody(const std::string& body)
{
    // Size, depth, encoding and numbers are checked before anything is built
    // from the text, as for every JSON the tool reads.
    return parseJsonText(body, kMaxRequestBytes, "the request body");
}

Look parseSettings(const json& settings, const std::vector<Control>& sides)
{
    if (!settings.is_object())
        throw InputError("settings: expected an object of NAME: VALUE, not " + jsonPreview(settings));
    // Bare names reach both sides and go into one look, prefixed names into another; applying the
    // prefixed look last makes it win whatever order the object lists the keys in.
    Look bare, prefixed;
    for (const auto& item : settings.items()) {
        const std::string& name = item.key();
        const SettingTarget t = targetOf(name);
        // Each side that has the name checks the value against its own range.
        Setting s;
        // Every side the name reaches runs settingOf, so the value must fit each side's range: a
        // bare value inside maya's range but outside mentalray's still throws. The last matching
        // side's Setting is kept.
        for (const Control& side : sides)
            if (side.name == t.name && ((side.maya && t.maya) || (side.mentalray && t.mentalRay)))
                s = settingOf(side, name, item.value());
        // An empty name means no side took the setting; the message names the node or the shader
        // when the prefix narrowed the name to one side.
        if (s.name.empty())
            throw InputError("settings: unknown attribute or parameter '" + name + "'" +
                             (!t.mentalRay ? " of node coolwarm" : !t.maya ? " of shader zarn_coolwarm" : ""));
        (t.maya && t.mentalRay ? bare : prefixed).set(s);
    }
    bare.set(prefixed);
    return bare;
}

PreviewJob parseRenderRequest(const json& request, const std::vector<Control>& sides,
                              const std::vector<SceneEntry>& scenes, const std::vector<SceneEntry>& uploaded)
{
    // The page's defaults and limits for jobFromJson: 480 by 360, PNG or EXR only, and no sweeps
    // or look files, with settings checked against the sides.
    JobReading reading;
    reading.name = "the request";
    reading.defaults.width = 480;
    reading.defaults.height = 360;
    reading.defaults.labels = false;  // the page names the panels itself
    reading.maxSide = kMaxSize;
    reading.maxSamples = kMaxSamples;
    reading.formats = {"png", "exr"};
    reading.sweeps = false;
    reading.lookFiles = false;
    reading.settings = [&](const json& settings) { return parseSettings(settings, sides); };
    // A missing scene falls back to the built-in name; one that is present must be a string,
    // checked before jobFromJson reads it.
    const json scene = request.is_object() ? request.value("scene", json(kBuiltinSceneName)) : json();
    if (request.is_object() && request.contains("scene") && !scene.is_string())
        throw InputError("scene: expected a scene name, not " + jsonPreview(scene));
    // jobFromJson gives an upload's id as its path; the loop below swaps in the upload's private
    // copy, so sceneOf matches it by the real path.
    PreviewJob job = jobFromJson(request, reading);
    // An upload is named by its id and read from its private copy.
    for (const SceneEntry& e : uploaded)
        if (e.id == job.scene.path && e.source.kind == job.scene.kind)
            job.scene.path = e.source.path;
    // sceneOf throws when no scene matches. A zero distance means fitted and goes unchecked;
    // otherwise it must lie within a hundredfold of the entry's fitted distance, so a fitted 5
    // allows 0.05 to 500.
    const SceneEntry& entry = sceneOf(job, scenes, uploaded);
    // The page zooms within a hundredfold of the fitted distance either way.
    if (job.pose.distance > 0.0)
        number(json(job.pose.distance), "camera.distance", 0.01 * entry.camera.distance,
               100.0 * entry.camera.distance);
    return job;
}

ExportJob parseExportRequest(const json& request, const std::vector<Control>& sides)
{
    if (!request.is_object())
        throw InputError("the request: expected an object, not " + jsonPreview(request));
    for (const auto& item : request.items())
        if (item.key() != "format" && item.key() != "settings" && item.key() != "name" && item.key() != "update")
            throw InputError("the request: unknown field '" + item.key() + "'");
    ExportJob job;
    // An absent format reads as null and fails the string check, so every export names its format.
    const json format = request.value("format", json(nullptr));
    if (!format.is_string() || !parseExportFormat(format.get<std::string>(), job.format))
        throw InputError(std::string("format: expected one of ") + kExportFormats + ", not " + jsonPreview(format));
    // The request's settings go over the built-in look, not over any look the page last showed.
    job.look = builtinLook();
    if (request.contains("settings"))
        job.look.set(parseSettings(request["settings"], sides));
    // name and update are checked alike; the first letter of the field picks which option receives
    // the value.
    for (const char* field : {"name", "update"}) {
        if (!request.contains(field))
            continue;
        const json& name = request[field];
        if (!name.is_string())
            throw InputError(std::string(field) + ": expected a node name, not " + jsonPreview(name));
        checkExportName(name.get<std::string>(), field);
        (field[0] == 'n' ? job.options.name : job.options.update) = name.get<std::string>();
    }
    // Only the mel format updates an existing node, and update and name exclude each other.
    if (!job.options.update.empty() && job.format != ExportFormat::Mel)
        throw InputError("update: only the mel format updates a node");
    if (!job.options.update.empty() && !job.options.name.empty())
        throw InputError("update: updates an existing node, so name does not apply");
    return job;
}

}  // namespace lookdev
}  // namespace cwtool

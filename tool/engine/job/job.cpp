// A preview job resolved: its scene loaded and posed, its look layered and
// checked once, its notes collected.
#include "job.h"

#include "core/errors.h"
#include "core/workLimits.h"
#include "look/lookCheck.h"
#include "render/image.h"
#include "scene/sceneFile.h"

#include <algorithm>
#include <sstream>

namespace cwtool {

namespace {

bool sameColour(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

bool sameLight(const LightPose& a, const LightPose& b)
{
    // A light that is off is compared by name alone. Angles, intensity and colour count only while
    // the light is on, and intensity and colour only when their has-flag is set.
    return a.name == b.name && a.on == b.on &&
           (!a.on || (a.azimuth == b.azimuth && a.elevation == b.elevation && a.hasIntensity == b.hasIntensity &&
                      (!a.hasIntensity || a.intensity == b.intensity) && a.hasColour == b.hasColour &&
                      (!a.hasColour || sameColour(a.colour, b.colour))));
}

bool samePose(const Pose& a, const Pose& b)
{
    // fieldOfView is always compared, but the camera angles and distance only when hasCamera is
    // set.
    return a.hasCamera == b.hasCamera && a.fieldOfView == b.fieldOfView &&
           (!a.hasCamera || (a.azimuth == b.azimuth && a.elevation == b.elevation && a.distance == b.distance)) &&
           a.lights.size() == b.lights.size() &&
           std::equal(a.lights.begin(), a.lights.end(), b.lights.begin(), sameLight) &&
           a.hasBackground == b.hasBackground && (!a.hasBackground || sameColour(a.background, b.background));
}

bool sameSource(const SceneSource& a, const SceneSource& b)
{
    // The mesh options are compared for every kind, including the built-ins, which resolveJob
    // requires to keep the default options anyway.
    return a.kind == b.kind && a.path == b.path && a.mesh.up == b.mesh.up && a.mesh.normals == b.mesh.normals &&
           a.mesh.creaseDegrees == b.mesh.creaseDegrees && a.mesh.creaseGiven == b.mesh.creaseGiven;
}

bool sameSweep(const Sweep& a, const Sweep& b)
{
    return a.name == b.name && a.from == b.from && a.to == b.to && a.count == b.count;
}

std::string lightNames(const Scene& scene)
{
    // Gives "key, fill" for two lights, or "none" for a scene without lights.
    std::string names;
    for (const SceneLight& l : scene.lights)
        names += (names.empty() ? "" : ", ") + l.name;
    return names.empty() ? "none" : names;
}


void poseLight(Scene& scene, const LightPose& l)
{
    auto found = std::find_if(scene.lights.begin(), scene.lights.end(),
                              [&](const SceneLight& s) { return s.name == l.name; });
    // Only a light the scene has can be turned off. The error lists the names the scene does have.
    if (!l.on) {
        if (found == scene.lights.end())
            throw InputError("--light '" + lightOptionText(l) + "': the scene has no light '" + l.name + "' (it has: " +
                             lightNames(scene) + ")");
        scene.lights.erase(found);
        return;
    }
    // An unknown name that is turned on is added as a new directional light.
    if (found == scene.lights.end()) {
        SceneLight added;
        added.kind = SceneLight::Directional;
        added.name = l.name;
        scene.lights.push_back(added);
        // The iterator is taken again after push_back, which may reallocate the vector and
        // invalidate found.
        found = scene.lights.end() - 1;
    }
    const Vec3 from = directionFromAngles(l.azimuth, l.elevation);
    Vec3 centre;
    float radius;
    boundingSphere(scene, centre, radius);
    if (found->kind == SceneLight::Point)
        found->position = centre + std::max(length(found->position - centre), 2.0f * radius) * from;
    else
        found->direction = -from;
    // An intensity or colour that was not given leaves the light's current value in place.
    if (l.hasIntensity)
        found->intensity = l.intensity;
    if (l.hasColour)
        found->colour = l.colour;
}

std::shared_ptr<const Scene> builtinScene(SceneSource::Kind kind)
{
    // The chosen built-in scene is copied into a new shared, read-only Scene.
    return std::make_shared<const Scene>(kind == SceneSource::Swatch ? swatchScene() : defaultScene());
}

// The base look and the scene's material, checked as they are: either may
// hold values for a side that is not drawn.
Look layeredLook(const PreviewJob& job, const Scene& scene, const MayaPlugin& plugin, const MentalRayShader& shader)
{
    const LookCheck quiet{job.renderer, Undrawn::Skip, false};
    // The notes returned here are discarded.
    checkLook(job.look.baseValues.values, "--look '" + job.look.base + "'", quiet, plugin, shader);
    const std::string sceneWhat = job.scene.kind == SceneSource::SceneFile ? "--scene '" + job.scene.path + "' material"
                                                                            : "the scene's material";
    checkLook(scene.material.values, sceneWhat, quiet, plugin, shader);
    Look look = job.look.baseValues;
    // The scene's material is applied over a copy of the base look's values.
    look.set(scene.material);
    return look;
}

// The values the user set and swept: each is noted when it changes one panel
// only, is clamped, or reaches no panel that is drawn.
std::vector<std::string> setNotes(const PreviewJob& job, const MayaPlugin& plugin, const MentalRayShader& shader)
{
    // Unlike the quiet check in layeredLook, this one keeps its notes and returns them.
    const LookCheck explained{job.renderer, Undrawn::Note, true};
    std::vector<std::string> notes = checkLook(job.look.sets.values, "--set", explained, plugin, shader);
    for (const Sweep& s : job.sweeps) {
        const std::vector<std::string> more =
            checkLook({{s.name, s.from}, {s.name, s.to}}, "--sweep", explained, plugin, shader);
        notes.insert(notes.end(), more.begin(), more.end());
    }
    return notes;
}

// A value that shows only while another one lets it: the outline's colour
// needs an outline, the irradiance term needs both its switch and a colour.
struct Gate {
    const char* name;  // bare
    bool maya;         // the side it is on
    const char* by;    // the value that lets it show
    // Tells from the gating value whether the gated value can show.
    bool (*open)(const std::vector<double>& by);
    const char* why;
};

// An empty value counts as closed, as it does for on and notBlack. A name with no value and no
// default therefore always gets a note.
bool positive(const std::vector<double>& v) { return !v.empty() && v[0] > 0.0; }
bool on(const std::vector<double>& v) { return !v.empty() && v[0] != 0.0; }
bool notBlack(const std::vector<double>& v)
{
    return std::any_of(v.begin(), v.end(), [](double x) { return x != 0.0; });
}

// The last two entries gate each other, so a note is added for whichever of the irradiance pair is
// set while the other one blocks it.
const Gate kGates[] = {
    {"outLineColor", true, "outLineWidth", positive, "there is no outline while outLineWidth is 0"},
    {"irradianceColor", false, "computeIrradiance", on,
     "the irradiance term is added only while computeIrradiance is on"},
    {"computeIrradiance", false, "irradianceColor", notBlack,
     "irradianceColor is black, so the irradiance term adds nothing"},
};

// The value of `name` on one side of `look`, or the deliverable's own default.
std::vector<double> sideValue(const Look& look, const std::string& name, bool maya, const MayaPlugin& plugin,
                              const MentalRayShader& shader)
{
    // The look's own value on that side comes first, then the deliverable's default. An unknown
    // name gives an empty list.
    for (const Setting& s : look.side(maya))
        if (s.name == name)
            return s.numbers;
    if (maya) {
        const mayahost::Attribute* a = plugin.type().find(name);
        // The Maya default is copied from valueCount entries of defaultValue.
        return a ? std::vector<double>(a->defaultValue, a->defaultValue + a->valueCount()) : std::vector<double>{};
    }
    const mrhost::Parameter* p = shader.declaration().find(name);
    return p ? p->defaults : std::vector<double>{};
}

// A note for each value the user set or swept that the rest of the look keeps
// out of the picture, since the picture alone cannot say why it did not change.
std::vector<std::string> gateNotes(const PreviewJob& job, const Look& material, const MayaPlugin& plugin,
                                   const MentalRayShader& shader)
{
    // The user's sets are layered over the material, so a gating value the user set also counts.
    // Sweep values are not applied here.
    Look look = material;
    look.set(job.look.sets);
    std::vector<std::pair<std::string, std::string>> asked;  // option, name
    for (const Setting& s : job.look.sets.values)
        asked.emplace_back("--set", s.name);
    for (const Sweep& s : job.sweeps)
        asked.emplace_back("--sweep", s.name);
    std::vector<std::string> notes;
    for (const auto& a : asked) {
        const SettingTarget t = targetOf(a.second);
        for (const Gate& g : kGates) {
            // A gate applies only when its side is drawn and the name reaches that side.
            const bool drawn = g.maya ? drawsMaya(job.renderer) && t.maya : drawsMentalRay(job.renderer) && t.mentalRay;
            // For example, with the Maya side drawn, outLineWidth 0 in the look, and a set of
            // outLineColor that reaches the Maya side, the note reads "--set outLineColor changes
            // nothing here: there is no outline while outLineWidth is 0".
            if (t.name == g.name && drawn && !g.open(sideValue(look, g.by, g.maya, plugin, shader)))
                notes.push_back(a.first + " " + a.second + " changes nothing here: " + g.why);
        }
    }
    return notes;
}

}  // namespace

bool operator==(const PreviewJob& a, const PreviewJob& b)
{
    // Whole-job equality: the scene source, pose and sweeps use the field-aware comparisons above,
    // and every other field is compared directly.
    return sameSource(a.scene, b.scene) && samePose(a.pose, b.pose) && a.look.base == b.look.base &&
           a.look.baseValues == b.look.baseValues && a.look.sets == b.look.sets && a.renderer == b.renderer &&
           a.width == b.width && a.height == b.height && a.samples == b.samples &&
           a.uniformSamples == b.uniformSamples && a.irradianceSamples == b.irradianceSamples &&
           a.sweeps.size() == b.sweeps.size() &&
           std::equal(a.sweeps.begin(), a.sweeps.end(), b.sweeps.begin(), sameSweep) && a.labels == b.labels &&
           a.format == b.format && a.exposure == b.exposure && a.view == b.view && a.turntable == b.turntable &&
           a.show == b.show;
}

SceneSource::Kind sceneKindOf(const std::string& text)
{
    // The built-in names are checked before the extension, so a built-in name always wins.
    if (text == kBuiltinSceneName)
        return SceneSource::Builtin;
    if (text == kSwatchSceneName)
        return SceneSource::Swatch;
    // The size must be over 5, so ".json" on its own is taken as an OBJ path. The match is
    // case-sensitive, so "x.JSON" is read as an OBJ.
    if (text.size() > 5 && text.compare(text.size() - 5, 5, ".json") == 0)
        return SceneSource::SceneFile;
    return SceneSource::Obj;
}

std::shared_ptr<const Scene> loadJobScene(const SceneSource& source)
{
    switch (source.kind) {
    case SceneSource::Builtin:
    case SceneSource::Swatch: return builtinScene(source.kind);
    case SceneSource::SceneFile: return std::make_shared<const Scene>(loadSceneFile(source.path, source.mesh));
    // An OBJ falls through to the final return, so every kind returns a scene.
    case SceneSource::Obj: break;
    }
    return std::make_shared<const Scene>(loadObjScene(source.path, source.mesh));
}

void poseScene(Scene& scene, const Pose& pose)
{
    if (pose.hasCamera) {
        scene.camera.azimuth = pose.azimuth;
        scene.camera.elevation = pose.elevation;
        // The distance is divided by the scene's placement.unit: 2 with a unit of 0.5 gives 4.
        scene.camera.distance = static_cast<float>(pose.distance / scene.placement.unit);
    }
    // A field of view of 0 or less leaves the scene's own value.
    if (pose.fieldOfView > 0.0f)
        scene.camera.fovY = pose.fieldOfView;
    // Lights are posed in order, so "key=off" followed by "key=10,20" removes the scene's key
    // light and then adds a directional one of that name.
    for (const LightPose& l : pose.lights)
        poseLight(scene, l);
    if (pose.hasBackground)
        scene.background = pose.background;
}

ResolvedJob resolveJob(const PreviewJob& job, const MayaPlugin& plugin, const MentalRayShader& shader,
                       const SceneLoader& load)
{
    const bool builtin = job.scene.kind == SceneSource::Builtin || job.scene.kind == SceneSource::Swatch;
    const MeshOptions plain;
    // Mesh options apply only to a loaded file. The message names the first option, in the order
    // up, normals, crease, that differs from its default.
    if (builtin && (job.scene.mesh.up != plain.up || job.scene.mesh.normals != plain.normals ||
                    job.scene.mesh.creaseGiven))
        throw InputError(std::string(job.scene.mesh.up != plain.up            ? "--up"
                                     : job.scene.mesh.normals != plain.normals ? "--normals"
                                                                               : "--crease") +
                         ": the built-in scenes are made y up with their own normals; it applies to an OBJ or a "
                         "scene file");
    if (job.turntable > 0 && !job.sweeps.empty())
        throw InputError("--turntable: a turntable orbits one preview; it cannot be drawn of a contact sheet "
                         "(--sweep)");
    ResolvedJob r;
    // The values the user set are checked before anything is loaded.
    r.notes = setNotes(job, plugin, shader);
    // The loaded scene is copied, so posing changes only this job's copy and never the shared one.
    r.scene = *load(job.scene);
    r.notes.insert(r.notes.begin(), r.scene.notes.begin(), r.scene.notes.end());
    poseScene(r.scene, job.pose);
    // layeredLook reads the scene's own material before this assignment replaces it with the
    // layered look.
    r.scene.material = layeredLook(job, r.scene, plugin, shader);
    // The gates are judged against the layered material.
    const std::vector<std::string> gated = gateNotes(job, r.scene.material, plugin, shader);
    r.notes.insert(r.notes.end(), gated.begin(), gated.end());

    RenderSettings& s = r.settings;
    s.renderer = job.renderer;
    s.width = job.width;
    s.height = job.height;
    s.samples = job.samples;
    s.uniformSamples = job.uniformSamples;
    s.irradianceSamples = job.irradianceSamples;
    // The user's sets travel in the render settings apart from the layered material.
    s.settings = job.look.sets;
    s.labels = job.labels;
    // The format is tried as the extension of a made-up file name.
    s.linearOutput = isLinearOutput("image." + job.format);
    s.view = displayView(job.view, job.exposure);
    s.show = job.show;
    return r;
}

Image renderJob(const PreviewJob& job, const ResolvedJob& resolved, const MayaPlugin& plugin,
                const MentalRayShader& shader, RenderTimes* times, RayScene* rays)
{
    // A side that is not drawn is passed as a null pointer.
    const MayaPlugin* maya = drawsMaya(job.renderer) ? &plugin : nullptr;
    const MentalRayShader* mentalRay = drawsMentalRay(job.renderer) ? &shader : nullptr;
    Image image;
    if (!job.sweeps.empty()) {
        image = renderContactSheet(resolved.scene, resolved.settings, job.sweeps, maya, mentalRay);
    } else if (job.turntable > 0) {
        std::vector<Image> frames;
        // Each frame is moved into the list as renderTurntable hands it over, then the frames are
        // laid out as one sheet.
        renderTurntable(job, resolved, plugin, shader, [&](const PreviewJob&, Image& f) { frames.push_back(std::move(f)); },
                        rays);
        image = turntableSheet(frames);
    } else {
        image = render(resolved.scene, resolved.settings, maya, mentalRay, times, rays);
    }
    // Every kind of image, whether a sheet, a turntable or a single render, carries the job's
    // record.
    image.job = jobRecord(job);
    return image;
}

SceneSource::Kind parseSceneOption(const std::string& text)
{
    if (text.empty())
        throw InputError("--scene '': expected a file, built-in or swatch");
    return sceneKindOf(text);
}

void parseCameraOption(const std::string& text, Pose& pose)
{
    const std::string what = "--camera '" + text + "'";
    const std::vector<double> v = parseNumbers(text, what, 2, 3);
    // The elevation is limited to -90 to 90, while the azimuth may be any number.
    if (v[1] < -90.0 || v[1] > 90.0)
        throw InputError(what + ": the elevation must be from -90 to 90 degrees");
    // The negated test also refuses NaN.
    if (v.size() == 3 && !(v[2] > 0.0))
        throw InputError(what + ": the distance must be greater than 0");
    pose.hasCamera = true;
    pose.azimuth = static_cast<float>(v[0]);
    pose.elevation = static_cast<float>(v[1]);
    // With only two numbers, the distance is 0.
    pose.distance = v.size() == 3 ? v[2] : 0.0;
}

LightPose parseLightOption(const std::string& text)
{
    const std::string what = "--light '" + text + "'";
    const std::size_t eq = text.find('=');
    // "key=" passes this check and then fails in parseNumbers as an empty value.
    if (eq == std::string::npos || eq == 0)
        throw InputError(what + ": expected NAME=AZ,EL[,INTENSITY[,R,G,B]] or NAME=off, such as key=-60,40 or "
                                "key=-60,40,1.2,1,0.9,0.8");
    LightPose l;
    l.name = text.substr(0, eq);
    const std::string value = text.substr(eq + 1);
    if (value == "off") {
        l.on = false;
        return l;
    }
    const std::vector<double> v = parseNumbers(value, what, 2, 6);
    // Two numbers give the angles, three add the intensity, and six add a colour. Four or five
    // would be a partial colour.
    if (v.size() == 4 || v.size() == 5)
        throw InputError(what + ": a colour is three numbers R,G,B after the intensity");
    if (v[1] < -90.0 || v[1] > 90.0)
        throw InputError(what + ": the elevation must be from -90 to 90 degrees");
    // The negated test also refuses NaN.
    if (v.size() >= 3 && !(v[2] >= 0.0))
        throw InputError(what + ": the intensity must not be negative");
    for (std::size_t i = 3; i < v.size(); ++i)
        if (v[i] < 0.0)
            throw InputError(what + ": a colour component must not be negative");
    l.azimuth = static_cast<float>(v[0]);
    l.elevation = static_cast<float>(v[1]);
    l.hasIntensity = v.size() >= 3;
    // Without an intensity, hasIntensity is false, so poseLight keeps the scene's own intensity
    // rather than this 1.
    l.intensity = l.hasIntensity ? static_cast<float>(v[2]) : 1.0f;
    l.hasColour = v.size() == 6;
    if (l.hasColour)
        l.colour = {static_cast<float>(v[3]), static_cast<float>(v[4]), static_cast<float>(v[5])};
    return l;
}

Vec3 parseBackgroundOption(const std::string& text)
{
    const std::string what = "--background '" + text + "'";
    const std::vector<double> v = parseNumbers(text, what, 1, 3);
    // One number is a grey level ("0.5" gives 0.5,0.5,0.5); three are R,G,B.
    if (v.size() == 2)
        throw InputError(what + ": expected a grey level or R,G,B");
    for (double c : v)
        if (c < 0.0)
            throw InputError(what + ": a colour component must not be negative");
    return v.size() == 1 ? Vec3{1, 1, 1} * static_cast<float>(v[0])
                         : Vec3{static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

void parseSizeOption(const std::string& text, int& width, int& height)
{
    int w = 0, h = 0;
    char x = 0, extra = 0;
    std::istringstream in(text);
    // "640x480" reads as w 640, x 'x', h 480. Spaces around the parts are skipped, and any
    // trailing text such as "px" fails the extra read.
    if (!(in >> w >> x >> h) || (x != 'x' && x != 'X') || in >> extra || w < 1 || h < 1 || w > kMaxImageSide ||
        h > kMaxImageSide)
        throw InputError("--size '" + text + "': expected WIDTHxHEIGHT, each from 1 to " +
                         std::to_string(kMaxImageSide) + ", such as 640x480");
    // width and height change only once the whole text is valid.
    width = w;
    height = h;
}

}  // namespace cwtool

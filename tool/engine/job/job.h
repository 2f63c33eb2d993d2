// job/: one preview job, the whole description of a picture: where the scene
// comes from, how it is posed, the layers of the look and the render's
// settings. Every front end fills one (the command line from its options, the
// lookdev server from JSON) and resolves it here; a job writes its own
// `coolwarm render` command line and its JSON, which images record whole.
// It may include core/, look/, scene/ and render/, and nlohmann-json.
// May include: core/ look/ scene/ render/ <nlohmann/
#ifndef COOLWARM_TOOL_JOB_H
#define COOLWARM_TOOL_JOB_H

#include "core/deliverables.h"
#include "core/setting.h"
#include "core/workLimits.h"
#include "look/look.h"
#include "render/render.h"
#include "render/sheet.h"
#include "render/view.h"
#include "scene/scene.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cwtool {

// Where the scene comes from. A built-in one is named by a word the command
// line's --scene takes in place of a file.
struct SceneSource {
    enum Kind { Builtin, Swatch, Obj, SceneFile };
    Kind kind = Builtin;
    std::string path;  // Obj, SceneFile: as the user named it
    // How OBJ files are read (a scene file's OBJ meshes take these unless
    // they say otherwise).
    MeshOptions mesh;
};

inline constexpr char kBuiltinSceneName[] = "built-in";
inline constexpr char kSwatchSceneName[] = "swatch";

// --scene's text: "built-in", "swatch", FILE.json (a scene file) or an OBJ.
SceneSource::Kind sceneKindOf(const std::string& text);

// One light moved, dimmed, tinted or switched off, by its name; a name the
// scene does not have adds a directional light. A colour is given with an
// intensity.
struct LightPose {
    std::string name;
    bool on = true;
    float azimuth = 0.0f, elevation = 0.0f;  // degrees, where it comes from
    bool hasIntensity = false;
    float intensity = 1.0f;
    bool hasColour = false;
    Vec3 colour{1.0f, 1.0f, 1.0f};  // linear
};

// The camera, the lights and the background over the scene's own.
struct Pose {
    bool hasCamera = false;
    float azimuth = 0.0f, elevation = 0.0f;  // degrees
    double distance = 0.0;                   // in the scene's file units; 0: fitted to the picture
    float fieldOfView = 0.0f;                // vertical, degrees; 0: the scene's own
    std::vector<LightPose> lights;           // applied in order
    bool hasBackground = false;
    Vec3 background{0.6f, 0.6f, 0.6f};       // linear
};

// The material: the base look (as --look names it, with the values it held
// when the job was made), the scene's own material over it, then `sets`:
// values for both sides under bare names, for one side under maya: or
// mentalray:.
struct LookLayers {
    std::string base = "builtin";
    Look baseValues = builtinLook();
    Look sets;
};

struct PreviewJob {
    SceneSource scene;
    Pose pose;
    LookLayers look;
    Renderer renderer = Renderer::Both;
    int width = 640, height = 480;  // each renderer's picture (each swatch's, with sweeps)
    int samples = 1;
    bool uniformSamples = false;
    int irradianceSamples = kDefaultIrradianceSamples;  // rays a mental ray shading point casts for its irradiance
    std::vector<Sweep> sweeps;      // a contact sheet: along the columns, then down the rows
    bool labels = true;             // the panels' names burnt in when both are drawn
    std::string format = "png";     // png, tif, jpg or exr (linear)
    // How an 8-bit picture is shown: stops of exposure, then a view of the
    // shipped configuration (view.h). An EXR keeps its linear values and
    // records both.
    float exposure = 0.0f;
    std::string view = kStandardView;
    // Frames of the camera orbiting the model, a whole turn from where the
    // pose puts it; 0: one picture.
    int turntable = 0;
    // What the pixels show: the shading, or where the node's outline band
    // falls, or how squarely each surface faces the camera (render.h).
    Show show = Show::Shaded;
};

// Most frames a turntable may have.
inline constexpr int kMaxTurntableFrames = 360;

// The range --fov takes, in degrees.
inline constexpr float kMinFieldOfView = 5.0f, kMaxFieldOfView = 120.0f;

bool operator==(const PreviewJob& a, const PreviewJob& b);
inline bool operator!=(const PreviewJob& a, const PreviewJob& b) { return !(a == b); }

// The size a job takes when none is given: a preview's, or a swatch's.
inline int defaultWidth(const PreviewJob& job) { return job.sweeps.empty() ? 640 : 128; }
inline int defaultHeight(const PreviewJob& job) { return job.sweeps.empty() ? 480 : 128; }

// A job made ready to render: the scene loaded and posed, the look layered,
// the render's settings, and what the user should hear of.
struct ResolvedJob {
    Scene scene;  // its material: the whole look but `sets`
    RenderSettings settings;
    std::vector<std::string> notes;
};

// Loads a job's scene, unposed; the default loads the files every time. A
// front end that keeps scenes passes its own.
using SceneLoader = std::function<std::shared_ptr<const Scene>(const SceneSource&)>;
std::shared_ptr<const Scene> loadJobScene(const SceneSource& source);

// Moves the camera and the lights and sets the background as the pose says;
// throws InputError for a light switched off that the scene does not have.
void poseScene(Scene& scene, const Pose& pose);

// Checks the look, loads the scene, stands it up, poses it, layers the look
// and collects the notes. Throws InputError naming the option or field at
// fault, as the command line names them.
ResolvedJob resolveJob(const PreviewJob& job, const MayaPlugin& plugin, const MentalRayShader& shader,
                       const SceneLoader& load = loadJobScene);

// Renders a resolved job: the preview, or its contact sheet.
Image renderJob(const PreviewJob& job, const ResolvedJob& resolved, const MayaPlugin& plugin,
                const MentalRayShader& shader, RenderTimes* times = nullptr, RayScene* rays = nullptr);

// Frame `frame` of a turntable job as a job of its own: one picture, the
// camera `frame` turntable-ths of a turn round from where the posed scene has it.
PreviewJob turntableFrame(const PreviewJob& job, const Scene& posed, int frame);
// Draws a turntable job's frames in order, handing each to `take` with its
// job (the frame's record); a job's scene is loaded once, its rays built once.
void renderTurntable(const PreviewJob& job, const ResolvedJob& resolved, const MayaPlugin& plugin,
                     const MentalRayShader& shader, const std::function<void(const PreviewJob&, Image&)>& take,
                     RayScene* rays = nullptr);
// The frames side by side in rows, as near square as they go, a separator's
// width apart.
Image turntableSheet(const std::vector<Image>& frames);

// The job as `coolwarm render` options, one word each, defaults left out,
// every number the shortest text that reads back as the same value; `out`
// ends them as --out unless empty.
std::vector<std::string> jobArguments(const PreviewJob& job, const std::string& out = "");
// The words as one line a POSIX shell takes back as they are: each quoted
// where it needs to be.
std::string shellLine(const std::vector<std::string>& words);
// "coolwarm render ..." for the job.
std::string jobCommandLine(const PreviewJob& job, const std::string& out);

// Most samples a pixel may ask for.
inline constexpr int kMaxSamplesPerPixel = 256;

// How a job is read from JSON: where it starts, and what the reader may take.
struct JobReading {
    std::string name = "the job";          // what messages call the whole
    PreviewJob defaults;                   // what a field left out keeps
    int maxSide = kMaxImageSide;
    int maxSamples = kMaxSamplesPerPixel;
    std::vector<std::string> formats{"png", "tif", "jpg", "exr"};
    bool sweeps = true;
    bool lookFiles = true;                 // "look" may name a file (else builtin or node only)
    // Read "settings" and "baseLook"; the default takes any NAME: value a look
    // file takes.
    std::function<Look(const nlohmann::json&)> settings, baseLook;
};

// The job as JSON: the fields of a render request, and with `withBaseValues`
// the base look's values too ("baseLook"), as an image records them so that
// the job renders again without the look file. Numbers read back exactly.
nlohmann::ordered_json jobJson(const PreviewJob& job, bool withBaseValues);
// The text an image records.
std::string jobRecord(const PreviewJob& job);
// Throws InputError naming the field ("camera.elevation", "settings.color")
// and the problem.
PreviewJob jobFromJson(const nlohmann::json& object, const JobReading& reading);
// A job an image recorded; throws InputError starting with `what`.
PreviewJob jobFromRecord(const std::string& text, const std::string& what);

// The option texts of `coolwarm render`, read into a job; each throws
// InputError naming the option and its text.
SceneSource::Kind parseSceneOption(const std::string& text);
void parseCameraOption(const std::string& text, Pose& pose);
LightPose parseLightOption(const std::string& text);
// One light's --light text: NAME=off, or NAME=AZ,EL[,INTENSITY[,R,G,B]].
std::string lightOptionText(const LightPose& light);
Vec3 parseBackgroundOption(const std::string& text);
void parseSizeOption(const std::string& text, int& width, int& height);

}  // namespace cwtool

#endif

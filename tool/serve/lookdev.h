// Internal to serve/: what the lookdev server's parts share (the controls and
// scenes the page shows, the jobs read from requests, the loaded state). Only
// serve/'s own files include it.
#ifndef COOLWARM_TOOL_SERVE_LOOKDEV_H
#define COOLWARM_TOOL_SERVE_LOOKDEV_H

#include "serve.h"

#include "core/deliverables.h"
#include "job/job.h"
#include "look/look.h"
#include "look/lookExport.h"
#include "look/reference.h"
#include "scene/scene.h"

#include <nlohmann/json.hpp>

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace httplib {
class Server;
}

namespace cwtool {
namespace lookdev {

using nlohmann::json;
using nlohmann::ordered_json;

// Bounds on what one request may ask for; the schema reports them.
const int kMaxSize = 2048;          // pixels, each side of each panel
const int kMaxSamples = 64;         // per pixel
const std::size_t kMaxRequestBytes = 64 * 1024;
const std::size_t kDefaultMaxUploadMiB = 64;

// One side's value of a node attribute or shader parameter, as the page tunes it.
struct Control {
    enum Kind { Float, Color, Boolean };
    std::string name;
    Kind kind = Float;
    std::vector<double> defaults;         // the deliverable's own
    bool hasMin = false, hasMax = false;  // hard limits
    double min = 0.0, max = 0.0;
    double softMin = 0.0, softMax = 1.0;  // the slider's range
    bool maya = false, mentalray = false;
    std::string group = kExtraGroup;
};

// One thing the page can tune, under its bare name: a node attribute, a
// shader parameter, or both, each side with its own default and range.
struct PageControl {
    std::string name, group;
    Control::Kind kind = Control::Float;
    std::vector<Control> sides;  // maya's first
};

// Where a camera or a light sits around the scene's centre, in the angles of
// directionFromAngles.
struct Orbit {
    std::string name;        // the light's
    float azimuth = 0.0f, elevation = 0.0f;
    float distance = 0.0f;   // the camera's; 0: fitted to the picture
    float intensity = 1.0f;  // the light's
};

// A scene the page may show, loaded as the server started (its OBJ files read
// the default way; a request may ask for them read another way).
struct SceneEntry {
    std::string id, label;
    SceneSource source;
    std::shared_ptr<const Scene> scene;
    Look look;  // the built-in look with the scene's own material over it
    Orbit camera;
    std::vector<Orbit> lights;
};

// What one POST /api/export asks for, checked.
struct ExportJob {
    ExportFormat format = ExportFormat::Json;
    Look look;          // the built-in look with the request's settings over it
    ExportOptions options;  // names checked
};

// One control per node attribute (maya only) and per shader parameter
// (mentalray only), under bare names: what a setting is checked against.
std::vector<Control> buildSideControls(const MayaPlugin& plugin, const MentalRayShader& shader);
// The page's controls: one per bare name, grouped as the attribute editor
// groups them, each side's slider reaching past the value each of `looks`
// gives it.
std::vector<PageControl> buildControls(const std::vector<Control>& sides, const std::vector<Look>& looks);
// A scene the page may show; `look` goes under the scene's own material, as
// `render --look` puts it.
SceneEntry makeEntry(const std::string& id, const std::string& label, const SceneSource& source,
                     std::shared_ptr<const Scene> scene, const Look& look);
// A scene as the schema lists it.
ordered_json sceneJson(const SceneEntry& e, const std::vector<Control>& sides);
// The page's schema: the built-in look, the controls, the scenes, the limits,
// both deliverables' own.
ordered_json schemaJson(const Look& look, const std::vector<PageControl>& controls,
                        const std::vector<SceneEntry>& scenes, const MayaPlugin& plugin,
                        const MentalRayShader& shader);
// The look file's form of a look, with true/false for the boolean controls.
ordered_json lookObject(const Look& look, const std::vector<Control>& sides);

// A request body as JSON, its depth bounded; throws InputError.
json parseBody(const std::string& body);
// A request's "settings": any node attribute or shader parameter, bare or
// with a maya: or mentalray: prefix, each value of the type and within the
// range of every side it reaches. Bare names apply first, so a prefixed value
// wins on its side. Throws InputError naming the field.
Look parseSettings(const json& settings, const std::vector<Control>& sides);
// A POST /api/render body as the job it asks for: one of the page's scenes
// (or of the client's uploads, named by id and read from their private
// copies), its pose, the settings over the built-in look; throws InputError
// naming the field.
PreviewJob parseRenderRequest(const json& request, const std::vector<Control>& sides,
                              const std::vector<SceneEntry>& scenes,
                              const std::vector<SceneEntry>& uploaded = {});
ExportJob parseExportRequest(const json& request, const std::vector<Control>& sides);

// The scenes of the page as requests ask for them read: those the server
// loaded at start, and others read another way (--up, --normals, --crease),
// the latest few kept.
class SceneShelf {
public:
    explicit SceneShelf(const std::vector<SceneEntry>& entries);
    std::shared_ptr<const Scene> get(const SceneSource& source);
    // Keeps a scene just loaded (an upload) as the latest used.
    void keep(const SceneSource& source, std::shared_ptr<const Scene> scene);

private:
    struct Kept {
        SceneSource source;
        std::shared_ptr<const Scene> scene;
    };
    static const std::size_t kMostKept = 4;
    std::vector<Kept> loaded_;  // the entries' scenes as the server started
    std::mutex mutex_;
    std::vector<Kept> kept_;    // others, the latest used first
};

// The page's scenes once loaded, and what is made from them.
struct PageScenes {
    std::vector<SceneEntry> entries;
    std::unique_ptr<SceneShelf> shelf;
    std::string schema;  // the answer to GET /api/schema
};

// Everything the server answers from; no request names a file but those the
// server was started with. The deliverables are ready at once; the files
// named by --scene are checked to be readable at once (so a wrong path fails
// start-up) and read in the background, in parallel, while the page answers.
struct Lookdev {
    explicit Lookdev(const ServeOptions& options);
    ~Lookdev();  // waits for the loading
    const InstallLayout layout;
    const MayaPlugin plugin;
    const MentalRayShader shader;
    const Look look;  // the built-in look, the page's starting point
    const std::vector<Control> sides;
    const std::vector<PageControl> controls;
    const std::string version;  // the answer to GET /api/version

    // Waits for the scenes; throws the first failure to load them (InputError
    // naming the file and the problem), to every caller.
    const PageScenes& scenes() const;

private:
    void loadScenes(const std::vector<std::string>& files, long long maxUploadBytes);
    PageScenes scenes_;
    std::shared_future<void> loaded_;
};

class RenderGate;
class UploadShelf;

// The page, the API and the Host check, on a server bound to host:port.
void addRoutes(httplib::Server& server, const Lookdev& lookdev, RenderGate& gate, UploadShelf& uploads,
               const ServeOptions& options, int port);
// Where the page is, for the user.
std::string urlOf(const std::string& host, int port);

}  // namespace lookdev
}  // namespace cwtool

#endif

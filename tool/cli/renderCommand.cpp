// `coolwarm render`: a preview image of a scene, or a contact sheet, written
// to a file, with its progress and phases reported on standard error. The
// options fill one preview job; the engine resolves and renders it.
#include "cli.h"
#include "progress.h"

#include "core/deliverables.h"
#include "core/errors.h"
#include "core/workLimits.h"
#include "job/job.h"
#include "render/image.h"
#include "scene/sceneFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

namespace cwtool {
namespace cli {

namespace {

// The options as given; jobOf turns them into the job.
struct RenderArgs {
    // The defaults here are what the help shows. The fill functions copy a field into the job only
    // when its option was given, or when a flag was set, so otherwise the job's own values stand:
    // the defaults, or those of the image named by --from.
    std::string from;
    std::string renderer = "both";
    std::string scene;
    std::string look = "builtin";
    float crease = kDefaultCreaseDegrees;
    std::string normals = "file";
    std::string up = "y";
    std::string camera;
    std::vector<std::string> lights;
    std::string background;
    float fov = 0.0f;
    float exposure = 0.0f;
    std::string view = kStandardView;
    // 0 means no turntable. --turntable accepts only 1 and up, so 0 here always means the option
    // was not given.
    int turntable = 0;
    std::string show = "shaded";
    std::vector<std::string> sets;
    std::vector<std::string> sweeps;
    std::string size = "640x480";
    int samples = 1;
    bool samplesUniform = false;
    int irradianceSamples = kDefaultIrradianceSamples;
    bool noLabels = false;
    int threads = 0;
    // "-" means standard output: extensionOf then answers "png" and reportRender sends its line to
    // standard error.
    std::string out = "preview.png";
    double progressEvery = 2.0;
    bool quiet = false;
    bool verbose = false;
};

// Lower-cases the text after the last dot and folds the two long spellings, so "out/Spin.TIFF"
// gives "tif" and "a.JPEG" gives "jpg".
std::string extensionOf(const std::string& path)
{
    if (path == "-")
        return "png";
    // A dot before the last slash belongs to a folder, so "dir.v2/render" has no extension and
    // gives "".
    const std::size_t dot = path.find_last_of('.'), slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "tiff" ? "tif" : ext == "jpeg" ? "jpg" : ext;
}

// The scene source and the pose: the image's (with --from) under the options given.
void fillScene(const RenderArgs& args, const CLI::App& cmd, PreviewJob& job)
{
    // cmd.count counts how often an option appeared on the command line. That tells a given option
    // from its default, which keeps the values --from brought in unless they are overridden.
    const auto given = [&](const char* option) { return cmd.count(option) > 0; };
    // Only the file kinds keep a path; the built-in scene and the swatch are named by their kind
    // alone.
    if (given("--scene")) {
        job.scene.kind = parseSceneOption(args.scene);
        job.scene.path = job.scene.kind == SceneSource::Obj || job.scene.kind == SceneSource::SceneFile ? args.scene
                                                                                                         : "";
    } else if (args.from.empty()) {
        // With neither --scene nor --from, a sweep means a contact sheet of swatches. jobOf fills
        // job.sweeps before calling here, or this choice would see none.
        job.scene.kind = job.sweeps.empty() ? SceneSource::Builtin : SceneSource::Swatch;
    }
    if (given("--up"))
        parseUpAxis(args.up, job.scene.mesh.up);
    if (given("--normals"))
        parseNormalSource(args.normals, job.scene.mesh.normals);
    if (given("--crease")) {
        job.scene.mesh.creaseDegrees = args.crease;
        job.scene.mesh.creaseGiven = true;
    }
    if (given("--camera"))
        parseCameraOption(args.camera, job.pose);
    // Each --light is parsed and appended in the order given, after any lights the --from job
    // already has.
    for (const std::string& l : args.lights)
        job.pose.lights.push_back(parseLightOption(l));
    if (given("--fov"))
        job.pose.fieldOfView = args.fov;
    if (given("--background")) {
        job.pose.hasBackground = true;
        job.pose.background = parseBackgroundOption(args.background);
    }
}

// The look's layers and the render's settings.
void fillLookAndSettings(const RenderArgs& args, const CLI::App& cmd, PreviewJob& job)
{
    const auto given = [&](const char* option) { return cmd.count(option) > 0; };
    if (given("--look")) {
        job.look.base = args.look;
        job.look.baseValues = lookOption(args.look);
    }
    // The --set values are applied one by one in the order given, on top of the base look chosen
    // above.
    for (const std::string& s : args.sets)
        job.look.sets.set(parseSetting(s));
    if (given("--renderer"))
        parseRenderer(args.renderer, job.renderer);
    // Without --size, a --from job keeps its image's size. Otherwise the size comes from the job
    // itself, which by now has its scene and sweeps.
    if (given("--size"))
        parseSizeOption(args.size, job.width, job.height);
    else if (args.from.empty()) {
        job.width = defaultWidth(job);
        job.height = defaultHeight(job);
    }
    if (given("--samples"))
        job.samples = args.samples;
    // Flags only ever switch their setting one way. An absent flag leaves a --from job's value as
    // recorded.
    if (args.samplesUniform)
        job.uniformSamples = true;
    if (given("--irradiance-samples"))
        job.irradianceSamples = args.irradianceSamples;
    if (args.noLabels)
        job.labels = false;
    if (given("--exposure"))
        job.exposure = args.exposure;
    if (given("--view"))
        job.view = args.view;
    if (given("--turntable"))
        job.turntable = args.turntable;
    if (given("--show"))
        parseShow(args.show, job.show);
    // The format always follows --out, even with --from, so the name written decides the encoding.
    job.format = extensionOf(args.out);
}

// The job the options describe: an image's (--from) with the options given
// over it, or the options over the defaults.
PreviewJob jobOf(const RenderArgs& args, const CLI::App& cmd)
{
    PreviewJob job;
    // `what` names the option in any error that reading or converting the recorded job raises.
    if (!args.from.empty()) {
        const std::string what = "--from '" + args.from + "'";
        job = jobFromRecord(readImageJob(args.from, what), what);
    }
    // A given --sweep replaces every sweep of the --from job rather than adding to them.
    if (cmd.count("--sweep") > 0) {
        job.sweeps.clear();
        for (const std::string& s : args.sweeps)
            job.sweeps.push_back(parseSweep(s));
    }
    // Checked after the merge: one sweep runs along the columns and a second down the rows, so a
    // third has nowhere to go.
    if (job.sweeps.size() > 2)
        throw InputError("--sweep: at most two sweeps, one along the columns and one down the rows");
    // The sweeps must be final before fillScene, which picks Swatch or Builtin from them.
    // fillLookAndSettings runs after it because the default size depends on the filled job.
    fillScene(args, cmd, job);
    fillLookAndSettings(args, cmd, job);
    const bool fromFile = job.scene.kind == SceneSource::Obj || job.scene.kind == SceneSource::SceneFile;
    struct stat st;
    // A recorded job that names an OBJ or scene file missing here fails early with a hint, unless
    // --scene names the file anew. Any stat failure counts as missing.
    if (!args.from.empty() && cmd.count("--scene") == 0 && fromFile && stat(job.scene.path.c_str(), &st) != 0)
        throw InputError("--from '" + args.from + "': it was drawn from the scene '" + job.scene.path +
                         "', which is not on this machine (name where it is with --scene)");
    return job;
}

// An output path with a run of '#' takes a turntable frame by frame, its
// number in their place.
bool numberedFrames(const std::string& out) { return out.find('#') != std::string::npos; }

// Replaces the first run of '#' with the frame number, zero-padded to the run's width. With
// "spin.###.png", frame 7 gives "spin.007.png", and frame 1234 gives "spin.1234.png", unpadded and
// uncut. Only called where numberedFrames holds.
std::string framePath(const std::string& out, int frame)
{
    // When the run of '#' ends the path, end is npos and the run reaches the last character.
    const std::size_t first = out.find('#'), end = out.find_first_not_of('#', first);
    const std::size_t width = (end == std::string::npos ? out.size() : end) - first;
    std::string number = std::to_string(frame);
    if (number.size() < width)
        number.insert(0, width - number.size(), '0');
    return out.substr(0, first) + number + out.substr(first + width);
}

// The output is checked before anything is loaded: its type, its folder, and
// the memory the picture needs.
void checkOutput(const PreviewJob& job, const std::string& out)
{
    checkOutputPath(out);
    // A contact sheet holds a swatch of that size per value; a turntable's
    // sheet a picture per frame.
    int columns = job.sweeps.empty() ? 1 : job.sweeps[0].count;
    // Without a sweep the grid is 1 by 1; two sweeps give their counts as columns by rows.
    int rows = job.sweeps.size() > 1 ? job.sweeps[1].count : 1;
    // A turntable into one file is laid out near square: 10 frames give columns ceil(sqrt 10) = 4
    // and rows (10 + 3) / 4 = 3. Numbered frames keep the sweep grid, so each frame's own size is
    // checked.
    if (job.turntable > 0 && !numberedFrames(out)) {
        columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(job.turntable))));
        rows = (job.turntable + columns - 1) / columns;
    }
    // The whole picture is checked, with twice the panels when both renderers draw side by side.
    // For 640x480 with both, that is 640x480 at 2 panels, at the output format's bytes per pixel.
    checkRenderSize(job.width * columns, job.height * rows, job.renderer == Renderer::Both ? 2 : 1,
                    storedBytesPerPixel(out));
}

// What --verbose adds, and the line that says what was written.
void reportRender(const RenderArgs& args, const Image& image, const PreviewJob& job, const RenderTimes& times,
                  double loadTime, double writeTime, double totalTime)
{
    // The samples-per-pixel figure is the total samples over width × height × panels. For example,
    // 614400 samples at 640x480 with two panels gives 1.00.
    if (args.verbose)
        std::fprintf(stderr,
                     "coolwarm: load %.3f s, build BVH %.3f s, render %.3f s (%d tiles, %.2f samples a pixel), "
                     "write %.3f s\n",
                     loadTime, times.buildBvh, times.render, times.tiles,
                     static_cast<double>(times.samples) /
                         (static_cast<double>(job.width) * job.height * image.panels.size()),
                     writeTime);
    if (!args.quiet) {
        // The panel names are joined with " | " for the summary line.
        std::string panels;
        for (const std::string& p : image.panels)
            panels += (panels.empty() ? "" : " | ") + p;
        // Standard output holds the picture itself: the line goes to standard error.
        std::FILE* to = args.out == "-" ? stderr : stdout;
        std::fprintf(to, "wrote %s (%dx%d, %s) in %.2f s\n", args.out == "-" ? "standard output" : args.out.c_str(),
                     image.width, image.height, panels.c_str(), totalTime);
        // The standard-output check runs only when the line actually went there.
        if (to == stdout)
            checkStandardOutput();
    }
}

// A turntable as numbered images, each recording its own frame's job.
int writeFrames(const RenderArgs& args, const PreviewJob& job, const ResolvedJob& resolved, const MayaPlugin& plugin,
                const MentalRayShader& shader)
{
    const auto start = std::chrono::steady_clock::now();
    int frame = 0;
    // renderTurntable calls back once per frame with that frame's job and image. The counter is
    // incremented before use, so the first file is frame 1.
    renderTurntable(job, resolved, plugin, shader, [&](const PreviewJob& one, Image& image) {
        const std::string path = framePath(args.out, ++frame);
        image.commandLine = jobCommandLine(one, path);
        writeImage(path, image, "coolwarm turntable frame " + std::to_string(frame) + " of " +
                                    std::to_string(job.turntable) + " of " + resolved.scene.description);
        if (!args.quiet)
            std::fprintf(stderr, "coolwarm: wrote %s\n", path.c_str());
    });
    if (!args.quiet) {
        // The summary names the first and last files, framePath of 1 and of the frame count.
        std::printf("wrote %d frames %s to %s in %.2f s\n", job.turntable, framePath(args.out, 1).c_str(),
                    framePath(args.out, job.turntable).c_str(), since(start));
        checkStandardOutput();
    }
    return kExitOk;
}

int runRender(const RenderArgs& args, const PreviewJob& job)
{
    const auto start = std::chrono::steady_clock::now();
    // The output check runs first, so a bad path or an oversized picture fails before the
    // deliverables load.
    checkOutput(job, args.out);

    // Pipeline: load the deliverables, resolve the job, render, write.
    const InstallLayout layout = findLayout();
    const MayaPlugin plugin(layout);
    const MentalRayShader shader(layout);
    // resolveJob sees both deliverables; its notes are printed unless --quiet.
    ResolvedJob resolved = resolveJob(job, plugin, shader);
    if (!args.quiet)
        for (const std::string& n : resolved.notes)
            std::fprintf(stderr, "coolwarm: note: %s\n", n.c_str());
    // This load time covers the output check, loading the deliverables and resolving the job.
    const double loadTime = since(start);

    // Whether standard error is a terminal decides how progress is drawn; progressEvery throttles
    // the lines when it is not one.
    ProgressReport progress(job.sweeps.empty() ? "rendering" : "rendering swatches", isatty(STDERR_FILENO) != 0,
                            args.progressEvery);
    // With --quiet no progress callback is set. std::ref stores a reference to `progress`, which
    // lives until runRender returns and so outlives every render.
    if (!args.quiet)
        resolved.settings.progress = std::ref(progress);
    resolved.settings.threads = args.threads;
    // Only a turntable with a '#' in --out writes separate files; without one, renderJob draws the
    // whole turntable as one sheet.
    if (job.turntable > 0 && numberedFrames(args.out))
        return writeFrames(args, job, resolved, plugin, shader);
    RenderTimes times;
    Image image = renderJob(job, resolved, plugin, shader, &times);
    // The image records the command line that draws it again, which --from later reads back.
    image.commandLine = jobCommandLine(job, args.out);

    const auto writeStart = std::chrono::steady_clock::now();
    // The description lists the panels from the left, after the scene's own description.
    std::string description = "coolwarm " + std::string(job.sweeps.empty() ? "preview" : "contact sheet") + " of " +
                              resolved.scene.description + "; panels from the left:";
    for (const std::string& p : image.panels)
        description += " " + p;
    writeImage(args.out, image, description);
    // The write time runs from writeStart and the total from the very start, so the total includes
    // loading and rendering.
    reportRender(args, image, job, times, loadTime, since(writeStart), since(start));
    return kExitOk;
}

void addSceneOptions(CLI::App& cmd, RenderArgs& args)
{
    cmd.add_option("--renderer", args.renderer, "maya, mentalray, or both side by side")
        ->check(CLI::IsMember({"maya", "mentalray", "both"}))
        ->capture_default_str()
        ->group("Scene");
    // There is no check here: parseSceneOption validates the value when jobOf runs.
    cmd.add_option("--scene", args.scene, "FILE.obj (a mesh, framed automatically), FILE.json (a scene: camera, "
                                          "lights, background, material, meshes), built-in (the default) or swatch "
                                          "(the sphere of a contact sheet)")
        ->group("Scene");
    // finiteRange bounds the angle to 0–180 degrees.
    cmd.add_option("--crease", args.crease, "Smooth an OBJ's normals only across edges below this angle (degrees), "
                                            "where the file gives none or --normals smooth")
        ->check(finiteRange(0.0, 180.0))
        ->capture_default_str()
        ->group("Scene");
    cmd.add_option("--normals", args.normals, "An OBJ's normals: file (as given, turned to their faces' side), "
                                              "smooth (recomputed, creased) or flat (each face's own)")
        ->check(CLI::IsMember({"file", "smooth", "flat"}))
        ->capture_default_str()
        ->group("Scene");
    cmd.add_option("--up", args.up, "The axis that points up in an OBJ: y or z")
        ->check(CLI::IsMember({"y", "z"}))
        ->capture_default_str()
        ->group("Scene");
    cmd.add_option("--camera", args.camera, "AZ,EL[,DIST]: orbit the camera to this azimuth and elevation "
                                            "(degrees) and distance (default: fit the picture)")
        ->group("Scene");
    // This option binds to a vector, so --light may be repeated, each value becoming one light
    // entry.
    cmd.add_option("--light", args.lights, "NAME=AZ,EL[,INTENSITY[,R,G,B]]: move a light (key, fill, or a new "
                                           "directional one) to come from there, with that intensity and linear "
                                           "colour; NAME=off removes it (repeatable)")
        ->group("Scene");
    // No default is shown: 0 stands for the scene's own field of view, and fillScene copies the
    // value only when it is given.
    cmd.add_option("--fov", args.fov, "The camera's vertical field of view (degrees; default: the scene's own)")
        ->check(CLI::Range(kMinFieldOfView, kMaxFieldOfView))
        ->group("Scene");
    cmd.add_option("--background", args.background, "GREY or R,G,B (linear)")->group("Scene");
}

void addImageOptions(CLI::App& cmd, RenderArgs& args)
{
    // Repeatable; jobOf refuses more than two.
    cmd.add_option("--sweep", args.sweeps, "NAME=FROM:TO:N: a contact sheet of swatches, N values from FROM to TO "
                                           "along the columns; a second --sweep runs down the rows")
        ->group("Material");
    cmd.add_option("--size", args.size, "WIDTHxHEIGHT of each renderer's picture (of each swatch with --sweep, "
                                        "default 128x128)")
        ->capture_default_str()
        ->group("Image");
    cmd.add_option("--samples", args.samples, "Samples per pixel: one everywhere, the rest where the picture "
                                              "changes (edges, outlines, shadows)")
        ->check(CLI::Range(1, kMaxSamplesPerPixel))
        ->capture_default_str()
        ->group("Image");
    cmd.add_flag("--samples-uniform", args.samplesUniform, "Give every pixel all its --samples")->group("Image");
    cmd.add_option("--irradiance-samples", args.irradianceSamples, "Rays each mental ray shading point casts for "
                                                                   "its irradiance (computeIrradiance)")
        ->check(CLI::Range(1, kMaxIrradianceSamples))
        ->capture_default_str()
        ->group("Image");
    cmd.add_flag("--no-labels", args.noLabels, "Leave the panels' names out of a picture of both")->group("Image");
    cmd.add_option("--exposure", args.exposure, "Stops to brighten (or, below 0, darken) the picture by before its "
                                                "view; an EXR keeps its linear values and records it")
        ->check(CLI::Range(-kMaxExposure, kMaxExposure))
        ->capture_default_str()
        ->group("Image");
    cmd.add_option("--view", args.view, "How the picture is shown: " + viewNameList() +
                                            " (a gentle roll-off of the highlights); an EXR keeps its linear "
                                            "values and records it")
        ->check(CLI::IsMember(viewNames()))
        ->capture_default_str()
        ->group("Image");
    // The range starts at 1, so a given --turntable always asks for frames.
    cmd.add_option("--turntable", args.turntable, "N frames of the camera orbiting the model a whole turn: one "
                                                  "contact sheet, or numbered images where --out has a run of # "
                                                  "(spin.###.png)")
        ->check(CLI::Range(1, kMaxTurntableFrames))
        ->group("Image");
    cmd.add_option("--show", args.show, "What the pixels show: shaded; outline (the node's outline band over the "
                                        "shading), outline-only (the band alone) or facing (the facing ratio in "
                                        "false colour, blue grazing to red facing)")
        ->check(CLI::IsMember(showNames()))
        ->capture_default_str()
        ->group("Image");
    // The path's extension picks the format through extensionOf, and "-" gives PNG on standard
    // output.
    cmd.add_option("--out", args.out, "Output image: .png, .tif, .exr (linear) or .jpg; - writes a PNG to "
                                      "standard output")
        ->capture_default_str()
        ->group("Image");
    cmd.add_option("--from", args.from, "An image the tool wrote (.png, .tif, .exr): draw its whole job again "
                                        "(scene, pose, look, settings); the options given change it")
        ->group("Image");
}

void addRunOptions(CLI::App& cmd, RenderArgs& args)
{
    // The value is passed as given into resolved.settings.threads.
    cmd.add_option("--threads", args.threads, "Render threads (0: every core)")
        ->check(CLI::Range(0, 1024))
        ->capture_default_str()
        ->group("Performance");
    cmd.add_flag("--quiet", args.quiet, "Print nothing but errors")->group("Output");
    cmd.add_flag("--verbose", args.verbose, "Print the time of each phase")->group("Output");
    cmd.add_option("--progress-every", args.progressEvery, "When standard error is not a terminal, at most one "
                                                           "progress line per this many seconds")
        ->check(finiteRange(0.0, 3600.0))
        ->capture_default_str()
        ->group("Output");
}

// The option groups are added in the order the help lists them. The look's options bind straight
// into args.look and args.sets.
CLI::App* addRender(CLI::App& app, RenderArgs& args)
{
    CLI::App* cmd = app.add_subcommand("render", "Ray-cast a scene and shade it through the deliverables");
    addSceneOptions(*cmd, args);
    addLookOptions(*cmd, args.look, args.sets);
    addImageOptions(*cmd, args);
    addRunOptions(*cmd, args);
    cmd->footer(kExitCodes);
    return cmd;
}

}  // namespace

// RenderArgs is shared with the callback because CLI11 writes the parsed values into it after this
// function returns. The job is built only when the subcommand runs.
Subcommand setUpRender(CLI::App& app)
{
    const auto args = std::make_shared<RenderArgs>();
    CLI::App* cmd = addRender(app, *args);
    return {cmd, [args, cmd] { return runRender(*args, jobOf(*args, *cmd)); }};
}

// Parses a word list the way `render` would, returning the job without rendering it. A --from
// among the words reads that image too.
PreviewJob renderJobOf(const std::vector<std::string>& words)
{
    CLI::App app;
    RenderArgs args;
    CLI::App* cmd = addRender(app, args);
    // CLI11's vector form of parse takes the arguments in reverse order. Reversing the words and
    // pushing "render" last puts the subcommand first.
    std::vector<std::string> reversed{words.rbegin(), words.rend()};
    reversed.push_back("render");
    app.parse(reversed);
    return jobOf(args, *cmd);
}

}  // namespace cli
}  // namespace cwtool

// render/: pictures. It owns ray casting and shading into an image in memory
// (render.h), contact sheets (sheet.h), encoding and writing image files
// (image.h), the views pictures are shown through (view.h) and what the pixels
// show (show.h); those five are public. Its own: the bitmap font (labels.h), the ray-casting scene's insides (rayScene.h, rayRange.h) and pixel samples
// (pixelSamples.h).
// It may include core/, look/ and scene/, Embree, OpenImageIO, OpenColorIO and Imath.
// It takes the node's outline test from the tone model (toneModel.h).
// May include: core/ look/ scene/ "toneModel.h" <embree3/ <OpenImageIO/ <OpenColorIO/ <Imath/
//
// `coolwarm render`: ray-cast a scene and shade every primary hit through the
// built deliverables. The functions here draw into memory and print nothing:
// the command line and any other front end decide what to show and where the
// picture goes.
#ifndef COOLWARM_TOOL_RENDER_H
#define COOLWARM_TOOL_RENDER_H

#include "show.h"

#include "core/setting.h"
#include "look/look.h"
#include "scene/scene.h"

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace cwtool {

class MayaPlugin;
class MentalRayShader;
class DisplayView;

// Pixels between the Maya panel and the mental ray panel of a picture of both,
// in the separator's grey.
inline constexpr int kPanelGap = 2;

// Rays a mental ray shading point casts for its irradiance (irradiance.h): by
// default enough for a smooth shade under an overhang once the pixel's samples
// average them, and a bound on the work one sample may ask for.
inline constexpr int kDefaultIrradianceSamples = 16;
inline constexpr int kMaxIrradianceSamples = 1024;

struct RenderSettings {
    Renderer renderer = Renderer::Both;
    int width = 640;   // per renderer
    int height = 480;
    int samples = 1;   // per pixel
    // With more than one sample: false takes one sample everywhere and the
    // rest only where a pixel differs from its neighbours or sits on an edge;
    // true gives every pixel every sample.
    bool uniformSamples = false;
    // Rays each mental ray shading point casts for its irradiance (irradiance.h).
    int irradianceSamples = kDefaultIrradianceSamples;
    int threads = 0;   // 0: every core
    // Material values for the whole image, over the scene's own.
    // A name may carry "maya:" or "mentalray:" in front to reach one side only.
    Look settings;
    bool labels = true;  // burn the panels' names in when both are drawn
    // Called on the calling thread about ten times a second while the tiles
    // render, and once at the end, with the tiles done and their total.
    std::function<void(int done, int total)> progress;
    // When it turns true the render stops and throws RenderCancelled.
    const std::atomic<bool>* cancel = nullptr;
    // While true the render's threads wait between tiles, leaving the
    // processors to a small render that runs beside it.
    const std::atomic<bool>* giveWay = nullptr;
    bool linearOutput = false;  // the picture is kept linear (for EXR), not as 8-bit sRGB
    // The exposure and view an 8-bit picture is shown through (view.h); null:
    // the plain sRGB curve. A linear picture keeps its values.
    std::shared_ptr<const DisplayView> view;
    bool shade = true;  // false: cast the same primary and shadow rays and shade nothing
    Show show = Show::Shaded;  // the shading, or a view of the node's outline band or the facing ratio
};

// The picture as its file stores it, filled pixel by pixel as it is rendered:
// nothing larger per pixel is ever kept. prepareImage and storePixel (image.h)
// make and fill it; pixel and setPixel read and write one pixel as linear colour.
struct Image {
    int width = 0, height = 0;
    bool linear = false;
    std::vector<unsigned char> srgb;     // 8-bit sRGB, 3 a pixel, when not linear
    std::vector<unsigned short> halves;   // linear half floats (their bits), 3 a pixel, when linear
    std::vector<std::string> panels;     // left to right
    // What the file records besides the pixels: the look drawn (the scene's
    // material with the settings over it), the command that drew it, and the
    // whole job as JSON (empty: none), from which it can be drawn again.
    Look look;
    std::string commandLine;
    std::string job;

    Vec3 pixel(int x, int y) const;
    void setPixel(int x, int y, const Vec3& colour);
};

struct RenderTimes {
    double buildBvh = 0.0, render = 0.0;
    int tiles = 0;
    long long samples = 0;  // camera rays cast, every panel
};

class RenderCancelled : public std::runtime_error {
public:
    RenderCancelled() : std::runtime_error("the render was cancelled") {}
};

// The ray-casting scene of a scene's meshes, kept from one render to the
// next: given to render() again, it builds anew only the meshes whose
// positions or triangles changed (by their index in Scene::meshes). Renders
// that share one take turns.
class RayScene {
public:
    RayScene();
    // For one render of meshes that outlive it: their triangles are read
    // where they are, not copied.
    struct OneRender {};
    explicit RayScene(OneRender);
    ~RayScene();
    RayScene(const RayScene&) = delete;
    RayScene& operator=(const RayScene&) = delete;
    // Brings it up to date with these meshes; returns how many were built.
    int update(const std::vector<Mesh>& meshes);

    struct Impl;

private:
    friend Image render(const Scene&, const RenderSettings&, const MayaPlugin*, const MentalRayShader*,
                        RenderTimes*, RayScene*);
    std::unique_ptr<Impl> impl_;
};

// Draws the scene with the Maya node (plugin non-null) and the mental ray
// shader (shader non-null), side by side when both are given. With `rays`,
// the ray-casting scene is kept there for the next render; without, it is
// built for this one alone.
Image render(const Scene& scene, const RenderSettings& settings, const MayaPlugin* plugin,
             const MentalRayShader* shader, RenderTimes* times = nullptr, RayScene* rays = nullptr);

}  // namespace cwtool

#endif

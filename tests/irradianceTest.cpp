// The preview's irradiance: the renderer stand-in answers the shader's query
// by casting rays over the hemisphere through the preview's ray-casting
// scene, the background seen as a uniform environment.
#include "loadedDeliverables.h"

#include "render/image.h"
#include "render/render.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <vector>

using namespace cwtool;

namespace {

// A quad of two triangles with one normal.
Mesh quad(const std::string& name, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d, const Vec3& normal)
{
    Mesh m;
    m.name = name;
    m.positions = {a, b, c, d};
    m.normals = {normal, normal, normal, normal};
    m.triangles = {{0, 1, 2}, {0, 2, 3}};
    return m;
}

// A 2 x 2 ground at y = 0 seen from straight above, no lights: the shader's
// colour is its irradiance term alone, colour x irradiance / pi, which is the
// background times the share of open sky.
Scene ground(bool wall)
{
    Scene s;
    s.meshes.push_back(quad("ground", {-1, 0, -1}, {-1, 0, 1}, {1, 0, 1}, {1, 0, -1}, {0, 1, 0}));
    // A tall wall along x = 0.5, seen edge on.
    if (wall)
        s.meshes.push_back(quad("wall", {0.5f, 0, -1}, {0.5f, 0, 1}, {0.5f, 3, 1}, {0.5f, 3, -1}, {-1, 0, 0}));
    s.camera.fitTarget = false;
    s.camera.target = {0, 0, 0};
    s.camera.elevation = 90.0f;
    s.camera.azimuth = 0.0f;
    s.camera.distance = 6.0f;
    s.camera.fovY = 20.0f;
    s.background = {0.5f, 0.5f, 0.5f};
    s.material.values = {{"color", {1, 1, 1}},         {"diffuse", {0}},      {"alpha", {0}}, {"beta", {0}},
                         {"blue", {0}},                {"yellow", {0}},       {"specularColor", {0, 0, 0}},
                         {"computeIrradiance", {1}}, {"irradianceColor", {1, 1, 1}}};
    return s;
}

Image draw(const Scene& scene, int threads, int irradianceSamples = kDefaultIrradianceSamples)
{
    RenderSettings s;
    s.renderer = Renderer::MentalRay;
    s.width = s.height = 64;
    s.threads = threads;
    s.linearOutput = true;
    s.irradianceSamples = irradianceSamples;
    return render(scene, s, nullptr, &deliverables().shader);
}

// Mean red of the pixels in columns [x0, x1) of the middle rows.
float meanRed(const Image& image, int x0, int x1)
{
    double sum = 0.0;
    int n = 0;
    for (int y = 24; y < 40; ++y)
        for (int x = x0; x < x1; ++x, ++n)
            sum += image.pixel(x, y).x;
    return static_cast<float>(sum / n);
}

}  // namespace

TEST(Irradiance, OpenGroundReceivesTheBackgroundAndAWallShadesTheGroundBesideIt)
{
    // Every ray from an open plane escapes: the background's irradiance,
    // without sampling error.
    constexpr float kHalf = 1e-3f;  // half-float storage of 0.5
    const Image open = draw(ground(false), 2);
    EXPECT_NEAR(meanRed(open, 8, 56), 0.5f, kHalf);
    EXPECT_NEAR(open.pixel(10, 30).x, 0.5f, kHalf);

    // Right beside a tall wall half the cosine-weighted hemisphere is the
    // wall's; farther off, less of it.
    const Image walled = draw(ground(true), 2, 256);
    const float beside = meanRed(walled, 43, 45), far = meanRed(walled, 2, 6);
    constexpr float kSampling = 0.04f;  // 256 rays a point, 32 points averaged
    EXPECT_NEAR(beside, 0.25f, kSampling);
    EXPECT_LT(beside, far - 0.1f);
    EXPECT_LT(far, 0.5f);
}

TEST(Irradiance, TheSamePictureFromAnyNumberOfThreads)
{
    const Scene scene = ground(true);
    const Image one = draw(scene, 1), two = draw(scene, 2), again = draw(scene, 2);
    EXPECT_EQ(one.halves, two.halves);
    EXPECT_EQ(two.halves, again.halves);
    // More rays change the estimate: the setting reaches the renderer.
    EXPECT_NE(draw(scene, 2, 64).halves, one.halves);
}

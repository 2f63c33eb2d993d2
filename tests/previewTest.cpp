// The preview's library parts, called as another front end would: mesh
// normals, framing, and a render with progress and cancelling.
#include "core/deliverables.h"
#include "core/errors.h"
#include "job/job.h"
#include "render/render.h"
#include "scene/scene.h"
#include "scene/sceneFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>
#include <string>
#include <tuple>

using namespace cwtool;

namespace {

// Each quad is split along its q[0]–q[2] diagonal into two triangles, 12 in all, and every quad is
// wound so that cross(p1 - p0, p2 - p0) points out: for {0, 3, 2, 1} it is (0, 0, -4), away from
// the face at z = -1.
Mesh cube()
{
    Mesh m;
    m.name = "cube";
    m.positions = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
    const unsigned quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    for (const auto& q : quads) {
        m.triangles.push_back({q[0], q[1], q[2]});
        m.triangles.push_back({q[0], q[2], q[3]});
    }
    return m;
}

// Turning a vector into a tuple lets EXPECT_EQ compare all three components exactly and print them
// when they differ.
std::tuple<float, float, float> key(const Vec3& v) { return std::make_tuple(v.x, v.y, v.z); }

}  // namespace

TEST(CreasedNormals, KeepFlatFacesFlatAndSmoothBelowTheAngle)
{
    Mesh flat = cube();
    computeCreasedNormals(flat, kDefaultCreaseDegrees);
    // The cube's right-angle edges count as creases here, so each of the 8 corners becomes one
    // copy per meeting face: 8 × 3 = 24.
    EXPECT_EQ(flat.positions.size(), 24u) << "each corner split into its three faces";
    for (const auto& t : flat.triangles) {
        // Every corner of a triangle carries that face's own normal.
        const Vec3 face = normalized(cross(flat.positions[t[1]] - flat.positions[t[0]],
                                           flat.positions[t[2]] - flat.positions[t[0]]));
        for (unsigned i : t)
            EXPECT_NEAR(tone::dot(flat.normals[i], face), 1.0f, 1e-6f);
    }

    Mesh smooth = cube();
    computeCreasedNormals(smooth, 100.0f);
    // With 100 degrees, no cube edge is a crease and no corner is split. The averaged normal at
    // (1, 1, 1) is then (1, 1, 1)/√3, its own position normalized.
    ASSERT_EQ(smooth.positions.size(), 8u) << "right angles lie below 100 degrees";
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_NEAR(tone::dot(smooth.normals[i], normalized(smooth.positions[i])), 1.0f, 1e-5f)
            << "a corner's normal points out along its diagonal";
}

TEST(CreasedNormals, ObjNormalsAreUsedAsGiven)
{
    // A crease angle is passed, yet the normals checked below must come from the file.
    const Mesh gear = loadObjMesh(std::string(COOLWARM_SOURCE_DIR) + "/tests/images/obj-hard-edges/gear.obj",
                                  kDefaultCreaseDegrees, "--scene");
    // Each triangle's corners share the normal the file gives its face, which
    // is perpendicular to the face.
    for (const auto& t : gear.triangles) {
        // This is exact equality, not a tolerance, because the three corners must carry one shared
        // normal. Only the perpendicularity check allows rounding.
        EXPECT_EQ(key(gear.normals[t[0]]), key(gear.normals[t[1]]));
        EXPECT_EQ(key(gear.normals[t[0]]), key(gear.normals[t[2]]));
        const Vec3 face = normalized(cross(gear.positions[t[1]] - gear.positions[t[0]],
                                           gear.positions[t[2]] - gear.positions[t[0]]));
        EXPECT_NEAR(tone::dot(gear.normals[t[0]], face), 1.0f, 1e-4f);
    }
}

// The fitted camera keeps every framed vertex inside the picture and fills
// it, whatever the picture's aspect.
TEST(Framing, FitsTheModelToLandscapeAndPortraitPictures)
{
    Scene scene;
    Mesh column;
    ASSERT_TRUE(builtinMesh("box", column));
    transformMesh(column, {3, 1, -2}, {0, 30, 0}, {0.3f, 2.0f, 0.3f});
    scene.meshes.push_back(column);
    // The aspects cover portrait (0.4), square (1.0) and landscape (2.5).
    for (float aspect : {0.4f, 1.0f, 2.5f}) {
        SCOPED_TRACE(aspect);
        const CameraView view = resolveCamera(scene, aspect);
        const Vec3 back = normalized(view.eye - view.target);
        Vec3 right, up;
        cameraBasis(back, right, up);
        // The horizontal half-field is the vertical one scaled by aspect. With aspect 2.5, tanX =
        // 2.5 · tanY.
        const float tanY = std::tan(0.5f * view.fovY * 3.14159265f / 180.0f), tanX = tanY * aspect;
        float widest = 0.0f;
        for (const Vec3& p : column.positions) {
            const Vec3 d = p - view.eye;
            // The camera looks along -back, so points in front of it have a positive depth.
            const float depth = -tone::dot(d, back);
            ASSERT_GT(depth, 0.0f);
            // Offsets are divided by the half-field at that depth, so 1 marks the picture's edge
            // on either axis.
            const float x = std::fabs(tone::dot(d, right)) / (depth * tanX), y = std::fabs(tone::dot(d, up)) / (depth * tanY);
            EXPECT_LT(x, 1.0f);
            EXPECT_LT(y, 1.0f);
            // The largest of these shows how close the model comes to an edge, on whichever axis
            // binds.
            widest = std::max({widest, x, y});
        }
        EXPECT_GT(widest, 0.85f) << "the model fills the picture";
    }
}

TEST(SceneOptions, CameraLightsAndBackgroundShortcuts)
{
    Scene scene = defaultScene();
    Pose pose;
    // The three values are azimuth, an unchecked middle value, and distance; azimuth 90 and
    // distance 7 are checked below.
    parseCameraOption("90,10,7", pose);
    // Switching off fill and adding rim leaves two lights, key and rim, as the error text further
    // down also lists.
    pose.lights = {parseLightOption("fill=off"), parseLightOption("rim=180,20,0.5")};
    poseScene(scene, pose);
    EXPECT_EQ(scene.camera.azimuth, 90.0f);
    EXPECT_EQ(scene.camera.distance, 7.0f);
    ASSERT_EQ(scene.lights.size(), 2u);
    EXPECT_EQ(scene.lights[1].name, "rim");
    EXPECT_EQ(scene.lights[1].kind, SceneLight::Directional);
    EXPECT_EQ(scene.lights[1].intensity, 0.5f);
    // It shines from behind (azimuth 180 is -z), so its light travels towards +z.
    EXPECT_GT(scene.lights[1].direction.z, 0.9f);
    EXPECT_EQ(key(parseBackgroundOption("0.25")), key(Vec3{0.25f, 0.25f, 0.25f}));
    // Rejected inputs: four camera values, a light name with nothing after it, and a negative
    // background.
    EXPECT_THROW(parseCameraOption("1,2,3,4", pose), InputError);
    EXPECT_THROW(parseLightOption("key"), InputError);
    EXPECT_THROW(parseBackgroundOption("-1"), InputError);
    // Switching off a light the scene does not have names the lights it has.
    pose = Pose();
    pose.lights = {parseLightOption("back=off")};
    try {
        poseScene(scene, pose);
        ADD_FAILURE() << "a missing light was switched off";
    } catch (const InputError& e) {
        EXPECT_NE(std::string(e.what()).find("it has: key, rim"), std::string::npos) << e.what();
    }
}

TEST(RenderLibrary, ReportsProgressAndStopsWhenCancelled)
{
    const InstallLayout layout = findLayout();
    const MayaPlugin plugin(layout);
    const MentalRayShader shader(layout);
    const Scene scene = defaultScene();
    RenderSettings settings;
    settings.width = 96;
    settings.height = 64;
    settings.threads = 2;
    int last = -1, total = 0;
    settings.progress = [&](int done, int all) {
        EXPECT_GE(done, last);
        last = done;
        total = all;
    };
    const Image image = render(scene, settings, &plugin, &shader);
    // The picture is two 96-wide panels plus 2 further columns.
    EXPECT_EQ(image.width, 2 * 96 + 2);
    EXPECT_EQ(last, total) << "the last report says done";
    // 96/32 = 3 tiles across and 64/32 = 2 down give 6 per panel, 12 for both.
    EXPECT_EQ(total, 2 * 3 * 2) << "tiles of 32 in each panel";

    // Cancel is already set before the render begins, so the render must throw rather than return
    // an image.
    std::atomic<bool> cancel{true};
    settings.cancel = &cancel;
    EXPECT_THROW(render(scene, settings, &plugin, &shader), RenderCancelled);
}

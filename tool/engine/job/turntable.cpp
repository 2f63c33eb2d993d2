// A turntable: the camera orbits the model a whole turn, one picture a frame,
// each frame a job of its own so that its image draws it again.
#include "job.h"

#include "render/image.h"

#include <cmath>

namespace cwtool {

PreviewJob turntableFrame(const PreviewJob& job, const Scene& posed, int frame)
{
    PreviewJob one = job;
    one.turntable = 0;
    Pose& p = one.pose;
    const float step = 360.0f / static_cast<float>(job.turntable);
    // Within one turn of where it started, so that every frame's azimuth
    // stays in the range a camera takes.
    p.azimuth = std::fmod(posed.camera.azimuth + step * static_cast<float>(frame), 360.0f);
    p.elevation = posed.camera.elevation;
    if (!p.hasCamera)
        p.distance = posed.camera.distance > 0.0f ? posed.camera.distance * posed.placement.unit : 0.0;
    p.hasCamera = true;
    return one;
}

void renderTurntable(const PreviewJob& job, const ResolvedJob& resolved, const MayaPlugin& plugin,
                     const MentalRayShader& shader, const std::function<void(const PreviewJob&, Image&)>& take,
                     RayScene* rays)
{
    const MayaPlugin* maya = drawsMaya(job.renderer) ? &plugin : nullptr;
    const MentalRayShader* mentalRay = drawsMentalRay(job.renderer) ? &shader : nullptr;
    RayScene kept;
    Scene scene = resolved.scene;
    for (int frame = 0; frame < job.turntable; ++frame) {
        const PreviewJob one = turntableFrame(job, resolved.scene, frame);
        Pose camera;  // the frame's camera alone: the lights stay where the job put them
        camera.hasCamera = true;
        camera.azimuth = one.pose.azimuth;
        camera.elevation = one.pose.elevation;
        camera.distance = one.pose.distance;
        scene.camera = resolved.scene.camera;
        poseScene(scene, camera);
        Image image = render(scene, resolved.settings, maya, mentalRay, nullptr, rays ? rays : &kept);
        image.job = jobRecord(one);
        take(one, image);
    }
}

Image turntableSheet(const std::vector<Image>& frames)
{
    Image sheet;
    if (frames.empty())
        return sheet;
    const Image& first = frames.front();
    const int count = static_cast<int>(frames.size());
    const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    const int rows = (count + columns - 1) / columns;
    prepareImage(sheet, columns * first.width + (columns - 1) * kPanelGap, rows * first.height + (rows - 1) * kPanelGap,
                 first.linear, 0.08f);  // the separator's grey
    for (int i = 0; i < count; ++i)
        pasteImage(sheet, frames[i], (i % columns) * (first.width + kPanelGap), (i / columns) * (first.height + kPanelGap));
    sheet.panels = first.panels;
    sheet.look = first.look;
    return sheet;
}

}  // namespace cwtool

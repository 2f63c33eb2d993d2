// Internal to serve/: the ray-casting scenes of the scenes in use, kept within
// a memory bound.
#ifndef COOLWARM_TOOL_SERVE_RAYSHELF_H
#define COOLWARM_TOOL_SERVE_RAYSHELF_H

#include "job/job.h"
#include "render/render.h"
#include "scene/scene.h"

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

namespace cwtool {
namespace lookdev {

// Whether two scenes are the same files read the same way.
inline bool sameRead(const SceneSource& a, const SceneSource& b)
{
    return a.kind == b.kind && a.path == b.path && a.mesh.up == b.mesh.up && a.mesh.normals == b.mesh.normals &&
           a.mesh.creaseDegrees == b.mesh.creaseDegrees;
}

// One ray-casting scene per scene read (its file and the way it was read), the
// latest used first; the least recently used are dropped while the estimate
// of what they hold passes the bound. The one just asked for is always kept,
// however large. A render holds its scene while it runs, dropped or not; a
// render of a scene another render holds gets one of its own.
class RayShelf {
public:
    explicit RayShelf(std::size_t maxBytes) : maxBytes_(maxBytes) {}

    // What the ray-casting scene of these meshes holds: their positions and
    // triangles copied, and the hierarchy over the triangles.
    static std::size_t estimate(const std::vector<Mesh>& meshes)
    {
        std::size_t bytes = 0;
        for (const Mesh& m : meshes)
            bytes += m.positions.size() * 16 + m.triangles.size() * (12 + 64);
        return bytes;
    }

    std::shared_ptr<RayScene> get(const SceneSource& source, const std::vector<Mesh>& meshes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = kept_.begin();
        while (found != kept_.end() && !sameRead(found->source, source))
            ++found;
        if (found != kept_.end()) {
            kept_.splice(kept_.begin(), kept_, found);
            // A render still holds it (renders of one ray-casting scene take
            // turns): this one gets a scene of its own, not kept, rather
            // than wait.
            if (kept_.front().rays.use_count() > 1)
                return std::make_shared<RayScene>();
        } else
            kept_.push_front(Kept{source, std::make_shared<RayScene>(), estimate(meshes)});
        std::size_t total = 0;
        for (const Kept& k : kept_)
            total += k.bytes;
        while (total > maxBytes_ && kept_.size() > 1) {
            total -= kept_.back().bytes;
            kept_.pop_back();
        }
        return kept_.front().rays;
    }

    std::size_t keptCount()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return kept_.size();
    }

private:
    struct Kept {
        SceneSource source;
        std::shared_ptr<RayScene> rays;
        std::size_t bytes = 0;
    };
    const std::size_t maxBytes_;
    std::mutex mutex_;
    std::list<Kept> kept_;
};

}  // namespace lookdev
}  // namespace cwtool

#endif

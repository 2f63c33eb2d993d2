// The deliverables loaded through their hosts from the build tree, with the
// built-in scene: set up once per process, on first use, by the benchmarks
// that render.
#ifndef COOLWARM_BENCH_LOADED_DELIVERABLES_H
#define COOLWARM_BENCH_LOADED_DELIVERABLES_H

#include "buildDir.h"

#include "core/deliverables.h"
#include "scene/scene.h"

namespace bench {

struct Deliverables {
    cwtool::InstallLayout layout{buildDir()};
    cwtool::MayaPlugin plugin{layout};
    cwtool::MentalRayShader shader{layout};
    cwtool::Scene scene = cwtool::defaultScene();
};

inline Deliverables& deliverables()
{
    static Deliverables d;
    return d;
}

}  // namespace bench

#endif

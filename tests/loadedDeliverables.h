// The built deliverables, loaded once for a whole test program the way the
// tool loads them, for the tests of the engine's parts.
#ifndef COOLWARM_TESTS_LOADEDDELIVERABLES_H
#define COOLWARM_TESTS_LOADEDDELIVERABLES_H

#include "core/deliverables.h"

namespace cwtool {

struct LoadedDeliverables {
    LoadedDeliverables() : layout(findLayout()), plugin(layout), shader(layout) {}
    InstallLayout layout;
    MayaPlugin plugin;
    MentalRayShader shader;
};

inline const LoadedDeliverables& deliverables()
{
    static const LoadedDeliverables loaded;
    return loaded;
}

}  // namespace cwtool

#endif

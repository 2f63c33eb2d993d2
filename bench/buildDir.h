// The build tree the benchmarks load the deliverables (and the tool) from;
// COOLWARM_BUILD_DIR in the environment points a copied tree's benchmark at
// that copy.
#ifndef COOLWARM_BENCH_BUILD_DIR_H
#define COOLWARM_BENCH_BUILD_DIR_H

#include <cstdlib>
#include <string>

namespace bench {

inline std::string buildDir()
{
    const char* dir = std::getenv("COOLWARM_BUILD_DIR");
    return dir && *dir ? dir : COOLWARM_BUILD_DIR;
}

}  // namespace bench

#endif

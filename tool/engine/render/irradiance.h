// The irradiance the preview answers the mental ray shader's query with: the
// hemisphere over the shading normal sampled by cosine-weighted rays, those
// that escape seeing the background as a uniform environment, those that hit
// the scene occluded. A shading point always casts the same rays (their seed
// is its position and normal), so a picture does not depend on how its pixels
// are shared among threads.
#ifndef COOLWARM_TOOL_IRRADIANCE_H
#define COOLWARM_TOOL_IRRADIANCE_H

#include "scene/scene.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace cwtool {

// A seed from the bits of a point and its normal (FNV-1a).
inline std::uint32_t irradianceSeed(const Vec3& point, const Vec3& normal)
{
    const float values[6] = {point.x, point.y, point.z, normal.x, normal.y, normal.z};
    std::uint32_t hash = 2166136261u;
    for (float v : values) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 4; ++i)
            hash = (hash ^ ((bits >> (8 * i)) & 0xFFu)) * 16777619u;
    }
    return hash;
}

// A uniform number in [0, 1) from a xorshift generator's state.
inline float nextUniform(std::uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<float>(state >> 8) * (1.0f / 16777216.0f);
}

// The share of `samples` cosine-weighted directions over `normal` (unit) for
// which `open(direction)` holds: the irradiance from a uniform environment of
// radiance L is pi L times it. Stratified in the cosine, jittered in both
// coordinates.
template <class Open>
float openShare(const Vec3& normal, std::uint32_t seed, int samples, const Open& open)
{
    Vec3 right, up;
    cameraBasis(normal, right, up);
    std::uint32_t state = seed ? seed : 0x9E3779B9u;  // xorshift never leaves 0
    int escaped = 0;
    for (int i = 0; i < samples; ++i) {
        const float u = (static_cast<float>(i) + nextUniform(state)) / static_cast<float>(samples);
        const float phi = 2.0f * kPi * nextUniform(state);
        const float r = std::sqrt(u);
        const Vec3 d = r * std::cos(phi) * right + r * std::sin(phi) * up + std::sqrt(std::fmax(0.0f, 1.0f - u)) * normal;
        escaped += open(d) ? 1 : 0;
    }
    return samples > 0 ? static_cast<float>(escaped) / static_cast<float>(samples) : 0.0f;
}

}  // namespace cwtool

#endif

// The outline band and facing-ratio views.
#include "show.h"

#include "toneModel.h"

#include <algorithm>
#include <cmath>

namespace cwtool {

namespace {

struct ShowEntry {
    Show show;
    const char* name;
};
const ShowEntry kShows[] = {
    {Show::Shaded, "shaded"}, {Show::Outline, "outline"}, {Show::OutlineOnly, "outline-only"}, {Show::Facing, "facing"}};

// Over the shading, the band is tinted this signal colour (linear magenta)
// by kBandTint, so the shading still shows through it.
const Vec3 kBandColour{1.0f, 0.05f, 0.75f};
const float kBandTint = 0.7f;
// On its own: the band white on a dark grey surface.
const Vec3 kBandOnly{1.0f, 1.0f, 1.0f};
const Vec3 kSurfaceOnly{0.03f, 0.03f, 0.03f};

}  // namespace

const char* showName(Show show)
{
    for (const ShowEntry& e : kShows)
        if (e.show == show)
            return e.name;
    return "shaded";
}

bool parseShow(const std::string& text, Show& show)
{
    for (const ShowEntry& e : kShows)
        if (text == e.name) {
            show = e.show;
            return true;
        }
    return false;
}

std::vector<std::string> showNames()
{
    std::vector<std::string> names;
    for (const ShowEntry& e : kShows)
        names.push_back(e.name);
    return names;
}

std::string showNameList()
{
    std::string names;
    for (const ShowEntry& e : kShows)
        names += (names.empty() ? "\"" : ", \"") + std::string(e.name) + "\"";
    return names;
}

Vec3 facingColour(float ratio)
{
    // A short ramp, even steps apart, linear values.
    static const Vec3 kRamp[] = {{0.0f, 0.05f, 0.6f}, {0.0f, 0.6f, 0.8f}, {0.1f, 0.7f, 0.05f}, {0.9f, 0.8f, 0.0f},
                                 {0.8f, 0.04f, 0.0f}};
    const int last = static_cast<int>(sizeof kRamp / sizeof kRamp[0]) - 1;
    const float t = std::clamp(std::isfinite(ratio) ? ratio : 0.0f, 0.0f, 1.0f) * static_cast<float>(last);
    const int i = std::min(last - 1, static_cast<int>(t));
    const float f = t - static_cast<float>(i);
    return (1.0f - f) * kRamp[i] + f * kRamp[i + 1];
}

float outlineWidthOf(const Look& look)
{
    float width = 0.0f;  // the node's default
    for (const Setting& s : look.side(true))
        if (s.name == "outLineWidth" && s.numbers.size() == 1)
            width = static_cast<float>(s.numbers[0]);
    return std::clamp(width, 0.0f, 1.0f);
}

Vec3 shownColour(Show show, float outlineWidth, const Vec3& unitNormal, const Vec3& unitView, const Vec3& shaded)
{
    if (show == Show::Shaded)
        return shaded;
    if (show == Show::Facing)
        return facingColour(std::fabs(tone::dot(unitView, unitNormal)));
    // The node's test: its outline factor is the outline colour inside the
    // band and white outside it; black inside tells them apart.
    tone::ToneInputs in{};
    in.outlineWidth = outlineWidth;
    in.outlineColour = {0.0f, 0.0f, 0.0f};
    const bool inBand = tone::outlineFactor(in, unitNormal, unitView).x == 0.0f;
    if (show == Show::OutlineOnly)
        return inBand ? kBandOnly : kSurfaceOnly;
    return inBand ? (1.0f - kBandTint) * shaded + kBandTint * kBandColour : shaded;
}

}  // namespace cwtool

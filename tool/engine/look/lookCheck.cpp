// Checking a look's values against the deliverables before a render.
#include "lookCheck.h"

#include "core/errors.h"
#include "core/values.h"

namespace cwtool {

namespace {

// Where a name that neither side has was looked for.
std::string unknownName(const SettingTarget& t)
{
    const std::string where = !t.mentalRay ? "node coolwarm"
                              : !t.maya    ? "shader zarn_coolwarm"
                                           : "node coolwarm or shader zarn_coolwarm";
    return "unknown attribute or parameter '" + t.name + "' of " + where;
}

// A note for each component of a node value beyond its attribute's hard limits.
void noteClamps(const mayahost::Attribute& a, const Setting& set, const std::string& what,
                std::vector<std::string>& notes)
{
    for (std::size_t i = 0; i < set.numbers.size() && i < 3; ++i) {
        const double v = set.numbers[i];
        const mayahost::Limit* limit = a.hardMin.set && v < a.hardMin.value[i]   ? &a.hardMin
                                       : a.hardMax.set && v > a.hardMax.value[i] ? &a.hardMax
                                                                                 : nullptr;
        if (!limit)
            continue;
        const std::string bound = formatFloat(static_cast<float>(limit->value[i]));
        notes.push_back(what + ": " + formatFloat(static_cast<float>(v)) + " is clamped to " + bound +
                        ", the attribute's " + (limit == &a.hardMin ? "minimum" : "maximum") + " (the Maya panel uses " +
                        bound + ")");
    }
}

}  // namespace

std::vector<std::string> checkLook(const std::vector<Setting>& values, const std::string& source,
                                   const LookCheck& how, const MayaPlugin& plugin, const MentalRayShader& shader)
{
    const bool drawMaya = drawsMaya(how.drawn), drawMentalRay = drawsMentalRay(how.drawn);
    // The values go to a scratch node and block, so that a bad one is refused
    // before the scene is loaded.
    mayahost::Node node(plugin.type().name);
    mrhost::BlockBuilder block(shader.declaration());
    std::vector<std::string> notes;
    for (const Setting& set : values) {
        const SettingTarget t = targetOf(set.name);
        const bool onNode = t.maya && nodeHasInput(plugin.type(), t.name);
        const bool onShader = t.mentalRay && shaderHasParameter(shader.declaration(), t.name);
        const std::string what = source + " " + set.name;
        if (!onNode && !onShader)
            throw InputError(what + ": " + unknownName(t));
        // Checked on the sides it reaches, or, reaching none that is drawn,
        // on every side that has it: the value must be one that side takes.
        const bool reachesMaya = onNode && drawMaya, reachesMentalRay = onShader && drawMentalRay;
        const bool reachesNone = !reachesMaya && !reachesMentalRay;
        try {
            if (reachesMaya || (reachesNone && onNode))
                setNodeValue(node, t.name, set.numbers);
            if (reachesMentalRay || (reachesNone && onShader))
                setShaderValue(block, t.name, set.numbers);
        } catch (const InputError& e) {
            throw InputError(what + ": " + e.what());
        }
        if (reachesNone) {
            if (how.undrawn == Undrawn::Note)
                notes.push_back(what + " changes nothing here: only the " +
                                (onNode ? "Maya node has" : "mental ray shader has") + " '" + t.name +
                                "', and its panel is not drawn (see --renderer)");
            continue;
        }
        if (!how.explain)
            continue;
        // A prefix asks for one side; without one, say when only one is reached.
        if (t.maya && t.mentalRay && drawMaya && drawMentalRay && reachesMaya != reachesMentalRay)
            notes.push_back(what + " changes the " + (reachesMaya ? "Maya" : "mental ray") + " panel only: the " +
                            (reachesMaya ? "shader has no parameter" : "node has no attribute") + " '" + t.name +
                            "'");
        if (reachesMaya)
            noteClamps(*plugin.type().find(t.name), set, what, notes);
    }
    return notes;
}

}  // namespace cwtool

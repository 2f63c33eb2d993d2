// A look's values checked against the built deliverables: every name must be
// a node attribute or a shader parameter, every value one its side takes.
#ifndef COOLWARM_TOOL_LOOKCHECK_H
#define COOLWARM_TOOL_LOOKCHECK_H

#include "look.h"

#include "core/deliverables.h"
#include "core/setting.h"

#include <string>
#include <vector>

namespace cwtool {

// What becomes of a value that reaches only a panel that is not drawn.
enum class Undrawn {
    Skip,  // nothing: a look may well hold values for the other side
    Note,  // a note says that it changes nothing in this picture
};

struct LookCheck {
    Renderer drawn = Renderer::Both;
    Undrawn undrawn = Undrawn::Skip;
    // Notes on what the values do: one that changes one panel only, one that
    // the node's attribute clamps. For the values a user set over a look.
    bool explain = false;
};

// Throws InputError naming `source` ("--set", "--look 'warm.json'"), the name
// and the problem, for a name neither side has or a value its side refuses.
// Returns the notes `how` asks for.
std::vector<std::string> checkLook(const std::vector<Setting>& values, const std::string& source,
                                   const LookCheck& how, const MayaPlugin& plugin, const MentalRayShader& shader);

}  // namespace cwtool

#endif

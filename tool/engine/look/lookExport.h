// A look in the forms its hosts read: a MEL script that makes (or updates) a
// coolwarm node, an attribute preset for the node type's Presets menu, a
// shader instance in the renderer's scene language, and the look file itself.
// Every number is written as the shortest text that reads back as the same
// single-precision value, which is what the node and the shader hold.
#ifndef COOLWARM_TOOL_LOOKEXPORT_H
#define COOLWARM_TOOL_LOOKEXPORT_H

#include "look.h"

#include "declaration.h"
#include "mayaHost.h"

#include <string>
#include <vector>

namespace cwtool {

enum class ExportFormat { Mel, MelPreset, Mi, Json };

// "mel", "mel-preset", "mi" or "json"; false for anything else.
bool parseExportFormat(const std::string& text, ExportFormat& format);
// The formats as the command line and the API name them.
inline constexpr char kExportFormats[] = "mel, mel-preset, mi or json";

// The name given to the node, the preset or the shader instance when none is
// asked for.
inline constexpr char kDefaultExportName[] = "coolwarmLook";
// The lights a shader instance lists when none are named: those of the
// preview's default lights that the shader sees (the fill is the node's only).
inline const std::vector<std::string> kDefaultExportLights = {"key"};

// A node or shader name both hosts take: a letter or underscore, then
// letters, digits and underscores, at most 64 in all. Throws InputError
// starting with `what` otherwise.
void checkExportName(const std::string& name, const std::string& what);

// What an export makes besides the look's values. Every name here must have
// passed checkExportName: they are written into MEL and scene text as they are.
struct ExportOptions {
    // mel: the new node's name; mel-preset: the preset's name; mi: the shader
    // instance's name. Empty: kDefaultExportName.
    std::string name;
    // mel: the existing node to update instead of making one (empty: make one).
    std::string update;
    // mel, new node: assign the new shading group to the current selection.
    bool assign = false;
    // mi: the lights the instance shades with (empty: kDefaultExportLights).
    std::vector<std::string> lights;
};

// The look for the hosts. The node takes the look's values for the Maya side
// that are node attributes (in the node's attribute order), the shader those
// for the mental ray side that are its parameters (in the declaration's
// order); values one side lacks are left out of its form.
//
// mel: loads the plug-in when needed, makes the node, its shading group and,
// when Maya knows the shader's node type, a shader node with the mental ray
// side on the group's mental ray material slot (or updates those of an
// existing node). mi: the declaration's include, the instance, the light list
// and a material using it.
std::string exportLook(const Look& look, ExportFormat format, const ExportOptions& options,
                       const mayahost::NodeType& node, const mrhost::Declaration& shader);

// The file name an export is saved under: the preset as Maya's Presets menu
// lists it (NAME.mel in attrPresets/coolwarm/), the scripts apart from it
// (NAME_make.mel, NODE_update.mel), NAME.mi, NAME.json.
std::string exportFileName(ExportFormat format, const ExportOptions& options);

}  // namespace cwtool

#endif

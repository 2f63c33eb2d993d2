/*
 * Turns a Look into text for the hosts: a MEL script that makes or updates a node, an attribute
 * preset, a scene-language shader instance, or the look file's JSON. exportLook picks the writer
 * by format. nodeValues and shaderValues take the look's side for each host and keep only the
 * values that the node type or the shader declaration accepts, in that host's own order. The
 * writers print every number through formatFloat at single precision. exportFileName builds a file
 * name from the same name and update options. parseExportFormat and checkExportName check the
 * user's words before any export.
 */
#include "lookExport.h"

#include "core/errors.h"
#include "core/values.h"

#include <algorithm>
#include <cctype>

namespace cwtool {

// Names match exactly, so "MEL" fails. On an unknown text the function returns false and leaves
// `format` as it was.
bool parseExportFormat(const std::string& text, ExportFormat& format)
{
    static const std::pair<const char*, ExportFormat> kNames[] = {
        {"mel", ExportFormat::Mel}, {"mel-preset", ExportFormat::MelPreset}, {"mi", ExportFormat::Mi},
        {"json", ExportFormat::Json}};
    for (const auto& n : kNames)
        if (text == n.first) {
            format = n.second;
            return true;
        }
    return false;
}

void checkExportName(const std::string& name, const std::string& what)
{
    // "look_2" passes, while "2look", "" and "warm-look" fail; a 65-character name fails on its
    // length alone.
    bool ok = !name.empty() && name.size() <= 64 && !std::isdigit(static_cast<unsigned char>(name[0]));
    for (char c : name)
        ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    if (!ok)
        throw InputError(what + ": expected a name of letters, digits and underscores, not starting with a digit, "
                                "at most 64 characters");
}

namespace {

std::string numbersText(const std::vector<double>& numbers, std::size_t count)
{
    std::string out;
    // `count` caps how many numbers are written: 3 for a double3, 1 for a single value. For {0.9,
    // 0.45, 0.1} with count 3 the text is "0.9 0.45 0.1". A shorter vector writes fewer numbers.
    for (std::size_t i = 0; i < count && i < numbers.size(); ++i)
        out += (i ? " " : "") + formatFloat(static_cast<float>(numbers[i]));
    return out;
}

// The node's side of the look, in the node's attribute order.
std::vector<std::pair<const mayahost::Attribute*, std::vector<double>>> nodeValues(const Look& look,
                                                                                    const mayahost::NodeType& node)
{
    const std::vector<Setting> side = look.side(true);
    std::vector<std::pair<const mayahost::Attribute*, std::vector<double>>> out;
    // The loop walks the node's attributes rather than the look, which gives the node's order.
    // side(true) has already let a maya: value win over the bare one of its name.
    for (const auto& a : node.attributes) {
        auto s = std::find_if(side.begin(), side.end(), [&](const Setting& v) { return v.name == a->longName; });
        // A value is kept only if the node takes it as an input and it has exactly the attribute's
        // count of numbers. A two-number colour is dropped without a word.
        if (s != side.end() && nodeHasInput(node, a->longName) &&
            s->numbers.size() == static_cast<std::size_t>(a->valueCount()))
            out.push_back({a.get(), s->numbers});
    }
    return out;
}

// The shader's side of the look, in the declaration's order.
std::vector<std::pair<const mrhost::Parameter*, std::vector<double>>> shaderValues(const Look& look,
                                                                                   const mrhost::Declaration& shader)
{
    const std::vector<Setting> side = look.side(false);
    std::vector<std::pair<const mrhost::Parameter*, std::vector<double>>> out;
    for (const mrhost::Parameter& p : shader.parameters) {
        auto s = std::find_if(side.begin(), side.end(), [&](const Setting& v) { return v.name == p.name; });
        // Here any non-empty value is kept; its count is not checked against the parameter's type.
        if (s != side.end() && shaderHasParameter(shader, p.name) && !s->numbers.empty())
            out.push_back({&p, s->numbers});
    }
    return out;
}

// One setAttr of a MEL script: `target` is the variable holding the node.
std::string setAttrLine(const std::string& indent, const std::string& target, const std::string& attribute,
                        const std::string& kind, const std::vector<double>& numbers)
{
    // The attribute path is joined inside MEL at run time, as in setAttr ($node + ".diffuse")
    // 0.85; so it follows whatever name the variable holds.
    std::string out = indent + "setAttr (" + target + " + \"." + attribute + "\")";
    if (kind == "double3")
        out += " -type double3 " + numbersText(numbers, 3);
    else if (kind == "boolean")
        out += std::string(" ") + (numbers[0] != 0.0 ? "true" : "false");
    else
        out += " " + numbersText(numbers, 1);
    return out + ";\n";
}

std::string nodeSetAttrs(const Look& look, const mayahost::NodeType& node)
{
    std::string out;
    for (const auto& v : nodeValues(look, node)) {
        const mayahost::Attribute& a = *v.first;
        // The attribute kind chooses the form: a compound becomes a double3 of three numbers, a
        // boolean becomes true/false, and anything else becomes its first number.
        out += setAttrLine("    ", "$node", a.longName,
                           a.kind == mayahost::AttrKind::Compound  ? "double3"
                           : a.kind == mayahost::AttrKind::Boolean ? "boolean"
                                                                   : "number",
                           v.second);
    }
    return out;
}

// The shader node's side of the look (the shader's parameters are its
// attributes in Maya), each line indented by `indent`.
std::string shaderSetAttrs(const Look& look, const mrhost::Declaration& shader, const std::string& indent)
{
    std::string out;
    for (const auto& s : shaderValues(look, shader))
        out += setAttrLine(indent, "$shader", s.first->name,
                           s.first->type == "color" || s.first->type == "vector" ? "double3"
                           : s.first->type == "boolean"                          ? "boolean"
                                                                                 : "number",
                           s.second);
    return out;
}

std::string melNewNode(const Look& look, const ExportOptions& options, const mayahost::NodeType& node,
                       const mrhost::Declaration& shader)
{
    // An empty name falls back to kDefaultExportName. The same rule appears in shaderInstance and
    // exportFileName, so file and node names agree.
    const std::string name = options.name.empty() ? kDefaultExportName : options.name;
    std::string out = "// coolwarm look: makes a " + node.name + " node and its shading group with the look's values,\n"
                      "// and a " + shader.name + " node on the same group when mental ray has the shader.\n{\n";
    out += "    if (!`pluginInfo -query -loaded \"" + node.name + "\"`)\n        loadPlugin \"" + node.name + "\";\n";
    out += "    string $node = `shadingNode -asShader -name \"" + name + "\" " + node.name + "`;\n";
    // The group is named from $node, the name shadingNode actually returned, not from the
    // requested name.
    out += "    string $group = `sets -renderable true -noSurfaceShader true -empty -name ($node + \"SG\")`;\n";
    out += "    connectAttr -force ($node + \".outColor\") ($group + \".surfaceShader\");\n";
    out += nodeSetAttrs(look, node);
    out += "    // One assignment renders the look in both renderers.\n";
    // The mental ray block runs only when that node type exists in the session, so the script
    // still makes the Maya node without it.
    out += "    if (`nodeType -isTypeName \"" + shader.name + "\"`) {\n";
    out += "        string $shader = `shadingNode -asShader -name ($node + \"_mr\") " + shader.name + "`;\n";
    out += "        connectAttr -force ($shader + \".outValue\") ($group + \".miMaterialShader\");\n";
    out += shaderSetAttrs(look, shader, "        ");
    out += "    }\n";
    // With assign set, the selected objects join the new group. An empty selection leaves the
    // group empty.
    if (options.assign) {
        out += "    string $picked[] = `ls -selection`;\n";
        out += "    if (size($picked) > 0)\n        sets -edit -forceElement $group $picked;\n";
    }
    return out + "}\n";
}

std::string melUpdate(const Look& look, const ExportOptions& options, const mayahost::NodeType& node,
                      const mrhost::Declaration& shader)
{
    std::string out = "// coolwarm look: updates node " + options.update + " and the " + shader.name +
                      " nodes on its shading groups with the look's values.\n{\n";
    out += "    if (!`pluginInfo -query -loaded \"" + node.name + "\"`)\n        loadPlugin \"" + node.name + "\";\n";
    out += "    string $node = \"" + options.update + "\";\n";
    // Both checks raise an error before any setAttr, so a missing or wrong node is left unchanged.
    out += "    if (!`objExists $node`)\n        error (\"no node \" + $node);\n";
    out += "    if (`nodeType $node` != \"" + node.name + "\")\n        error ($node + \" is not a " + node.name +
           " node\");\n";
    out += nodeSetAttrs(look, node);
    // Every shading group fed by the node's outColor is visited. Of the shaders on each group's
    // miMaterialShader, only those of the shader's type are updated; other types are left alone.
    out += "    string $groups[] = `listConnections -source false -type shadingEngine ($node + \".outColor\")`;\n";
    out += "    string $group;\n    for ($group in $groups) {\n";
    out += "        string $shaders[] = `listConnections -destination false ($group + \".miMaterialShader\")`;\n";
    out += "        string $shader;\n        for ($shader in $shaders) {\n";
    out += "            if (`nodeType $shader` == \"" + shader.name + "\") {\n";
    out += shaderSetAttrs(look, shader, "                ");
    out += "            }\n        }\n    }\n";
    return out + "}\n";
}

std::string melPreset(const Look& look, const mayahost::NodeType& node)
{
    // The form the Attribute Editor's Presets menu reads: every value on its
    // own (a compound as its children), blended in by the menu's percentage.
    std::string out = "// coolwarm look as an attribute preset of the " + node.name +
                      " node: save it as attrPresets/" + node.name +
                      "/NAME.mel in the user's Maya presets folder (such as ~/maya/2009/presets).\n";
    out += "startAttrPreset( \"" + node.name + "\" );\n";
    for (const auto& v : nodeValues(look, node)) {
        const mayahost::Attribute& a = *v.first;
        // A three-child compound is written as one blendAttr per child. Any other value writes
        // only its first number.
        if (a.kind == mayahost::AttrKind::Compound && a.children.size() == 3)
            for (std::size_t i = 0; i < 3; ++i)
                out += "blendAttr \"" + a.children[i]->longName + "\" " + formatFloat(static_cast<float>(v.second[i])) +
                       ";\n";
        else
            out += "blendAttr \"" + a.longName + "\" " + numbersText(v.second, 1) + ";\n";
    }
    return out + "endAttrPreset();\n";
}

std::string shaderInstance(const Look& look, const ExportOptions& options, const mrhost::Declaration& shader)
{
    const std::string name = options.name.empty() ? kDefaultExportName : options.name;
    // With no lights given, kDefaultExportLights fills the shader's light list.
    const std::vector<std::string>& lights = options.lights.empty() ? kDefaultExportLights : options.lights;
    std::vector<std::string> lines;
    for (const auto& s : shaderValues(look, shader)) {
        const mrhost::Parameter& p = *s.first;
        if (p.type == "boolean")
            lines.push_back("\"" + p.name + "\" " + (s.second[0] != 0.0 ? "on" : "off"));
        else if (p.type == "integer")
            lines.push_back("\"" + p.name + "\" " + std::to_string(static_cast<long long>(s.second[0])));
        else
            lines.push_back("\"" + p.name + "\" " + numbersText(s.second, s.second.size()));
    }
    // The shader shades the lights of its list only: without one it is black.
    std::string lightNames;
    // Only the first light-array parameter gets the list. With no such parameter lightNames stays
    // empty, and the header below leaves the lights out.
    for (const mrhost::Parameter& p : shader.parameters)
        if (p.array && p.type == "light") {
            for (std::size_t i = 0; i < lights.size(); ++i)
                lightNames += (i ? ", \"" : "\"") + lights[i] + "\"";
            lines.push_back("\"" + p.name + "\" [" + lightNames + "]");
            break;
        }
    std::string out = "# coolwarm look: a " + shader.name + " shader instance with the look's values";
    out += lightNames.empty() ? "" : " shading the lights " + lightNames + ",";
    out += "\n# and a material using it; put it after the lights' definitions.\n";
    out += "link \"" + shader.name + ".so\"\n$include \"" + shader.name + ".mi\"\n\n";
    out += "shader \"" + name + "\" \"" + shader.name + "\" (";
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += std::string(i ? "," : "") + "\n    " + lines[i];
    // A shader with no values prints as an empty "()".
    out += lines.empty() ? ")\n" : "\n)\n";
    out += "\nmaterial \"" + name + "_material\"\n    = \"" + name + "\"\nend material\n";
    return out;
}

}  // namespace

std::string exportFileName(ExportFormat format, const ExportOptions& options)
{
    const std::string name = options.name.empty() ? kDefaultExportName : options.name;
    switch (format) {
    // With name "warm", a new node's script is "warm_make.mel". With update "coolwarm1" it is
    // "coolwarm1_update.mel", whatever the name.
    case ExportFormat::Mel: return options.update.empty() ? name + "_make.mel" : options.update + "_update.mel";
    case ExportFormat::MelPreset: return name + ".mel";
    case ExportFormat::Mi: return name + ".mi";
    case ExportFormat::Json: return name + ".json";
    }
    // Reached only by a format value outside the enumerators.
    return name;
}

std::string exportLook(const Look& look, ExportFormat format, const ExportOptions& options,
                       const mayahost::NodeType& node, const mrhost::Declaration& shader)
{
    switch (format) {
    case ExportFormat::Mel:
        return options.update.empty() ? melNewNode(look, options, node, shader) : melUpdate(look, options, node, shader);
    case ExportFormat::MelPreset: return melPreset(look, node);
    case ExportFormat::Mi: return shaderInstance(look, options, shader);
    case ExportFormat::Json: {
        // Boolean parameter and attribute names from both sides are collected, so lookJson writes
        // true/false for any one-number value whose bare name is among them, prefixed or not.
        std::vector<std::string> booleans;
        for (const mrhost::Parameter& p : shader.parameters)
            if (p.type == "boolean")
                booleans.push_back(p.name);
        for (const auto& a : node.attributes)
            if (a->kind == mayahost::AttrKind::Boolean)
                booleans.push_back(a->longName);
        return lookJson(look, true, booleans);
    }
    }
    // Reached only by a format value outside the enumerators; it gives empty text.
    return "";
}

}  // namespace cwtool

// `coolwarm export`: a look in the form a host reads it (a MEL script, an
// attribute preset, a shader instance, the look file), to standard output or
// to a file written whole.
#include "cli.h"

#include "core/deliverables.h"
#include "core/errors.h"
#include "core/output.h"
#include "core/values.h"
#include "look/look.h"
#include "look/lookExport.h"
#include "look/lookCheck.h"

#include <cstdio>
#include <memory>

namespace cwtool {
namespace cli {

namespace {

// The options of `coolwarm export`, bound by setUpExport. An empty `out`, or "-", means standard
// output.
struct ExportArgs {
    std::string format;
    std::string look = "builtin";
    std::vector<std::string> sets;
    std::string name;
    std::string update;
    bool assign = false;
    std::vector<std::string> lights;
    std::string out;
};

// The look with each node attribute's short name ("c") in its long name, as
// the exported forms spell every attribute. The value stays on the sides it
// reaches: a short name the shader does not take reaches the node alone.
Look withLongNames(const Look& look, const MayaPlugin& plugin, const MentalRayShader& shader)
{
    Look out;
    for (const Setting& s : look.values) {
        // A setting with no Maya attribute of that name, or already spelt with its long name, is
        // copied unchanged.
        const SettingTarget t = targetOf(s.name);
        const mayahost::Attribute* a = t.maya ? plugin.type().find(t.name) : nullptr;
        if (!a || a->longName == t.name) {
            out.set(s);
            continue;
        }
        // A setting given as short name "c" becomes "maya:" plus c's long name. If it also reaches
        // the shader and the shader declares a parameter "c", it also becomes "mentalray:c", so
        // the shader keeps its own spelling.
        out.set(Setting{"maya:" + a->longName, s.numbers});
        if (t.mentalRay && shaderHasParameter(shader.declaration(), t.name))
            out.set(Setting{"mentalray:" + t.name, s.numbers});
    }
    return out;
}

int runExport(const ExportArgs& args)
{
    ExportFormat format;
    // All the option checks come before the look is read and the deliverables are loaded, so a
    // mistaken option fails with exit status 1 without touching them.
    if (!parseExportFormat(args.format, format))
        throw InputError("--format '" + args.format + "': expected " + kExportFormats);
    const std::string outWhat = "--out '" + args.out + "'";
    if (!args.out.empty())
        checkOutputTarget(args.out, outWhat);
    if (!args.name.empty())
        checkExportName(args.name, "--name '" + args.name + "'");
    if (!args.update.empty())
        checkExportName(args.update, "--update '" + args.update + "'");
    for (const std::string& light : args.lights)
        checkExportName(light, "--light-name '" + light + "'");
    // When both --update and --assign are given, the message names --assign.
    if (format != ExportFormat::Mel && (!args.update.empty() || args.assign))
        throw InputError(std::string(args.assign ? "--assign" : "--update") + ": only --format mel makes or updates a node");
    if (!args.update.empty() && (args.assign || !args.name.empty()))
        throw InputError(std::string("--update: updates an existing node, so ") + (args.assign ? "--assign" : "--name") +
                         " does not apply");
    if (format != ExportFormat::Mi && !args.lights.empty())
        throw InputError("--light-name: only --format mi lists lights");
    Look look = lookOption(args.look);
    Look sets;
    // The --set values are gathered into a look of their own, so that they are checked under
    // "--set" and laid over the look only afterwards.
    for (const std::string& s : args.sets)
        sets.set(parseSetting(s));

    const InstallLayout layout = findLayout();
    const MayaPlugin plugin(layout);
    const MentalRayShader shader(layout);
    // Every name must mean something to a deliverable; the look may hold
    // values for one side only.
    checkLook(look.values, "--look '" + args.look + "'", LookCheck{}, plugin, shader);
    checkLook(sets.values, "--set", LookCheck{}, plugin, shader);
    look = withLongNames(look, plugin, shader);
    // The --set values are merged last, so they go over the look's values for the same names.
    look.set(withLongNames(sets, plugin, shader));

    const std::string text = exportLook(look, format, {args.name, args.update, args.assign, args.lights}, plugin.type(), shader.declaration());
    if (args.out.empty() || args.out == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
        // The check comes right after the write, while errno still tells why the write failed.
        checkStandardOutput();
    } else {
        writeFileWhole(args.out, text, outWhat);
    }
    return kExitOk;
}

}  // namespace

Subcommand setUpExport(CLI::App& app)
{
    // Shared ownership matters here: the options are bound to fields of `args`, and the run
    // closure holds `args`, so those fields outlive this function until the command runs.
    const auto args = std::make_shared<ExportArgs>();
    CLI::App* cmd = app.add_subcommand("export", "Write a look for the hosts: a MEL script, an attribute preset, a "
                                                 "shader instance (.mi) or the look file (JSON)");
    cmd->add_option("--format", args->format, "mel (makes a coolwarm node and its shading group, or updates "
                                              "--update NODE), mel-preset (for the "
                                              "Attribute Editor's Presets menu), mi (a zarn_coolwarm shader "
                                              "instance) or json (the look file)")
        ->required()
        ->group("Output");
    addLookOptions(*cmd, args->look, args->sets);
    cmd->add_option("--name", args->name, "The new node's, the preset's or the shader instance's name (default "
                                          "coolwarmLook)")
        ->group("Output");
    cmd->add_option("--update", args->update, "mel: update this existing coolwarm node (and the zarn_coolwarm nodes "
                                              "on its shading groups) instead of making one")
        ->group("Output");
    cmd->add_flag("--assign", args->assign, "mel: assign the new shading group to the current selection")
        ->group("Output");
    cmd->add_option("--light-name", args->lights, "mi: a light the instance shades, repeatable (default: key, the "
                                                  "preview scene's light that the shader shades)")
        ->group("Output");
    cmd->add_option("--out", args->out, "The file to write (default: standard output)")->group("Output");
    cmd->footer(kExitCodes);
    return {cmd, [args] { return runExport(*args); }};
}

}  // namespace cli
}  // namespace cwtool

// What the subcommands share: the command line as recorded, the --look and
// --set options, timing, and the check that printed text reached its reader.
#include "cli.h"

#include "core/errors.h"
#include "core/setting.h"
#include "job/job.h"
#include "render/image.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace cwtool {
namespace cli {

Look lookOption(const std::string& text)
{
    // "builtin" and "node" are never taken for image paths. Every other text that isImagePath
    // accepts is read as an image's recorded look, and anything else goes to loadLook.
    if (text != "builtin" && text != "node" && isImagePath(text))
        return readImageLook(text);
    return loadLook(text);
}

void addLookOptions(CLI::App& command, std::string& look, std::vector<std::string>& sets)
{
    command.add_option("--look", look, "builtin (the tool's look), node (the node's and shader's defaults), "
                                       "a saved look FILE.json of NAME: VALUE, or an image the tool wrote "
                                       "(.png, .tif, .exr: the look it records)")
        ->capture_default_str()
        ->group("Material");
    command.add_option("--set", sets, "NAME=VALUE: a node attribute or shader parameter over the look, "
                                      "e.g. color=0.8,0.3,0.1; maya:NAME or mentalray:NAME reaches one side "
                                      "(repeatable)")
        ->group("Material");
}

CLI::Validator finiteRange(double lo, double hi)
{
    // The range text is built once and reused in both the error and the option's description.
    const std::string range = "[" + formatFloat(static_cast<float>(lo)) + ", " + formatFloat(static_cast<float>(hi)) + "]";
    return CLI::Validator(
        [lo, hi, range](std::string& text) -> std::string {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            // An empty text leaves `end` at the start, and trailing text such as "0.5x" stops
            // short of the end, so both are refused as not numbers.
            if (end == text.c_str() || *end != '\0')
                return "'" + text + "' is not a number";
            // "nan" and "inf", and an overflow such as "1e999" that strtod turns to infinity,
            // parse as numbers but are refused here.
            if (!std::isfinite(v))
                return "'" + text + "' is not a finite number";
            if (v < lo || v > hi)
                return "'" + text + "' is not in " + range;
            // An empty message means the text is accepted.
            return "";
        },
        "FINITE in " + range);
}

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void checkStandardOutput()
{
    std::cout.flush();
    // std::cout is flushed before C stdio's stdout, so text from both streams has been handed on
    // before errno is read for the message.
    if (!std::cout || std::fflush(stdout) != 0)
        throw InputError(std::string("writing to standard output failed: ") + std::strerror(errno));
}

}  // namespace cli
}  // namespace cwtool


// `coolwarm serve`: the lookdev page, served by the serve front end.
#include "cli.h"

#include "serve/serve.h"

#include <memory>

namespace cwtool {
namespace cli {

// ServeOptions is shared with the callback because CLI11 fills its fields during parsing, after
// setup returns; runServe receives them only when the subcommand runs.
Subcommand setUpServe(CLI::App& app)
{
    const auto options = std::make_shared<ServeOptions>();
    CLI::App* serveCmd = app.add_subcommand("serve", "Serve the lookdev page: tune the material in a browser and see "
                                                     "both renderers answer");
    serveCmd->add_option("--host", options->host, "Address to listen on (another than loopback lets other "
                                                      "machines in; 0.0.0.0 or :: listens on every address)")
        ->capture_default_str()
        ->group("Server");
    // Port 0 lets the system pick any free port; anything above 65535 is refused.
    serveCmd->add_option("--port", options->port, "Port to listen on (0: any free one)")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str()
        ->group("Server");
    // Binds to a list, so --allow-host may be repeated to name more than one host.
    serveCmd->add_option("--allow-host", options->allowHosts, "Another name or address of this machine that "
                                                              "browsers may use to reach the page (repeatable)")
        ->group("Server");
    // Repeatable; each file is added to the page's choices beside the built-in scene and the
    // swatch.
    serveCmd->add_option("--scene", options->scenes, "OBJ file or scene file (.json) the page may show, besides the "
                                                         "built-in scene and the swatch (repeatable)")
        ->group("Scene");
    // From 16 MiB up to 1 << 20 MiB, that is 1048576 MiB.
    serveCmd->add_option("--scene-memory", options->sceneMemoryMiB, "MiB the ray-casting scenes of the scenes in use "
                                                                    "may hold; the least recently used go beyond it")
        ->check(CLI::Range(16, 1 << 20))
        ->capture_default_str()
        ->group("Server");
    // Uploads may be 1 to 4096 MiB.
    serveCmd->add_option("--max-upload", options->maxUploadMiB, "MiB a model opened on the page (an OBJ or scene "
                                                                "file uploaded) may have; larger ones are refused")
        ->check(CLI::Range(1, 4096))
        ->capture_default_str()
        ->group("Server");
    // The footer lists the endpoints and then the shared exit codes.
    serveCmd->footer(std::string("\nThe page and its JSON API answer only requests addressed to the served host and "
                                 "port:\n"
                                 "  GET  /api/schema    the controls, scenes and limits\n"
                                 "  GET  /api/version   the tool's and the deliverables' versions\n"
                                 "  GET  /api/presets   the looks shipped as attribute presets\n"
                                 "  POST /api/render    a picture of the preview job asked for\n"
                                 "  POST /api/command   the command line that draws the same picture\n"
                                 "  POST /api/export    the look as MEL, a MEL preset, .mi or JSON\n"
                                 "  POST /api/upload    an OBJ or scene file opened on the page (?name=FILE), seen\n"
                                 "                      by that page alone and forgotten when the server stops\n"
                                 "  GET  /api/progress  where the client's render is: queued, running, idle\n"
                                 "  POST /api/cancel    stops the client's renders\n"
                                 "Ctrl-C stops.\n") +
                     kExitCodes);
    // The callback captures the shared options, so the values parsed into them are there when
    // runServe is called.
    return {serveCmd, [options] { return runServe(*options); }};
}

}  // namespace cli
}  // namespace cwtool

// The server's routes: the Host check before any, the page's files, the
// version and the schema, POST /api/render through the render gate, and the
// answer to a failure.
#include "boundedServer.h"
#include "lookdev.h"
#include "rayShelf.h"
#include "renderGate.h"
#include "lookPresets.h"
#include "uploads.h"
#include "webAssets.h"

#include "core/errors.h"
#include "render/image.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>

namespace cwtool {
namespace lookdev {

namespace {

void sendError(httplib::Response& res, int status, const std::string& message, ordered_json extra = ordered_json::object())
{
    ordered_json body{{"error", message}};
    body.update(extra);
    res.status = status;
    // A message may quote the request (a Host header), whatever its bytes.
    res.set_content(body.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n", "application/json");
}

// The names and addresses this machine answers to, for a server listening on
// every address: its host name and each interface's address (IPv4 only for
// 0.0.0.0; both families for ::, which takes IPv4 too).
std::vector<std::string> machineNames(bool withV6)
{
    std::vector<std::string> names;
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) == 0 && name[0])
        names.push_back(name);
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return names;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr)
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        const int family = i->ifa_addr->sa_family;
        if (family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
        else if (family == AF_INET6 && withV6 &&
                 !IN6_IS_ADDR_LINKLOCAL(&reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr))
            inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr, text, sizeof text);
        if (text[0])
            names.push_back(text);
    }
    freeifaddrs(list);
    return names;
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// An IPv6 address in its one short form ("::1" for "0:0:0:0:0:0:0:1");
// anything else as it is.
std::string shortIpv6(const std::string& address)
{
    in6_addr binary{};
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_pton(AF_INET6, address.c_str(), &binary) != 1 || !inet_ntop(AF_INET6, &binary, text, sizeof text))
        return address;
    return text;
}

// A Host header with its bracketed IPv6 address, if any, in the short form,
// and names in lower case: every form a browser may send of one address.
std::string canonicalHost(const std::string& host)
{
    const std::string lower = lowerCase(host);
    const std::size_t close = lower.find(']');
    if (lower.empty() || lower[0] != '[' || close == std::string::npos)
        return lower;
    return "[" + shortIpv6(lower.substr(1, close - 1)) + lower.substr(close);
}

// The Host values a browser sends for the served address (host names in lower
// case). Anything else is a page on another name trying to reach this server
// through the browser.
std::set<std::string> allowedHosts(std::string host, int port, const std::vector<std::string>& extra)
{
    const std::string p = ":" + std::to_string(port);
    std::vector<std::string> names{host};
    const std::string address = shortIpv6(host);
    const bool every = address == "0.0.0.0" || address == "::";
    if (address == "127.0.0.1" || lowerCase(address) == "localhost" || address == "::1" || every)
        names.insert(names.end(), {"127.0.0.1", "localhost", "::1"});
    if (every) {
        const std::vector<std::string> own = machineNames(address == "::");
        names.insert(names.end(), own.begin(), own.end());
    }
    names.insert(names.end(), extra.begin(), extra.end());
    std::set<std::string> hosts;
    for (const std::string& name : names) {
        const std::string bare =
            lowerCase(name.find(':') != std::string::npos ? "[" + shortIpv6(name) + "]" : name);
        hosts.insert(bare + p);
        if (port == 80)
            hosts.insert(bare);
    }
    return hosts;
}

void guardHost(httplib::Server& server, const std::string& served, int port, const std::vector<std::string>& extra)
{
    server.set_pre_routing_handler([hosts = allowedHosts(served, port, extra), served, port](
                                       const httplib::Request& req, httplib::Response& res) {
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Cache-Control", "no-store");
        const std::string host = req.get_header_value("Host");
        if (hosts.count(canonicalHost(host)))
            return httplib::Server::HandlerResponse::Unhandled;
        sendError(res, 403, "Host '" + host + "' is not the address this server serves (" + urlOf(served, port) + ")");
        return httplib::Server::HandlerResponse::Handled;
    });
}

// GET /api/presets: the looks the module ships as attribute presets, by name.
std::string presetsJson()
{
    ordered_json presets = ordered_json::array();
    for (int i = 0; i < kLookPresetCount; ++i)
        presets.push_back({{"name", kLookPresets[i].name}, {"look", ordered_json::parse(kLookPresets[i].look)}});
    return ordered_json{{"presets", presets}}.dump() + "\n";
}

// The page's scenes, once loaded (a request waits for them); null, with the
// reply made, when they failed to load.
const PageScenes* scenesOf(const Lookdev& lookdev, httplib::Response& res)
{
    try {
        return &lookdev.scenes();
    } catch (const InputError& e) {
        sendError(res, 503, std::string("the server's scenes did not load: ") + e.what());
        return nullptr;
    }
}

// The page's files, the version, the schema and the presets: answers made at
// start-up, but the schema, made once the scenes have loaded.
void addPageRoutes(httplib::Server& server, const Lookdev& lookdev)
{
    for (int i = 0; i < kWebAssetCount; ++i) {
        const WebAsset& asset = kWebAssets[i];
        server.Get(asset.path, [&asset](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Security-Policy",
                           "default-src 'self'; img-src 'self' blob: data:; object-src 'none'; base-uri 'none'; "
                           "frame-ancestors 'none'");
            res.set_content(asset.body, asset.size, asset.type);
        });
    }
    server.Get("/api/version", [&lookdev](const httplib::Request&, httplib::Response& res) {
        res.set_content(lookdev.version, "application/json");
    });
    server.Get("/api/schema", [&lookdev](const httplib::Request&, httplib::Response& res) {
        const PageScenes* scenes = scenesOf(lookdev, res);
        if (scenes)
            res.set_content(scenes->schema, "application/json");
    });
    server.Get("/api/presets", [presets = presetsJson()](const httplib::Request&, httplib::Response& res) {
        res.set_content(presets, "application/json");
    });
}

// The body as JSON; throws InputError.
json jsonBody(const httplib::Request& req)
{
    // A JSON body cannot be sent across origins without the browser asking
    // first, and this server never says yes.
    const std::string type = req.get_header_value("Content-Type");
    if (type.compare(0, 16, "application/json") != 0)
        throw InputError("Content-Type: expected application/json, not '" + type + "'");
    return parseBody(req.body);
}

// The page's id from X-Coolwarm-Client: a request supersedes only requests
// with the same id (those without one share the empty id).
std::string clientOf(const httplib::Request& req)
{
    const std::string id = req.get_header_value("X-Coolwarm-Client");
    if (id.size() > 64 || !std::all_of(id.begin(), id.end(), [](unsigned char c) {
            return std::isalnum(c) || c == '-' || c == '_';
        }))
        throw InputError("X-Coolwarm-Client: expected at most 64 letters, digits, '-' or '_'");
    return id;
}

// The request's job, resolved, with the client's uploads to choose from;
// false when the reply is already an error. Messages name an upload as the
// user called it.
bool readJob(const httplib::Request& req, httplib::Response& res, const Lookdev& lookdev, UploadShelf& uploads,
             std::string& client, PreviewJob& job, ResolvedJob& resolved)
{
    const PageScenes* scenes = scenesOf(lookdev, res);
    if (!scenes)
        return false;
    try {
        client = clientOf(req);
        job = parseRenderRequest(jsonBody(req), lookdev.sides, scenes->entries, uploads.entriesOf(client));
        resolved = resolveJob(job, lookdev.plugin, lookdev.shader,
                              [&](const SceneSource& s) { return scenes->shelf->get(s); });
    } catch (const InputError& e) {
        sendError(res, 400, uploads.named(client, e.what()));
        return false;
    }
    for (std::string& note : resolved.notes)
        note = uploads.named(client, note);
    resolved.scene.description = uploads.named(client, resolved.scene.description);
    return true;
}

// The command line that draws the job's picture, written into an image of the
// page as `coolwarm render` would write it.
std::string pageCommandLine(const PreviewJob& job) { return jobCommandLine(job, "coolwarm." + job.format); }

// What the command line needs beside it: a model uploaded from the page is
// on the server, not where the command is pasted.
std::string uploadNote(const PreviewJob& job, const std::string& shownPath)
{
    if (job.scene.path == shownPath)
        return "";
    return "'" + shownPath + "' was opened on the page: the command needs the file in the folder it runs in, " +
           "on the machine that runs it";
}

// What a render costs the gate: its pixels times samples, every panel.
double costOf(const PreviewJob& job)
{
    return static_cast<double>(job.width) * job.height * job.samples * (job.renderer == Renderer::Both ? 2 : 1);
}

// The job's picture through the render gate; false (with the reply made)
// when it was not drawn. A client that hangs up is dropped from the queue,
// and its render cancelled.
bool renderThroughGate(const std::string& client, const PreviewJob& job, ResolvedJob& resolved,
                       const Lookdev& lookdev, RenderGate& gate, RayShelf& shelf, Image& image, double& seconds,
                       httplib::Response& res)
{
    int tilesDone = 0, tiles = 0;
    std::string refused;  // a scene the renderer cannot draw is the request's fault
    const RenderGate::Ask ask{client, costOf(job), [] { return BoundedServer::peerGone(); }};
    const RenderGate::Outcome outcome = gate.run(ask, [&](std::atomic<bool>& cancel, RenderGate::Progress& progress) {
        resolved.settings.cancel = &cancel;
        resolved.settings.giveWay = &progress.giveWay;
        resolved.settings.progress = [&](int done, int total) {
            tilesDone = done;
            tiles = total;
            progress(done, total);
            if (BoundedServer::peerGone())
                cancel.store(true);
        };
        const auto start = std::chrono::steady_clock::now();
        const std::shared_ptr<RayScene> rays = shelf.get(job.scene, resolved.scene.meshes);
        try {
            image = renderJob(job, resolved, lookdev.plugin, lookdev.shader, nullptr, rays.get());
        } catch (const RenderCancelled&) {
            return;
        } catch (const InputError& e) {
            refused = e.what();
            return;
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    if (!refused.empty()) {
        sendError(res, 400, refused);
        return false;
    }
    if (outcome == RenderGate::Busy) {
        res.set_header("Retry-After", "1");
        sendError(res, 409, "busy: other pages' renders are ahead of this one; try again", {{"stage", "busy"}});
        return false;
    }
    if (outcome != RenderGate::Done) {
        sendError(res, 409, outcome == RenderGate::Departed ? "the client left" : "superseded by a newer render request",
                  {{"stage", outcome == RenderGate::SupersededRunning ? "running" : "queued"},
                   {"tilesDone", tilesDone},
                   {"tiles", tiles}});
        return false;
    }
    return true;
}

void answerRender(const httplib::Request& req, httplib::Response& res, const Lookdev& lookdev, RenderGate& gate,
                  RayShelf& rays, UploadShelf& uploads)
{
    std::string client;
    PreviewJob job;
    ResolvedJob resolved;
    if (!readJob(req, res, lookdev, uploads, client, job, resolved))
        return;
    Image image;
    double seconds = 0.0;
    if (!renderThroughGate(client, job, resolved, lookdev, gate, rays, image, seconds, res))
        return;
    // The picture records the job as the user would run it: an upload under
    // the name it was opened by.
    const PreviewJob named = uploads.named(client, job);
    image.commandLine = pageCommandLine(named);
    if (!image.job.empty())
        image.job = jobRecord(named);
    std::string panels;
    for (const std::string& p : image.panels)
        panels += (panels.empty() ? "" : ",") + p;
    res.set_header("X-Coolwarm-Panels", panels);
    res.set_header("X-Coolwarm-Render-Seconds", std::to_string(seconds));
    // What `coolwarm render` notes for the same job; escaped to ASCII for the header.
    res.set_header("X-Coolwarm-Notes", json(resolved.notes).dump(-1, ' ', true, json::error_handler_t::replace));
    res.set_content(encodeImage(image, job.format,
                                "coolwarm preview of " + resolved.scene.description + "; panels from the left: " +
                                    panels),
                    job.format == "png" ? "image/png" : "image/x-exr");
}

// GET /api/progress and POST /api/cancel: the client's renders, watched or
// stopped. Only a named client has renders of its own.
void addQueueRoutes(httplib::Server& server, RenderGate& gate)
{
    server.Get("/api/progress", [&gate](const httplib::Request& req, httplib::Response& res) {
        std::string client;
        try {
            client = clientOf(req);
        } catch (const InputError& e) {
            sendError(res, 400, e.what());
            return;
        }
        const RenderGate::Status s = gate.status(client);
        const ordered_json answer{{"state", !s.known ? "idle" : s.running ? "running" : "queued"},
                                  {"ahead", s.ahead},
                                  {"tilesDone", s.done},
                                  {"tiles", s.total}};
        res.set_content(answer.dump() + "\n", "application/json");
    });
    server.Post("/api/cancel", [&gate](const httplib::Request& req, httplib::Response& res) {
        try {
            const std::string client = clientOf(req);
            if (client.empty())
                throw InputError("X-Coolwarm-Client: name the client whose renders to cancel");
            gate.cancel(client);
        } catch (const InputError& e) {
            sendError(res, 400, e.what());
            return;
        }
        res.set_content("{\"cancelled\": true}\n", "application/json");
    });
}

// POST /api/command: the `coolwarm render` command line of a render request.
void answerCommand(const httplib::Request& req, httplib::Response& res, const Lookdev& lookdev, UploadShelf& uploads)
{
    // Checked as a render is: a command line for a job that cannot be drawn
    // would only fail where it is pasted.
    std::string client;
    PreviewJob job;
    ResolvedJob resolved;
    if (!readJob(req, res, lookdev, uploads, client, job, resolved))
        return;
    const PreviewJob named = uploads.named(client, job);
    ordered_json answer{
        {"commandLine", pageCommandLine(named)}, {"job", jobJson(named, false)}, {"notes", resolved.notes}};
    const std::string note = uploadNote(job, named.scene.path);
    if (!note.empty())
        answer["fileNote"] = note;
    res.set_content(answer.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n", "application/json");
}

// POST /api/export: the look in a host's form, as a file to save.
void answerExport(const httplib::Request& req, httplib::Response& res, const Lookdev& lookdev)
{
    ExportJob job;
    try {
        job = parseExportRequest(jsonBody(req), lookdev.sides);
    } catch (const InputError& e) {
        sendError(res, 400, e.what());
        return;
    }
    const std::string text =
        exportLook(job.look, job.format, job.options, lookdev.plugin.type(), lookdev.shader.declaration());
    const std::string file = exportFileName(job.format, job.options);
    res.set_header("Content-Disposition", "attachment; filename=\"" + file + "\"");
    res.set_content(text, job.format == ExportFormat::Json ? "application/json" : "text/plain; charset=utf-8");
}

// POST /api/upload?name=FILE: an OBJ or scene file in the body, raw, for the
// page named in X-Coolwarm-Client alone; the answer lists it as the schema
// lists scenes, with the loader's notes.
void answerUpload(const httplib::Request& req, httplib::Response& res, const Lookdev& lookdev, UploadShelf& uploads)
{
    std::string client;
    try {
        client = clientOf(req);
        // Like a JSON body, a body of this type cannot be sent from another
        // origin without the browser asking first.
        const std::string type = req.get_header_value("Content-Type");
        if (type != "application/octet-stream")
            throw InputError("Content-Type: expected application/octet-stream, not '" + type + "'");
        const Upload u = uploads.add(client, req.get_param_value("name"), req.body, lookdev);
        ordered_json answer = sceneJson(u.entry, lookdev.sides);
        std::vector<std::string> notes;
        for (const std::string& note : u.entry.scene->notes)
            notes.push_back(uploads.named(client, note));
        answer["description"] = uploads.named(client, answer["description"].get<std::string>());
        answer["notes"] = notes;
        answer["bytes"] = u.bytes;
        res.set_content(answer.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n",
                        "application/json");
    } catch (const InputError& e) {
        sendError(res, 400, e.what());
    }
}

void answerFailures(httplib::Server& server)
{
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr failure) {
        std::string why = "unknown failure";
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            why = e.what();
        } catch (...) {
        }
        std::fprintf(stderr, "coolwarm: internal failure: %s\n", why.c_str());
        sendError(res, 500, "internal failure: " + why);
    });
}

}  // namespace

void addRoutes(httplib::Server& server, const Lookdev& lookdev, RenderGate& gate, UploadShelf& uploads,
               const ServeOptions& options, int port)
{
    guardHost(server, options.host, port, options.allowHosts);
    addPageRoutes(server, lookdev);
    // The ray-casting scenes of the scenes in use: a render of a kept scene
    // builds nothing.
    auto rays = std::make_shared<RayShelf>(options.sceneMemoryMiB << 20);
    server.Post("/api/render", [&lookdev, &gate, rays, &uploads](const httplib::Request& req, httplib::Response& res) {
        answerRender(req, res, lookdev, gate, *rays, uploads);
    });
    server.Post("/api/upload", [&lookdev, &uploads](const httplib::Request& req, httplib::Response& res) {
        answerUpload(req, res, lookdev, uploads);
    });
    addQueueRoutes(server, gate);
    server.Post("/api/command", [&lookdev, &uploads](const httplib::Request& req, httplib::Response& res) {
        answerCommand(req, res, lookdev, uploads);
    });
    server.Post("/api/export", [&lookdev](const httplib::Request& req, httplib::Response& res) {
        answerExport(req, res, lookdev);
    });
    answerFailures(server);
}

std::string urlOf(const std::string& host, int port)
{
    const std::string shown = host == "0.0.0.0" ? "127.0.0.1" : shortIpv6(host) == "::" ? "::1" : shortIpv6(host);
    return "http://" + (shown.find(':') != std::string::npos ? "[" + shown + "]" : shown) + ":" +
           std::to_string(port) + "/";
}

}  // namespace lookdev
}  // namespace cwtool

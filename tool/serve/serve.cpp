#include "serve.h"

#include "boundedServer.h"
#include "lookPresets.h"
#include "lookdev.h"
#include "renderGate.h"
#include "uploads.h"

#include "core/errors.h"
#include "core/fileInput.h"
#include "scene/scene.h"
#include "look/lookCheck.h"
#include "scene/sceneFile.h"

#include <httplib.h>

#include <arpa/inet.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <future>
#include <thread>

namespace cwtool {
namespace lookdev {

namespace {

std::string baseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The looks the page starts from or offers: the sliders reach all of them.
std::vector<Look> offeredLooks(const Look& builtin)
{
    std::vector<Look> looks{builtin};
    for (int i = 0; i < kLookPresetCount; ++i)
        looks.push_back(parseLook(kLookPresets[i].look, std::string("preset ") + kLookPresets[i].name));
    return looks;
}

// A file the page is to show: named once, of a kind the tool reads, and
// readable now, so that a wrong path fails start-up rather than the page.
void checkSceneFile(const std::vector<std::string>& files, std::size_t i)
{
    const std::string& path = files[i];
    const std::string what = "--scene '" + path + "'";
    if (std::find(files.begin(), files.begin() + i, path) != files.begin() + i)
        throw InputError(what + ": named twice");
    const SceneSource::Kind kind = parseSceneOption(path);
    if (kind == SceneSource::Builtin || kind == SceneSource::Swatch)
        throw InputError(what + ": the page shows the built-in scenes anyway; name a file");
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        throw InputError(what + ": cannot open the file: " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw InputError(what + ": is " + fileKind(st.st_mode) + ", not a regular file");
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw InputError(what + ": cannot open the file: " + std::strerror(errno));
    close(fd);
}

}  // namespace

Lookdev::Lookdev(const ServeOptions& options)
    : layout(findLayout()),
      plugin(layout),
      shader(layout),
      look(builtinLook()),
      sides(buildSideControls(plugin, shader)),
      controls(buildControls(sides, offeredLooks(look))),
      version(ordered_json{{"tool", "coolwarm"},
                           {"version", COOLWARM_VERSION},
                           {"node", {{"name", plugin.type().name}, {"id", plugin.type().id}}},
                           {"shader", {{"name", shader.declaration().name}, {"version", shader.declaration().version}}}}
                  .dump())
{
    for (std::size_t i = 0; i < options.scenes.size(); ++i)
        checkSceneFile(options.scenes, i);
    const std::vector<std::string> files = options.scenes;
    const long long maxUploadBytes = static_cast<long long>(options.maxUploadMiB) << 20;
    loaded_ = std::async(std::launch::async, [this, files, maxUploadBytes] { loadScenes(files, maxUploadBytes); })
                  .share();
}

Lookdev::~Lookdev()
{
    if (loaded_.valid())
        loaded_.wait();
}

const PageScenes& Lookdev::scenes() const
{
    loaded_.get();  // rethrows the failure
    return scenes_;
}

// Every file read at once, each on its own thread; the entries in the order
// the options named them, after the built-in two.
void Lookdev::loadScenes(const std::vector<std::string>& files, long long maxUploadBytes)
{
    std::vector<std::future<std::shared_ptr<const Scene>>> reading;
    for (const std::string& path : files)
        reading.push_back(std::async(std::launch::async, [path] {
            return loadJobScene(SceneSource{parseSceneOption(path), path, {}});
        }));
    const auto add = [&](const std::string& id, const std::string& label, SceneSource source,
                         std::shared_ptr<const Scene> scene) {
        scenes_.entries.push_back(makeEntry(id, label, source, std::move(scene), look));
    };
    for (SceneSource::Kind builtin : {SceneSource::Builtin, SceneSource::Swatch}) {
        const SceneSource source{builtin, "", {}};
        add(builtin == SceneSource::Builtin ? kBuiltinSceneName : kSwatchSceneName,
            builtin == SceneSource::Builtin ? "Built-in scene" : "Sphere swatch", source, loadJobScene(source));
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& path = files[i];
        add(path, baseName(path), SceneSource{parseSceneOption(path), path, {}}, reading[i].get());
        checkLook(scenes_.entries.back().scene->material.values, "--scene '" + path + "' material", LookCheck{},
                  plugin, shader);
    }
    scenes_.shelf = std::make_unique<SceneShelf>(scenes_.entries);
    ordered_json schema = schemaJson(look, controls, scenes_.entries, plugin, shader);
    schema["limits"]["maxUploadBytes"] = maxUploadBytes;
    scenes_.schema = schema.dump();
}

namespace {

// SIGINT and SIGTERM go to one thread, which stops the server; every other
// thread inherits the blocked mask.
sigset_t blockStopSignals()
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    return stopSignals;
}

// An address to listen on: an IPv4 or IPv6 address, or a host name that
// resolves. Anything else (an empty one, "host:port") is refused before the
// server starts, rather than a server starting that no Host header can reach.
void checkHost(const std::string& host)
{
    const std::string what = "--host '" + host + "'";
    if (host.empty())
        throw InputError(what + ": expected an address to listen on, such as 127.0.0.1 or ::1");
    unsigned char address[sizeof(in6_addr)];
    if (inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1)
        return;
    const bool nameLike = std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    });
    if (!nameLike)
        throw InputError(what + ": not an IPv4 or IPv6 address or a host name");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int error = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (error != 0)
        throw InputError(what + ": not an address of this machine's names: " + gai_strerror(error));
    freeaddrinfo(found);
}

// The server's threads, limits and socket, bound to the address asked for;
// returns the port.
int startServer(BoundedServer& server, const ServeOptions& options)
{
    checkHost(options.host);
    // The library's default also sets SO_REUSEPORT, which would let a second
    // server share the port unnoticed.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Timeouts and limits are the connections' own (ConnectionLimits): the
    // library's apply to reads it no longer makes.

    int port = options.port;
    if (port == 0)
        port = server.bind_to_any_port(options.host);
    else if (!server.bind_to_port(options.host, port))
        port = -1;
    if (port <= 0)
        throw InputError("--host '" + options.host + "' --port " + std::to_string(options.port) +
                         ": cannot listen there (in use, or not an address of this machine)");
    server.widenBacklog();
    return port;
}

// Waits for a stop signal (until `done`), then cancels the renders and stops
// the server.
void stopOnSignal(const sigset_t& stopSignals, const std::atomic<bool>& done, RenderGate& gate,
                  BoundedServer& server)
{
    const timespec poll{0, 200 * 1000 * 1000};
    while (!done.load())
        if (sigtimedwait(&stopSignals, nullptr, &poll) > 0) {
            gate.stop();
            // stop() does nothing until the server has begun listening.
            while (!done.load() && !server.is_running())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            server.stopNow();
            return;
        }
}

// A request's large passing buffers (the framing of a big model, a picture,
// its encoding) come from the mapped pages of their own and go back to the
// system when freed. Left to itself, the C library raises that threshold
// after the first such free and serves later ones from the requesting
// thread's heap, which keeps what it frees: with a pool of request threads,
// the server's memory grew by tens of MiB per thread that had once drawn a
// big model.
void returnLargeBlocks()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}

// Waits for the scenes to load. What loading found in them (normals turned,
// and the like) is said as the command line says it; the page also shows it
// with each picture. A failure stops the server and is returned. From then
// on large blocks go back to the system (not before: reading a model grows
// its arrays by steps, faster on the heap).
std::exception_ptr watchLoading(const Lookdev& lookdev, const std::atomic<bool>& done, RenderGate& gate,
                                BoundedServer& server)
{
    try {
        for (const SceneEntry& e : lookdev.scenes().entries)
            for (const std::string& note : e.scene->notes)
                std::fprintf(stderr, "coolwarm: note: %s\n", note.c_str());
        returnLargeBlocks();
        return nullptr;
    } catch (...) {
        gate.stop();
        while (!done.load() && !server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        server.stopNow();
        return std::current_exception();
    }
}


// A name or address as a Host header carries it, without the port.
void checkAllowedHosts(const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        const bool v6 = std::count(name.begin(), name.end(), ':') > 1;
        const bool fine = !name.empty() && name.size() <= 253 && std::all_of(name.begin(), name.end(), [&](unsigned char c) {
            return std::isalnum(c) || c == '-' || c == '.' || (v6 && c == ':');
        });
        if (!fine)
            throw InputError("--allow-host '" + name + "': expected a host name or address, without a port");
    }
}

}  // namespace
}  // namespace lookdev

int runServe(const ServeOptions& options)
{
    using namespace lookdev;
    checkAllowedHosts(options.allowHosts);
    // Before any thread starts, so that every one inherits the blocked mask.
    const sigset_t stopSignals = blockStopSignals();
    // The scenes load while the page answers; no request names another file.
    const Lookdev loaded(options);
    ConnectionLimits limits;
    limits.maxBodyBytes = kMaxRequestBytes;
    limits.uploadPath = "/api/upload";
    limits.maxUploadBytes = options.maxUploadMiB << 20;
    BoundedServer server(limits);
    const int port = startServer(server, options);
    RenderGate gate;
    // Removed, with every upload in it, as the server stops.
    UploadShelf uploads(limits.maxUploadBytes);
    addRoutes(server, loaded, gate, uploads, options, port);

    std::atomic<bool> done{false};
    std::thread signalWaiter([&] { stopOnSignal(stopSignals, done, gate, server); });
    std::exception_ptr loadFailure;
    std::thread loadWatcher([&] { loadFailure = watchLoading(loaded, done, gate, server); });
    std::printf("coolwarm lookdev page: %s  (Ctrl-C stops)\n", urlOf(options.host, port).c_str());
    std::fflush(stdout);
    const bool listened = server.listen_after_bind();
    done = true;
    signalWaiter.join();
    loadWatcher.join();
    // A scene that does not load fails the server as it would have failed
    // start-up.
    if (loadFailure)
        std::rethrow_exception(loadFailure);
    std::printf("stopped\n");
    return listened ? kExitOk : kExitInternal;
}

}  // namespace cwtool

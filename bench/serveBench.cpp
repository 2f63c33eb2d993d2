// The lookdev server under a real model: `coolwarm serve` run as a process
// on loopback with a generated OBJ of 1,002,528 triangles (gridObj.h, written
// once to the temporary folder) beside the built-in scene.
//
//   BM_Serve/change/small   a 480x360 one-sample picture of the built-in
//                           scene after a value change, request to reply
//   BM_Serve/change/big     the same of the generated model
//   BM_Serve/twoScenes      one such request of each scene in turn (a pair
//                           per iteration): read against change/small plus
//                           change/big, where the scene does not change
//   BM_Serve/memory         200 requests alternating between the two scenes;
//                           counters: the server's peak resident memory, and
//                           the MiB per million triangles beyond a server
//                           given the same requests without the model
//   BM_Serve/startUp        from starting the server with the model named to
//                           its first answer (page_s) and to the model's first
//                           picture (picture_s), against `coolwarm render` of
//                           the same picture from the command line (cli_s)
//   BM_Serve/previewBehind  a 480x360 preview of both panels while another
//                           client's 2048x2048, 64-sample render of both runs:
//                           its time against the same preview alone
//
// Wall-clock times (the work is in the server's process). COOLWARM_SERVE_TOOL
// names another build's `coolwarm` to time in place of this one's;
// COOLWARM_SERVE_BASE names one to time beside it: every benchmark then runs
// for it too, as .../base right after this build's.
#include "buildDir.h"
#include "childProcess.h"
#include "gridObj.h"

#include <httplib.h>

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

const double kTriangles = 2.0 * bench::kGridSide * bench::kGridSide;

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

const std::string& modelFile()
{
    static const std::string path = [] {
        const std::string p = "/tmp/coolwarm-serve-bench-" + std::to_string(getpid()) + ".obj";
        bench::writeGridObj(p);
        std::atexit([] { std::remove(modelFile().c_str()); });
        return p;
    }();
    return path;
}

// `coolwarm serve` of one build on a free loopback port, stopped as Ctrl-C
// stops it.
class Server {
public:
    Server(const std::string& tool, const std::vector<std::string>& scenes)
    {
        std::vector<std::string> words{tool, "serve", "--port", "0"};
        for (const std::string& s : scenes)
            words.insert(words.end(), {"--scene", s});
        pid_ = startChild(words, out_);
        char line[512];
        if (!std::fgets(line, sizeof line, out_))
            throw std::runtime_error("coolwarm serve printed no URL");
        const std::string text(line);
        port_ = std::stoi(text.substr(text.find(':', text.find("http://") + 7) + 1));
    }
    ~Server()
    {
        kill(pid_, SIGINT);
        waitpid(pid_, nullptr, 0);
        std::fclose(out_);
    }

    httplib::Result post(const std::string& path, const std::string& body, const std::string& client = "")
    {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(300);
        httplib::Headers headers;
        if (!client.empty())
            headers.emplace("X-Coolwarm-Client", client);
        return c.Post(path.c_str(), headers, body, "application/json");
    }

    // A 480x360 one-sample picture of `scene` with the diffuse weight at `value`.
    void change(const std::string& scene, double value, const std::string& renderer = "both",
                const std::string& client = "")
    {
        const std::string body = "{\"scene\": \"" + scene + "\", \"width\": 480, \"height\": 360, \"samples\": 1, "
                                 "\"renderer\": \"" + renderer + "\", \"settings\": {\"diffuse\": " +
                                 std::to_string(value) + "}}";
        const httplib::Result r = post("/api/render", body, client);
        if (!r || r->status != 200)
            throw std::runtime_error("render failed: " + (r ? r->body : std::string("no answer")));
    }

    bool answers()
    {
        httplib::Client c("127.0.0.1", port_);
        const httplib::Result r = c.Get("/api/version");
        return r && r->status == 200;
    }

    std::string state(const std::string& client)
    {
        httplib::Client c("127.0.0.1", port_);
        const httplib::Result r = c.Get("/api/progress", {{"X-Coolwarm-Client", client}});
        return r ? r->body : std::string();
    }

    // The server's peak resident memory so far, in MiB.
    double peakMiB() const
    {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.compare(0, 6, "VmHWM:") == 0)
                return std::stod(line.substr(6)) / 1024.0;
        return 0.0;
    }

private:
    pid_t pid_ = -1;
    std::FILE* out_ = nullptr;
    int port_ = 0;
};

Server& withModel(const std::string& tool)
{
    static std::map<std::string, std::unique_ptr<Server>> servers;
    std::unique_ptr<Server>& s = servers[tool];
    if (!s)
        s.reset(new Server(tool, {modelFile()}));
    return *s;
}

double nextValue()
{
    static int n = 0;
    return 0.3 + 0.01 * (++n % 50);
}

void change(benchmark::State& state, const std::string& tool, bool big)
{
    Server& server = withModel(tool);
    const std::string scene = big ? modelFile() : "built-in";
    server.change(scene, nextValue());  // the scene ready, as a page's first picture makes it
    for (auto _ : state)
        server.change(scene, nextValue());
}

void twoScenes(benchmark::State& state, const std::string& tool)
{
    Server& server = withModel(tool);
    for (auto _ : state) {
        server.change(modelFile(), nextValue());
        server.change("built-in", nextValue());
    }
}

void memory(benchmark::State& state, const std::string& tool)
{
    for (auto _ : state) {
        double base = 0.0, peak = 0.0;
        {
            Server alone(tool, {});
            for (int i = 0; i < 200; ++i)
                alone.change("built-in", nextValue());
            base = alone.peakMiB();
        }
        {
            Server server(tool, {modelFile()});
            for (int i = 0; i < 200; ++i)
                server.change(i % 2 ? "built-in" : modelFile(), nextValue());
            peak = server.peakMiB();
        }
        state.counters["peak_MiB"] = peak;
        state.counters["base_MiB"] = base;
        state.counters["MiB_per_Mtri"] = (peak - base) / (kTriangles / 1e6);
    }
}

void startUp(benchmark::State& state, const std::string& tool)
{
    modelFile();
    double cliSum = 0.0, pageSum = 0.0, pictureSum = 0.0;
    for (auto _ : state) {
        auto start = Clock::now();
        const std::string command = tool + " render --scene " + modelFile() +
                                    " --size 480x360 --samples 1 --quiet --out /tmp/coolwarm-serve-bench-" +
                                    std::to_string(getpid()) + ".png";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("failed: " + command);
        const double cli = since(start);
        start = Clock::now();
        Server server(tool, {modelFile()});
        while (!server.answers())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double page = since(start);
        server.change(modelFile(), nextValue());
        const double picture = since(start);
        cliSum += cli;
        pageSum += page;
        pictureSum += picture;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["cli_s"] = cliSum / n;
    state.counters["page_s"] = pageSum / n;
    state.counters["picture_s"] = pictureSum / n;
    state.counters["picture_per_cli"] = pictureSum / cliSum;
    std::remove(("/tmp/coolwarm-serve-bench-" + std::to_string(getpid()) + ".png").c_str());
}

void previewBehind(benchmark::State& state, const std::string& tool)
{
    Server server(tool, {});
    server.change("built-in", nextValue(), "both", "page");  // the scene ready
    double aloneSum = 0.0, behindSum = 0.0;
    for (auto _ : state) {
        auto start = Clock::now();
        server.change("built-in", nextValue(), "both", "page");
        const double alone = since(start);
        auto longOne = std::async(std::launch::async, [&] {
            server.post("/api/render", "{\"width\": 2048, \"height\": 2048, \"samples\": 64}", "script");
        });
        while (server.state("script").find("\"running\"") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        start = Clock::now();
        server.change("built-in", nextValue(), "both", "page");
        const double behind = since(start);
        server.post("/api/cancel", "", "script");
        longOne.get();
        aloneSum += alone;
        behindSum += behind;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["alone_ms"] = 1e3 * aloneSum / n;
    state.counters["behind_ms"] = 1e3 * behindSum / n;
    state.counters["waited_ms"] = 1e3 * (behindSum - aloneSum) / n;
}

// Each benchmark for this build, then for the base build when one is named.
void registerAll()
{
    const char* own = std::getenv("COOLWARM_SERVE_TOOL");
    std::vector<std::pair<std::string, std::string>> tools{
        {"", own && *own ? own : bench::buildDir() + "/bin/coolwarm"}};
    const char* base = std::getenv("COOLWARM_SERVE_BASE");
    if (base && *base)
        tools.emplace_back("/base", base);
    const auto each = [&](const std::string& name, auto run, auto configure) {
        for (const auto& t : tools)
            configure(benchmark::RegisterBenchmark((name + t.first).c_str(), run, t.second)->UseRealTime());
    };
    const auto ms = [](benchmark::internal::Benchmark* b) { b->Unit(benchmark::kMillisecond); };
    const auto once = [](benchmark::internal::Benchmark* b) { b->Iterations(1)->Unit(benchmark::kSecond); };
    each("BM_Serve/change/small", [](benchmark::State& s, std::string t) { change(s, t, false); }, ms);
    each("BM_Serve/change/big", [](benchmark::State& s, std::string t) { change(s, t, true); }, ms);
    each("BM_Serve/twoScenes", twoScenes, ms);
    each("BM_Serve/startUp", startUp, [](benchmark::internal::Benchmark* b) {
        b->Iterations(5)->Unit(benchmark::kSecond);
    });
    each("BM_Serve/previewBehind", previewBehind, [](benchmark::internal::Benchmark* b) {
        b->Iterations(3)->Unit(benchmark::kMillisecond);
    });
    each("BM_Serve/memory", memory, once);
}

}  // namespace

int main(int argc, char** argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

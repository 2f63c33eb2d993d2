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
//
// Wall-clock times (the work is in the server's process). COOLWARM_SERVE_TOOL
// names another build's `coolwarm` to time beside this one.
#include "buildDir.h"
#include "childProcess.h"
#include "gridObj.h"

#include <httplib.h>

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const double kTriangles = 2.0 * bench::kGridSide * bench::kGridSide;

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

// `coolwarm serve` on a free loopback port, stopped as Ctrl-C stops it.
class Server {
public:
    explicit Server(const std::vector<std::string>& scenes)
    {
        const char* tool = std::getenv("COOLWARM_SERVE_TOOL");
        std::vector<std::string> words{tool && *tool ? tool : bench::buildDir() + "/bin/coolwarm", "serve", "--port",
                                       "0"};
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

    // A 480x360 one-sample picture of `scene` with the diffuse weight at `value`.
    void change(const std::string& scene, double value)
    {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(300);
        const std::string body = "{\"scene\": \"" + scene + "\", \"width\": 480, \"height\": 360, \"samples\": 1, "
                                 "\"settings\": {\"diffuse\": " + std::to_string(value) + "}}";
        const httplib::Result r = c.Post("/api/render", body, "application/json");
        if (!r || r->status != 200)
            throw std::runtime_error("render failed: " + (r ? r->body : std::string("no answer")));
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

Server& withModel()
{
    static Server server({modelFile()});
    return server;
}

double nextValue()
{
    static int n = 0;
    return 0.3 + 0.01 * (++n % 50);
}

void BM_ServeChange(benchmark::State& state, bool big)
{
    Server& server = withModel();
    const std::string scene = big ? modelFile() : "built-in";
    server.change(scene, nextValue());  // the scene ready, as a page's first picture makes it
    for (auto _ : state)
        server.change(scene, nextValue());
}
BENCHMARK_CAPTURE(BM_ServeChange, small, false)->Name("BM_Serve/change/small")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ServeChange, big, true)->Name("BM_Serve/change/big")->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ServeTwoScenes(benchmark::State& state)
{
    Server& server = withModel();
    for (auto _ : state) {
        server.change(modelFile(), nextValue());
        server.change("built-in", nextValue());
    }
}
BENCHMARK(BM_ServeTwoScenes)->Name("BM_Serve/twoScenes")->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ServeMemory(benchmark::State& state)
{
    for (auto _ : state) {
        double base = 0.0, peak = 0.0;
        {
            Server alone({});
            for (int i = 0; i < 200; ++i)
                alone.change("built-in", nextValue());
            base = alone.peakMiB();
        }
        {
            Server server({modelFile()});
            for (int i = 0; i < 200; ++i)
                server.change(i % 2 ? "built-in" : modelFile(), nextValue());
            peak = server.peakMiB();
        }
        state.counters["peak_MiB"] = peak;
        state.counters["base_MiB"] = base;
        state.counters["MiB_per_Mtri"] = (peak - base) / (kTriangles / 1e6);
    }
}
BENCHMARK(BM_ServeMemory)->Name("BM_Serve/memory")->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

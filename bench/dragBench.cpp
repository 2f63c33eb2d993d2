// The lookdev page while a slider is dragged, in headless Chromium: pictures
// drawn in each panel a second over five seconds of input events (one every
// 16 ms, as a pointer moves), on the built-in scene at 480x360. A measure of
// what an artist sees, not a test: the machine is shared and the figure moves.
// The argument says how the page draws while the value moves: 0 as it did
// before it had a pass for a moving value (a half-size quick pass, the next
// one sent once the last is drawn), 1 as it does (a quarter-size pass, the
// next one sent as soon as the last has arrived). Run both with
// --benchmark_enable_random_interleaving=true --benchmark_repetitions=N to
// compare them side by side.
#include "../tests/browser/browser.h"
#include "../tests/serverProcess.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

const char kWaitReady[] = R"((async () => {
  const start = performance.now();
  while (document.body.dataset.ready !== 'true') {
    if (performance.now() - start > 120000) throw new Error('the page never settled');
    await new Promise((r) => setTimeout(r, 20));
  }
})())";

const char kDrag[] = R"((async () => {
  const canvas = document.querySelector('#panel-maya canvas');
  const slider = document.getElementById('attr-diffuse');
  const before = Number(canvas.dataset.frames || 0);
  // Each render request's round trip and the server's part of it.
  const realFetch = window.fetch, trips = [], server = [];
  window.fetch = async (url, options) => {
    const sent = performance.now();
    const res = await realFetch(url, options);
    if (url === '/api/render') {
      trips.push(performance.now() - sent);
      server.push(1000 * Number(res.headers.get('X-Coolwarm-Render-Seconds') || 0));
    }
    return res;
  };
  const start = performance.now();
  let moves = 0, inputMs = 0;
  while (performance.now() - start < 5000) {
    slider.value = String(0.5 + 0.3 * Math.sin(moves / 8));
    const handling = performance.now();
    slider.dispatchEvent(new Event('input', { bubbles: true }));
    inputMs += performance.now() - handling;
    moves += 1;
    await new Promise((r) => setTimeout(r, 16));
  }
  const seconds = (performance.now() - start) / 1000;
  window.fetch = realFetch;
  const mean = (v) => v.reduce((a, b) => a + b, 0) / Math.max(1, v.length);
  return { frames: Number(canvas.dataset.frames) - before, seconds, moves, requests: trips.length, inputMs: inputMs / moves,
           tripMs: mean(trips), serverMs: mean(server) };
})())";

void PageSliderDrag(benchmark::State& state)
{
    ServerProcess server;
    Browser browser;
    const std::string session =
        browser.call("Target.attachToTarget",
                     {{"targetId", browser.call("Target.createTarget", {{"url", server.url()}})["targetId"]},
                      {"flatten", true}})["sessionId"];
    browser.call("Emulation.setDeviceMetricsOverride",
                 {{"width", 1440}, {"height", 900}, {"deviceScaleFactor", 1}, {"mobile", false}}, session);
    for (auto start = std::chrono::steady_clock::now();;) {
        try {
            if (browser.evaluate(session, "document.readyState === 'complete' && location.protocol === 'http:'") ==
                true)
                break;
        } catch (const std::runtime_error&) {
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
            state.SkipWithError("the page did not load");
            return;
        }
        usleep(20 * 1000);
    }
    browser.evaluate(session, kWaitReady);
    if (state.range(0) == 0)
        browser.evaluate(session, "PASS_SCALE.drag = 2; overlapQuick = false;");
    nlohmann::json r;
    for (auto _ : state)
        r = browser.evaluate(session, kDrag);
    state.counters["pictures_per_s"] = r["frames"].get<double>() / r["seconds"].get<double>();
    state.counters["moves_per_s"] = r["moves"].get<double>() / r["seconds"].get<double>();
    state.counters["requests_per_s"] = r["requests"].get<double>() / r["seconds"].get<double>();
    state.counters["round_trip_ms"] = r["tripMs"].get<double>();
    state.counters["server_render_ms"] = r["serverMs"].get<double>();
    state.counters["input_ms"] = r["inputMs"].get<double>();
}
BENCHMARK(PageSliderDrag)->ArgName("movingPass")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

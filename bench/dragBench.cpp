// The lookdev page while a slider is dragged (orbit 0) or a picture is dragged
// to orbit the camera (orbit 1), in headless Chromium: pictures drawn in each
// panel a second over five seconds of input events (one every 16 ms, as a
// pointer moves), on the built-in scene at 480x360 (the panels drawn at the
// size they are shown, about 490 pixels wide at 1440x900). A measure of what
// an artist sees, not a test: the machine is shared and the figure moves.
// movingPass says how the page draws while the value moves: 0 as it did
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

// A slider moved along a sine, or a panel's picture dragged to and fro.
const char kSliderMoves[] = R"(
  const slider = document.getElementById('attr-diffuse');
  const move = (i) => {
    slider.value = String(0.5 + 0.3 * Math.sin(i / 8));
    slider.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const end = () => slider.dispatchEvent(new Event('change', { bubbles: true }));)";
const char kOrbitMoves[] = R"(
  const box = canvas.getBoundingClientRect(), x = box.left + box.width / 2, y = box.top + box.height / 2;
  const pointer = (type, dx) => canvas.dispatchEvent(new PointerEvent(type,
      { clientX: x + dx, clientY: y, pointerId: 1, bubbles: true }));
  pointer('pointerdown', 0);
  const move = (i) => pointer('pointermove', 40 * Math.sin(i / 8));
  const end = () => pointer('pointerup', 0);)";

// Five seconds of moves, one every 16 ms.
std::string dragScript(const char* moves)
{
    return std::string(R"((async () => {
  const canvas = document.querySelector('#panel-maya canvas');)") + moves + R"(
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
    const handling = performance.now();
    move(moves);
    inputMs += performance.now() - handling;
    moves += 1;
    await new Promise((r) => setTimeout(r, 16));
  }
  const seconds = (performance.now() - start) / 1000;
  end();
  window.fetch = realFetch;
  const mean = (v) => v.reduce((a, b) => a + b, 0) / Math.max(1, v.length);
  return { frames: Number(canvas.dataset.frames) - before, seconds, moves, requests: trips.length,
           inputMs: inputMs / moves, tripMs: mean(trips), serverMs: mean(server) };
})())";
}

void PageDrag(benchmark::State& state)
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
        r = browser.evaluate(session, dragScript(state.range(1) == 0 ? kSliderMoves : kOrbitMoves));
    state.counters["pictures_per_s"] = r["frames"].get<double>() / r["seconds"].get<double>();
    state.counters["moves_per_s"] = r["moves"].get<double>() / r["seconds"].get<double>();
    state.counters["requests_per_s"] = r["requests"].get<double>() / r["seconds"].get<double>();
    state.counters["round_trip_ms"] = r["tripMs"].get<double>();
    state.counters["server_render_ms"] = r["serverMs"].get<double>();
    state.counters["input_ms"] = r["inputMs"].get<double>();
}
BENCHMARK(PageDrag)
    ->ArgNames({"movingPass", "orbit"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

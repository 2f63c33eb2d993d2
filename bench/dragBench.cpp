// The lookdev page while a slider is dragged, in headless Chromium: pictures
// drawn in each panel a second over five seconds of input events (one every
// 16 ms, as a pointer moves), on the built-in scene at 480x360. A measure of
// what an artist sees, not a test: the machine is shared and the figure moves.
// The argument is the reduced pass drawn while the value moves, as a fraction
// of the panel's size: 1/2 is what every quick pass drew before the page had
// a smaller one for a moving value, 1/4 the page's own. Run both with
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
  const start = performance.now();
  let moves = 0;
  while (performance.now() - start < 5000) {
    slider.value = String(0.5 + 0.3 * Math.sin(moves / 8));
    slider.dispatchEvent(new Event('input', { bubbles: true }));
    moves += 1;
    await new Promise((r) => setTimeout(r, 16));
  }
  const seconds = (performance.now() - start) / 1000;
  return { frames: Number(canvas.dataset.frames) - before, seconds, moves };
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
    browser.evaluate(session, "PASS_SCALE.drag = " + std::to_string(state.range(0)));
    nlohmann::json r;
    for (auto _ : state)
        r = browser.evaluate(session, kDrag);
    state.counters["pictures_per_s"] = r["frames"].get<double>() / r["seconds"].get<double>();
    state.counters["moves_per_s"] = r["moves"].get<double>() / r["seconds"].get<double>();
}
BENCHMARK(PageSliderDrag)->ArgName("passOneIn")->Arg(2)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

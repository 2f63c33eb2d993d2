// The lookdev page in headless Chromium, driven through the DevTools protocol
// over a pipe: it loads, builds its controls, both panels answer them, and the
// pictures it draws, saves and writes command lines for are the command
// line's.
#include "../serverProcess.h"
#include "browser.h"

#include <OpenImageIO/imagebuf.h>

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Resolves once the refined image of the newest change is on both panels.
const char kWaitReady[] = R"((async () => {
  const start = performance.now();
  while (document.body.dataset.ready !== 'true') {
    if (performance.now() - start > 60000) throw new Error('the panels never finished: ' +
        document.getElementById('status').textContent);
    await new Promise((r) => setTimeout(r, 5));
  }
  return true;
})())";

// Moves a slider as a user does, waits for the refined images, and says
// whether each panel changed and how long the two images took.
std::string moveSlider(const std::string& id, double value)
{
    return R"((async () => {
  const canvases = [...document.querySelectorAll('.panel canvas')];
  const before = canvases.map((c) => c.toDataURL());
  delete document.body.dataset.ready;
  const slider = document.getElementById(')" +
           id + R"(');
  slider.value = ')" +
           std::to_string(value) + R"(';
  slider.dispatchEvent(new Event('input', { bubbles: true }));
  await )" + std::string(kWaitReady) +
           R"(;
  return { changed: canvases.map((c, i) => c.toDataURL() !== before[i]),
           fastMs: Number(document.body.dataset.fastMs), refinedMs: Number(document.body.dataset.refinedMs),
           number: document.getElementById(')" +
           id + R"(').parentElement.querySelector('input.value').value };
})())";
}

// A folder of the test's own, removed with it.
struct TempDir {
    explicit TempDir(const std::string& name)
        : path(fs::temp_directory_path() / ("coolwarm-page-" + std::to_string(getpid()) + "-" + name))
    {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

// Runs `line` through a POSIX shell in `dir`, `coolwarm` being the tool just
// built; returns its exit status.
int runShell(const fs::path& dir, const std::string& line)
{
    const std::string command = "cd '" + dir.string() + "' && PATH='" + std::string(COOLWARM_BUILD_DIR) +
                                "/bin':\"$PATH\" && export PATH && " + line;
    return std::system(command.c_str());
}

std::string shellOutput(const std::string& line)
{
    std::FILE* pipe = popen(("PATH='" + std::string(COOLWARM_BUILD_DIR) + "/bin':\"$PATH\" " + line).c_str(), "r");
    std::string out;
    char chunk[4096];
    for (std::size_t n; pipe && (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        out.append(chunk, n);
    if (pipe)
        pclose(pipe);
    return out;
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A picture's 8-bit pixels, as a viewer shows them.
struct Picture {
    int width = 0, height = 0, channels = 0;
    std::vector<unsigned char> pixels;
};

Picture readPicture(const fs::path& file)
{
    Picture p;
    OIIO::ImageBuf image(file.string());
    if (!image.read(0, 0, true, OIIO::TypeDesc::UINT8)) {
        ADD_FAILURE() << file << ": " << image.geterror();
        return p;
    }
    p.width = image.spec().width;
    p.height = image.spec().height;
    p.channels = image.spec().nchannels;
    p.pixels.resize(static_cast<std::size_t>(p.width) * p.height * p.channels);
    image.get_pixels(image.roi(), OIIO::TypeDesc::UINT8, p.pixels.data());
    return p;
}

// The largest difference of two pictures' pixels, in 8-bit levels; 256 where
// their sizes differ or either is missing.
int maxDifference(const Picture& a, const Picture& b)
{
    if (a.pixels.empty() || a.width != b.width || a.height != b.height || a.channels != b.channels)
        return 256;
    int most = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        most = std::max(most, std::abs(int(a.pixels[i]) - int(b.pixels[i])));
    return most;
}

// From here on the page keeps every /api/render request it sends and the
// answer to it (window.renders).
const char kRecordRenders[] = R"((() => {
  window.renders = [];
  const realFetch = window.fetch;
  window.fetch = async (url, options) => {
    const res = await realFetch(url, options);
    if (url === '/api/render') window.renders.push({ body: JSON.parse(options.body), answer: res.clone() });
    return res;
  };
  return true;
})())";

// A blob's bytes as base64.
const char kBase64Of[] = R"((blob) => new Promise((ok) => {
  const reader = new FileReader();
  reader.onload = () => ok(reader.result.slice(reader.result.indexOf(',') + 1));
  reader.readAsDataURL(blob);
}))";

// The refined picture of the page's job as it stands (recorded since
// kRecordRenders): its request and its PNG in base64.
// The panels' newest refined picture of the job the page shows: drawn at the
// size the panels are shown, the job's own but for its size.
const std::string kRefinedPicture = R"((async () => {
  const sizeless = (body) => JSON.stringify(Object.assign({}, body, { width: 0, height: 0 }));
  const want = sizeless(requestBody('refined'));
  const r = window.renders.filter((x) => x.answer.ok && sizeless(x.body) === want).pop();
  if (!r) throw new Error('no refined picture of ' + want);
  return { body: r.body, size: r.body.width + 'x' + r.body.height,
           png: await ()" + std::string(kBase64Of) + R"()(await r.answer.clone().blob()) };
})())";

// The command line `line` drawing at `size` instead of the job's size.
std::string atSize(std::string line, const std::string& size)
{
    const std::size_t at = line.find("--size ");
    if (at == std::string::npos)
        return line + " --size " + size;
    const std::size_t end = line.find(' ', at + 7);
    return line.replace(at + 7, end == std::string::npos ? std::string::npos : end - at - 7, size);
}

// Clicks the button `selector` and resolves with what the page downloads:
// the file's name and its bytes in base64.
std::string download(const std::string& selector)
{
    return R"((async () => {
  const click = HTMLAnchorElement.prototype.click, makeUrl = URL.createObjectURL;
  let blob = null, name = null;
  URL.createObjectURL = (b) => { blob = b; return makeUrl(b); };
  HTMLAnchorElement.prototype.click = function () { name = this.download; };
  try {
    document.querySelector()" + json(selector).dump() + R"().click();
    const start = performance.now();
    while (name === null) {
      if (performance.now() - start > 60000) throw new Error('nothing downloaded: ' +
          document.getElementById('status').textContent);
      await new Promise((r) => setTimeout(r, 10));
    }
  } finally {
    HTMLAnchorElement.prototype.click = click;
    URL.createObjectURL = makeUrl;
  }
  return { name, base64: await ()" + std::string(kBase64Of) + R"()(blob) };
})())";
}

// The command line the page shows, once it is the one for the page's newest
// change; with `click`, after pressing Copy command line.
std::string shownCommand(bool click)
{
    return std::string("(async () => {\n") + (click ? "  document.getElementById('copy-command').click();\n" : "") +
           R"(  const field = document.getElementById('command'), start = performance.now();
  while (field.dataset.generation !== String(generation)) {
    if (performance.now() - start > 20000) throw new Error('no command line: ' +
        document.getElementById('status').textContent);
    await new Promise((r) => setTimeout(r, 10));
  }
  return field.value;
})())";
}

// The page of a server that shows a small model (a tetrahedron) besides the
// built-in scenes.
class Page : public testing::Test {
protected:
    void SetUp() override
    {
        writeFile(model, "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
        server = std::make_unique<ServerProcess>(std::vector<std::string>{"--scene", model.string()});
        session = browser.call("Target.attachToTarget",
                               {{"targetId", browser.call("Target.createTarget", {{"url", server->url()}})["targetId"]},
                                {"flatten", true}})["sessionId"];
        resize(1440, 900);
        // Until the page itself has loaded, scripts may land in the blank
        // document before it.
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            try {
                if (browser.evaluate(session, "document.readyState === 'complete' && location.protocol === 'http:'") ==
                    true)
                    break;
            } catch (const std::runtime_error&) {
            }
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60))
                throw std::runtime_error("the page did not load");
            usleep(20 * 1000);
        }
        browser.evaluate(session, kWaitReady);
    }

    void resize(int width, int height)
    {
        browser.call("Emulation.setDeviceMetricsOverride",
                     {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", false}}, session);
    }

    void screenshot(const char* variable, const std::string& name)
    {
        const char* given = std::getenv(variable);
        const std::string path = given ? given : std::string(COOLWARM_BUILD_DIR) + "/" + name;
        const json image = browser.call("Page.captureScreenshot", {{"format", "png"}}, session);
        std::ofstream(path, std::ios::binary) << base64Decode(image["data"].get<std::string>());
        EXPECT_GT(fs::file_size(path), 10000u) << path;
    }

    // Picks a menu's entry as a user does; resolves once the panels settle.
    static std::string choose(const std::string& menu, const std::string& value)
    {
        return R"((async () => {
  delete document.body.dataset.ready;
  const menu = document.getElementById(')" + menu + R"(');
  menu.value = )" + json(value).dump() + R"(;
  menu.dispatchEvent(new Event('change', { bubbles: true }));
  await )" + std::string(kWaitReady) + R"(;
})())";
    }

    TempDir dir{"model"};
    const fs::path model = dir.path / "tetrahedron.obj";
    std::unique_ptr<ServerProcess> server;
    Browser browser;
    std::string session;
};

}  // namespace

TEST_F(Page, BuildsGroupedLabelledControlsFromTheSchema)
{
    const json groups = browser.evaluate(session, R"([...document.querySelectorAll('#controls legend')]
        .map((l) => l.textContent))");
    for (const char* g : {"Lights and View", "Cool/Warm Tones", "Outline", "Specular Shading",
                          "Common Material Attributes"})
        EXPECT_NE(std::find(groups.begin(), groups.end(), g), groups.end()) << g << " in " << groups.dump();
    // Every input has a label, and the controls' kinds follow the schema.
    EXPECT_EQ(browser.evaluate(session, R"([...document.querySelectorAll('#controls input')]
        .filter((i) => !i.labels.length && !i.getAttribute('aria-label')).length)"),
              0);
    EXPECT_EQ(browser.evaluate(session, "document.getElementById('attr-color').type"), "color");
    EXPECT_EQ(browser.evaluate(session, "document.getElementById('attr-diffuse').type"), "range");
    EXPECT_EQ(browser.evaluate(session, "document.getElementById('attr-computeIrradiance').type"), "checkbox");
    EXPECT_EQ(browser.evaluate(session, "document.getElementById('attr-outLineWidth').max"), "1");
    // A link toggle beside each control that both sides have, and only there.
    EXPECT_EQ(browser.evaluate(session, R"(page.schema.controls.filter((c) =>
  !page.widgets[c.name].box.querySelector('button.link') !== (c.renderers.length === 1)).map((c) => c.name))"),
              json::array());
}

TEST_F(Page, BothPanelsAnswerASlider)
{
    // Five moves, to measure the time from a change to the first image and to
    // the refined one at the default 480x360.
    std::vector<double> fast, refined;
    for (int i = 0; i < 5; ++i) {
        const json r = browser.evaluate(session, moveSlider("attr-diffuse", i % 2 ? 0.9 : 0.25));
        EXPECT_EQ(r["changed"], json({true, true})) << r.dump();
        EXPECT_EQ(r["number"], i % 2 ? "0.9" : "0.25");
        fast.push_back(r["fastMs"].get<double>());
        refined.push_back(r["refinedMs"].get<double>());
    }
    std::sort(fast.begin(), fast.end());
    std::sort(refined.begin(), refined.end());
    std::printf("slider to first image: median %.0f ms (%.0f to %.0f); to refined image: median %.0f ms (%.0f to %.0f)\n",
                fast[2], fast[0], fast[4], refined[2], refined[0], refined[4]);

    // Reset returns the value and redraws.
    const json reset = browser.evaluate(session, R"((async () => {
  delete document.body.dataset.ready;
  document.querySelector('button[aria-label="Reset Diffuse"]').click();
  await )" + std::string(kWaitReady) + R"(;
  return document.getElementById('attr-diffuse').value;
})())");
    // The look's value, not the attribute's default (0.8).
    EXPECT_NEAR(std::stod(reset.get<std::string>()), 0.85, 1e-3);

    // The page as the README shows it.
    screenshot("COOLWARM_PAGE_SCREENSHOT", "lookdev-page.png");
}

namespace {

// Types `text` into a control's value field as a user does (the change event
// fires as the field is left), then waits for the panels to settle.
std::string typeInto(const std::string& id, const std::string& text)
{
    return R"((async () => {
  const field = document.getElementById(')" + id + R"(').parentElement.querySelector('input.value');
  field.value = )" + json(text).dump() + R"(;
  field.dispatchEvent(new Event('change', { bubbles: true }));
  await )" + std::string(kWaitReady) + R"(;
  return { value: field.value, bad: field.classList.contains('bad'), invalid: field.getAttribute('aria-invalid'),
           problem: field.parentElement.querySelector('.problem').textContent };
})())";
}

// Ctrl+Z, or Ctrl+Shift+Z with `shift`, then the panels settle.
std::string pressUndo(bool shift)
{
    return R"((async () => {
  document.activeElement.dispatchEvent(new KeyboardEvent('keydown',
      { key: )" + std::string(shift ? "'Z'" : "'z'") + R"(, ctrlKey: true, shiftKey: )" + (shift ? "true" : "false") +
           R"(, bubbles: true }));
  await )" + std::string(kWaitReady) + R"(;
  return true;
})())";
}

const char kFieldValues[] = R"(Object.fromEntries(['diffuse', 'alpha', 'color', 'outLineWidth'].map((n) =>
  [n, document.getElementById('attr-' + n).parentElement.querySelector('input.value').value])))";

}  // namespace

TEST_F(Page, UndoAndRedoStepThroughTheChanges)
{
    browser.evaluate(session, moveSlider("attr-diffuse", 0.25));
    browser.evaluate(session, typeInto("attr-alpha", "0.5"));
    browser.evaluate(session, typeInto("attr-color", "0.2, 0.4, 0.6"));
    json v = browser.evaluate(session, kFieldValues);
    EXPECT_EQ(v["color"], "0.2 0.4 0.6");

    browser.evaluate(session, pressUndo(false));
    v = browser.evaluate(session, kFieldValues);
    EXPECT_EQ(v["color"], "0.9 0.45 0.1");
    EXPECT_EQ(v["alpha"], "0.5");
    browser.evaluate(session, pressUndo(false));
    browser.evaluate(session, pressUndo(false));
    v = browser.evaluate(session, kFieldValues);
    EXPECT_EQ(v["alpha"], "0.05");
    EXPECT_EQ(v["diffuse"], "0.85");
    EXPECT_EQ(browser.evaluate(session, "document.getElementById('undo').disabled"), true);

    browser.evaluate(session, pressUndo(true));
    v = browser.evaluate(session, kFieldValues);
    EXPECT_EQ(v["diffuse"], "0.25");
    EXPECT_EQ(v["alpha"], "0.05");
    // A new change drops what could be redone.
    browser.evaluate(session, typeInto("attr-beta", "0.1"));
    EXPECT_EQ(browser.evaluate(session, "document.getElementById('redo').disabled"), true);

    // A slider dragged through many values is one change.
    const json dragged = browser.evaluate(session, R"((async () => {
  const before = Number(document.body.dataset.undo);
  const slider = document.getElementById('attr-yellow');
  for (const v of [0.1, 0.2, 0.3, 0.4]) {
    slider.value = String(v);
    slider.dispatchEvent(new Event('input', { bubbles: true }));
  }
  slider.dispatchEvent(new Event('change', { bubbles: true }));
  return Number(document.body.dataset.undo) - before;
})())");
    EXPECT_EQ(dragged, 1);

    // Undo reaches back over the last 100 changes, no further.
    const json depth = browser.evaluate(session, R"((async () => {
  const box = document.getElementById('attr-computeIrradiance');
  for (let i = 0; i < 120; ++i) box.click();
  return Number(document.body.dataset.undo);
})())");
    EXPECT_EQ(depth, 100);
    browser.evaluate(session, kWaitReady);
}

TEST_F(Page, ResetAllGoesToTheLookThePageOpenedWith)
{
    const json opened = browser.evaluate(session, kFieldValues);
    browser.evaluate(session, moveSlider("attr-diffuse", 0.3));
    browser.evaluate(session, typeInto("attr-color", "2.5 0 0.5"));
    browser.evaluate(session, typeInto("attr-outLineWidth", "0.9"));
    json v = browser.evaluate(session, kFieldValues);
    EXPECT_EQ(v["color"], "2.5 0 0.5");  // above 1: the attribute allows it
    EXPECT_NE(v, opened);
    browser.evaluate(session, R"((async () => {
  document.getElementById('reset-all').click();
  await )" + std::string(kWaitReady) + R"(;
})())");
    EXPECT_EQ(browser.evaluate(session, kFieldValues), opened);
    EXPECT_EQ(opened["diffuse"], "0.85");  // the built-in look, not the node's defaults
    EXPECT_EQ(opened["color"], "0.9 0.45 0.1");
    // Reset all is one change.
    browser.evaluate(session, pressUndo(false));
    EXPECT_EQ(browser.evaluate(session, kFieldValues), v);
}

TEST_F(Page, ABadEntryIsMarkedAndRenderingGoesOn)
{
    for (const auto& bad : {std::make_pair("attr-diffuse", "lots"), std::make_pair("attr-outLineWidth", "1.5"),
                            std::make_pair("attr-color", "1 2"), std::make_pair("attr-alpha", "0.5x")}) {
        const json r = browser.evaluate(session, typeInto(bad.first, bad.second));
        EXPECT_EQ(r["bad"], true) << bad.first;
        EXPECT_EQ(r["invalid"], "true") << bad.first;
        EXPECT_NE(r["problem"].get<std::string>().find("still using"), std::string::npos) << r.dump();
    }
    // The last good values stay in use, the marks stay up, and another control
    // still redraws both panels.
    const json moved = browser.evaluate(session, moveSlider("attr-beta", 0.9));
    EXPECT_EQ(moved["changed"], json({true, true}));
    const json marks = browser.evaluate(session, R"(({
  bad: [...document.querySelectorAll('#controls input.bad')].map((f) => f.parentElement.querySelector('label').htmlFor),
  diffuse: page.look.diffuse.value, width: page.look.outLineWidth.value, color: page.look.color.value,
  status: document.getElementById('status').textContent }))");
    EXPECT_EQ(marks["bad"], json({"attr-color", "attr-diffuse", "attr-alpha", "attr-outLineWidth"})) << marks.dump();
    EXPECT_FLOAT_EQ(marks["diffuse"].get<float>(), 0.85f);
    EXPECT_FLOAT_EQ(marks["width"].get<float>(), 0.2f);  // the built-in look's width, kept
    EXPECT_EQ(marks["color"].size(), 3u);
    EXPECT_EQ(marks["status"], "");
    // A good entry clears its mark.
    EXPECT_EQ(browser.evaluate(session, typeInto("attr-diffuse", "0.5"))["bad"], false);

    // A value the server refuses is marked the same way, goes back to the
    // value of the newest picture, and the panels are drawn again.
    const json refused = browser.evaluate(session, R"((async () => {
  const realFetch = window.fetch;
  window.fetch = (url, options) => {
    if (url === '/api/render' && 'yellow' in JSON.parse(options.body).settings)
      return Promise.resolve(new Response(JSON.stringify({ error: 'settings.yellow: refused here' }),
                                          { status: 400, headers: { 'Content-Type': 'application/json' } }));
    return realFetch(url, options);
  };
  const slider = document.getElementById('attr-yellow');
  delete document.body.dataset.ready;
  slider.value = '0.9';
  slider.dispatchEvent(new Event('input', { bubbles: true }));
  await )" + std::string(kWaitReady) + R"(;
  window.fetch = realFetch;
  const field = slider.parentElement.querySelector('input.value');
  return { value: page.look.yellow.value, field: field.value, bad: field.classList.contains('bad'),
           problem: slider.parentElement.querySelector('.problem').textContent };
})())");
    EXPECT_FLOAT_EQ(refused["value"].get<float>(), 0.45f);
    EXPECT_EQ(refused["field"], "0.45");
    EXPECT_EQ(refused["bad"], true);
    EXPECT_NE(refused["problem"].get<std::string>().find("refused here"), std::string::npos) << refused.dump();
}

namespace {

// Loads the look file `text` as a user picks it; resolves once the panels
// settle (or the page refuses it) with the status line and the page's look.
std::string loadLook(const std::string& text, const std::string& fileName)
{
    return R"((async (text, fileName) => {
  delete document.body.dataset.ready;
  const input = document.getElementById('look-file');
  const files = new DataTransfer();
  files.items.add(new File([text], fileName, { type: 'application/json' }));
  input.files = files.files;
  input.dispatchEvent(new Event('change', { bubbles: true }));
  await new Promise((r) => setTimeout(r, 100));
  if (!document.getElementById('status').classList.contains('error')) await )" +
           std::string(kWaitReady) + R"(;
  return { status: document.getElementById('status').textContent, look: lookFile() };
}))" + "(" + json(text).dump() + ", " + json(fileName).dump() + ")";
}

}  // namespace

TEST_F(Page, SavedLookLoadsBackAsItWas)
{
    browser.evaluate(session, moveSlider("attr-alpha", 0.4));
    browser.evaluate(session, typeInto("attr-color", "0.1 0.6 1.4"));
    browser.evaluate(session, "document.getElementById('attr-computeIrradiance').click()");
    browser.evaluate(session, kWaitReady);
    browser.evaluate(session, "document.getElementById('look-name').value = 'tealLook'");
    const json saved = browser.evaluate(session, download("#save-look"));
    EXPECT_EQ(saved["name"], "tealLook.json");
    const std::string text = base64Decode(saved["base64"].get<std::string>());
    const json look = json::parse(text);
    EXPECT_EQ(look, browser.evaluate(session, "lookFile()"));
    EXPECT_EQ(look["computeIrradiance"], true);
    // Each side's own eccentricity under its prefixed name, the rest bare.
    EXPECT_EQ(look["maya:eccentricity"], 0.15);
    EXPECT_EQ(look["mentalray:eccentricity"], 40);
    EXPECT_FALSE(look.contains("eccentricity")) << look.dump();
    EXPECT_EQ(look["alpha"], 0.4);

    // Reset, then load the file as a user picks it.
    browser.evaluate(session, "document.getElementById('reset-all').click()");
    browser.evaluate(session, kWaitReady);
    EXPECT_NE(browser.evaluate(session, "lookFile()"), look);
    json loaded = browser.evaluate(session, loadLook(text, "tealLook.json"));
    EXPECT_EQ(loaded["look"], look);
    EXPECT_EQ(browser.evaluate(session, kFieldValues)["color"], "0.1 0.6 1.4");

    // The page after loading the look.
    screenshot("COOLWARM_LOADED_SCREENSHOT", "lookdev-loaded.png");

    // A file the page cannot take changes nothing and says why.
    for (const auto& bad : {std::make_pair(R"({"glow": 1})", "glow: not an attribute"),
                            std::make_pair(R"({"outLineWidth": 3})", "outLineWidth: 3 is above the maximum 1"),
                            std::make_pair(R"({"maya:irradianceColor": [1, 1, 1]})",
                                           "maya:irradianceColor: the Maya node has no irradianceColor"),
                            std::make_pair(R"({"mentalray:outLineWidth": 0.5})",
                                           "mentalray:outLineWidth: the mental ray shader has no outLineWidth"),
                            std::make_pair(R"([1, 2])", "expected an object"),
                            std::make_pair(R"({"color": )", "Cannot load the look 'broken.json'")}) {
        const json r = browser.evaluate(session, loadLook(bad.first, "broken.json"));
        EXPECT_NE(r["status"].get<std::string>().find(bad.second), std::string::npos) << r["status"];
        EXPECT_EQ(r["look"], look) << bad.first;
    }

    // What a look leaves out takes the deliverables' own defaults, as with
    // `render --look`: eccentricity the sides' own (the same on both, so
    // linked), not the built-in look's.
    loaded = browser.evaluate(session, loadLook(R"({"diffuse": 0.5})", "plain.json"));
    const json defaults = browser.evaluate(session, R"((async () => {
  const schema = await (await fetch('/api/schema')).json();
  return { maya: schema.node.attributes.find((a) => a.longName === 'eccentricity').default,
           mentalray: schema.shader.parameters.find((p) => p.name === 'eccentricity').default,
           alpha: schema.node.attributes.find((a) => a.longName === 'alpha').default };
})())");
    EXPECT_EQ(loaded["look"]["eccentricity"], defaults["mentalray"]);
    EXPECT_FLOAT_EQ(loaded["look"]["eccentricity"].get<float>(), defaults["maya"].get<float>());
    EXPECT_FALSE(loaded["look"].contains("maya:eccentricity"));
    EXPECT_FLOAT_EQ(loaded["look"]["alpha"].get<float>(), defaults["alpha"].get<float>());
    EXPECT_EQ(loaded["look"]["diffuse"], 0.5);
}

TEST_F(Page, SceneFactsThatAffectOnePanelStayInView)
{
    const std::string facts = "[...document.querySelectorAll('#facts li')].map((l) => l.textContent).join(' | ')";
    EXPECT_NE(browser.evaluate(session, facts).get<std::string>().find("fill light reaches the Maya node only"),
              std::string::npos);
    browser.evaluate(session, moveSlider("light-0-intensity", 0.5));
    EXPECT_NE(browser.evaluate(session, facts).get<std::string>().find("Light intensity means different things"),
              std::string::npos);
    const json off = browser.evaluate(session, R"((async () => {
  delete document.body.dataset.ready;
  document.getElementById('light-0-on').click();
  await )" + std::string(kWaitReady) + R"(;
  return true;
})())");
    const std::string text = browser.evaluate(session, facts).get<std::string>();
    EXPECT_NE(text.find("mental ray panel is black"), std::string::npos) << text;
    // Tooltips come from the schema's descriptions, on each side's row too.
    EXPECT_EQ(browser.evaluate(session, R"((async () => {
  const schema = await (await fetch('/api/schema')).json();
  return schema.controls.filter((c) => {
    const labels = ['', 'maya:', 'mentalray:'].map((p) => document.querySelector('label[for="attr-' + p + c.name + '"]'))
        .filter((l) => l);
    return !labels.length || labels.some((l) => !l.title.startsWith(c.description)) || c.description.length < 10;
  }).map((c) => c.name);
})())"),
              json::array());
}

TEST_F(Page, EachSideHasItsOwnEccentricityAndTheNotesSayWhatReachesOnePanel)
{
    const json sides = browser.evaluate(session, R"(['maya:eccentricity', 'mentalray:eccentricity'].map((n) => {
  const slider = document.getElementById('attr-' + n);
  return { max: Number(slider.max), value: slider.parentElement.querySelector('input.value').value,
           tip: slider.parentElement.querySelector('label').title };
}))");
    EXPECT_EQ(sides[0]["value"], "0.15");
    EXPECT_EQ(sides[1]["value"], "40");
    EXPECT_LT(sides[0]["max"].get<double>(), sides[1]["max"].get<double>());
    EXPECT_NE(sides[0]["tip"].get<std::string>().find("6 / eccentricity"), std::string::npos) << sides[0]["tip"];
    EXPECT_EQ(browser.evaluate(session, "document.getElementById('attr-eccentricity')"), nullptr);

    // The opened look reaches both panels as the command line's look does: no notes.
    EXPECT_EQ(browser.evaluate(session, "document.getElementById('notes-box').hidden"), true);
    browser.evaluate(session, moveSlider("attr-outLineWidth", 0.6));
    const json notes = browser.evaluate(session, R"(({ hidden: document.getElementById('notes-box').hidden,
  text: document.getElementById('notes').textContent }))");
    EXPECT_EQ(notes["hidden"], false);
    EXPECT_NE(notes["text"].get<std::string>().find("outLineWidth changes the Maya panel only"), std::string::npos)
        << notes["text"];
    // One side's eccentricity changes that panel alone.
    const json one = browser.evaluate(session, moveSlider("attr-mentalray:eccentricity", 10));
    EXPECT_EQ(one["changed"], json({false, true}));
}

TEST_F(Page, ExportDownloadsTheLookInEachForm)
{
    browser.evaluate(session, typeInto("attr-diffuse", "0.42"));
    const json files = browser.evaluate(session, R"((async () => {
  document.getElementById('look-name').value = 'brassLook';
  const makeUrl = URL.createObjectURL, click = HTMLAnchorElement.prototype.click;
  const files = [];
  let blob = null;
  URL.createObjectURL = (b) => { blob = b; return makeUrl(b); };
  HTMLAnchorElement.prototype.click = function () { files.push({ name: this.download, blob }); };
  for (const b of document.querySelectorAll('[data-export]')) {
    const count = files.length;
    b.click();
    const start = performance.now();
    while (files.length === count && performance.now() - start < 20000) await new Promise((r) => setTimeout(r, 10));
  }
  URL.createObjectURL = makeUrl;
  HTMLAnchorElement.prototype.click = click;
  return Promise.all(files.map(async (f) => ({ name: f.name, text: await f.blob.text() })));
})())");
    ASSERT_EQ(files.size(), 5u) << files.dump();
    for (const json& f : files) {
        EXPECT_EQ(f["name"].get<std::string>().rfind("brassLook", 0), 0u) << f["name"];
        EXPECT_NE(f["text"].get<std::string>().find("0.42"), std::string::npos) << f["name"];
    }
    // The MEL button's script makes a node under the Name field's name, with
    // its shading group; the update button's looks the node up. No two
    // downloads share a file name.
    EXPECT_EQ(files[0]["name"], "brassLook_make.mel");
    const std::string make = files[0]["text"];
    EXPECT_NE(make.find("`shadingNode -asShader -name \"brassLook\" coolwarm`"), std::string::npos) << make;
    EXPECT_NE(make.find("sets -renderable true -noSurfaceShader true -empty"), std::string::npos) << make;
    EXPECT_EQ(make.find("error (\"no node"), std::string::npos) << make;
    EXPECT_EQ(files[1]["name"], "brassLook_update.mel");
    EXPECT_NE(files[1]["text"].get<std::string>().find("string $node = \"brassLook\";"), std::string::npos);
    EXPECT_EQ(files[2]["name"], "brassLook.mel");
    EXPECT_EQ(files[3]["name"], "brassLook.mi");
    const json exported = json::parse(files[4]["text"].get<std::string>());
    EXPECT_EQ(exported["diffuse"], 0.42);
    // Each side's own eccentricity reaches the export.
    EXPECT_EQ(exported["maya:eccentricity"], 0.15);
    EXPECT_EQ(exported["mentalray:eccentricity"], 40);
}

TEST_F(Page, WhenTheServerIsBusyItRetriesAndSaysSo)
{
    // The server answers busy twice (other pages' renders ahead), then draws.
    const json r = browser.evaluate(session, R"((async () => {
  const realFetch = window.fetch;
  let refusals = 0, clients = new Set();
  window.fetch = (url, options) => {
    if (url === '/api/render') clients.add(options.headers['X-Coolwarm-Client']);
    if (url === '/api/render' && refusals < 2) {
      refusals += 1;
      return Promise.resolve(new Response(JSON.stringify({ error: 'busy: other pages', stage: 'busy' }),
                                          { status: 409, headers: { 'Content-Type': 'application/json' } }));
    }
    return realFetch(url, options);
  };
  delete document.body.dataset.ready;
  const slider = document.getElementById('attr-blue');
  slider.value = '0.2';
  slider.dispatchEvent(new Event('input', { bubbles: true }));
  await new Promise((r) => setTimeout(r, 200));
  const during = document.getElementById('status').textContent;
  await )" + std::string(kWaitReady) + R"(;
  window.fetch = realFetch;
  return { during, after: document.getElementById('status').textContent, refusals, clients: [...clients] };
})())");
    EXPECT_NE(r["during"].get<std::string>().find("busy"), std::string::npos) << r.dump();
    EXPECT_EQ(r["after"], "");
    EXPECT_EQ(r["refusals"], 2);
    // Every render names this page.
    ASSERT_EQ(r["clients"].size(), 1u);
    EXPECT_EQ(r["clients"][0].get<std::string>().rfind("page-", 0), 0u);
}

TEST_F(Page, CommandLineMatchesTheControls)
{
    browser.evaluate(session, kRecordRenders);
    // A turn of the wheel on a panel brings the camera closer.
    browser.evaluate(session, R"((async () => {
  delete document.body.dataset.ready;
  document.querySelector('#panel-maya canvas').dispatchEvent(
      new WheelEvent('wheel', { deltaY: -120, bubbles: true, cancelable: true }));
  await )" + std::string(kWaitReady) + R"(;
})())");
    browser.evaluate(session, typeInto("attr-diffuse", "0.712345"));
    const std::string line = browser.evaluate(session, shownCommand(true)).get<std::string>();
    EXPECT_EQ(line.rfind("coolwarm render ", 0), 0u) << line;
    EXPECT_NE(line.find("--set diffuse=0.712345 "), std::string::npos) << line;
    EXPECT_NE(line.find("--camera 30,22,"), std::string::npos) << line;
    // The scene's own look is not repeated.
    EXPECT_EQ(line.find("eccentricity"), std::string::npos) << line;

    const json picture = browser.evaluate(session, kRefinedPicture);
    TempDir dir("command");
    writeFile(dir.path / "page.png", base64Decode(picture["png"].get<std::string>()));
    // Run for real at the panels' size, it draws the page's refined picture exactly.
    const std::string shownLine = atSize(line, picture["size"].get<std::string>());
    ASSERT_EQ(runShell(dir.path, shownLine + " --quiet"), 0) << shownLine;
    EXPECT_EQ(maxDifference(readPicture(dir.path / "coolwarm.png"), readPicture(dir.path / "page.png")), 0)
        << shownLine;

    // While shown, it follows the controls.
    browser.evaluate(session, moveSlider("attr-alpha", 0.5));
    const std::string after = browser.evaluate(session, shownCommand(false)).get<std::string>();
    EXPECT_NE(after.find("--set alpha=0.5 "), std::string::npos) << after;
}

TEST_F(Page, LinkingGivesBothSidesOneValueOrEachItsOwn)
{
    const std::string settings = "JSON.stringify(requestBody('refined').settings)";
    const std::string rows = R"(['diffuse', 'maya:diffuse', 'mentalray:diffuse', 'eccentricity'].map((n) => {
  const input = document.getElementById('attr-' + n);
  return input ? input.parentElement.querySelector('input.value').value : null;
}))";
    const auto click = [&](const std::string& label) {
        return browser.evaluate(session, R"((async () => {
  delete document.body.dataset.ready;
  document.querySelector('button[aria-label=")" + label + R"("]').click();
  await )" + std::string(kWaitReady) + R"(;
})())");
    };
    // Unlinked, each side starts from the shared value: nothing changes.
    click("Unlink Diffuse");
    EXPECT_EQ(browser.evaluate(session, rows), json({nullptr, "0.85", "0.85", nullptr}));
    EXPECT_EQ(browser.evaluate(session, settings), "{}");
    // One side's value reaches its panel alone, under its prefixed name...
    EXPECT_EQ(browser.evaluate(session, moveSlider("attr-mentalray:diffuse", 0.3))["changed"], json({false, true}));
    EXPECT_EQ(browser.evaluate(session, settings), R"({"mentalray:diffuse":0.3})");
    // ...and where both sides take the same new value, it goes under the bare name.
    EXPECT_EQ(browser.evaluate(session, moveSlider("attr-maya:diffuse", 0.3))["changed"], json({true, false}));
    EXPECT_EQ(browser.evaluate(session, settings), R"({"diffuse":0.3})");
    // A side's reset returns that side to the scene's look.
    click("Reset Diffuse (mental ray shader)");
    EXPECT_EQ(browser.evaluate(session, settings), R"({"maya:diffuse":0.3})");
    screenshot("COOLWARM_UNLINKED_SCREENSHOT", "lookdev-unlinked.png");

    // Linked again, both sides take the Maya node's value: the shader's panel changes.
    const json before = browser.evaluate(session, "[...document.querySelectorAll('.panel canvas')].map((c) => c.toDataURL())");
    click("Link Eccentricity");
    EXPECT_EQ(browser.evaluate(session, rows)[3], "0.15");
    EXPECT_EQ(browser.evaluate(session, settings), R"({"maya:diffuse":0.3,"mentalray:eccentricity":0.15})");
    EXPECT_EQ(browser.evaluate(session, "[...document.querySelectorAll('.panel canvas')].map((c, i) => c.toDataURL() !== " +
                                            before.dump() + "[i])"),
              json({false, true}));
    // Linking is one change to undo.
    browser.evaluate(session, pressUndo(false));
    EXPECT_EQ(browser.evaluate(session, rows)[3], nullptr);
    EXPECT_EQ(browser.evaluate(session, "[page.look.eccentricity.maya, page.look.eccentricity.mentalray]"),
              json({0.15, 40}));
    EXPECT_EQ(browser.evaluate(session, settings), R"({"maya:diffuse":0.3})");
}

TEST_F(Page, ALookGivingOneSideItsOwnValueLoadsUnlinked)
{
    browser.evaluate(session, kRecordRenders);
    // The look the command line writes loads as the page opened: nothing to send.
    const json opened = browser.evaluate(session, "lookFile()");
    const std::string written = shellOutput("coolwarm export --format json");
    ASSERT_NE(written.find("mentalray:eccentricity"), std::string::npos) << written;
    browser.evaluate(session, typeInto("attr-beta", "0.9"));
    json loaded = browser.evaluate(session, loadLook(written, "written.json"));
    EXPECT_EQ(loaded["look"], opened) << loaded["status"];
    EXPECT_EQ(browser.evaluate(session, "JSON.stringify(requestBody('refined').settings)"), "{}");

    // A prefixed value gives its side its own: the other keeps its own default,
    // as `render --look` reads the file.
    loaded = browser.evaluate(session, loadLook(R"({"mentalray:diffuse": 0.3, "color": [0.2, 0.4, 0.6]})", "mr.json"));
    EXPECT_EQ(loaded["status"], "Loaded the look 'mr.json'.");
    EXPECT_FALSE(loaded["look"].contains("diffuse")) << loaded["look"].dump();
    EXPECT_EQ(loaded["look"]["maya:diffuse"], 0.8);
    EXPECT_EQ(loaded["look"]["mentalray:diffuse"], 0.3);
    EXPECT_EQ(loaded["look"]["eccentricity"], 0.3);  // both sides' own default: linked
    EXPECT_EQ(browser.evaluate(session, R"(['maya:diffuse', 'mentalray:diffuse', 'diffuse'].map((n) =>
  document.getElementById('attr-' + n) && document.getElementById('attr-' + n).value))"),
              json({"0.8", "0.3", nullptr}));
    const json sent = browser.evaluate(session, "requestBody('refined').settings");
    EXPECT_EQ(sent["maya:diffuse"], 0.8);
    EXPECT_EQ(sent["mentalray:diffuse"], 0.3);
    EXPECT_EQ(sent["eccentricity"], 0.3);  // one new value for both sides
    EXPECT_FALSE(sent.contains("maya:eccentricity")) << sent.dump();

    // Saved, the look renders on the command line as the page draws it.
    const json picture = browser.evaluate(session, kRefinedPicture);
    TempDir dir("look");
    writeFile(dir.path / "page.png", base64Decode(picture["png"].get<std::string>()));
    writeFile(dir.path / "mr.json", base64Decode(browser.evaluate(session, download("#save-look"))["base64"]));
    ASSERT_EQ(runShell(dir.path, "coolwarm render --look mr.json --size " + picture["size"].get<std::string>() +
                                     " --samples 4 --no-labels --quiet --out again.png"),
              0);
    EXPECT_EQ(maxDifference(readPicture(dir.path / "again.png"), readPicture(dir.path / "page.png")), 0);
}

TEST_F(Page, FitsLaptopAndNarrowWidthsWithoutSideScrolling)
{
    for (int width : {1280, 1024, 700, 375}) {
        resize(width, 800);
        EXPECT_EQ(browser.evaluate(session, "document.documentElement.scrollWidth <= window.innerWidth"), true)
            << width;
    }
}

namespace {

// What the page shows and would send: its scene, key light, up menu and request.
const char kJobShown[] = R"(({ scene: document.getElementById('scene').value, sceneId: page.scene.id,
  light: page.lights[0], lightField: document.getElementById('light-0-azimuth').value,
  upDisabled: document.getElementById('up').disabled, body: requestBody('refined') }))";

}  // namespace

TEST_F(Page, UndoAfterASceneSwitchRestoresThePreviousSceneAndItsLight)
{
    const json scenes = browser.evaluate(session, "page.schema.scenes");
    const json& builtin = scenes[0];
    const json& tetrahedron = scenes[scenes.size() - 1];
    ASSERT_EQ(tetrahedron["id"], model.string());
    ASSERT_NE(builtin["lights"][0]["azimuth"], tetrahedron["lights"][0]["azimuth"]);

    browser.evaluate(session, moveSlider("light-0-azimuth", 30));
    browser.evaluate(session, choose("scene", model.string()));
    json shown = browser.evaluate(session, kJobShown);
    // The model stands in its own light, and may stand on another axis.
    EXPECT_EQ(shown["light"]["azimuth"], tetrahedron["lights"][0]["azimuth"]);
    EXPECT_EQ(shown["upDisabled"], false);
    EXPECT_FALSE(shown["body"].contains("lights")) << shown["body"].dump();
    browser.evaluate(session, choose("up", "z"));
    browser.evaluate(session, moveSlider("light-0-elevation", 20));

    browser.evaluate(session, pressUndo(false));
    browser.evaluate(session, pressUndo(false));
    shown = browser.evaluate(session, kJobShown);
    EXPECT_EQ(shown["sceneId"], model.string());
    EXPECT_EQ(shown["body"]["up"], "y");
    EXPECT_EQ(shown["light"]["elevation"], tetrahedron["lights"][0]["elevation"]);

    // Back to the built-in scene, with the light as it was moved there.
    browser.evaluate(session, pressUndo(false));
    shown = browser.evaluate(session, kJobShown);
    EXPECT_EQ(shown["scene"], "built-in");
    EXPECT_EQ(shown["sceneId"], "built-in");
    EXPECT_EQ(shown["upDisabled"], true);
    EXPECT_EQ(shown["lightField"], "30");
    EXPECT_EQ(shown["body"]["lights"],
              json::array({{{"name", "key"}, {"azimuth", 30}, {"elevation", builtin["lights"][0]["elevation"]},
                            {"intensity", 1}}}));
    EXPECT_FALSE(shown["body"].contains("up"));
    EXPECT_FALSE(shown["body"].contains("camera"));

    // Forward again: the model in its own light, not the built-in scene's.
    browser.evaluate(session, pressUndo(true));
    shown = browser.evaluate(session, kJobShown);
    EXPECT_EQ(shown["sceneId"], model.string());
    EXPECT_EQ(shown["light"]["azimuth"], tetrahedron["lights"][0]["azimuth"]);
    EXPECT_FALSE(shown["body"].contains("lights")) << shown["body"].dump();
    browser.evaluate(session, pressUndo(true));
    browser.evaluate(session, pressUndo(true));
    shown = browser.evaluate(session, kJobShown);
    EXPECT_EQ(shown["body"]["up"], "z");
    EXPECT_EQ(shown["body"]["lights"][0]["elevation"], 20);
}

TEST_F(Page, ASavedPngRendersAgainFromTheCommandLine)
{
    browser.evaluate(session, kRecordRenders);
    browser.evaluate(session, choose("scene", model.string()));
    browser.evaluate(session, choose("up", "z"));
    browser.evaluate(session, R"((async () => {
  delete document.body.dataset.ready;
  document.querySelector('button[aria-label="Unlink Specular Roll Off"]').click();
  await )" + std::string(kWaitReady) + R"(;
})())");
    browser.evaluate(session, moveSlider("attr-mentalray:specularRollOff", 0.9));
    browser.evaluate(session, moveSlider("light-0-intensity", 1.5));
    browser.evaluate(session, typeInto("background", "0.2 0.25 0.3"));

    const json saved = browser.evaluate(session, download("#save-png"));
    EXPECT_EQ(saved["name"], "coolwarm-tetrahedron-obj.png");
    const json picture = browser.evaluate(session, kRefinedPicture);
    TempDir out("saved");
    writeFile(out.path / "saved.png", base64Decode(saved["base64"].get<std::string>()));
    writeFile(out.path / "page.png", base64Decode(picture["png"].get<std::string>()));
    ASSERT_EQ(runShell(out.path, "coolwarm render --from saved.png --quiet --out again.png"), 0);
    const Picture again = readPicture(out.path / "again.png");
    EXPECT_EQ(maxDifference(again, readPicture(out.path / "saved.png")), 0);
    EXPECT_EQ(again.width, 2 * 480 + 2);  // both panels, at the chosen size
    // The panels drew the same job at the size they are shown.
    ASSERT_EQ(runShell(out.path, "coolwarm render --from saved.png --size " + picture["size"].get<std::string>() +
                                     " --quiet --out shown.png"),
              0);
    EXPECT_EQ(maxDifference(readPicture(out.path / "shown.png"), readPicture(out.path / "page.png")), 0);
}

// Narrow or wide, the pictures stay on screen, level with each other, while
// the first material slider is within reach.
TEST_F(Page, ThePicturesStayInViewWhileTheFirstMaterialSliderMoves)
{
    const char kPlaces[] = R"((() => {
  const slider = document.getElementById('attr-diffuse');
  slider.scrollIntoView({ block: 'end' });
  const box = (e) => { const r = e.getBoundingClientRect(); return { top: r.top, bottom: r.bottom }; };
  const canvases = [...document.querySelectorAll('.panel canvas')].map(box);
  return { slider: box(slider), canvases, height: window.innerHeight };
})())";
    for (const auto& size : {std::pair{1024, 768}, std::pair{800, 600}, std::pair{1181, 800}}) {
        resize(size.first, size.second);
        browser.evaluate(session, "window.scrollTo(0, 0)");
        const json r = browser.evaluate(session, kPlaces);
        const std::string where = std::to_string(size.first) + "x" + std::to_string(size.second) + ": " + r.dump();
        const double height = r["height"].get<double>();
        // Boxes are laid out at fractions of a pixel and scrolling lands on
        // whole ones: a box may end up to a pixel past the window's edge.
        constexpr double kScrollRounding = 1.0;
        EXPECT_GE(r["slider"]["top"].get<double>(), 0.0) << where;
        EXPECT_LE(r["slider"]["bottom"].get<double>(), height + kScrollRounding) << where;
        for (const json& c : r["canvases"]) {
            EXPECT_GE(c["top"].get<double>(), 0.0) << where;
            EXPECT_LE(c["bottom"].get<double>(), height + kScrollRounding) << where;
        }
        EXPECT_EQ(r["canvases"][0]["top"], r["canvases"][1]["top"]) << where;
    }
    // And it still answers the slider there.
    const json moved = browser.evaluate(session, moveSlider("attr-diffuse", 0.3));
    EXPECT_EQ(moved["changed"], json({true, true})) << moved.dump();
}

// A colour's swatch shows it as the pictures do: the background's picker is
// the grey the panels draw around the model.
TEST_F(Page, SwatchesShowTheColourThePanelsDraw)
{
    const json r = browser.evaluate(session, R"((() => {
  const canvas = document.querySelector('#panel-maya canvas');
  const p = canvas.getContext('2d').getImageData(canvas.width - 2, 2, 1, 1).data;
  return { picker: document.getElementById('background').value,
           panel: '#' + [p[0], p[1], p[2]].map((c) => c.toString(16).padStart(2, '0')).join('') };
})())");
    EXPECT_EQ(r["picker"], "#cbcbcb") << r.dump();
    EXPECT_EQ(r["picker"], r["panel"]) << r.dump();
    // Picking a colour gives its linear value.
    const json picked = browser.evaluate(session, R"((() => {
  const picker = document.getElementById('background');
  picker.value = '#808080';
  picker.dispatchEvent(new Event('input', { bubbles: true }));
  return page.background;
})())");
    EXPECT_NEAR(picked[0].get<double>(), 0.2159, 1e-4) << picked.dump();
}

// Exposure, the view, the field of view and the irradiance rays reach the job
// and its command line, and undo takes them back.
TEST_F(Page, ViewFieldsAndIrradianceRaysReachTheCommandLine)
{
    browser.evaluate(session, choose("view", "soft"));
    browser.evaluate(session, R"((async () => {
  for (const [id, value] of [['exposure', '1.5'], ['fov', '50'], ['irradiance-samples', '64']]) {
    delete document.body.dataset.ready;
    const field = document.getElementById(id);
    field.value = value;
    field.dispatchEvent(new Event('change', { bubbles: true }));
    await )" + std::string(kWaitReady) + R"(;
  }
})())");
    const std::string line = browser.evaluate(session, shownCommand(true)).get<std::string>();
    EXPECT_NE(line.find("--fov 50 "), std::string::npos) << line;
    EXPECT_NE(line.find("--exposure 1.5 --view soft"), std::string::npos) << line;
    EXPECT_NE(line.find(" --irradiance-samples 64"), std::string::npos) << line;
    // A count that is not whole is refused at the field, and nothing changes.
    EXPECT_EQ(browser.evaluate(session, R"((() => {
  const field = document.getElementById('irradiance-samples');
  field.value = '2.5';
  field.dispatchEvent(new Event('change', { bubbles: true }));
  return [page.irradianceSamples, field.value, document.getElementById('status').textContent];
})())"),
              json({64, "64", "Irradiance rays: a whole number from 1 to 1024"}));
    for (int i = 0; i < 3; ++i)
        browser.evaluate(session, "document.getElementById('undo').click()");
    EXPECT_EQ(browser.evaluate(session, "[page.exposure, page.fov === undefined, page.view, "
                                        "document.getElementById('exposure').value, page.irradianceSamples === "
                                        "undefined, document.getElementById('irradiance-samples').value]"),
              json({0, true, "soft", "0", true, ""}));
    // Beside the rays, what the term adds, in the attribute reference's words.
    const std::string note =
        browser.evaluate(session, "document.getElementById('irradiance-note').textContent").get<std::string>();
    EXPECT_EQ(note.rfind("Adds colour x irradianceColor x the renderer's irradiance / pi", 0), 0u) << note;
    EXPECT_EQ(browser.evaluate(session, "document.getElementById('irradiance-note').closest('fieldset')"
                                        ".querySelector('legend').textContent"),
              "Irradiance");
}

// The turntable renders its frames, plays them in the panels, and stops on a
// click, the page's own picture drawn again.
TEST_F(Page, TheTurntablePlaysAndStops)
{
    const json r = browser.evaluate(session, R"((async () => {
  document.getElementById('turntable').click();
  const start = performance.now();
  while (document.body.dataset.turntable !== 'playing') {
    if (performance.now() - start > 120000) throw new Error('no turntable: ' +
        document.getElementById('status').textContent);
    await new Promise((r) => setTimeout(r, 20));
  }
  const canvas = document.querySelector('#panel-maya canvas');
  const seen = new Set();
  const before = Number(canvas.dataset.frames);
  for (let i = 0; i < 10; i += 1) {
    seen.add(canvas.toDataURL());
    await new Promise((r) => setTimeout(r, 130));
  }
  const played = Number(canvas.dataset.frames) - before;
  delete document.body.dataset.ready;
  document.getElementById('turntable').click();
  await )" + std::string(kWaitReady) + R"(;
  return { played, distinct: seen.size, state: document.body.dataset.turntable,
           label: document.getElementById('turntable').textContent, frames: turntable.frames.length };
})())");
    EXPECT_GE(r["played"].get<int>(), 5) << r.dump();
    EXPECT_GE(r["distinct"].get<int>(), 4) << r.dump();
    EXPECT_EQ(r["state"], "") << r.dump();
    EXPECT_EQ(r["label"], "Turntable") << r.dump();
    EXPECT_EQ(r["frames"], 0) << r.dump();
}

TEST_F(Page, ShortcutsFrameTheModelRedoAndListThemselves)
{
    const json r = browser.evaluate(session, R"((async () => {
  const press = (key, ctrl) => document.body.dispatchEvent(
      new KeyboardEvent('keydown', { key, ctrlKey: !!ctrl, bubbles: true, cancelable: true }));
  const scene = sceneCamera();
  delete document.body.dataset.ready;
  page.camera = { azimuth: scene.azimuth + 40, elevation: scene.elevation };
  changed();
  await )" + std::string(kWaitReady) + R"(;
  delete document.body.dataset.ready;
  press('f');
  await )" + std::string(kWaitReady) + R"(;
  const framed = same(page.camera, scene);
  press('z', true);
  const undone = page.camera.azimuth === scene.azimuth + 40;
  press('y', true);
  const redone = same(page.camera, scene);
  press('?');
  const listed = document.getElementById('shortcuts').open;
  return { framed, undone, redone, listed };
})())");
    EXPECT_EQ(r, json({{"framed", true}, {"undone", true}, {"redone", true}, {"listed", true}}));
}

TEST_F(Page, PresetsAreListedAndApplyAsAnUndoableLook)
{
    const json r = browser.evaluate(session, R"((async () => {
  const menu = document.getElementById('preset');
  const start = performance.now();
  while (menu.options.length < 2 && performance.now() - start < 20000) await new Promise((r) => setTimeout(r, 10));
  const names = [...menu.options].slice(1).map((o) => o.value);
  menu.value = 'blueprint';
  menu.dispatchEvent(new Event('change'));
  const applied = { diffuse: page.look.diffuse.value, ecc: [page.look.eccentricity.maya, page.look.eccentricity.mentalray],
                    name: document.getElementById('look-name').value, menu: menu.value };
  document.getElementById('undo').click();
  return { names, applied, undone: page.look.diffuse.value };
})())");
    EXPECT_EQ(r["names"], json({"blueprint", "coolwarmDefault", "neutralGrey"})) << r.dump();
    EXPECT_FLOAT_EQ(r["applied"]["diffuse"].get<float>(), 0.8f);
    // Each side's own highlight comes with the preset.
    EXPECT_EQ(r["applied"]["ecc"], json({0.1, 60})) << r.dump();
    EXPECT_EQ(r["applied"]["name"], "blueprint");
    EXPECT_EQ(r["applied"]["menu"], "");
    EXPECT_FLOAT_EQ(r["undone"].get<float>(), 0.85f);
}

namespace {

// Presses a key on the page as a user does.
const char kPress[] = R"((key, ctrl) => document.body.dispatchEvent(
    new KeyboardEvent('keydown', { key, ctrlKey: !!ctrl, bubbles: true, cancelable: true })))";

}  // namespace

TEST_F(Page, ADroppedObjIsUploadedDrawnAndNamedInTheCommandLine)
{
    const json r = browser.evaluate(session, R"((async () => {
  const canvases = [...document.querySelectorAll('.panel canvas')];
  const before = canvases.map((c) => c.toDataURL());
  const from = page.scene.id;
  // An octahedron, as a file dragged from the desktop.
  const obj = 'v 1 0 0\nv -1 0 0\nv 0 1 0\nv 0 -1 0\nv 0 0 1\nv 0 0 -1\n' +
    'f 1 3 5\nf 3 2 5\nf 2 4 5\nf 4 1 5\nf 3 1 6\nf 2 3 6\nf 4 2 6\nf 1 4 6\n';
  const drop = new DataTransfer();
  drop.items.add(new File([obj], 'octa hedron.obj', { type: 'model/obj' }));
  delete document.body.dataset.ready;
  document.querySelector('.viewer').dispatchEvent(new DragEvent('drop', { dataTransfer: drop, bubbles: true, cancelable: true }));
  const start = performance.now();
  while (!page.scene.id.startsWith('upload:')) {
    if (performance.now() - start > 30000) throw new Error('not opened: ' + document.getElementById('status').textContent);
    await new Promise((r) => setTimeout(r, 10));
  }
  await )" + std::string(kWaitReady) + R"(;
  // The model fills the middle of each panel; the background its corner.
  const centre = canvases.map((c) => [...c.getContext('2d').getImageData(c.width / 2, c.height / 2, 1, 1).data]);
  const corner = canvases.map((c) => [...c.getContext('2d').getImageData(2, 2, 1, 1).data]);
  const menu = document.getElementById('scene');
  const result = { changed: canvases.map((c, i) => c.toDataURL() !== before[i]), centre, corner,
                   option: menu.options[menu.selectedIndex].text, status: document.getElementById('status').textContent };
  document.getElementById('undo').click();
  result.undone = page.scene.id === from;
  return result;
})())");
    EXPECT_EQ(r["changed"], json({true, true})) << r.dump();
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(r["centre"][i], r["corner"][i]) << r.dump();
    EXPECT_EQ(r["option"], "octa hedron.obj (opened)");
    EXPECT_THAT(r["status"].get<std::string>(), testing::HasSubstr("Opened octa hedron.obj")) << r.dump();
    EXPECT_EQ(r["undone"], true);

    // Redone, its command line names the file as it was called, with a note
    // that the file must be where the command runs.
    browser.evaluate(session, "document.getElementById('redo').click()");
    const std::string command = browser.evaluate(session, shownCommand(true)).get<std::string>();
    EXPECT_THAT(command, testing::HasSubstr("--scene 'octa hedron.obj'"));
    EXPECT_THAT(command, testing::Not(testing::HasSubstr("coolwarm-uploads")));
    EXPECT_THAT(browser.evaluate(session, "document.getElementById('command-note').textContent").get<std::string>(),
                testing::HasSubstr("on the machine that runs it"));
}

TEST_F(Page, AKeptPictureIsWipedAgainstTheCurrentOneAndItsJobComesBackUndoably)
{
    // Keep the untouched look's pictures, then change a value.
    const json kept = browser.evaluate(session, R"((async () => {
  ()" + std::string(kPress) + R"()('k');
  return { kept: compare.kept.length, mode: document.querySelector('.panels').dataset.compare,
           listed: document.querySelectorAll('#kept-list li').length };
})())");
    EXPECT_EQ(kept, json({{"kept", 1}, {"mode", "wipe"}, {"listed", 1}}));
    EXPECT_EQ(browser.evaluate(session, moveSlider("attr-diffuse", 0.25))["changed"], json({true, true}));

    // Drag the divider to a quarter of the panel, as a mouse does.
    const json box = browser.evaluate(session, R"((() => {
  const d = document.querySelector('#panel-maya .divider').getBoundingClientRect();
  const s = document.querySelector('#panel-maya .stage').getBoundingClientRect();
  return { x: d.left + d.width / 2, y: d.top + d.height / 2, to: s.left + s.width / 4 };
})())");
    const double x = box["x"], y = box["y"], to = box["to"];
    for (const auto& [type, at] : {std::pair<const char*, double>{"mousePressed", x}, {"mouseMoved", (x + to) / 2},
                                   {"mouseMoved", to}, {"mouseReleased", to}})
        browser.call("Input.dispatchMouseEvent",
                     {{"type", type}, {"x", at}, {"y", y}, {"button", "left"}, {"buttons", 1}, {"clickCount", 1}},
                     session);
    const json wiped = browser.evaluate(session, R"((() => {
  const img = document.querySelector('#panel-maya .kept-picture'), c = document.querySelector('#panel-maya canvas');
  const a = img.getBoundingClientRect(), b = c.getBoundingClientRect();
  return { wipe: compare.wipe, clip: getComputedStyle(img).clipPath, visible: getComputedStyle(img).display !== 'none',
           over: a.left === b.left && a.width === b.width && a.height === b.height,
           camera: page.camera.azimuth === sceneCamera().azimuth };
})())");
    EXPECT_NEAR(wiped["wipe"].get<double>(), 0.25, 0.02) << wiped.dump();
    EXPECT_THAT(wiped["clip"].get<std::string>(), testing::HasSubstr("inset(0px 75"));
    EXPECT_EQ(wiped["visible"], true);
    EXPECT_EQ(wiped["over"], true);
    EXPECT_EQ(wiped["camera"], true) << "dragging the divider orbited the camera";
    screenshot("COOLWARM_COMPARE_SCREENSHOT", "lookdev-compare.png");

    // A toggles the kept picture in place and back; side by side shows both.
    const json toggled = browser.evaluate(session, R"((() => {
  const press = )" + std::string(kPress) + R"(, mode = () => document.querySelector('.panels').dataset.compare;
  press('a');
  const shown = mode();
  press('a');
  const back = mode();
  const menu = document.getElementById('compare-mode');
  menu.value = 'side';
  menu.dispatchEvent(new Event('change'));
  const img = document.querySelector('#panel-maya .kept-picture').getBoundingClientRect();
  const canvas = document.querySelector('#panel-maya canvas').getBoundingClientRect();
  const side = img.right <= canvas.left && img.width > 0;
  menu.value = 'wipe';
  menu.dispatchEvent(new Event('change'));
  return { shown, back, side, listed: document.getElementById('shortcuts').textContent.includes('A/B') };
})())");
    EXPECT_EQ(toggled, json({{"shown", "kept"}, {"back", "wipe"}, {"side", true}, {"listed", true}}));

    // Clicking the thumbnail brings back the kept job, which draws the kept
    // pictures again; Ctrl+Z returns to the changed value.
    const json restored = browser.evaluate(session, R"((async () => {
  delete document.body.dataset.ready;
  document.querySelector('#kept-list .kept-thumb').click();
  await )" + std::string(kWaitReady) + R"(;
  const canvases = [...document.querySelectorAll('.panel canvas')];
  const same = PANELS.map((name, i) => canvases[i].toDataURL() === compare.kept[0].pictures[name]);
  const diffuse = document.getElementById('attr-diffuse').value;
  ()" + std::string(kPress) + R"()('z', true);
  return { same, diffuse, undone: document.getElementById('attr-diffuse').value };
})())");
    EXPECT_EQ(restored["same"], json({true, true})) << restored.dump();
    EXPECT_NEAR(std::stod(restored["diffuse"].get<std::string>()), 0.85, 1e-3);
    EXPECT_NEAR(std::stod(restored["undone"].get<std::string>()), 0.25, 1e-3);
}

TEST_F(Page, TheFilePickerOpensASceneFileWithTheObjItNames)
{
    // Chosen together, in any order: the OBJ goes first, so that the scene
    // file finds it.
    const fs::path scene = dir.path / "pair.json";
    writeFile(scene, R"({"background": [0.1, 0.2, 0.3], "meshes": [{"obj": "tetrahedron.obj"},
        {"builtin": "sphere", "scale": 0.3, "translate": [1, 0, 0]}]})");
    const json input = browser.call("Runtime.evaluate", {{"expression", "document.getElementById('model-file')"}},
                                    session)["result"];
    browser.evaluate(session, "delete document.body.dataset.ready; true");
    browser.call("DOM.setFileInputFiles",
                 {{"files", {scene.string(), model.string()}}, {"objectId", input["objectId"]}}, session);
    const json r = browser.evaluate(session, R"((async () => {
  const start = performance.now();
  while (!page.scene.id.endsWith('/pair.json')) {
    if (performance.now() - start > 30000) throw new Error('not opened: ' + document.getElementById('status').textContent);
    await new Promise((r) => setTimeout(r, 10));
  }
  await )" + std::string(kWaitReady) + R"(;
  return { options: [...document.getElementById('scene').options].map((o) => o.text).filter((t) => t.endsWith('(opened)')),
           background: page.background.map(shortFloat), status: document.getElementById('status').textContent };
})())");
    EXPECT_EQ(r["options"], json({"tetrahedron.obj (opened)", "pair.json (opened)"})) << r.dump();
    EXPECT_EQ(r["background"], json({0.1, 0.2, 0.3})) << r.dump();
    EXPECT_EQ(r["status"], "Opened pair.json.");
}

// Every light of the scene has its own controls. Moving and tinting the fill
// light, then switching it off, reaches the job and its command line, and
// undo takes each step back.
TEST_F(Page, EveryLightHasItsOwnControlsThatReachTheCommandLineAndUndo)
{
    EXPECT_EQ(browser.evaluate(session, R"([...document.querySelectorAll('#lights .light')].map((box, i) =>
  ['on', 'azimuth', 'elevation', 'intensity', 'color'].map((k) => document.getElementById('light-' + i + '-' + k).type)
      .join(' ')))"),
              json({"checkbox range range range color", "checkbox range range range color"}));
    EXPECT_EQ(browser.evaluate(session, "page.scene.lights.map((l) => l.name)"), json({"key", "fill"}));
    browser.evaluate(session, moveSlider("light-1-azimuth", 100));
    browser.evaluate(session, typeInto("light-1-color", "1 0.5 0.25"));
    std::string line = browser.evaluate(session, shownCommand(true)).get<std::string>();
    EXPECT_NE(line.find("--light fill=100,"), std::string::npos) << line;
    EXPECT_NE(line.find(",1,0.5,0.25 "), std::string::npos) << line;
    EXPECT_EQ(line.find("--light key"), std::string::npos) << line;
    const json body = browser.evaluate(session, "requestBody('refined').lights");
    ASSERT_EQ(body.size(), 1u) << body.dump();
    EXPECT_EQ(body[0]["color"], json({1, 0.5, 0.25}));

    browser.evaluate(session, R"((async () => {
  delete document.body.dataset.ready;
  document.getElementById('light-1-on').click();
  await )" + std::string(kWaitReady) + R"(;
})())");
    line = browser.evaluate(session, shownCommand(false)).get<std::string>();
    EXPECT_NE(line.find("--light fill=off"), std::string::npos) << line;
    EXPECT_EQ(browser.evaluate(session, "document.getElementById('light-1-azimuth').disabled"), true);

    browser.evaluate(session, pressUndo(false));
    line = browser.evaluate(session, shownCommand(false)).get<std::string>();
    EXPECT_NE(line.find(",1,0.5,0.25 "), std::string::npos) << line;
    browser.evaluate(session, pressUndo(false));
    EXPECT_EQ(browser.evaluate(session, "[document.getElementById('light-1-color').value, page.lights[1].azimuth]"),
              json({"#ffffff", 100}));
    browser.evaluate(session, pressUndo(false));
    EXPECT_EQ(browser.evaluate(session, "requestBody('refined').lights === undefined"), true);
}

// The view choice draws the node's outline band on its own (white where the
// band falls) or the facing ratio, reaches the command line, and undoes.
TEST_F(Page, TheShowChoiceDrawsTheOutlineBandAndReachesTheCommandLine)
{
    const char kWhite[] = R"((() => {
  const canvas = document.querySelector('#panel-maya canvas');
  const p = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let white = 0;
  for (let i = 0; i < p.length; i += 4) white += p[i] === 255 && p[i + 1] === 255 && p[i + 2] === 255;
  return white;
})())";
    browser.evaluate(session, typeInto("attr-outLineWidth", "0.3"));
    const int shadedWhite = browser.evaluate(session, kWhite).get<int>();
    browser.evaluate(session, choose("show", "outline-only"));
    const int bandWhite = browser.evaluate(session, kWhite).get<int>();
    EXPECT_GT(bandWhite, shadedWhite + 500) << "the band is drawn white";
    std::string line = browser.evaluate(session, shownCommand(true)).get<std::string>();
    EXPECT_NE(line.find("--show outline-only"), std::string::npos) << line;
    browser.evaluate(session, choose("show", "facing"));
    line = browser.evaluate(session, shownCommand(false)).get<std::string>();
    EXPECT_NE(line.find("--show facing"), std::string::npos) << line;
    browser.evaluate(session, pressUndo(false));
    EXPECT_EQ(browser.evaluate(session, "[page.show, document.getElementById('show').value]"),
              json({"outline-only", "outline-only"}));
}

// The panels render at the size they are shown, in device pixels, so nothing
// is stretched, whatever the window and the screen's pixel ratio; the chosen
// size stays the job's. No caption is cut and the two pictures stay level.
TEST_F(Page, PicturesRenderAtTheSizeTheyAreShownAndNoCaptionIsCut)
{
    const char kShown[] = R"((() => {
  const canvases = [...document.querySelectorAll('.panel canvas')];
  const names = [...document.querySelectorAll('.panel figcaption strong')];
  return { ratio: window.devicePixelRatio, backing: canvases.map((c) => [c.width, c.height]),
           shown: canvases.map((c) => [c.clientWidth, c.clientHeight]),
           tops: canvases.map((c) => c.getBoundingClientRect().top),
           cut: names.filter((n) => n.scrollWidth > n.clientWidth).map((n) => n.textContent),
           job: [requestBody('refined').width, requestBody('refined').height] };
})())";
    for (const auto& [width, height, ratio] : {std::tuple{800, 600, 1}, std::tuple{1440, 900, 2},
                                               std::tuple{2560, 1440, 1}}) {
        browser.call("Emulation.setDeviceMetricsOverride",
                     {{"width", width}, {"height", height}, {"deviceScaleFactor", ratio}, {"mobile", false}}, session);
        // The resize settles, then the panels are drawn again at their new
        // size; on a busy machine that may take a while to begin.
        browser.evaluate(session, R"((async () => {
  const canvas = document.querySelector('.panel canvas'), start = performance.now();
  while (canvas.width !== Math.round(canvas.clientWidth * window.devicePixelRatio) &&
         performance.now() - start < 20000)
    await new Promise((r) => setTimeout(r, 20));
})())");
        browser.evaluate(session, kWaitReady);
        const json r = browser.evaluate(session, kShown);
        const std::string where = std::to_string(width) + "x" + std::to_string(height) + "@" + std::to_string(ratio) +
                                  ": " + r.dump();
        for (int i = 0; i < 2; ++i) {
            const double shownWidth = r["shown"][i][0].get<double>() * ratio;
            EXPECT_NEAR(r["backing"][i][0].get<double>(), shownWidth, 1.0) << where;
            // The chosen size's aspect: 480 by 360.
            EXPECT_NEAR(r["backing"][i][1].get<double>(), shownWidth * 360 / 480, 1.0) << where;
        }
        EXPECT_EQ(r["cut"], json::array()) << where;
        EXPECT_EQ(r["tops"][0], r["tops"][1]) << where;
        EXPECT_EQ(r["job"], json({480, 360})) << where;
    }
}

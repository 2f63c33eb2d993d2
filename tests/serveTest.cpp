// The lookdev server's JSON API, spoken to over HTTP as scripts and the page
// speak to it.
#include "serverProcess.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imagebuf.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <regex>

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HasSubstr;

namespace {

// Decoded image: its size plus interleaved RGB floats in row-major order, so channel k of pixel
// (x, y) sits at 3 * (y * width + x) + k. For example, in a 130-wide picture the red of pixel (50,
// 0) is at index 150.
struct Picture {
    int width = 0, height = 0;
    std::vector<float> pixels;  // RGB
};

// Reads an encoded image held in memory. The extension of `name` ("image.png" or "image.exr") lets
// OIIO pick the format reader, while the bytes come from the memory reader. A failed read records
// a non-fatal expectation and still returns, so one bad response does not abort the caller.
Picture decode(const std::string& bytes, const std::string& name)
{
    // The memory reader keeps only a pointer into this copy, so the copy must outlive both the
    // reader and the buffer. All three are locals that last until after get_pixels has run.
    std::vector<unsigned char> data(bytes.begin(), bytes.end());
    OIIO::Filesystem::IOMemReader memory(data.data(), data.size());
    OIIO::ImageBuf buffer(name, 0, 0, nullptr, nullptr, &memory);
    Picture p;
    // The forced read loads every pixel now and converts it to float. An 8-bit PNG therefore
    // arrives as values in 0..1, which is why a PNG channel of 203 is compared as 203/255.
    EXPECT_TRUE(buffer.read(0, 0, true, OIIO::TypeDesc::FLOAT)) << buffer.geterror();
    p.width = buffer.spec().width;
    p.height = buffer.spec().height;
    // The product is taken in size_t so that width * height cannot overflow int. Three floats per
    // pixel assumes an RGB image.
    p.pixels.resize(static_cast<std::size_t>(p.width) * p.height * 3);
    buffer.get_pixels(buffer.roi(), OIIO::TypeDesc::FLOAT, p.pixels.data());
    return p;
}

// One server is shared by every TEST_F of this suite. It is started once with two extra scenes, a
// bare OBJ and a scene file that uses it. The tests rely on the schema listing scenes as built-in,
// swatch, the OBJ, then the scene file, in the order of the --scene options.
class Serve : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps concurrent runs of the suite from sharing or deleting each other's
        // files.
        objDir = fs::temp_directory_path() / ("coolwarm-serve-" + std::to_string(getpid()));
        fs::create_directories(objDir);
        objPath = (objDir / "tetra.obj").string();
        // A closed tetrahedron with four triangular faces, flat enough that smoothing its normals
        // visibly changes its shading.
        std::ofstream(objPath) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";
        scenePath = (objDir / "studio.json").string();
        // The scene file names the OBJ by a bare file name, beside it in the same directory. Its
        // background (0.1, 0.2, 0.3) and diffuse 0.4 are the values the schema and background
        // tests check.
        std::ofstream(scenePath) << R"({"background": [0.1, 0.2, 0.3], "material": {"diffuse": 0.4},
            "meshes": [{"builtin": "sphere", "scale": 0.5}, {"obj": "tetra.obj", "translate": [1, 0, 0]}]})";
        // The order of these two options fixes the scenes' positions, 2 and 3, in the schema.
        server.reset(new ServerProcess({"--scene", objPath, "--scene", scenePath}));
    }
    static void TearDownTestSuite()
    {
        // The server is stopped first, so its process no longer uses the scene files when the
        // directory is removed.
        server.reset();
        fs::remove_all(objDir);
    }

    // Makes a fresh client per call. The 120 s read timeout lets the largest renders (2048 x 2048
    // at 64 samples) run until they are superseded or cancelled.
    httplib::Client client() const
    {
        httplib::Client c(server->host(), server->port());
        c.set_read_timeout(120);
        return c;
    }

    // Sends the client id header only when one is given. An empty id means an anonymous request,
    // which the no-client-id test relies on.
    httplib::Result render(const json& request, const std::string& clientId = "") const
    {
        httplib::Headers headers;
        if (!clientId.empty())
            headers.emplace("X-Coolwarm-Client", clientId);
        return client().Post("/api/render", headers, request.dump(), "application/json");
    }

    // A rendered request decoded; fails the test unless the server said 200.
    Picture picture(const json& request) const
    {
        const httplib::Result r = render(request);
        EXPECT_TRUE(r);
        // Without a connection an empty Picture comes back (width 0), so the caller's size checks
        // fail instead of decoding nothing.
        if (!r)
            return {};
        EXPECT_EQ(r->status, 200) << r->body;
        // A request without "format" is expected back as PNG, the server's default.
        const std::string format = request.value("format", "png");
        EXPECT_EQ(r->get_header_value("Content-Type"), format == "png" ? "image/png" : "image/x-exr");
        // The extension chosen here must match the format asked for, or the decoder would read EXR
        // bytes as PNG.
        return decode(r->body, "image." + format);
    }

    // Set once in SetUpTestSuite and read by every test, so tests must not change or remove them.
    static fs::path objDir;
    static std::string objPath, scenePath;
    static std::unique_ptr<ServerProcess> server;
};

// Out-of-class definitions the static members need to exist at link time.
fs::path Serve::objDir;
std::string Serve::objPath, Serve::scenePath;
std::unique_ptr<ServerProcess> Serve::server;

// Linear search that returns the first element whose `key` equals `name`, or nullptr when none
// does. at() throws if an element lacks the key, so every element is expected to carry it.
const json* findByName(const json& list, const std::string& key, const std::string& name)
{
    for (const json& item : list)
        if (item.at(key) == name)
            return &item;
    return nullptr;
}

}  // namespace

TEST_F(Serve, ListensOnLoopbackAndReportsVersions)
{
    // With no --host option, the server is expected to listen on IPv4 loopback.
    EXPECT_EQ(server->host(), "127.0.0.1");
    const httplib::Result r = client().Get("/api/version");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    const json v = json::parse(r->body);
    EXPECT_EQ(v["tool"], "coolwarm");
    EXPECT_EQ(v["node"]["name"], "coolwarm");
    EXPECT_EQ(v["node"]["id"], 0x72128);
    EXPECT_EQ(v["shader"]["name"], "zarn_coolwarm");
    EXPECT_EQ(v["shader"]["version"], 1);
}

TEST_F(Serve, SchemaGroupsBothDeliverablesControlsAsTheAttributeEditorDoes)
{
    const httplib::Result r = client().Get("/api/schema");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 200);
    const json s = json::parse(r->body);
    const json& controls = s["controls"];

    // The group each control must belong to, keyed by group title. Every group title must also
    // appear in the schema's "groups" list.
    const std::map<std::string, std::vector<std::string>> groups{
        {"Cool/Warm Tones", {"color", "alpha", "beta", "blue", "yellow", "diffuse"}},
        {"Outline", {"outLineColor", "outLineWidth"}},
        {"Specular Shading", {"specularColor", "eccentricity", "specularRollOff"}},
        {"Common Material Attributes", {"transparency", "ambientColor", "incandescence", "translucence"}}};
    for (const auto& g : groups) {
        EXPECT_NE(std::find(s["groups"].begin(), s["groups"].end(), g.first), s["groups"].end()) << g.first;
        for (const std::string& name : g.second) {
            const json* c = findByName(controls, "name", name);
            // ASSERT ends the test at the first missing control, so the unchecked dereferences of
            // these same names further down never see a null pointer.
            ASSERT_TRUE(c) << name;
            EXPECT_EQ((*c)["group"], g.first) << name;
        }
    }
    // What the renderer fills per sample, and outputs, are not controls.
    for (const char* hidden : {"normalCamera", "pointCamera", "rayDirection", "lightDataArray", "outColor", "light",
                               "colorR"})
        EXPECT_FALSE(findByName(controls, "name", hidden)) << hidden;

    const json& color = *findByName(controls, "name", "color");
    EXPECT_EQ(color["type"], "color");
    EXPECT_EQ(color["renderers"], json({"maya", "mentalray"}));
    const json& width = *findByName(controls, "name", "outLineWidth");
    EXPECT_EQ(width["renderers"], json({"maya"}));
    // A control with one side has bounds under that side only. The second side's key is missing,
    // not null.
    EXPECT_EQ(width["sides"]["maya"]["min"], 0.0);
    EXPECT_EQ(width["sides"]["maya"]["max"], 1.0);
    EXPECT_FALSE(width["sides"].contains("mentalray"));
    // A shared control: each side with its own default and range.
    const json& diffuse = *findByName(controls, "name", "diffuse");
    // A control shared by both sides keeps a separate range and default for each side.
    EXPECT_EQ(diffuse["sides"]["maya"]["softMin"], 0.0);
    EXPECT_EQ(diffuse["sides"]["maya"]["softMax"], 1.0);
    EXPECT_FLOAT_EQ(diffuse["sides"]["maya"]["default"].get<float>(), 0.8f);
    ASSERT_TRUE(diffuse["sides"].contains("mentalray"));
    // The slider reaches the value the built-in look gives each side.
    const json& eccentricity = *findByName(controls, "name", "eccentricity");
    // The built-in value sits inside the slider's range, so a tighter
    // highlight is a drag away.
    EXPECT_GT(eccentricity["sides"]["mentalray"]["softMax"].get<double>(), 40.0);
    // The two sides' eccentricity ranges differ by orders of magnitude: above 40 on the
    // "mentalray" side, at most 1 on the "maya" side.
    EXPECT_LE(eccentricity["sides"]["maya"]["softMax"].get<double>(), 1.0);
    const json& irradiance = *findByName(controls, "name", "computeIrradiance");
    EXPECT_EQ(irradiance["type"], "boolean");
    EXPECT_EQ(irradiance["renderers"], json({"mentalray"}));

    // Four scenes: the built-in one, "swatch", the OBJ and the scene file, in that order.
    ASSERT_EQ(s["scenes"].size(), 4u);
    EXPECT_EQ(s["scenes"][0]["id"], "built-in");
    // The tool's built-in look, which `render` uses too unless told otherwise.
    EXPECT_EQ(s["scenes"][0]["look"]["color"].size(), 3u);
    // An OBJ given alone brings no material, so its look is the built-in look unchanged.
    EXPECT_EQ(s["scenes"][0]["look"], s["scenes"][2]["look"]);
    EXPECT_EQ(s["scenes"][1]["id"], "swatch");
    EXPECT_EQ(s["scenes"][2]["id"], objPath);
    EXPECT_EQ(s["scenes"][2]["label"], "tetra.obj");
    // A scene file: its own material over the built-in look, its background.
    EXPECT_EQ(s["scenes"][3]["id"], scenePath);
    EXPECT_FLOAT_EQ(s["scenes"][3]["look"]["diffuse"].get<float>(), 0.4f);
    // A scene file's material is merged over the built-in look. Only diffuse changes, and colour
    // keeps the built-in value.
    EXPECT_EQ(s["scenes"][3]["look"]["color"], s["scenes"][0]["look"]["color"]);
    EXPECT_NEAR(s["scenes"][3]["background"][2].get<double>(), 0.3, 1e-6);
    // The built-in background is a linear grey of 0.6. The render tests find it in the corner
    // pixel.
    EXPECT_NEAR(s["scenes"][0]["background"][0].get<double>(), 0.6, 1e-6);
    // These limits match the ranges quoted in the 400 messages of the bad-request test (width 1 to
    // 2048, samples 1 to 64).
    EXPECT_EQ(s["limits"]["maxWidth"], 2048);
    EXPECT_EQ(s["limits"]["maxSamples"], 64);
    // Every control says in one line what it does.
    for (const json& c : controls)
        EXPECT_GT(c["description"].get<std::string>().size(), 10u) << c["name"];
    // The full schemas come along for scripts.
    EXPECT_EQ(s["node"]["name"], "coolwarm");
    EXPECT_EQ(s["shader"]["name"], "zarn_coolwarm");
}

TEST_F(Serve, RendersBothPanelsOrOneAsPngOrExr)
{
    const Picture both = picture({{"width", 64}, {"height", 48}});
    // Both panels sit side by side with a 2-pixel gap: 2 * 64 + 2 = 130.
    EXPECT_EQ(both.width, 2 * 64 + 2);
    EXPECT_EQ(both.height, 48);
    const Picture maya = picture({{"width", 64}, {"height", 48}, {"renderer", "maya"}});
    EXPECT_EQ(maya.width, 64);
    const Picture exr = picture({{"width", 40}, {"height", 30}, {"renderer", "mentalray"}, {"format", "exr"}});
    EXPECT_EQ(exr.width, 40);
    EXPECT_EQ(exr.height, 30);
    // EXR stays linear: the background grey as it is; PNG holds its sRGB encoding.
    EXPECT_NEAR(exr.pixels[0], 0.6f, 1e-3f);
    // The sRGB encoding of 0.6 is 1.055 * 0.6^(1/2.4) - 0.055 ≈ 0.798, and 0.798 * 255 ≈ 203. The
    // PNG therefore stores 203 where the EXR stores 0.6.
    EXPECT_NEAR(both.pixels[0], 203.0f / 255.0f, 1e-3f);

    // Each non-default scene still renders both panels at the requested size.
    for (const char* scene : {"swatch", objPath.c_str(), scenePath.c_str()}) {
        const Picture p = picture({{"width", 32}, {"height", 24}, {"scene", scene}});
        EXPECT_EQ(p.width, 2 * 32 + 2) << scene;
    }
}

TEST_F(Serve, SettingsCameraAndLightChangeThePicture)
{
    // Every variant below differs from this base in exactly one field, so any change in the
    // picture comes from that field.
    const json base{{"width", 48}, {"height", 36}, {"scene", "swatch"}};
    const Picture plain = picture(base);
    json red = base;
    red["settings"] = {{"color", {1.0, 0.0, 0.0}}, {"alpha", 1.0}, {"blue", 0.0}, {"yellow", 0.0}};
    json orbited = base;
    orbited["camera"] = {{"azimuth", 90.0}, {"elevation", 60.0}};
    json dark = base;
    // One light with intensity 0 darkens the picture without switching the light off.
    dark["lights"] = {{{"name", "key"}, {"azimuth", -120.0}, {"elevation", 55.0}, {"intensity", 0.0}}};
    for (const json& changed : {red, orbited, dark}) {
        const Picture p = picture(changed);
        // Both panels answer: the Maya node's on the left, the shader's on the right.
        for (int panel = 0; panel < 2; ++panel) {
            float difference = 0.0f;
            for (int y = 0; y < 36; ++y)
                for (int x = 0; x < 48; ++x)
                    for (int k = 0; k < 3; ++k) {
                        // The right panel starts 50 pixels in, 48 wide plus a 2-pixel gap. For
                        // example, pixel (0, 0) of panel 1 has its red at 3 * 50 = 150. `plain`
                        // has the same size, so the same index addresses the same pixel there.
                        const std::size_t i = 3 * (static_cast<std::size_t>(y) * p.width + panel * 50 + x) + k;
                        difference += std::fabs(p.pixels[i] - plain.pixels[i]);
                    }
            // The sum runs over 48 * 36 * 3 = 5184 values. A total above 1 means a real change,
            // not rounding noise.
            EXPECT_GT(difference, 1.0f) << changed.dump() << " panel " << panel;
        }
    }
}

TEST_F(Serve, BackgroundComesFromTheSceneOrTheRequest)
{
    // The corner shows the background, linear in an EXR.
    const auto corner = [&](const json& extra) {
        // One panel in EXR, so pixel 0 is the linear background with no panel gap and no sRGB
        // encoding.
        json request{{"width", 24}, {"height", 18}, {"renderer", "maya"}, {"format", "exr"}, {"scene", scenePath}};
        // corner({}) passes a null json, not an object, so the request keeps the scene's own
        // background.
        if (extra.is_object())
            request.update(extra);
        const Picture p = picture(request);
        // The first three floats are the RGB of pixel (0, 0). An empty picture (a failed render)
        // gives an empty vector, so the comparison fails instead of reading past the end.
        return p.pixels.empty() ? std::vector<float>{} : std::vector<float>(p.pixels.begin(), p.pixels.begin() + 3);
    };
    // With no override, the scene file's background applies.
    EXPECT_THAT(corner({}), testing::Pointwise(testing::FloatNear(1e-3f), std::vector<float>{0.1f, 0.2f, 0.3f}));
    // A single number is taken as a grey, so 0.9 becomes (0.9, 0.9, 0.9).
    EXPECT_THAT(corner({{"background", 0.9}}),
                testing::Pointwise(testing::FloatNear(1e-3f), std::vector<float>{0.9f, 0.9f, 0.9f}));
    EXPECT_THAT(corner({{"background", {0.0, 0.5, 1.0}}}),
                testing::Pointwise(testing::FloatNear(1e-3f), std::vector<float>{0.0f, 0.5f, 1.0f}));
    // Refused: a negative grey, a string, a colour of two components, and a colour holding a
    // non-number. Each error must name the background field.
    for (const json& bad : {json(-0.5), json("grey"), json({1, 2}), json({0.1, 0.2, "x"})}) {
        const httplib::Result r = render({{"width", 8}, {"height", 8}, {"background", bad}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << bad.dump();
        EXPECT_THAT(json::parse(r->body)["error"].get<std::string>(), HasSubstr("background")) << bad.dump();
    }
}

TEST_F(Serve, WithTheKeyLightOffTheShaderHasNoLight)
{
    // The built-in scene's fill reaches the node only, as the schema says.
    const json schema = json::parse(client().Get("/api/schema")->body);
    // Built-in scene lights in order: the key, which lights both panels, then the fill, which
    // lights only the "maya" node.
    const json& lights = schema["scenes"][0]["lights"];
    ASSERT_EQ(lights.size(), 2u);
    EXPECT_EQ(lights[0]["renderers"], json({"maya", "mentalray"}));
    EXPECT_EQ(lights[1]["name"], "fill");
    EXPECT_EQ(lights[1]["renderers"], json({"maya"}));

    // Only the key is named, so the fill keeps its default state.
    const json off{{"width", 32}, {"height", 24}, {"scene", "swatch"}, {"format", "exr"}, {"lights", {{{"name", "key"}, {"on", false}}}}};
    const Picture p = picture(off);
    // 66 = 2 * 32 + 2.
    ASSERT_EQ(p.width, 66);
    // The sphere's centre: the node still shades it (ambient and the fill
    // aside, its outline), the shader's is black.
    const auto at = [&](int x) { return &p.pixels[3 * (static_cast<std::size_t>(12) * p.width + x)]; };
    // The right panel starts at 32 + 2 = 34, so 34 + 16 is its centre column. With the key off,
    // that panel gets no light at all and its sum is exactly zero.
    EXPECT_FLOAT_EQ(at(34 + 16)[0] + at(34 + 16)[1] + at(34 + 16)[2], 0.0f);
    // "on" takes only a JSON boolean. The string "no" is refused with the light's index in the
    // path.
    const httplib::Result bad = render({{"lights", {{{"name", "key"}, {"on", "no"}}}}});
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
    EXPECT_THAT(bad->body, HasSubstr("lights[0].on: expected true or false"));
}

TEST_F(Serve, NewerRequestSupersedesTheRunningRender)
{
    // Far too big to finish before the next request arrives.
    auto big = std::async(std::launch::async, [&] {
        // Large enough to be still running or queued when the small request arrives 300 ms later.
        // The test relies on that timing.
        return render({{"width", 2048}, {"height", 2048}, {"samples", 64}}, "page-newer");
    });
    // The pause lets the big request reach the server first. Without it the small one could arrive
    // first and nothing would be superseded.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const httplib::Result smallResult = render({{"width", 16}, {"height", 12}}, "page-newer");
    ASSERT_TRUE(smallResult);
    ASSERT_EQ(smallResult->status, 200) << smallResult->body;
    const Picture small = decode(smallResult->body, "image.png");
    // 2 * 16 + 2 = 34.
    EXPECT_EQ(small.width, 2 * 16 + 2);
    const httplib::Result r = big.get();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->status, 409) << r->body;
    const json why = json::parse(r->body);
    EXPECT_THAT(why["error"].get<std::string>(), HasSubstr("superseded"));
    // Stopped, whether it had started or was still waiting.
    EXPECT_LT(why["tilesDone"].get<int>(), 2 * 64 * 64);
}

TEST_F(Serve, ARequestSupersedesOnlyItsOwnClientsRenders)
{
    // Another page's render waits its turn and both finish.
    auto first = std::async(std::launch::async, [&] {
        // A different client id, so the "page-two" request below must not cancel this one. Both
        // end with 200.
        return render({{"width", 512}, {"height", 512}, {"samples", 16}}, "page-one");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const httplib::Result second = render({{"width", 16}, {"height", 12}}, "page-two");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200) << second->body;
    const httplib::Result firstResult = first.get();
    ASSERT_TRUE(firstResult);
    EXPECT_EQ(firstResult->status, 200) << firstResult->body;

    // The same page's newer request cancels its older one.
    auto old = std::async(std::launch::async, [&] {
        // The same id as the next request, so the newer one must end this one with 409.
        return render({{"width", 2048}, {"height", 2048}, {"samples", 64}}, "page-one");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const httplib::Result newer = render({{"width", 16}, {"height", 12}}, "page-one");
    ASSERT_TRUE(newer);
    EXPECT_EQ(newer->status, 200) << newer->body;
    const httplib::Result oldResult = old.get();
    ASSERT_TRUE(oldResult);
    EXPECT_EQ(oldResult->status, 409) << oldResult->body;
    EXPECT_THAT(oldResult->body, HasSubstr("superseded"));

    // Refused client ids: one with a space, one with a semicolon, and one 65 characters long. Each
    // 400 must name the header.
    for (const std::string& bad : std::vector<std::string>{"has space", "semi;colon", std::string(65, 'a')}) {
        const httplib::Result r = render({{"width", 8}, {"height", 8}}, bad);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << bad;
        EXPECT_THAT(r->body, HasSubstr("X-Coolwarm-Client")) << bad;
    }
}

TEST_F(Serve, QueuedRequestsGiveWayToTheNewest)
{
    // Five requests of one page in flight at once, a small one last. Each render takes far
    // longer than the gaps between them, so only the one that reaches the
    // server last may finish; the client threads are not ordered on a loaded
    // machine, so which one that is is not asserted.
    std::vector<std::future<httplib::Result>> requests;
    for (int i = 0; i < 5; ++i) {
        // The first four are large and the last is tiny, so the survivor is whichever reaches the
        // server last.
        const json size = i < 4 ? json{{"width", 1024}, {"height", 1024}, {"samples", 16}}
                                : json{{"width", 8}, {"height", 8}};
        // `size` is captured by value because the loop variable changes before the thread reads
        // it. `this` gives access to render().
        requests.push_back(std::async(std::launch::async, [this, size] { return render(size, "page-queued"); }));
        // The gaps are far shorter than any large render, so each new request arrives while older
        // ones are still queued or running.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    int finished = 0;
    // A request that did not finish must have been superseded; any other status fails the test.
    for (auto& f : requests) {
        const httplib::Result r = f.get();
        ASSERT_TRUE(r);
        if (r->status == 200) {
            ++finished;
            continue;
        }
        EXPECT_EQ(r->status, 409);
        EXPECT_THAT(json::parse(r->body)["error"].get<std::string>(), HasSubstr("superseded"));
    }
    // Exactly one survivor out of five, whichever it is.
    EXPECT_EQ(finished, 1);
}

// A model from a file may be stood on its z axis, and its normals read
// another way; the schema says which scenes are models.
TEST_F(Serve, AnObjSceneStandsOnTheAxisAsked)
{
    const json schema = json::parse(client().Get("/api/schema")->body);
    // Built-in scenes are not models. Both file scenes are, including the scene file that wraps
    // the OBJ.
    EXPECT_EQ(schema["scenes"][0]["model"], false);
    EXPECT_EQ(schema["scenes"][2]["model"], true);
    EXPECT_EQ(schema["scenes"][3]["model"], true);
    const json base{{"width", 48}, {"height", 36}, {"scene", objPath}};
    json zUp = base;
    // Standing the tetrahedron on its z axis changes its outline and shading, not just a few
    // pixels.
    zUp["up"] = "z";
    const Picture y = picture(base), z = picture(zUp);
    ASSERT_EQ(y.pixels.size(), z.pixels.size());
    float difference = 0.0f;
    for (std::size_t i = 0; i < y.pixels.size(); ++i)
        difference += std::fabs(y.pixels[i] - z.pixels[i]);
    EXPECT_GT(difference, 10.0f);
    // Normals smoothed across every edge change the shading of the sharp
    // tetrahedron; the scene file's OBJ stands up too.
    json flat = base;
    flat["normals"] = "smooth";
    // A crease of 180 degrees smooths across every edge, so each vertex gets one averaged normal.
    flat["crease"] = 180;
    const Picture f = picture(flat);
    difference = 0.0f;
    // Both bounds guard against a picture of another size, where indexing `f` would run past its
    // end.
    for (std::size_t i = 0; i < y.pixels.size() && i < f.pixels.size(); ++i)
        difference += std::fabs(y.pixels[i] - f.pixels[i]);
    EXPECT_GT(difference, 1.0f);
    // The scene file's OBJ also takes "up"; the width 34 = 2 * 16 + 2 shows the render succeeded.
    EXPECT_EQ(picture({{"width", 16}, {"height", 12}, {"scene", scenePath}, {"up", "z"}}).width, 34);
}

TEST_F(Serve, BadRequestsAnswer400NamingTheProblemAndTheServerGoesOn)
{
    // Each pair is a raw request body and a substring its 400 error must contain. Checking a
    // substring lets a message go on past the part tested.
    const std::pair<std::string, std::string> cases[] = {
        {"{\"width\": 64", "not JSON: at line 1, column 13: syntax error"},
        {"[1, 2]", "the request: expected an object"},
        {R"({"settings": {"glow": 1}})", "unknown attribute or parameter 'glow'"},
        {R"({"settings": {"outLineWidth": 1.5}})", "settings.outLineWidth: 1.5 is outside the range 0 to 1"},
        {R"({"settings": {"color": [1, 0]}})", "settings.color: expected a colour [r, g, b]"},
        {R"({"settings": {"alpha": "high"}})", "settings.alpha: expected a number"},
        {R"({"settings": {"computeIrradiance": 1}})", "settings.computeIrradiance: expected true or false"},
        {R"({"width": 4096})", "width: 4096 is outside the range 1 to 2048"},
        {R"({"height": 0})", "height: 0 is outside the range 1 to 2048"},
        {R"({"samples": 1000})", "samples: 1000 is outside the range 1 to 64"},
        {R"({"width": 10.5})", "width: expected a whole number"},
        {R"({"renderer": "brisk"})", "renderer: expected"},
        {R"({"format": "tif"})", "format: expected one of \"png\", \"exr\""},
        {R"({"scene": "/etc/passwd"})", "scene: unknown scene '/etc/passwd'"},
        {R"({"camera": {"azimuth": 0, "elevation": 95}})", "camera.elevation: 95 is outside the range -90 to 90"},
        {R"({"camera": {"elevation": 5}})", "camera.azimuth: expected a number"},
        {R"({"camera": {"roll": 5}})", "camera: unknown field 'roll'"},
        {R"({"lights": [{"name": "key", "azimuth": 0, "elevation": 5, "intensity": -1}]})",
         "lights[0].intensity: -1 is outside the range 0 to 10"},
        {R"({"lights": [{"name": "rim", "on": false}]})", "no light 'rim' (it has: key, fill)"},
        {R"({"light": {"on": false}})", "the request: unknown field 'light'"},
        {R"({"out": "/tmp/x.png"})", "the request: unknown field 'out'"},
        {R"({"up": "x"})", "up: expected \"y\" or \"z\""},
        {R"({"up": "z"})", "the built-in scenes are made y up"},
        {R"({"crease": 30})", "the built-in scenes are made y up"},
        {R"({"look": "/etc/passwd"})", "look: expected \"builtin\" or \"node\""},
        {R"({"sweeps": []})", "sweeps: contact sheets are not drawn here"},
        {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]", "at byte 17: nests deeper than 16 levels"},
        // Bad input, never a failure of the server.
        {R"({"width": 1e400})", "1e400 is not a finite single-precision number"},
        {"{\"scene\": \"\xc3\x28\"}", "at byte 12: not valid UTF-8"},
        {R"({"settings": {"diffuse": -1e39}})", "settings.diffuse: -1e+39 is outside the range"},
    };
    // Bodies are posted as given, not through json, so malformed text reaches the server as
    // written.
    for (const auto& c : cases) {
        const httplib::Result r = client().Post("/api/render", c.first, "application/json");
        ASSERT_TRUE(r) << c.first;
        EXPECT_EQ(r->status, 400) << c.first;
        EXPECT_THAT(json::parse(r->body)["error"].get<std::string>(), HasSubstr(c.second)) << c.first;
    }

    // The same valid body is refused when the Content-Type is wrong.
    httplib::Result r = client().Post("/api/render", "{}", "text/plain");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400);
    EXPECT_THAT(r->body, HasSubstr("Content-Type: expected application/json"));

    // 100 KiB of spaces is not valid JSON, yet the answer is 413. The size limit is applied before
    // the body is parsed.
    r = client().Post("/api/render", std::string(100 * 1024, ' '), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 413);

    // A path outside the served files gets 404, not a file from disk.
    r = client().Get("/etc/passwd");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);

    // After all the refusals above, the same server still renders: 18 = 2 * 8 + 2.
    EXPECT_EQ(picture({{"width", 8}, {"height", 8}}).width, 18);
}

TEST_F(Serve, RefusesRequestsAddressedToAnotherHost)
{
    const std::string port = ":" + std::to_string(server->port());
    const std::vector<std::string> refused{"attacker.example" + port, "attacker.example",
                                           "127.0.0.1:1" + port.substr(1), "127.0.0.1"};
    for (const std::string& host : refused) {
        const httplib::Result r = client().Get("/api/version", {{"Host", host}});
        ASSERT_TRUE(r) << host;
        EXPECT_EQ(r->status, 403) << host;
        // The refusal quotes the Host value exactly as sent.
        EXPECT_THAT(r->body, HasSubstr("'" + host + "' is not the address this server serves")) << host;
    }
    // Loopback in three spellings, each with the server's port. The connection itself is IPv4 in
    // every case, so only the Host header differs.
    const std::vector<std::string> served{"127.0.0.1" + port, "localhost" + port, "[::1]" + port};
    for (const std::string& host : served) {
        const httplib::Result r = client().Get("/", {{"Host", host}});
        ASSERT_TRUE(r) << host;
        EXPECT_EQ(r->status, 200) << host;
        EXPECT_THAT(r->body, HasSubstr("<title>coolwarm lookdev</title>"));
    }
}

// The page, its style and every script it names, in the order it names them.
TEST_F(Serve, ServesThePageItsScriptsAndStyle)
{
    // Each path with a substring its Content-Type must contain. Script paths are appended as they
    // are found in the page.
    std::vector<std::pair<std::string, std::string>> files{{"/", "text/html"}, {"/style.css", "text/css"}};
    const httplib::Result page = client().Get("/");
    ASSERT_TRUE(page);
    // Captures the src of each script tag in document order, which is the order checked below.
    const std::regex script("<script src=\"([^\"]+)\"");
    std::vector<std::string> scripts;
    for (std::sregex_iterator i(page->body.begin(), page->body.end(), script), end; i != end; ++i) {
        scripts.push_back((*i)[1]);
        files.push_back({(*i)[1], "text/javascript"});
    }
    // The shared helpers first, the one that starts the page last.
    ASSERT_GE(scripts.size(), 2u);
    EXPECT_EQ(scripts.front(), "/common.js");
    EXPECT_EQ(scripts.back(), "/app.js");
    for (const auto& file : files) {
        const httplib::Result r = client().Get(file.first);
        ASSERT_TRUE(r) << file.first;
        EXPECT_EQ(r->status, 200) << file.first;
        // Compared as a substring so a charset suffix after the type still passes.
        EXPECT_THAT(r->get_header_value("Content-Type"), HasSubstr(file.second));
        EXPECT_FALSE(r->body.empty());
    }
}

namespace {

// This machine's first IPv4 address other than loopback, or "".
std::string ownAddress()
{
    ifaddrs* list = nullptr;
    std::string found;
    if (getifaddrs(&list) != 0)
        return found;
    // Stops at the first match. Entries without an address, and non-IPv4 families, are skipped.
    for (const ifaddrs* i = list; i && found.empty(); i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
            // Skips every 127.x address, not just 127.0.0.1.
            if (std::string(text).rfind("127.", 0) != 0)
                found = text;
        }
    // Always reached once getifaddrs succeeded, so the list is freed on both paths.
    freeifaddrs(list);
    return found;
}

int statusFor(const ServerProcess& server, const std::string& host)
{
    // Sent to loopback only, whatever the Host header names.
    httplib::Client c("127.0.0.1", server.port());
    // Returns -1 when there is no response at all, which tells it apart from any HTTP status.
    const httplib::Result r = c.Get("/api/version", {{"Host", host}});
    return r ? r->status : -1;
}

// What `coolwarm` prints and exits with; `out` the file it writes to, if any.
std::pair<int, std::string> runTool(const std::string& arguments)
{
    // One fixed output file per process, so calls must not overlap.
    const std::string out = (fs::temp_directory_path() / ("coolwarm-serve-tool-" + std::to_string(getpid()))).string();
    // `arguments` goes through the shell unquoted, so callers pass only words without spaces or
    // shell characters. Stderr is discarded and only stdout is compared.
    const int raw = std::system((std::string(COOLWARM_BUILD_DIR) + "/bin/coolwarm " + arguments + " >" + out +
                                 " 2>/dev/null").c_str());
    std::ifstream in(out);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(out);
    // The exit status comes from the wait status. A run ended by a signal gives -1.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text};
}

std::string slurpFile(const std::string& path)
{
    // Binary mode keeps image bytes unchanged for decode().
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Pixels [x0, x0 + width) of every row of `p`.
std::vector<float> columns(const Picture& p, int x0, int width)
{
    std::vector<float> out;
    for (int y = 0; y < p.height; ++y)
        for (int x = x0; x < x0 + width; ++x)
            for (int k = 0; k < 3; ++k)
                out.push_back(p.pixels[3 * (static_cast<std::size_t>(y) * p.width + x) + k]);
    return out;
}

}  // namespace

TEST(ServeStartUp, OnEveryAddressTheMachinesOwnNamesAndAllowedHostsPass)
{
    // The allowed host is given in mixed case to show that host names are matched without regard
    // to case.
    ServerProcess server({"--host", "0.0.0.0", "--allow-host", "Lookdev.Example"});
    // Listening on every IPv4 address, the helper still reaches the server through loopback.
    EXPECT_EQ(server.host(), "127.0.0.1");
    const std::string port = ":" + std::to_string(server.port());
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    // The machine's own name and the allowed name in either case must pass. Every entry carries
    // the server's port.
    std::vector<std::string> served{"127.0.0.1" + port, "localhost" + port, std::string(name) + port,
                                    "lookdev.example" + port, "LOOKDEV.EXAMPLE" + port};
    // Added only when the machine has a non-loopback IPv4 address, since some test hosts have
    // none.
    if (!ownAddress().empty())
        served.push_back(ownAddress() + port);
    for (const std::string& host : served)
        EXPECT_EQ(statusFor(server, host), 200) << host;
    // Refused: a foreign name, the allowed name without a port, and the allowed name on another
    // port. An allowed name still needs the server's port.
    for (const std::string& host : std::vector<std::string>{"attacker.example" + port, "lookdev.example", "lookdev.example:1"})
        EXPECT_EQ(statusFor(server, host), 403) << host;

    // On loopback alone the machine's name is refused; an allowed name passes.
    ServerProcess loopback({"--allow-host", "lookdev.example"});
    const std::string loopbackPort = ":" + std::to_string(loopback.port());
    // On loopback only, the machine's own name passes just when that name is "localhost".
    EXPECT_EQ(statusFor(loopback, std::string(name) + loopbackPort), std::string(name) == "localhost" ? 200 : 403);
    EXPECT_EQ(statusFor(loopback, "lookdev.example" + loopbackPort), 200);
}

TEST_F(Serve, TheUntouchedPageDrawsWhatTheCommandLineDraws)
{
    const httplib::Result r = client().Get("/api/schema");
    ASSERT_TRUE(r);
    const json schema = json::parse(r->body);
    // The scene's look sent whole, as a look file holds it, and the scene's
    // camera: nothing changes.
    const json settings = schema["scenes"][0]["look"];
    const json& camera = schema["scenes"][0]["camera"];
    const int width = 160, height = 120, samples = 4;
    const json untouched{{"width", width}, {"height", height}, {"samples", samples}};
    json page = untouched;
    page["settings"] = settings;
    // Only azimuth and elevation are sent. The schema's camera may carry more fields, which the
    // request would refuse as unknown.
    page["camera"] = {{"azimuth", camera["azimuth"]}, {"elevation", camera["elevation"]}};
    const Picture fromPage = picture(page), bare = picture(untouched);

    const fs::path dir = objDir / "untouched";
    fs::create_directories(dir);
    for (const char* renderer : {"maya", "mentalray"}) {
        const std::string out = (dir / (std::string(renderer) + ".png")).string();
        // The command-line render at the same size and samples with no look given. Its PNG must
        // match the page's panel exactly.
        ASSERT_EQ(runTool("render --renderer " + std::string(renderer) + " --size 160x120 --samples 4 --quiet --out " +
                          out).first,
                  0);
        const Picture cli = decode(slurpFile(out), "image.png");
        ASSERT_EQ(cli.width, width);
        // The command line draws one panel; in the two-panel picture the "mentalray" panel starts
        // at 160 + 2 = 162.
        const int x0 = std::string(renderer) == "maya" ? 0 : width + 2;
        // Pixel for pixel: the same look on both sides.
        EXPECT_EQ(columns(fromPage, x0, width), cli.pixels) << renderer;
        EXPECT_EQ(columns(bare, x0, width), cli.pixels) << renderer;
    }
}

TEST_F(Serve, APrefixedSettingReachesItsSideOnlyAndIsCheckedAgainstItsRange)
{
    const json base{{"width", 40}, {"height", 30}, {"scene", "swatch"}};
    const Picture plain = picture(base);
    // Each prefixed name with a value in range for its own side. The "mentalray" eccentricity of 5
    // would be out of range on the "maya" side.
    const std::pair<const char*, double> oneSide[] = {{"maya:eccentricity", 0.6}, {"mentalray:eccentricity", 5.0},
                                                      {"maya:diffuse", 0.3}, {"mentalray:diffuse", 0.3}};
    for (const auto& c : oneSide) {
        json request = base;
        request["settings"] = {{c.first, c.second}};
        const Picture p = picture(request);
        const bool maya = std::string(c.first).rfind("maya:", 0) == 0;
        // A "maya:" setting must change the left panel (columns 0 to 39) and leave the right (42
        // to 81) unchanged; any other prefix the reverse. For example, "mentalray:diffuse" changes
        // only columns 42 to 81.
        EXPECT_EQ(columns(p, 0, 40) == columns(plain, 0, 40), !maya) << c.first;
        EXPECT_EQ(columns(p, 42, 40) == columns(plain, 42, 40), maya) << c.first;
    }
    // A bare name still reaches both; given with a prefixed one, the prefixed
    // one wins on its side, whatever the order.
    json both = base;
    both["settings"] = {{"eccentricity", 0.6}};
    const Picture bothChanged = picture(both);
    // A bare name reaches both panels, so both must differ from the plain picture.
    EXPECT_NE(columns(bothChanged, 0, 40), columns(plain, 0, 40));
    EXPECT_NE(columns(bothChanged, 42, 40), columns(plain, 42, 40));
    json mixed = base;
    mixed["settings"] = {{"eccentricity", 0.6}, {"mentalray:eccentricity", 40.0}};
    const Picture mixedPicture = picture(mixed);
    // The bare 0.6 still reaches the left panel. The right panel equals the plain one because 40
    // is its built-in eccentricity, so the prefixed value overrides the bare 0.6 there.
    EXPECT_EQ(columns(mixedPicture, 0, 40), columns(bothChanged, 0, 40));
    EXPECT_EQ(columns(mixedPicture, 42, 40), columns(plain, 42, 40));

    // Refusals: outside the range on its side, a name absent from the side given, an unknown name,
    // and wrong types with and without a prefix. A refused name cites the shader or node it was
    // looked up on.
    const std::pair<json, const char*> refused[] = {
        {{{"maya:outLineWidth", 2.0}}, "settings.maya:outLineWidth: 2.0 is outside the range 0 to 1"},
        {{{"mentalray:outLineWidth", 0.5}}, "unknown attribute or parameter 'mentalray:outLineWidth' of shader zarn_coolwarm"},
        {{{"maya:irradianceColor", {1, 1, 1}}}, "unknown attribute or parameter 'maya:irradianceColor' of node coolwarm"},
        {{{"maya:shine", 1}}, "unknown attribute or parameter 'maya:shine' of node coolwarm"},
        {{{"mentalray:eccentricity", "wide"}}, "settings.mentalray:eccentricity: expected a number"},
        {{{"eccentricity", "wide"}}, "settings.eccentricity: expected a number"},
    };
    for (const auto& c : refused) {
        json request = base;
        request["settings"] = c.first;
        const httplib::Result r = render(request);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << c.first.dump();
        EXPECT_THAT(r->body, HasSubstr(c.second)) << c.first.dump();
    }
}

TEST_F(Serve, TheSchemaCarriesTheBuiltInLookAndPerRendererControls)
{
    const json s = json::parse(client().Get("/api/schema")->body);
    const json& look = s["look"];
    // Where the sides' values differ, the look keeps them under prefixed names.
    EXPECT_EQ(look["maya:eccentricity"], 0.15);
    EXPECT_EQ(look["mentalray:eccentricity"], 40);
    EXPECT_EQ(look["color"], json({0.9, 0.45, 0.1}));
    // One control for both sides, each with the deliverable's own default.
    EXPECT_FALSE(findByName(s["controls"], "name", "maya:eccentricity"));
    const json& eccentricity = *findByName(s["controls"], "name", "eccentricity");
    EXPECT_EQ(eccentricity["renderers"], json({"maya", "mentalray"}));
    // The control's default (0.3) is the node's own default, which differs from the built-in
    // look's 0.15.
    EXPECT_FLOAT_EQ(eccentricity["sides"]["maya"]["default"].get<float>(), 0.3f);
    EXPECT_EQ(s["scenes"][0]["look"]["mentalray:eccentricity"], 40);
}

TEST_F(Serve, ARenderCarriesTheCommandLinesNotes)
{
    auto notesOf = [&](const json& request) {
        const httplib::Result r = render(request);
        EXPECT_TRUE(r);
        EXPECT_EQ(r->status, 200) << r->body;
        const std::string header = r->get_header_value("X-Coolwarm-Notes");
        // The notes travel in an HTTP header, so every byte must be ASCII.
        for (unsigned char c : header)
            EXPECT_LT(c, 0x80) << header;
        // The header holds a JSON array of strings, so an empty array means no notes.
        return json::parse(header);
    };
    const json base{{"width", 16}, {"height", 12}};
    EXPECT_EQ(notesOf(base), json::array());
    json request = base;
    // Three notes: outLineWidth reaches one panel only; irradianceColor reaches the other only;
    // and irradianceColor has no effect because computeIrradiance is off in the look. diffuse is
    // shared and gives no note.
    request["settings"] = {{"outLineWidth", 0.5}, {"irradianceColor", {0.5, 0.5, 0.5}}, {"diffuse", 0.5}};
    const json notes = notesOf(request);
    ASSERT_EQ(notes.size(), 3u) << notes.dump();
    EXPECT_THAT(notes.dump(), HasSubstr("outLineWidth changes the Maya panel only"));
    EXPECT_THAT(notes.dump(), HasSubstr("irradianceColor changes the mental ray panel only"));
    // The term it scales is off in the look.
    EXPECT_THAT(notes.dump(), HasSubstr("irradianceColor changes nothing here: the irradiance term is added only"));
    // A value given for its own side says nothing.
    request["settings"] = {{"maya:outLineWidth", 0.3},
                           {"mentalray:irradianceColor", {1, 1, 1}},
                           {"mentalray:computeIrradiance", true}};
    // computeIrradiance is on here, so irradianceColor has an effect and its note goes as well.
    EXPECT_EQ(notesOf(request), json::array());
    // One panel drawn: a value for the other is a note, not a refusal.
    request["renderer"] = "maya";
    request["settings"] = {{"irradianceColor", {0.5, 0.5, 0.5}}};
    EXPECT_THAT(notesOf(request).dump(), HasSubstr("its panel is not drawn"));
}

// What loading found in a model (normals turned to their faces' side) comes
// with every picture of it, before the notes on the settings.
TEST(ServeScenes, APictureCarriesItsScenesLoadingNotes)
{
    const fs::path obj = fs::temp_directory_path() / ("coolwarm-serve-turned-" + std::to_string(getpid()) + ".obj");
    // Two triangles facing +z. The fourth normal points along -z, against its face, so loading
    // turns 1 of the 4.
    std::ofstream(obj) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                          "vn 0 0 1\nvn 0 0 1\nvn 0 0 1\nvn 0 0 -1\n"
                          "f 1//1 2//2 3//3\nf 1//1 3//3 4//4\n";
    ServerProcess server({"--scene", obj.string()});
    httplib::Client c(server.host(), server.port());
    c.set_read_timeout(120);
    auto notesOf = [&](const json& request) {
        const httplib::Result r = c.Post("/api/render", request.dump(), "application/json");
        EXPECT_TRUE(r);
        if (!r)
            return json();
        EXPECT_EQ(r->status, 200) << r->body;
        return json::parse(r->get_header_value("X-Coolwarm-Notes"));
    };
    // A setting that reaches one panel only adds a second note, after the scene's loading note.
    const json notes = notesOf({{"scene", obj.string()}, {"width", 16}, {"height", 12}, {"settings", {{"computeIrradiance", true}}}});
    ASSERT_EQ(notes.size(), 2u) << notes.dump();
    EXPECT_THAT(notes[0].get<std::string>(), HasSubstr("1 of the file's 4 normals pointed against their faces"));
    EXPECT_THAT(notes[1].get<std::string>(), HasSubstr("computeIrradiance changes the mental ray panel only"));
    // Another scene has notes of its own: none here.
    EXPECT_EQ(notesOf({{"width", 16}, {"height", 12}}), json::array());
    fs::remove(obj);
}

TEST_F(Serve, ExportsTheLookAsTheCommandLineDoes)
{
    auto post = [&](const json& request) {
        return client().Post("/api/export", request.dump(), "application/json");
    };
    // One export format: its Content-Type, its download file name, and whether the name goes under
    // "update" (change an existing node) or "name" (make one).
    struct Case {
        const char* format;
        const char* type;
        const char* file;
        bool update;
    };
    // The file name reflects the format and the make or update choice, for the same node name.
    const Case formats[] = {{"mel", "text/plain; charset=utf-8", "orangeTone1_make.mel", false},
                            {"mel", "text/plain; charset=utf-8", "orangeTone1_update.mel", true},
                            {"mel-preset", "text/plain; charset=utf-8", "orangeTone1.mel", false},
                            {"mi", "text/plain; charset=utf-8", "orangeTone1.mi", false},
                            {"json", "application/json", "orangeTone1.json", false}};
    for (const Case& f : formats) {
        const httplib::Result r =
            post({{"format", f.format}, {"settings", {{"diffuse", 0.5}}}, {f.update ? "update" : "name", "orangeTone1"}});
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
        EXPECT_EQ(r->get_header_value("Content-Type"), f.type);
        EXPECT_EQ(r->get_header_value("Content-Disposition"), std::string("attachment; filename=\"") + f.file + "\"");
        // The equivalent command line. Its stdout must match the download byte for byte.
        const auto cli = runTool(std::string("export --format ") + f.format + " --set diffuse=0.5 " +
                                 (f.update ? "--update" : "--name") + " orangeTone1");
        EXPECT_EQ(cli.first, 0);
        EXPECT_EQ(r->body, cli.second) << f.file;
    }
    // Without settings: the built-in look, under the default name.
    const httplib::Result plain = post({{"format", "mi"}});
    ASSERT_TRUE(plain);
    EXPECT_THAT(plain->body, HasSubstr("\"eccentricity\" 40,"));
    EXPECT_THAT(plain->get_header_value("Content-Disposition"), HasSubstr("coolwarmLook.mi"));

    // Each refused export with a substring of its error. A name holding quotes or a semicolon is
    // refused, not passed into the generated script.
    const std::pair<json, const char*> refused[] = {
        {json{{"format", "obj"}}, "format: expected one of mel, mel-preset, mi or json"},
        {json::object(), "format: expected one of"},
        {json{{"format", "mel"}, {"name", "a\"; system(\"rm"}}, "name: expected a name of letters"},
        {json{{"format", "mel"}, {"name", 3}}, "name: expected a node name"},
        {json{{"format", "mel"}, {"settings", {{"maya:outLineWidth", 7}}}}, "is outside the range"},
        {json{{"format", "mel"}, {"look", {}}}, "unknown field 'look'"},
        {json{{"format", "mi"}, {"update", "orangeTone1"}}, "update: only the mel format updates a node"},
        {json{{"format", "mel"}, {"update", "a b"}}, "update: expected a name of letters"},
    };
    for (const auto& c : refused) {
        const httplib::Result r = post(c.first);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << c.first.dump();
        EXPECT_THAT(r->body, HasSubstr(c.second)) << c.first.dump();
    }
    // A valid body is still refused when it is not sent as JSON.
    const httplib::Result text = client().Post("/api/export", "{\"format\": \"mel\"}", "text/plain");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->status, 400);
}

TEST(ServeStartUp, InterruptEndsItCleanly)
{
    ServerProcess server;
    // stop() with its default signal must end the server with exit status 0.
    EXPECT_EQ(server.stop(), 0);
}

// Models load behind the page: it answers at once, and a request for a model
// still loading waits for it rather than being told the scene is unknown.
TEST(ServeStartUp, ARequestForAModelStillLoadingWaitsForIt)
{
    const fs::path model = fs::temp_directory_path() / ("coolwarm-serve-grid-" + std::to_string(getpid()) + ".obj");
    {
        std::ofstream obj(model);
        // 300 x 300 quads give 301 * 301 = 90,601 vertices and 90,000 quads, each split in two.
        const int side = 300;  // 180,000 triangles: long enough to load that requests come first
        for (int j = 0; j <= side; ++j)
            for (int i = 0; i <= side; ++i)
                obj << "v " << i << " " << (i * j) % 7 * 0.1 << " " << j << "\n";
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i) {
                // The 1-based OBJ index of corner (i, j), with rows of side + 1 = 301 vertices.
                // For i = j = 0, a = 1 and the face is "f 1 2 303 302".
                const int a = j * (side + 1) + i + 1;
                obj << "f " << a << " " << a + 1 << " " << a + side + 2 << " " << a + side + 1 << "\n";
            }
    }
    ServerProcess server({"--scene", model.string()});
    httplib::Client c(server.host(), server.port());
    c.set_read_timeout(120);
    // The render runs on its own client and thread, so it is already waiting while the version and
    // schema requests below are answered.
    auto render = std::async(std::launch::async, [&] {
        httplib::Client own(server.host(), server.port());
        own.set_read_timeout(120);
        return own.Post("/api/render", json{{"scene", model.string()}, {"width", 32}, {"height", 24}}.dump(),
                        "application/json");
    });
    const httplib::Result version = c.Get("/api/version");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->status, 200);
    const httplib::Result schema = c.Get("/api/schema");
    ASSERT_TRUE(schema);
    ASSERT_EQ(schema->status, 200) << schema->body;
    const json scenes = json::parse(schema->body)["scenes"];
    // The model is listed while it is still loading: built-in, swatch, then the model.
    ASSERT_EQ(scenes.size(), 3u);
    EXPECT_EQ(scenes[2]["id"], model.string());
    // This render waits for loading to end; it does not get an unknown-scene 400.
    const httplib::Result picture = render.get();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200) << picture->body;
    fs::remove(model);
}

TEST(ServeStartUp, BadOptionsExitWithAMessage)
{
    const std::string tool = std::string(COOLWARM_BUILD_DIR) + "/bin/coolwarm serve ";
    const std::string err = (fs::temp_directory_path() / ("coolwarm-serve-err-" + std::to_string(getpid()))).string();
    auto run = [&](const std::string& args) {
        // Only stderr is kept, and it is overwritten on each run, so each check sees only the
        // latest run's message.
        const int raw = std::system((tool + args + " >/dev/null 2>" + err).c_str());
        std::ifstream in(err);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return std::make_pair(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, text);
    };
    auto r = run("--port 0 --scene /nonexistent/model.obj");
    EXPECT_EQ(r.first, 1);
    EXPECT_THAT(r.second, HasSubstr("coolwarm: --scene '/nonexistent/model.obj': cannot open the file"));

    // A second server asked for the port the first one holds must fail to listen and exit 1.
    ServerProcess busy;
    r = run("--port " + std::to_string(busy.port()));
    EXPECT_EQ(r.first, 1);
    EXPECT_THAT(r.second, HasSubstr("cannot listen there"));

    const fs::path badScene = fs::temp_directory_path() / ("coolwarm-serve-bad-" + std::to_string(getpid()) + ".json");
    std::ofstream(badScene) << R"({"meshes": [{"builtin": "sphere"}], "background": "dark"})";
    r = run("--port 0 --scene " + badScene.string());
    EXPECT_EQ(r.first, 1);
    EXPECT_THAT(r.second, HasSubstr("'" + badScene.string() + "': background"));
    // The ofstream truncates, so this file replaces the scene above and holds only the unknown
    // material attribute.
    std::ofstream(badScene) << R"({"meshes": [{"builtin": "sphere"}], "material": {"glow": 1}})";
    r = run("--port 0 --scene " + badScene.string());
    EXPECT_EQ(r.first, 1);
    EXPECT_THAT(r.second, HasSubstr("glow"));
    fs::remove(badScene);

    // Refused: a name with a port, an empty value, a value with a space, and a URL. The quoting is
    // for the shell that system() runs.
    for (const std::string bad : {"lookdev.example:8080", "''", "'a b'", "http://x"}) {
        r = run("--port 0 --allow-host " + bad);
        EXPECT_EQ(r.first, 1) << bad;
        EXPECT_THAT(r.second, HasSubstr("--allow-host")) << bad;
        EXPECT_THAT(r.second, HasSubstr("expected a host name or address, without a port")) << bad;
    }

    // A path that cannot be read fails at once; what is in the file is read
    // while the server runs, and a fault there still ends it with the message.
    const fs::path fifo = fs::temp_directory_path() / ("coolwarm-serve-fifo-" + std::to_string(getpid()) + ".obj");
    // A FIFO is refused because it is not a regular file. Opening it would block until a writer
    // came.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    r = run("--port 0 --scene " + fifo.string());
    EXPECT_EQ(r.first, 1);
    EXPECT_THAT(r.second, HasSubstr("'" + fifo.string() + "': is a FIFO, not a regular file"));
    fs::remove(fifo);
    const fs::path badObj = fs::temp_directory_path() / ("coolwarm-serve-bad-" + std::to_string(getpid()) + ".obj");
    std::ofstream(badObj) << "v 0 0 0\nv 1 0 0\nv 0 one 0\nf 1 2 3\n";
    r = run("--port 0 --scene " + badObj.string());
    EXPECT_EQ(r.first, 1);
    EXPECT_THAT(r.second, HasSubstr("--scene '" + badObj.string() + "': line 3: 'one' is not a number"));
    fs::remove(badObj);

    // A well-formed address that the server fails to listen on gives exit status 1 and names the
    // option.
    r = run("--host 203.0.113.9 --port 0");
    EXPECT_EQ(r.first, 1);
    EXPECT_THAT(r.second, HasSubstr("--host '203.0.113.9'"));

    // Refused at start-up, not a server that then refuses every request.
    r = run("--host '' --port 0");
    EXPECT_EQ(r.first, 1);
    EXPECT_THAT(r.second, HasSubstr("--host '': expected an address to listen on"));
    // An address with a port is refused at start-up; the port belongs in --port.
    r = run("--host 127.0.0.1:8080 --port 0");
    EXPECT_EQ(r.first, 1);
    EXPECT_THAT(r.second, HasSubstr("--host '127.0.0.1:8080': not an IPv4 or IPv6 address or a host name"));
    fs::remove(err);
}

namespace {

// The words a command line gives a real shell, with `coolwarm` standing for a
// function that writes them out, one after a NUL each; run in `dir`, where
// anything else the line ran would leave a file.
std::vector<std::string> wordsInShell(const std::string& line, const fs::path& dir)
{
    const fs::path script = dir / "line.sh", words = dir / "words";
    // The script first defines `coolwarm` as a shell function that writes each argument it gets
    // followed by a NUL, then runs the line. The function receives exactly the words the shell
    // made of the line.
    std::ofstream(script) << "coolwarm() { printf '%s\\0' \"$@\" > " << words.string() << "; }\n" << line << "\n";
    // Running in `dir` means any command the line smuggled in, such as touch, leaves its file
    // there for the caller to find.
    const std::string command = "cd '" + dir.string() + "' && bash ./line.sh";
    EXPECT_EQ(std::system(command.c_str()), 0) << line;
    std::ifstream in(words, std::ios::binary);
    std::vector<std::string> out;
    // NUL separators let words that hold newlines, quotes or spaces come back whole.
    for (std::string word; std::getline(in, word, '\0');)
        out.push_back(word);
    fs::remove(script);
    fs::remove(words);
    return out;
}

// The value after `option` among `words`, or "" when it is missing.
std::string valueAfter(const std::vector<std::string>& words, const std::string& option)
{
    // The bound i + 1 < size means an option that comes last yields "", not a read past the end.
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i] == option)
            return words[i + 1];
    return "";
}

// The client's render as GET /api/progress reports it.
json progressOf(const ServerProcess& server, const std::string& clientId)
{
    httplib::Client c(server.host(), server.port());
    const httplib::Result r = c.Get("/api/progress", {{"X-Coolwarm-Client", clientId}});
    // Anything but a 200 gives an empty object, so value("state", "") then returns "".
    return r && r->status == 200 ? json::parse(r->body) : json::object();
}

}  // namespace

// A command line the page copies or an image records runs the tool with the
// very names given, and nothing else, whatever they hold.
TEST(ShellSafeCommandLines, HostileNamesReachTheToolAsTheyAreAndRunNothing)
{
    const fs::path dir = fs::temp_directory_path() / ("coolwarm-shell-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // A file name holding command substitution in both forms, quotes, a backslash, a newline and a
    // variable. Any expansion would change the name or create a PWNED file.
    const std::string model = (dir / "m $(touch PWNED1) `touch PWNED2` 'q' \"d\" \\ \n$HOME.obj").string();
    std::ofstream(model) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";
    // A light name with the same tricks plus a semicolon, which would end a command if left
    // unquoted.
    const std::string light = "k$(touch PWNED3)`touch PWNED4`'\"\n ;x";
    const auto checkWords = [&](const std::vector<std::string>& words, const std::string& where) {
        ASSERT_GE(words.size(), 2u) << where;
        EXPECT_EQ(words[0], "render") << where;
        EXPECT_EQ(valueAfter(words, "--scene"), model) << where;
        // The --light value is the name followed by "=" and its parameters. Only the name and the
        // "=" are compared.
        EXPECT_EQ(valueAfter(words, "--light").substr(0, light.size() + 1), light + "=") << where;
        // rfind(prefix, 0) returns 0 only when the name starts with the prefix, so no file here
        // may begin with "PWNED".
        for (const auto& e : fs::directory_iterator(dir))
            EXPECT_NE(e.path().filename().string().rfind("PWNED", 0), 0u) << where << ": " << e.path();
    };

    {
        ServerProcess server({"--scene", model});
        httplib::Client c(server.host(), server.port());
        c.set_read_timeout(120);
        const json request{{"scene", model},
                           {"width", 8},
                           {"height", 8},
                           {"lights", {{{"name", light}, {"azimuth", 69.04}, {"elevation", 59.75}}}}};
        // The command line the page would copy, built by the server for this request.
        const httplib::Result r = c.Post("/api/command", request.dump(), "application/json");
        ASSERT_TRUE(r);
        ASSERT_EQ(r->status, 200) << r->body;
        checkWords(wordsInShell(json::parse(r->body)["commandLine"].get<std::string>(), dir), "the page's");
    }

    const std::string image = (dir / "o.tif").string();
    const std::vector<std::string> arguments{std::string(COOLWARM_BUILD_DIR) + "/bin/coolwarm", "render", "--scene",
                                             model, "--light", light + "=10,20,1", "--size", "8x8", "--quiet",
                                             "--out", image};
    std::string line;
    // Single-quotes each argument and writes each ' inside as '\'' (close, escaped quote, reopen).
    // For example, q'x becomes 'q'\''x'.
    for (const std::string& a : arguments) {
        line += line.empty() ? "'" : " '";
        for (char ch : a)
            line += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
        line += "'";
    }
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
    for (const char* type : {"tif", "png"}) {
        const std::string file = (dir / ("o." + std::string(type))).string();
        if (std::string(type) == "png") {
            // Swaps the last quoted word, the output path, for the PNG path, so the same command
            // writes a PNG.
            ASSERT_EQ(std::system((line.substr(0, line.rfind(' ')) + " '" + file + "'").c_str()), 0);
        }
        auto in = OIIO::ImageInput::open(file);
        ASSERT_TRUE(in) << file;
        // The command line the image records about itself.
        std::string recorded = in->spec().get_string_attribute("coolwarm:commandLine");
        // When there is no dedicated attribute, the text after the key in the description is taken
        // as the command line.
        if (recorded.empty()) {  // a TIFF keeps it as the description's last line
            const std::string description = in->spec().get_string_attribute("ImageDescription");
            const std::string key = "\ncoolwarm:commandLine ";
            const std::size_t at = description.find(key);
            ASSERT_NE(at, std::string::npos) << description;
            recorded = description.substr(at + key.size());
        }
        checkWords(wordsInShell(recorded, dir), std::string("the ") + type + "'s");
    }
    fs::remove_all(dir);
}

// A script's long render does not hold a page's preview: the preview comes
// back while the long one still runs, and the long one is cancelled on request.
// Both draw both panels, so both go through the shader at once.
TEST_F(Serve, APreviewReturnsBeforeAnotherClientsLongRender)
{
    auto longRender = std::async(std::launch::async, [&] {
        return render({{"width", 2048}, {"height", 2048}, {"samples", 64}, {"renderer", "both"}}, "script-long");
    });
    json state = json::object();
    // Polls for up to 100 * 50 ms = 5 s, until the long render is actually running, not merely
    // queued.
    for (int tries = 0; tries < 100 && state.value("state", "") != "running"; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        state = progressOf(*server, "script-long");
    }
    ASSERT_EQ(state.value("state", ""), "running") << state.dump();
    // A smaller render from another client. It must finish while the long one still runs, not wait
    // behind it.
    const httplib::Result preview = render({{"width", 480}, {"height", 360}, {"renderer", "both"}}, "page-preview");
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->status, 200) << preview->body;
    EXPECT_EQ(preview->get_header_value("X-Coolwarm-Panels"), "maya,mentalray");
    // A zero wait tells whether the long render is still in progress at the moment the preview has
    // returned.
    EXPECT_EQ(longRender.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the long render ended before the preview came back";

    // Its progress moves, and cancelling stops it part way.
    state = progressOf(*server, "script-long");
    EXPECT_EQ(state.value("state", ""), "running") << state.dump();
    // At least one tile done shows that progress is reported while rendering.
    EXPECT_GT(state.value("tiles", 0), 0) << state.dump();
    const httplib::Result cancel =
        client().Post("/api/cancel", {{"X-Coolwarm-Client", "script-long"}}, "", "application/json");
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->status, 200) << cancel->body;
    const httplib::Result stopped = longRender.get();
    ASSERT_TRUE(stopped);
    ASSERT_EQ(stopped->status, 409);
    const json why = json::parse(stopped->body);
    EXPECT_EQ(why["stage"], "running");
    // Fewer tiles done than in total: the cancel stopped the render part way.
    EXPECT_LT(why["tilesDone"].get<int>(), why["tiles"].get<int>());
    // After the cancel, that client has nothing queued or running.
    EXPECT_EQ(progressOf(*server, "script-long").value("state", ""), "idle");

    // Only a named client's renders can be cancelled, and only by that name.
    const httplib::Result anonymous = client().Post("/api/cancel", "", "application/json");
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->status, 400);
    EXPECT_THAT(anonymous->body, HasSubstr("X-Coolwarm-Client"));
}

// Scripts that name no client never supersede one another: every one of
// several at once gets its picture.
TEST_F(Serve, RequestsWithoutAClientIdDoNotCancelEachOther)
{
    std::vector<std::future<httplib::Result>> scripts;
    for (int i = 0; i < 4; ++i)
        scripts.push_back(std::async(std::launch::async, [this, i] {
            return render({{"width", 64 + 8 * i}, {"height", 48}, {"samples", 4}});
        }));
    for (auto& s : scripts) {
        const httplib::Result r = s.get();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << r->body;
    }
    // Progress asked for with an empty id reports idle once all four have finished.
    EXPECT_EQ(progressOf(*server, "").value("state", ""), "idle");
}

// Every form of the IPv6 loopback address: the URL printed is the one
// browsers use, and each form of it passes the Host check.
TEST(ServeStartUp, AnIpv6AddressIsServedUnderEveryFormOfIt)
{
    // The long form of the IPv6 loopback address is accepted and normalised.
    ServerProcess server({"--host", "0:0:0:0:0:0:0:1"});
    EXPECT_EQ(server.host(), "::1");
    // Browsers need an IPv6 address in brackets, so the printed URL brackets it.
    EXPECT_EQ(server.url(), "http://[::1]:" + std::to_string(server.port()) + "/");
    const std::string port = ":" + std::to_string(server.port());
    httplib::Client c("::1", server.port());
    // Every spelling of ::1 in brackets, with the port, passes, and so does localhost.
    for (const std::string& host : std::vector<std::string>{"[::1]" + port, "[0:0:0:0:0:0:0:1]" + port, "[0::1]" + port,
                                    "[0000:0000::0001]" + port, "localhost" + port}) {
        const httplib::Result r = c.Get("/api/version", {{"Host", host}});
        ASSERT_TRUE(r) << host;
        EXPECT_EQ(r->status, 200) << host;
    }
    // Refused: another address, the wrong port, a missing closing bracket, and an unbracketed
    // address, where the port cannot be told apart from the address.
    for (const std::string& host : std::vector<std::string>{"[::2]" + port, "[::1]:1", "[::1" + port, "::1" + port}) {
        const httplib::Result r = c.Get("/api/version", {{"Host", host}});
        ASSERT_TRUE(r) << host;
        EXPECT_EQ(r->status, 403) << host;
    }
}

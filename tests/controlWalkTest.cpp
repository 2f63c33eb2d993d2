// Every control the lookdev page offers, walked through the server as the page
// drives it: each one moved from where the page starts shows on the panel it
// reaches, or the render's notes say why it cannot; and every slider reaches
// the values the built-in look and the shipped presets hold.
#include "serverProcess.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imagebuf.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// Small and single-sampled, so that the whole walk takes seconds.
constexpr int kWidth = 48, kHeight = 36;

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> pixels;  // RGB, as the page's PNG holds them
};

Picture decodePng(const std::string& bytes)
{
    std::vector<unsigned char> data(bytes.begin(), bytes.end());
    OIIO::Filesystem::IOMemReader memory(data.data(), data.size());
    OIIO::ImageBuf buffer("walk.png", 0, 0, nullptr, nullptr, &memory);
    Picture p;
    EXPECT_TRUE(buffer.read(0, 0, true, OIIO::TypeDesc::UINT8)) << buffer.geterror();
    p.width = buffer.spec().width;
    p.height = buffer.spec().height;
    p.pixels.resize(static_cast<std::size_t>(p.width) * p.height * 3);
    OIIO::ROI rgb = buffer.roi();
    rgb.chend = 3;
    buffer.get_pixels(rgb, OIIO::TypeDesc::UINT8, p.pixels.data());
    return p;
}

// Whether panel `panel` (0: Maya, 1: mental ray) differs between two pictures.
bool panelDiffers(const Picture& a, const Picture& b, int panel, int gap)
{
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int k = 0; k < 3; ++k) {
                const std::size_t i = 3 * (static_cast<std::size_t>(y) * a.width + panel * (kWidth + gap) + x) + k;
                if (a.pixels[i] != b.pixels[i])
                    return true;
            }
    return false;
}

class ControlWalk : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server.reset(new ServerProcess());
        schema = getJson("/api/schema");
        presets = getJson("/api/presets");
    }
    static void TearDownTestSuite() { server.reset(); }

    static json getJson(const std::string& path)
    {
        httplib::Client c(server->host(), server->port());
        const httplib::Result r = c.Get(path);
        EXPECT_TRUE(r) << path;
        EXPECT_EQ(r ? r->status : 0, 200) << path;
        return r ? json::parse(r->body) : json();
    }

    // What the page sends for a picture of the first scene at its quick size,
    // with `settings` over the scene's look.
    struct Answer {
        Picture picture;
        json notes;
    };
    static Answer render(const json& settings)
    {
        const json request{{"scene", schema["scenes"][0]["id"]}, {"renderer", "both"}, {"width", kWidth},
                           {"height", kHeight}, {"samples", 1}, {"settings", settings}};
        httplib::Client c(server->host(), server->port());
        c.set_read_timeout(120);
        const httplib::Result r = c.Post("/api/render", request.dump(), "application/json");
        EXPECT_TRUE(r);
        if (!r)
            return {};
        EXPECT_EQ(r->status, 200) << settings.dump() << ": " << r->body;
        return {decodePng(r->body), json::parse(r->get_header_value("X-Coolwarm-Notes"))};
    }

    static std::unique_ptr<ServerProcess> server;
    static json schema, presets;
};

std::unique_ptr<ServerProcess> ControlWalk::server;
json ControlWalk::schema, ControlWalk::presets;

// The value `look` gives one side of a control, as the page reads it: the
// side's own, the bare one, or the side's default.
json sideValue(const json& look, const json& control, const std::string& side)
{
    const std::string name = control["name"];
    if (look.contains(side + ":" + name))
        return look[side + ":" + name];
    if (look.contains(name))
        return look[name];
    return control["sides"][side]["default"];
}

// Another value within the slider's range, well away from `now`.
json otherValue(const json& control, const std::string& side, const json& now)
{
    const std::string type = control["type"];
    if (type == "boolean")
        return !now.get<bool>();
    if (type == "color") {
        const json green{0.1, 0.8, 0.3};
        return now == green ? json{0.9, 0.1, 0.5} : green;
    }
    const json& s = control["sides"][side];
    const double low = s["softMin"], high = s["softMax"], value = now;
    return value < 0.5 * (low + high) ? low + 0.75 * (high - low) : low + 0.25 * (high - low);
}

}  // namespace

TEST_F(ControlWalk, EveryControlChangesItsPanelOrANoteSaysWhy)
{
    const int gap = schema["panelGap"];
    const json& look = schema["scenes"][0]["look"];
    const Answer start = render(json::object());
    ASSERT_EQ(start.picture.width, 2 * kWidth + gap);
    EXPECT_EQ(start.notes, json::array());
    ASSERT_GE(schema["controls"].size(), 10u);
    int walked = 0;
    for (const json& control : schema["controls"]) {
        for (const std::string side : control["renderers"]) {
            // One side at a time, as the page sends a value that differs
            // between the two.
            const std::string name = side + ":" + control["name"].get<std::string>();
            const json value = otherValue(control, side, sideValue(look, control, side));
            const Answer moved = render(json{{name, value}});
            ASSERT_EQ(moved.picture.width, start.picture.width) << name;
            const int reached = side == "maya" ? 0 : 1;
            bool explained = false;
            for (const std::string note : moved.notes)
                explained = explained || note.find(name) != std::string::npos;
            EXPECT_TRUE(panelDiffers(moved.picture, start.picture, reached, gap) || explained)
                << name << " = " << value.dump() << " changes nothing on its panel, and no note says why";
            EXPECT_FALSE(panelDiffers(moved.picture, start.picture, 1 - reached, gap))
                << name << " = " << value.dump() << " changes the other renderer's panel";
            ++walked;
        }
    }
    EXPECT_GE(walked, static_cast<int>(schema["controls"].size()));
}

TEST_F(ControlWalk, AValueTheRestOfTheLookHidesIsNotedAndShowsOnceItCan)
{
    // The irradiance colour shows only with the term switched on.
    const Answer off = render(json{{"mentalray:irradianceColor", {0.1, 0.8, 0.3}}});
    ASSERT_EQ(off.notes.size(), 1u) << off.notes.dump();
    EXPECT_NE(off.notes[0].get<std::string>().find("computeIrradiance"), std::string::npos) << off.notes.dump();
    const Answer on = render(json{{"mentalray:computeIrradiance", true}});
    const Answer both =
        render(json{{"mentalray:computeIrradiance", true}, {"mentalray:irradianceColor", {0.1, 0.8, 0.3}}});
    EXPECT_EQ(both.notes, json::array());
    EXPECT_TRUE(panelDiffers(both.picture, on.picture, 1, schema["panelGap"]));
    // A black colour leaves the switch nothing to add; no outline, no outline colour.
    const Answer black =
        render(json{{"mentalray:computeIrradiance", true}, {"mentalray:irradianceColor", {0, 0, 0}}});
    ASSERT_EQ(black.notes.size(), 1u) << black.notes.dump();
    EXPECT_NE(black.notes[0].get<std::string>().find("--set mentalray:computeIrradiance"), std::string::npos);
    const Answer thin = render(json{{"maya:outLineWidth", 0.0}, {"maya:outLineColor", {1, 0, 0}}});
    ASSERT_EQ(thin.notes.size(), 1u) << thin.notes.dump();
    EXPECT_NE(thin.notes[0].get<std::string>().find("--set maya:outLineColor"), std::string::npos);
}

TEST_F(ControlWalk, SlidersCoverTheBuiltInLookAndThePresets)
{
    std::vector<std::pair<std::string, json>> looks{{"the built-in look", schema["look"]}};
    for (const json& preset : presets["presets"])
        looks.emplace_back("preset " + preset["name"].get<std::string>(), preset["look"]);
    ASSERT_GE(looks.size(), 3u);
    for (const json& control : schema["controls"]) {
        if (control["type"] != "float")
            continue;
        for (const std::string side : control["renderers"]) {
            const json& s = control["sides"][side];
            const double low = s["softMin"], high = s["softMax"];
            for (const auto& l : looks) {
                const double value = sideValue(l.second, control, side);
                const std::string what = side + ":" + control["name"].get<std::string>() + " of " + l.first;
                EXPECT_LE(low, value) << what;
                EXPECT_LE(value, high) << what;
                // Room to drag past it, unless it is the hardest limit.
                if (!s["max"].is_number() || value < s["max"].get<double>()) {
                    EXPECT_LT(value, high) << what << " sits at the top of its slider";
                }
            }
        }
    }
}

// The stand-in renderer where its behaviour is subtle, and the declaration reader.
#include "declaration.h"
#include "mrHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Builds a Listed light with one white sample per given direction and adds it to the process's
// scene, returning its tag; the directions are passed as given, and the renderer delivers each one
// normalised.
miTag listed(const std::vector<miVector>& directions)
{
    mrhost::Light light;
    light.kind = mrhost::Light::Listed;
    for (const miVector& d : directions)
        light.listed.push_back({miColor{1.0f, 1.0f, 1.0f, 1.0f}, d});
    return mrhost::addLight(light);
}

// Draws samples until the renderer says there are no more, checking that the counter it updates
// rises by exactly one per delivered sample from zero; the returned count is the number of samples
// the light gave for this state.
int countSamples(miState& state, miTag light)
{
    miColor colour;
    miVector dir;
    float cosine;
    int samples = 0, calls = 0;
    // The counter is both input and output: on each true return it holds how many samples have
    // been delivered so far.
    while (mi_sample_light(&colour, &dir, &cosine, &state, light, &samples))
        EXPECT_EQ(samples, ++calls);
    return samples;
}

// Each text is refused with exactly its message.
struct RefusedCase {
    const char* text;
    const char* message;
};
// Every text is parsed under the name "x.mi", so each expected message starts with "x.mi:"; a text
// that parses without throwing is reported as a failure and the remaining cases still run.
template <std::size_t N>
void expectRefused(const RefusedCase (&cases)[N])
{
    for (const RefusedCase& c : cases) {
        try {
            mrhost::parseDeclarations(c.text, "x.mi");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const mrhost::DeclarationError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace

TEST(MentalRayStandin, SampleCounterAndTheBackFaceRule)
{
    mrhost::clearScene();
    const miTag light = listed({{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f}, {0.0f, 1.0f, 0.0f}, {0.6f, 0.0f, 0.8f}});
    // The argument becomes the ghost offset stored at byte 96 of the call record, as the layout
    // test shows.
    mrhost::ShaderCall call(16);
    miState& state = call.state();
    state.normal = {0.0f, 0.0f, 1.0f};
    // Without a primitive every sample comes, whatever its side.
    EXPECT_EQ(countSamples(state, light), 4);
    // While shading a primitive only those above the surface come.
    int primitive;
    // Setting pri to any non-null address, here a local int, marks the call as shading a
    // primitive.
    state.pri = &primitive;
    // Only cosines 1 and 0.8 pass; the sideways direction with cosine 0 is dropped too, so a
    // sample must lie strictly above the surface.
    EXPECT_EQ(countSamples(state, light), 2);
    // After clearScene only one light was added, so tag 9999 names no light.
    EXPECT_EQ(countSamples(state, 9999), 0) << "an unknown tag has no samples";
}

// A 2 x 2 square five units above the origin, with edges along x and y, and 16 samples.
TEST(MentalRayStandin, AreaLightSamplesAreStratifiedAndRepeatable)
{
    mrhost::clearScene();
    mrhost::Light area;
    area.kind = mrhost::Light::Area;
    area.position = {0.0f, 0.0f, 5.0f};
    area.edgeU = {2.0f, 0.0f, 0.0f};
    area.edgeV = {0.0f, 2.0f, 0.0f};
    area.samples = 16;
    const miVector at{0.0f, 0.0f, 0.0f};
    int left = 0;
    for (int i = 0; i < 16; ++i) {
        const mrhost::LightSampleGeometry a = mrhost::lightSample(area, i, at);
        const mrhost::LightSampleGeometry b = mrhost::lightSample(area, i, at);
        // Asking twice for the same index gives identical bytes, so sample i depends only on the
        // light, the index and the point.
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
        EXPECT_NEAR(a.direction.x * a.direction.x + a.direction.y * a.direction.y + a.direction.z * a.direction.z,
                    1.0f, 1e-6f);
        left += a.direction.x < 0.0f;
    }
    // Eight of sixteen directions leaning to negative x means two of the four grid columns lie on
    // each side of the light's position along edgeU.
    EXPECT_EQ(left, 8) << "one sample per cell of a 4 x 4 grid";
}

// What a light's samples are, worked out here from the light's definition:
// the renderer prepares most of this when the light is added.
TEST(MentalRayStandin, DeliveredSamplesFollowTheLightAtEveryPoint)
{
    // Normalises a vector; every input here has a nonzero length.
    auto unit = [](miVector v) {
        const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return miVector{v.x / l, v.y / l, v.z / l};
    };
    mrhost::clearScene();
    std::vector<mrhost::Light> lights(4);
    lights[0].kind = mrhost::Light::Point;
    lights[0].position = {1.0f, 2.0f, 3.0f};
    lights[0].colour = {0.5f, 0.25f, 1.0f, 1.0f};
    lights[0].intensity = 1.5f;
    lights[1].kind = mrhost::Light::Directional;
    // The delivered direction points back towards the light: (0, 2, 1) / sqrt(5).
    lights[1].direction = {0.0f, -2.0f, -1.0f};
    lights[2].kind = mrhost::Light::Area;
    lights[2].position = {0.0f, 4.0f, 0.0f};
    lights[2].edgeU = {1.0f, 0.0f, 0.0f};
    lights[2].edgeV = {0.0f, 0.0f, 2.0f};
    lights[2].samples = 5;
    lights[3].kind = mrhost::Light::Listed;
    // Listed samples carry their own colours, which the expected value below uses as they are, not
    // scaled by intensity.
    lights[3].listed = {{miColor{0.1f, 0.2f, 0.3f, 1.0f}, miVector{0.0f, 3.0f, 4.0f}},
                        {miColor{0.4f, 0.5f, 0.6f, 1.0f}, miVector{2.0f, 0.0f, 0.0f}}};
    std::vector<miTag> tags;
    for (const mrhost::Light& light : lights)
        tags.push_back(mrhost::addLight(light));
    mrhost::ShaderCall call(16);
    miState& state = call.state();
    // A unit normal makes the expected cosine a plain dot product.
    state.normal = unit({0.2f, 1.0f, 0.1f});
    // One sample each for the point and directional lights, the area light's five, and one per
    // listed entry. No primitive is set, so no sample is dropped for lying below the surface.
    const int expectedCounts[4] = {1, 1, 5, 2};
    // Point and area directions change with the shading point; directional and listed ones do not.
    for (const miVector at : {miVector{0.0f, 0.0f, 0.0f}, miVector{-0.5f, 0.25f, 2.0f}}) {
        state.point = at;
        for (std::size_t l = 0; l < lights.size(); ++l) {
            const mrhost::Light& light = lights[l];
            int samples = 0;
            miColor colour;
            miVector dir;
            float cosine;
            while (mi_sample_light(&colour, &dir, &cosine, &state, tags[l], &samples)) {
                // The counter already counts this sample, so its index is one less.
                const int i = samples - 1;
                // Colour times intensity, with alpha left unscaled.
                miColor c{light.colour.r * light.intensity, light.colour.g * light.intensity,
                          light.colour.b * light.intensity, light.colour.a};
                miVector d;
                if (light.kind == mrhost::Light::Point) {
                    d = unit({light.position.x - at.x, light.position.y - at.y, light.position.z - at.z});
                } else if (light.kind == mrhost::Light::Directional) {
                    d = unit({-light.direction.x, -light.direction.y, -light.direction.z});
                } else if (light.kind == mrhost::Light::Area) {
                    float s, t;
                    // Sample i sits at position + s * edgeU + t * edgeV.
                    mrhost::areaSampleOffset(light, i, &s, &t);
                    d = unit({light.position.x + s * light.edgeU.x + t * light.edgeV.x - at.x,
                              light.position.y + s * light.edgeU.y + t * light.edgeV.y - at.y,
                              light.position.z + s * light.edgeU.z + t * light.edgeV.z - at.z});
                } else {
                    c = light.listed[i].colour;
                    d = unit(light.listed[i].direction);
                }
                SCOPED_TRACE("light " + std::to_string(l) + " sample " + std::to_string(i));
                EXPECT_FLOAT_EQ(colour.r, c.r);
                EXPECT_FLOAT_EQ(colour.g, c.g);
                EXPECT_FLOAT_EQ(colour.b, c.b);
                EXPECT_NEAR(dir.x, d.x, 1e-6f);
                EXPECT_NEAR(dir.y, d.y, 1e-6f);
                EXPECT_NEAR(dir.z, d.z, 1e-6f);
                EXPECT_FLOAT_EQ(cosine, state.normal.x * dir.x + state.normal.y * dir.y + state.normal.z * dir.z);
                const mrhost::LightSampleGeometry g = mrhost::lightSample(light, i, at);
                // The exported helper must reproduce the renderer's arithmetic exactly, not merely
                // closely.
                EXPECT_EQ(std::memcmp(&g.direction, &dir, sizeof dir), 0) << "lightSample agrees bit for bit";
                EXPECT_EQ(std::memcmp(&g.colour, &colour, sizeof colour), 0);
                // Asked for the direction alone, the renderer delivers the same sample.
                int again = i;
                miVector alone;
                EXPECT_TRUE(mi_sample_light(nullptr, &alone, nullptr, &state, tags[l], &again));
                EXPECT_EQ(again, samples);
                EXPECT_EQ(std::memcmp(&alone, &dir, sizeof dir), 0);
            }
            EXPECT_EQ(samples, expectedCounts[l]) << "light " << l;
        }
    }
}

TEST(MentalRayStandin, OcclusionDarkensDeliveredSamples)
{
    mrhost::clearScene();
    // Kind, colour and direction are left at their defaults; the expected results below show a
    // white point light, whose direction from the origin is +z.
    mrhost::Light point;
    point.position = {0.0f, 0.0f, 4.0f};
    point.intensity = 2.0f;
    const miTag tag = mrhost::addLight(point);
    // The light is 4 units away, beyond 3, so its sample is scaled by 0.25: 1 * 2.0 * 0.25 = 0.5
    // in red. A capture-free lambda converts to the plain function pointer the call takes.
    mrhost::setOcclusion([](void*, const miState*, const miVector*, float distance) { return distance > 3.0f ? 0.25f : 1.0f; },
                         nullptr);
    mrhost::ShaderCall call(16);
    miColor colour;
    miVector dir;
    float cosine;
    int samples = 0;
    ASSERT_TRUE(mi_sample_light(&colour, &dir, &cosine, &call.state(), tag, &samples));
    // Removed straight after the only sample so later tests on the process's scene are unshadowed.
    mrhost::setOcclusion(nullptr, nullptr);
    EXPECT_FLOAT_EQ(colour.r, 0.5f);
    EXPECT_FLOAT_EQ(dir.z, 1.0f);
    // A point light has one sample, so the next call with the counter at 1 returns false and
    // leaves it there.
    EXPECT_FALSE(mi_sample_light(&colour, &dir, &cosine, &call.state(), tag, &samples));
    EXPECT_EQ(samples, 1);
}

// Each render's own scene answers the calls set to it, on any number of
// threads at once, and neither the process's scene nor another render's
// shows through: same tags, different lights, shadows and irradiance.
TEST(MentalRayStandin, RenderScenesAnswerTheirOwnCallsSideBySide)
{
    mrhost::clearScene();
    mrhost::Light shared;
    shared.kind = mrhost::Light::Directional;
    shared.direction = {0.0f, 0.0f, -1.0f};
    // Two process lights, so the second tag exists in the process's scene but not in any render's
    // scene, which holds a single light.
    const miTag processTag = mrhost::addLight(shared), secondProcessTag = mrhost::addLight(shared);
    // Per-render settings: the light's intensity, the factor its occlusion function returns, and
    // the grey its irradiance function writes, plus the render's own scene and the tag of its one
    // light.
    struct Render {
        float intensity, reach, glow;
        std::unique_ptr<mrhost::RenderScene> scene{new mrhost::RenderScene};
        miTag tag = 0;
        bool allRight = true;
    };
    // Aggregate initialisation sets only the three floats; scene, tag and flag take their member
    // defaults.
    Render renders[3] = {{2.0f, 0.5f, 0.125f}, {3.0f, 0.25f, 0.375f}, {5.0f, 1.0f, 0.625f}};
    for (Render& r : renders) {
        mrhost::Light point;
        point.position = {0.0f, 0.0f, 2.0f};
        point.intensity = r.intensity;
        r.tag = r.scene->addLight(point);
        // Each callback gets its Render through the user pointer; the array outlives the threads
        // that call these callbacks.
        r.scene->setOcclusion([](void* user, const miState*, const miVector*, float) {
            return static_cast<const Render*>(user)->reach;
        }, &r);
        r.scene->setIrradianceFunction([](void* user, const miState*, miColor* result) {
            const float g = static_cast<const Render*>(user)->glow;
            *result = {g, g, g, 0.0f};
        }, &r);
    }
    // Equal tags in different scenes mean a tag alone cannot tell which scene answered.
    EXPECT_EQ(renders[0].tag, renders[1].tag);  // tags count afresh in each
    std::vector<std::thread> threads;
    for (Render& r : renders)
        threads.emplace_back([&r] {
            mrhost::ShaderCall call(16);
            call.useScene(r.scene.get());
            for (int i = 0; i < 2000; ++i) {
                miColor colour{0.0f, 0.0f, 0.0f, 0.0f}, around{0.0f, 0.0f, 0.0f, 0.0f};
                miVector dir;
                int samples = 0;
                // The first call delivers the one sample; the second, with the counter at 1, must
                // report that no more remain.
                const bool sampled = mi_sample_light(&colour, &dir, nullptr, &call.state(), r.tag, &samples);
                const bool more = mi_sample_light(&colour, &dir, nullptr, &call.state(), r.tag, &samples);
                // The irradiance function writes alpha 0, yet the check below expects 1, so the
                // renderer sets alpha itself after calling it.
                mi_compute_irradiance(&around, &call.state());
                // Exact float equality holds because 2 * 0.5, 3 * 0.25 and 5 * 1 are exact in
                // binary.
                r.allRight = r.allRight && sampled && !more && colour.r == r.intensity * r.reach && dir.z == 1.0f &&
                             around.r == r.glow && around.a == 1.0f;
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (const Render& r : renders)
        EXPECT_TRUE(r.allRight) << "the render of intensity " << r.intensity << " saw another scene";

    // A call left on the process's scene still sees its light, unshadowed.
    mrhost::ShaderCall plain(16);
    miColor colour;
    miVector dir;
    int samples = 0;
    // Without useScene the call uses the process's scene, where occlusion was cleared, so the
    // default directional light gives red 1 and the direction opposite to (0, 0, -1).
    ASSERT_TRUE(mi_sample_light(&colour, &dir, nullptr, &plain.state(), processTag, &samples));
    EXPECT_FLOAT_EQ(colour.r, 1.0f);
    EXPECT_FLOAT_EQ(dir.z, 1.0f);
    // A render's scene knows nothing of the process's lights.
    plain.useScene(renders[0].scene.get());
    samples = 0;
    EXPECT_FALSE(mi_sample_light(&colour, &dir, nullptr, &plain.state(), secondProcessTag, &samples));
}

TEST(MentalRayStandin, PhenEvalReturnsTheConnectedValue)
{
    mrhost::clearScene();
    const float value[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // Registers a 16-byte value as a connection and returns its tag.
    const miTag tag = mrhost::addConnection(value, sizeof value);
    mrhost::ShaderCall call(64);
    // Marks the parameter at byte 16 of the block as connected, writing the tag at the ghost
    // offset behind it.
    call.connect(16, tag);
    void* parameter = call.parameters() + 16;
    // The connected parameter evaluates to the connection's value, not to the parameter's own
    // bytes, and the evaluation is counted with the offset it came from.
    const float* got = static_cast<const float*>(mi_phen_eval(&call.state(), parameter));
    EXPECT_NE(static_cast<const void*>(got), parameter);
    EXPECT_EQ(got[2], 0.75f);
    EXPECT_EQ(mrhost::connectionEvaluations(tag), 1u);
    EXPECT_EQ(mrhost::connectionLastOffset(tag), 16);
    // An unconnected parameter, or an address outside the block, is its own value.
    EXPECT_EQ(mi_phen_eval(&call.state(), call.parameters() + 32), call.parameters() + 32);
    float outside;
    EXPECT_EQ(mi_phen_eval(&call.state(), &outside), &outside);
}

// A shader library reads the call record by byte offset, as the renderer lays
// it out: the ghost offset at 96, the block at 120, each ghost tag that far
// behind its parameter, and the state's shader and normal where the real state
// has them on this target.
TEST(MentalRayStandin, CallRecordHasTheRenderersByteLayout)
{
    mrhost::ShaderCall call(40);
    const char* record = reinterpret_cast<const char*>(&call.function());
    // The parameter block starts 120 bytes into the record.
    EXPECT_EQ(call.parameters(), record + 120);
    int ghost = 0;
    std::memcpy(&ghost, record + 96, sizeof ghost);
    EXPECT_EQ(ghost, 40);
    call.connect(12, 0x5eed);
    miTag tag = 0;
    // A connected parameter's tag sits at the parameter's offset plus the ghost offset: 12 + 40 =
    // 52.
    std::memcpy(&tag, call.parameters() + 12 + ghost, sizeof tag);
    EXPECT_EQ(tag, 0x5eedu);

    // Offsets into miState differ between 64-bit and 32-bit pointers.
    const bool wide = sizeof(void*) == 8;
    const char* state = reinterpret_cast<const char*>(&call.state());
    const miFunction* shader = nullptr;
    std::memcpy(&shader, state + (wide ? 312 : 256), sizeof shader);
    EXPECT_EQ(shader, &call.function());
    call.state().normal = {0.0f, 0.0f, 1.0f};
    float normalZ = 0.0f;
    // The normal's z is the third float, 8 bytes past the normal's start.
    std::memcpy(&normalZ, state + (wide ? 208 : 180) + 8, sizeof normalZ);
    EXPECT_EQ(normalZ, 1.0f);
    EXPECT_EQ(sizeof(miState), wide ? 352u : 280u);
}

TEST(Declarations, ErrorsNameTheFileAndLine)
{
    const RefusedCase cases[] = {
        {"declare shader\n color \"s\" (\n  colour \"c\"\n )\nend declare\n", "x.mi:3: unknown parameter type 'colour'"},
        {"declare shader color \"s\" (\n scalar \"a\" default 1 2\n) end declare", "x.mi:2: parameter \"a\" of type scalar takes 1 default values, got 2"},
        {"declare shader color \"s\" (scalar \"a\",\n scalar \"a\") end declare", "x.mi:2: parameter \"a\" is declared twice"},
        {"declare shader color \"s\" (scalar \"a\")\n version 1\n", "x.mi:3: expected 'end', found the end of the file"},
        {"link \"x.so\"", "x.mi:1: expected 'declare', found 'link'"},
        {"declare shader color \"s (\n", "x.mi:1: unterminated string"},
    };
    expectRefused(cases);
    // A file that cannot be opened is refused with the same exception type as a bad text.
    EXPECT_THROW(mrhost::readDeclarations("/nonexistent/x.mi"), mrhost::DeclarationError);
}

TEST(Declarations, LayoutFollowsCRulesAndArraysGoAfterTheBlock)
{
    const auto d = mrhost::parseDeclarations(
        "# comment\ndeclare shader \"s\" (boolean \"on\" default on, vector \"v\",\n"
        " array light \"lights\", color \"c\" default 1 0 0, #: min 0 max 1\n integer \"i\" default 7)\n"
        " version 3 apply material, shadow\n #: nodeid 1234\nend declare\n",
        "y.mi");
    ASSERT_EQ(d.size(), 1u);
    const mrhost::Declaration& s = d[0];
    // No return type is written in the text, so color is the default.
    EXPECT_EQ(s.returnType, "color");
    EXPECT_EQ(s.version, 3);
    EXPECT_THAT(s.apply, testing::ElementsAre("material", "shadow"));
    EXPECT_EQ(s.find("v")->offset, 4u);
    // on takes bytes 0-3, v bytes 4-15, and the array header at 16 holds an index at 16 and a
    // count at 20.
    EXPECT_EQ(s.find("lights")->offset, 16u);
    // Element positions are counted in 4-byte steps from byte 24.
    EXPECT_EQ(s.find("lights")->elementOffset(), 24u);
    EXPECT_EQ(s.find("c")->offset, 28u);
    EXPECT_EQ(s.find("c")->hints.at("max"), 1.0);
    EXPECT_EQ(s.hints.at("nodeid"), 1234.0);
    // c fills 28-43 and i fills 44-47, giving 48.
    EXPECT_EQ(s.blockSize, 48u);

    mrhost::BlockBuilder builder(s);
    builder.setArray("lights", {5, 6});
    builder.set("v", {1.0, 2.0, 3.0});
    // Two 4-byte tags appended after the 48-byte block give 56.
    EXPECT_EQ(builder.bytes(), 56u);
    std::vector<char> block(builder.bytes());
    builder.write(block.data());
    int on, index, count, integer;
    miTag tags[2];
    float c[4];
    std::memcpy(&on, &block[0], 4);
    std::memcpy(&index, &block[16], 4);
    std::memcpy(&count, &block[20], 4);
    std::memcpy(tags, &block[24 + 4 * index], 8);
    std::memcpy(c, &block[28], 16);
    std::memcpy(&integer, &block[44], 4);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(count, 2);
    // The builder sets the index to 6, since 24 + 4 * 6 = 48, the first byte after the block.
    EXPECT_EQ(24 + 4 * index, 48) << "elements start right after the block";
    EXPECT_EQ(tags[1], 6u);
    EXPECT_EQ(c[3], 1.0f) << "a colour default of three numbers has alpha 1";
    EXPECT_EQ(integer, 7);
    // Two numbers fit no colour; an unknown name and an array set as a scalar are refused too.
    EXPECT_THROW(builder.set("c", {1.0, 2.0}), mrhost::DeclarationError);
    EXPECT_THROW(builder.set("nope", {1.0}), mrhost::DeclarationError);
    EXPECT_THROW(builder.set("lights", {1.0}), mrhost::DeclarationError);
}

// Every number that reaches a block must fit its field: an out-of-range
// integer or a float beyond single precision would otherwise be an undefined
// conversion.
TEST(Declarations, NumbersThatDoNotFitTheirTypeAreRefused)
{
    const RefusedCase cases[] = {
        {"declare shader \"s\" (integer \"i\" default 6.6e42) end declare",
         "x.mi:1: default 6.6e42 of parameter \"i\" is not a whole number from -2147483648 to 2147483647"},
        {"declare shader \"s\" (integer \"i\" default 2.5) end declare",
         "x.mi:1: default 2.5 of parameter \"i\" is not a whole number from -2147483648 to 2147483647"},
        {"declare shader \"s\" (boolean \"b\" default 1,\n scalar \"f\" default 1e39) end declare",
         "x.mi:2: default 1e39 of parameter \"f\" is not a finite single-precision number (largest magnitude "
         "3.40282347e+38)"},
        {"declare shader \"s\" (color \"c\" default 1 -inf 0) end declare",
         "x.mi:1: default -inf of parameter \"c\" is not a finite single-precision number (largest magnitude "
         "3.40282347e+38)"},
        {"declare shader \"s\" (scalar \"f\") version 99999999999 end declare",
         "x.mi:1: version 99999999999 is not a whole number from -2147483648 to 2147483647"},
    };
    expectRefused(cases);

    const auto d = mrhost::parseDeclarations(
        "declare shader \"s\" (boolean \"b\", integer \"i\", scalar \"f\", vector \"v\") end declare", "x.mi");
    mrhost::BlockBuilder builder(d[0]);
    // A boolean's value is also range-checked before conversion.
    EXPECT_THROW(builder.set("b", {1e39}), mrhost::DeclarationError);
    EXPECT_THROW(builder.set("i", {3e9}), mrhost::DeclarationError);
    EXPECT_THROW(builder.set("i", {0.5}), mrhost::DeclarationError);
    EXPECT_THROW(builder.set("f", {1e39}), mrhost::DeclarationError);
    EXPECT_THROW(builder.set("v", {0.0, std::nan(""), 0.0}), mrhost::DeclarationError);
    // The exact int minimum and a float just inside single precision are accepted.
    builder.set("i", {-2147483648.0});
    builder.set("f", {-3.4e38});
    std::vector<char> block(builder.bytes());
    builder.write(block.data());
    int i;
    // i sits at byte 4, right after the 4-byte boolean.
    std::memcpy(&i, &block[4], 4);
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit an int.
    EXPECT_EQ(i, -2147483647 - 1);
}

// Found by fuzzing: a shader without parameters has an empty block, which a
// host may hand over as a null pointer; nothing may be written through it.
TEST(Declarations, AShaderWithoutParametersWritesNoBlock)
{
    // An empty parameter list, an apply list and no return type still form one declaration.
    const auto d = mrhost::parseDeclarations("declare shader \"b\" () apply texture end declare", "x.mi");
    ASSERT_EQ(d.size(), 1u);
    const mrhost::BlockBuilder builder(d[0]);
    EXPECT_EQ(builder.bytes(), 0u);
    std::vector<char> block;
    // An empty vector's data() may be null; the test passes only if write leaves that pointer
    // untouched.
    builder.write(block.data());
}

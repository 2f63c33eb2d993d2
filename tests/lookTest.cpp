// The look: one type for the material's values, its JSON, and its forms for
// the hosts read back the way each host reads them.
#include "loadedDeliverables.h"

#include "core/deliverables.h"
#include "core/errors.h"
#include "core/jsonInput.h"
#include "declaration.h"
#include "look/look.h"
#include "look/lookExport.h"
#include "scene/scene.h"
#include "shade/shade.h"

#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace cwtool;
using testing::HasSubstr;

namespace {

// Narrows each double to float, so comparisons run at the precision the test values were made
// with.
std::vector<float> floats(const std::vector<double>& numbers)
{
    std::vector<float> out;
    for (double d : numbers)
        out.push_back(static_cast<float>(d));
    return out;
}

// Compares the raw bytes, so -0.0 and 0.0 count as different and a value must come back with every
// bit. The size check comes first, so memcmp never reads past the shorter vector.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Runs f and returns its exception's message, or "(no error)" when it returns normally. Only
// exceptions derived from std::exception are caught; any other kind propagates.
std::string messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// Values no short decimal names: each must come back with every bit.
Look awkwardLook()
{
    // Each value takes up to nine significant digits to name exactly: one third, the floats next
    // to 0.1 and 0.8, a tiny value, a large one with no spare digits, and a negative one. The
    // mental ray eccentricity (40) differs from the Maya one (0.15), so the two sides can be told
    // apart.
    Look look;
    look.values = {{"color", {1.0f / 3.0f, std::nextafter(0.1f, 1.0f), 0.9f}},
                   {"diffuse", {std::nextafter(0.8f, 0.0f)}},
                   {"alpha", {1e-7f}},
                   {"beta", {123456.79f}},
                   {"blue", {-0.0625f}},
                   {"outLineWidth", {0.25f}},
                   {"specularColor", {2.0f / 3.0f, 5e-5f, 1.0f}},
                   {"maya:eccentricity", {0.15f}},
                   {"mentalray:eccentricity", {40.0f}},
                   {"computeIrradiance", {1.0}},
                   {"irradianceColor", {0.3f, 0.6f, 0.7f}}};
    return look;
}

// Options for exporting a new node under this name.
ExportOptions named(const std::string& name)
{
    ExportOptions options;
    options.name = name;
    return options;
}

// Options for exporting values onto an existing node of this name instead of creating one.
ExportOptions updating(const std::string& node)
{
    ExportOptions options;
    options.update = node;
    return options;
}

// Tests export through exported(), which passes the node type from the loaded plugin and the
// declaration from the loaded shader, so exports match what was built.
class LookExport : public testing::Test {
protected:
    static std::string exported(const Look& look, ExportFormat format, const ExportOptions& options = {})
    {
        return exportLook(look, format, options, deliverables().plugin.type(), deliverables().shader.declaration());
    }
};

// What a MEL script's setAttr lines set on `target` (the variable holding the
// node): attribute -> numbers, in order, and which were given as double3.
struct MelValues {
    // Attribute names with their numbers, in the order the setAttr lines appear.
    std::vector<std::pair<std::string, std::vector<double>>> values;
    // Names of the attributes whose setAttr line carried "-type double3".
    std::vector<std::string> double3;
    // The last line that declares $node, kept so that tests can see whether the node is created or
    // looked up.
    std::string nodeLine;
};

// Every line containing setAttr must match the pattern: variable, quoted attribute, optional
// double3 marker, then the value words. A line that does not match is reported, and it is skipped
// because the match is empty. Lines for variables other than target are skipped too, and true and
// false read as 1 and 0.
MelValues readMel(const std::string& text, const std::string& target = "$node")
{
    MelValues mel;
    // For example, `setAttr ($node + ".color") -type double3 0.9 0.45 0.1;` gives $node, color,
    // the double3 marker, and " 0.9 0.45 0.1".
    const std::regex setAttr(R"re(^\s*setAttr \((\$\w+) \+ "\.(\w+)"\)( -type double3)?((?: [^ ;]+)+);$)re");
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (line.find("string $node") != std::string::npos)
            mel.nodeLine = line;
        if (line.find("setAttr") == std::string::npos)
            continue;
        EXPECT_TRUE(std::regex_match(line, m, setAttr)) << line;
        if (m.empty() || m[1] != target)
            continue;
        std::vector<double> numbers;
        std::istringstream words(m[4].str());
        std::string w;
        while (words >> w)
            numbers.push_back(w == "true" ? 1.0 : w == "false" ? 0.0 : std::stod(w));
        if (m[3].matched)
            mel.double3.push_back(m[2]);
        mel.values.push_back({m[2], numbers});
    }
    return mel;
}

}  // namespace

TEST(Look, ABareNameTakesBothSidesAndAPrefixedOneItsOwn)
{
    Look look = builtinLook();
    // Returns the numbers of the first setting with this name on the chosen side, or an empty
    // vector when the side has none.
    auto valueOn = [](const Look& l, bool maya, const std::string& name) {
        for (const Setting& s : l.side(maya))
            if (s.name == name)
                return s.numbers;
        return std::vector<double>{};
    };
    EXPECT_EQ(valueOn(look, true, "eccentricity"), std::vector<double>{0.15});
    EXPECT_EQ(valueOn(look, false, "eccentricity"), std::vector<double>{40.0});

    // A bare value after the prefixed ones reaches both sides and replaces them.
    look.set({"eccentricity", {0.3}});
    EXPECT_FALSE(look.find("maya:eccentricity"));
    EXPECT_FALSE(look.find("mentalray:eccentricity"));
    EXPECT_EQ(valueOn(look, true, "eccentricity"), std::vector<double>{0.3});
    EXPECT_EQ(valueOn(look, false, "eccentricity"), std::vector<double>{0.3});

    // A prefixed one changes its side only and follows the bare one.
    look.set({"mentalray:eccentricity", {20.0}});
    EXPECT_EQ(valueOn(look, true, "eccentricity"), std::vector<double>{0.3});
    EXPECT_EQ(valueOn(look, false, "eccentricity"), std::vector<double>{20.0});
    look.set({"mentalray:eccentricity", {25.0}});
    EXPECT_EQ(std::count_if(look.values.begin(), look.values.end(),
                            [](const Setting& s) { return s.name == "mentalray:eccentricity"; }),
              1);
    EXPECT_EQ(valueOn(look, false, "eccentricity"), std::vector<double>{25.0});

    // Setting a look over another is applying its values after.
    Look over;
    over.set({"diffuse", {0.4}});
    over.set({"maya:alpha", {0.2}});
    // Applies over's settings one by one, in order. The mental ray alpha, which over does not set,
    // keeps the built-in 0.05.
    look.set(over);
    EXPECT_EQ(valueOn(look, true, "diffuse"), std::vector<double>{0.4});
    EXPECT_EQ(valueOn(look, true, "alpha"), std::vector<double>{0.2});
    EXPECT_EQ(valueOn(look, false, "alpha"), std::vector<double>{0.05});
}

TEST(Look, JsonReadsBackTheSameValuesAndAPrefixWinsWhateverTheKeyOrder)
{
    const Look look = awkwardLook();
    // The names listed are written as true or false, as the check on the next line shows. Every
    // value must still read back to the same float bits.
    const Look back = parseLook(lookJson(look, true, {"computeIrradiance"}), "test");
    ASSERT_EQ(back.values.size(), look.values.size());
    for (const Setting& s : look.values) {
        const Setting* b = back.find(s.name);
        ASSERT_TRUE(b) << s.name;
        EXPECT_TRUE(sameBits(floats(b->numbers), floats(s.numbers))) << s.name;
    }
    EXPECT_THAT(lookJson(look, false, {"computeIrradiance"}), HasSubstr("\"computeIrradiance\":true"));
    // Short values stay short: what the user typed.
    EXPECT_THAT(lookJson(builtinLook(), false), HasSubstr("\"color\":[0.9,0.45,0.1]"));
    // An empty look is written as an empty object followed by a newline.
    EXPECT_EQ(lookJson(Look(), true), "{}\n");

    // The prefixed value wins on its side even when the bare one comes later.
    const Look mixed = parseLook(R"({"maya:diffuse": 0.2, "diffuse": 0.7})", "test");
    EXPECT_EQ(mixed.side(true)[0].numbers, std::vector<double>{0.2});
    EXPECT_EQ(mixed.side(false)[0].numbers, std::vector<double>{0.7});
}

TEST(Look, BadLookTextIsRefusedNamingTheField)
{
    // The label passed to parseLook opens each message, followed by the path of the field at
    // fault.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"diffuse": "high"})", "--look 'x.json': diffuse: expected a number, true/false or one to three numbers, got \"high\""},
        {R"({"color": [1, 2, 3, 4]})", "color: expected a number, true/false or one to three numbers"},
        {R"({"color": [1, "a", 3]})", "color[1]: expected a number"},
        {R"({"maya:": 1})", "maya:: the name is missing after the prefix"},
        {R"({"alpha": 1e39})", "alpha:"},
        {R"([1, 2])", "the file: expected an object of NAME: VALUE"},
        {R"({"alpha": )", "--look 'x.json': not JSON"},
    };
    for (const auto& c : cases)
        EXPECT_THAT(messageOf([&] { parseLook(c.first, "--look 'x.json'"); }), HasSubstr(c.second)) << c.first;
    EXPECT_THAT(messageOf([] { loadLookFile("/nonexistent/look.json"); }),
                HasSubstr("--look '/nonexistent/look.json': cannot open the file"));
}

// An object's names are bounded, so that a look's are read in time linear in
// their number; within the bound the first unknown name is the one reported.
TEST(Look, ManyNamesAreBoundedAndKeepTheirOrderAndSides)
{
    // Builds one name more than the bound: "k0" through "kN", each set to 0.
    std::string text = "{";
    for (std::size_t i = 0; i <= kMaxJsonObjectMembers; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
    // The count is checked while reading, before any name is looked at. The error therefore gives
    // a byte position and the count, not an unknown name such as k0.
    EXPECT_THAT(messageOf([&] { parseLook(text + "}", "--look 'many.json'"); }),
                HasSubstr("--look 'many.json': at byte"));
    EXPECT_THAT(messageOf([&] { parseLook(text + "}", "x"); }),
                HasSubstr("more than " + std::to_string(kMaxJsonObjectMembers) + " names"));

    // At the bound, the order and the sides are as set one by one.
    std::string within = "{";
    for (std::size_t i = 0; i < kMaxJsonObjectMembers; ++i) {
        // Cycles through prefixed Maya, bare and prefixed mental ray forms of one name: i = 0, 1,
        // 2 give maya:n0, n0, mentalray:n0, then i = 3 gives maya:n1.
        const std::string name = (i % 3 == 0 ? "maya:n" : i % 3 == 1 ? "n" : "mentalray:n") + std::to_string(i / 3);
        // Dumping the name as JSON adds its quotes.
        within += (i ? "," : "") + nlohmann::json(name).dump() + ":" + std::to_string(i);
    }
    const Look read = parseLook(within + "}", "x");
    ASSERT_EQ(read.values.size(), kMaxJsonObjectMembers);
    Look oneByOne;
    for (const Setting& s : read.values)
        oneByOne.set(s);
    // Reading the file must leave the same look as applying its settings one by one in file order.
    EXPECT_EQ(oneByOne, read);
    Look layered = builtinLook();
    Look reference = builtinLook();
    // Layering the read look over the built-in one must match setting each of its values there in
    // turn.
    layered.set(read);
    for (const Setting& s : read.values)
        reference.set(s);
    EXPECT_EQ(layered, reference);
    // A bare name after a prefixed one of its name leaves the prefixed one in force after it.
    const Look mixed = parseLook(R"({"maya:n": 1, "mentalray:n": 2, "n": 3})", "x");
    ASSERT_EQ(mixed.values.size(), 3u);
    EXPECT_EQ(mixed.values[0].name, "n");
    EXPECT_EQ(mixed.values[1].name, "maya:n");
    EXPECT_EQ(mixed.values[2].name, "mentalray:n");
}

TEST(Look, ExportNamesAndFormatsAreChecked)
{
    ExportFormat f;
    // Format names must match exactly: upper case and the empty string are refused.
    EXPECT_TRUE(parseExportFormat("mel-preset", f));
    EXPECT_EQ(f, ExportFormat::MelPreset);
    EXPECT_FALSE(parseExportFormat("MEL", f));
    EXPECT_FALSE(parseExportFormat("", f));
    EXPECT_NO_THROW(checkExportName("orangeTone_2", "--name"));
    // An empty name is refused, and so are names that start with a digit, contain a space,
    // semicolon, quote, colon or newline, or run to 65 characters. A letters-digits-underscore
    // name like orangeTone_2 passes.
    for (const char* bad : {"", "2tone", "a b", "a;b", "x\"y", "ns:node", "a\nb"})
        EXPECT_THROW(checkExportName(bad, "--name"), InputError) << bad;
    EXPECT_THROW(checkExportName(std::string(65, 'a'), "--name"), InputError);
}

TEST_F(LookExport, MelSetsEachSideBitForBitOnItsOwnNode)
{
    const Look look = awkwardLook();
    // With no options the node gets the default name, coolwarmLook.
    const std::string text = exported(look, ExportFormat::Mel);
    const MelValues mel = readMel(text);
    EXPECT_THAT(mel.nodeLine, HasSubstr("`shadingNode -asShader -name \"coolwarmLook\" coolwarm`"));
    // The node's values, in the node's attribute order; the shader's own
    // parameters are not the node's.
    std::vector<std::string> names;
    for (const auto& v : mel.values)
        names.push_back(v.first);
    // The node takes the Maya side in its attribute order, with the Maya eccentricity. Only color
    // and specularColor are written as double3.
    EXPECT_EQ(names, (std::vector<std::string>{"color", "diffuse", "alpha", "beta", "blue", "outLineWidth",
                                               "eccentricity", "specularColor"}));
    EXPECT_EQ(mel.double3, (std::vector<std::string>{"color", "specularColor"}));
    for (const Setting& s : look.side(true)) {
        auto v = std::find_if(mel.values.begin(), mel.values.end(), [&](const auto& m) { return m.first == s.name; });
        // The irradiance settings belong to the shader, so they must not be set on the node.
        if (s.name == "computeIrradiance" || s.name == "irradianceColor") {
            EXPECT_EQ(v, mel.values.end()) << s.name;
            continue;
        }
        ASSERT_NE(v, mel.values.end()) << s.name;
        EXPECT_TRUE(sameBits(floats(v->second), floats(s.numbers))) << s.name;
    }
    // The shader node takes the mental ray side: its own eccentricity, the
    // irradiance, and none of the node's own attributes.
    const MelValues shader = readMel(text, "$shader");
    std::map<std::string, std::vector<double>> shaderSet(shader.values.begin(), shader.values.end());
    for (const Setting& s : look.side(false)) {
        // outLineWidth is the node's own attribute, so it must not be set on the shader.
        if (s.name == "outLineWidth") {
            EXPECT_EQ(shaderSet.count(s.name), 0u);
            continue;
        }
        ASSERT_EQ(shaderSet.count(s.name), 1u) << s.name;
        EXPECT_TRUE(sameBits(floats(shaderSet[s.name]), floats(s.numbers))) << s.name;
    }
    // The shader gets the mental ray eccentricity (40), not the Maya one (0.15).
    EXPECT_EQ(shaderSet["eccentricity"], std::vector<double>{40.0});
    EXPECT_THAT(shader.double3, testing::Contains("irradianceColor"));

    // The same values when updating a node, on that node and on the shader
    // nodes of its groups.
    const std::string update = exported(look, ExportFormat::Mel, updating("orangeTone1"));
    EXPECT_THAT(readMel(update).nodeLine, HasSubstr("string $node = \"orangeTone1\";"));
    EXPECT_EQ(readMel(update).values, mel.values);
    EXPECT_EQ(readMel(update, "$shader").values, shader.values);
}

// The statements of a MEL script, each on one line, comments and braces left out.
std::vector<std::string> melStatements(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        line.erase(0, line.find_first_not_of(' '));
        // rfind(prefix, 0) == 0 is a starts-with test.
        if (!line.empty() && line.rfind("//", 0) != 0 && line != "{" && line != "}" && line.rfind("setAttr", 0) != 0)
            out.push_back(line);
    }
    return out;
}

TEST_F(LookExport, MelForANewNodeLoadsThePluginAndWiresAShadingGroupForBothRenderers)
{
    const std::string text = exported(builtinLook(), ExportFormat::Mel, named("orangeTone1"));
    EXPECT_EQ(melStatements(text),
              (std::vector<std::string>{
                  "if (!`pluginInfo -query -loaded \"coolwarm\"`)",
                  "loadPlugin \"coolwarm\";",
                  "string $node = `shadingNode -asShader -name \"orangeTone1\" coolwarm`;",
                  "string $group = `sets -renderable true -noSurfaceShader true -empty -name ($node + \"SG\")`;",
                  "connectAttr -force ($node + \".outColor\") ($group + \".surfaceShader\");",
                  "if (`nodeType -isTypeName \"zarn_coolwarm\"`) {",
                  "string $shader = `shadingNode -asShader -name ($node + \"_mr\") zarn_coolwarm`;",
                  "connectAttr -force ($shader + \".outValue\") ($group + \".miMaterialShader\");",
              }));
    // Braces balance, and the shader node's values sit inside its check.
    EXPECT_EQ(std::count(text.begin(), text.end(), '{'), std::count(text.begin(), text.end(), '}'));
    // The shader's setAttr lines come after the nodeType check, inside it, so the script runs even
    // where that node type is unknown.
    EXPECT_LT(text.find("nodeType -isTypeName"), text.find("setAttr ($shader"));
    // Without assign the script assigns the group to nothing.
    EXPECT_THAT(text, testing::Not(HasSubstr("sets -edit")));

    // Assigning: to the selection, when there is one.
    ExportOptions assign = named("orangeTone1");
    assign.assign = true;
    // The assigning lines come last, and they add to the group only when the selection is not
    // empty.
    const std::vector<std::string> assigned = melStatements(exported(builtinLook(), ExportFormat::Mel, assign));
    ASSERT_GE(assigned.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(assigned.end() - 3, assigned.end()),
              (std::vector<std::string>{"string $picked[] = `ls -selection`;", "if (size($picked) > 0)",
                                        "sets -edit -forceElement $group $picked;"}));
    // Without a name, the default one.
    EXPECT_THAT(exported(builtinLook(), ExportFormat::Mel), HasSubstr("-name \"coolwarmLook\" coolwarm`"));
}

TEST_F(LookExport, MelUpdateFindsTheNodeAndTheShaderNodesOnItsGroups)
{
    // An update must fail with an error when the node is missing or of the wrong type. It creates
    // no node and touches no set.
    const std::string text = exported(builtinLook(), ExportFormat::Mel, updating("orangeTone1"));
    EXPECT_EQ(melStatements(text),
              (std::vector<std::string>{
                  "if (!`pluginInfo -query -loaded \"coolwarm\"`)",
                  "loadPlugin \"coolwarm\";",
                  "string $node = \"orangeTone1\";",
                  "if (!`objExists $node`)",
                  "error (\"no node \" + $node);",
                  "if (`nodeType $node` != \"coolwarm\")",
                  "error ($node + \" is not a coolwarm node\");",
                  "string $groups[] = `listConnections -source false -type shadingEngine ($node + \".outColor\")`;",
                  "string $group;",
                  "for ($group in $groups) {",
                  "string $shaders[] = `listConnections -destination false ($group + \".miMaterialShader\")`;",
                  "string $shader;",
                  "for ($shader in $shaders) {",
                  "if (`nodeType $shader` == \"zarn_coolwarm\") {",
              }));
    EXPECT_EQ(std::count(text.begin(), text.end(), '{'), std::count(text.begin(), text.end(), '}'));
    EXPECT_THAT(text, testing::Not(HasSubstr("shadingNode")));
    EXPECT_THAT(text, testing::Not(HasSubstr("sets ")));
}

TEST_F(LookExport, EachFormatHasItsOwnFileName)
{
    // A make script and an update script get different suffixes, so both can sit in one directory.
    EXPECT_EQ(exportFileName(ExportFormat::Mel, {}), "coolwarmLook_make.mel");
    EXPECT_EQ(exportFileName(ExportFormat::Mel, named("orange")), "orange_make.mel");
    EXPECT_EQ(exportFileName(ExportFormat::Mel, updating("orange1")), "orange1_update.mel");
    // The preset's file name is the name the Presets menu shows.
    EXPECT_EQ(exportFileName(ExportFormat::MelPreset, named("orange")), "orange.mel");
    EXPECT_EQ(exportFileName(ExportFormat::Mi, named("orange")), "orange.mi");
    EXPECT_EQ(exportFileName(ExportFormat::Json, {}), "coolwarmLook.json");
}

TEST_F(LookExport, AttributePresetBlendsEachChannel)
{
    // The preset holds only the Maya side: each colour channel gets its own blendAttr line, and
    // the mental ray eccentricity, 40, appears nowhere.
    const std::string text = exported(builtinLook(), ExportFormat::MelPreset);
    EXPECT_THAT(text, HasSubstr("attrPresets/coolwarm/NAME.mel"));
    EXPECT_THAT(text, HasSubstr("startAttrPreset( \"coolwarm\" );\n"));
    EXPECT_THAT(text, testing::EndsWith("endAttrPreset();\n"));
    EXPECT_THAT(text, HasSubstr("blendAttr \"colorR\" 0.9;\nblendAttr \"colorG\" 0.45;\nblendAttr \"colorB\" 0.1;\n"));
    EXPECT_THAT(text, HasSubstr("blendAttr \"eccentricity\" 0.15;\n"));
    EXPECT_THAT(text, testing::Not(HasSubstr("40")));
}

TEST_F(LookExport, ShaderInstanceReadsBackThroughTheDeclarationReader)
{
    const Look look = awkwardLook();
    const std::string text = exported(look, ExportFormat::Mi, named("orangeTone1"));
    // Reads the exported text with the shader's own declaration reader, not a test parser.
    const std::vector<mrhost::ShaderInstance> instances = mrhost::parseShaderInstances(text, "look.mi");
    ASSERT_EQ(instances.size(), 1u);
    const mrhost::ShaderInstance& instance = instances[0];
    EXPECT_EQ(instance.name, "orangeTone1");
    // Checked against the declaration as shipped, not as built.
    const mrhost::Declaration declaration =
        mrhost::readDeclaration(std::string(COOLWARM_SOURCE_DIR) + "/shader/zarn_coolwarm.mi", "zarn_coolwarm");
    EXPECT_NO_THROW(mrhost::checkShaderInstance(instance, declaration, "look.mi"));
    std::vector<std::string> names;
    for (const auto& v : instance.values)
        names.push_back(v.first);
    // The instance lists its values in declaration order and leaves out outLineWidth, which the
    // shader does not declare.
    EXPECT_EQ(names, (std::vector<std::string>{"color", "diffuse", "alpha", "beta", "blue", "eccentricity",
                                               "specularColor", "computeIrradiance", "irradianceColor"}));
    for (const Setting& s : look.side(false)) {
        auto v = std::find_if(instance.values.begin(), instance.values.end(),
                              [&](const auto& m) { return m.first == s.name; });
        if (s.name == "outLineWidth") {
            EXPECT_EQ(v, instance.values.end());
            continue;
        }
        ASSERT_NE(v, instance.values.end()) << s.name;
        EXPECT_TRUE(sameBits(floats(v->second), floats(s.numbers))) << s.name;
    }
    EXPECT_THAT(text, HasSubstr("\"computeIrradiance\" on"));

    // The declaration and the instance in one file read the same.
    const std::vector<mrhost::ShaderInstance> withDeclaration = mrhost::parseShaderInstances(
        "declare shader \"zarn_coolwarm\" (scalar \"diffuse\") end declare\n" + text, "scene.mi");
    ASSERT_EQ(withDeclaration.size(), 1u);
    EXPECT_EQ(withDeclaration[0].values, instance.values);

    // The look with nothing in it is an instance with no values.
    const auto empty = mrhost::parseShaderInstances(exported(Look(), ExportFormat::Mi), "empty.mi");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].name, kDefaultExportName);
    EXPECT_TRUE(empty[0].values.empty());
}

// A shader request of `shade` with the given values and the preview's
// default lights, for one sample facing the key light.
nlohmann::json shadeRequest(const nlohmann::json& values)
{
    // Collects only the point lights from the default lights, keyed by name in the form the
    // request takes. The state holds one fixed normal, direction and point.
    nlohmann::json lights = nlohmann::json::object();
    for (const SceneLight& l : defaultLights({0.0f, 0.0f, 0.0f}, 1.0f))
        if (l.kind == SceneLight::Point)
            lights[l.name] = {{"type", "point"},
                              {"position", {l.position.x, l.position.y, l.position.z}},
                              {"color", {l.colour.x, l.colour.y, l.colour.z}},
                              {"intensity", l.intensity}};
    return {{"shader", values},
            {"lights", lights},
            {"state", {{"normal", {-0.3, 0.8, -0.52}}, {"dir", {0.3, -0.2, 0.93}}, {"point", {0, 0, 0}}}}};
}

// Sends one request through the same path the shader's query takes and fails the test if shadeLine
// sets failed. The reply text comes back for exact comparison.
std::string shadeReply(const nlohmann::json& request)
{
    bool failed = false;
    const std::string reply = shadeLine(request.dump(), 1, deliverables().plugin, deliverables().shader, &failed);
    EXPECT_FALSE(failed) << reply;
    return reply;
}

TEST_F(LookExport, MiFragmentIncludesTheDeclarationListsTheLightsAndMakesAMaterial)
{
    const Look look = awkwardLook();
    const std::string text = exported(look, ExportFormat::Mi, named("orangeTone1"));
    // Reads the fragment's link, include, shader instance and material statements. The material is
    // named after the instance with "_material" added.
    const mrhost::SceneFragment scene = mrhost::parseSceneFragment(text, "look.mi");
    EXPECT_EQ(scene.links, std::vector<std::string>{"zarn_coolwarm.so"});
    EXPECT_EQ(scene.includes, std::vector<std::string>{"zarn_coolwarm.mi"});
    ASSERT_EQ(scene.instances.size(), 1u);
    ASSERT_EQ(scene.materials.size(), 1u);
    EXPECT_EQ(scene.materials[0].name, "orangeTone1_material");
    EXPECT_EQ(scene.materials[0].shader, "orangeTone1");
    const mrhost::ShaderInstance& instance = scene.instances[0];
    const mrhost::Declaration& declaration = deliverables().shader.declaration();
    EXPECT_NO_THROW(mrhost::checkShaderInstance(instance, declaration, "look.mi"));
    // By default the lights of the preview the shader sees; named, those.
    std::vector<std::string> seen;
    for (const SceneLight& l : defaultLights({0.0f, 0.0f, 0.0f}, 1.0f))
        if (l.mentalRay)
            seen.push_back(l.name);
    ASSERT_EQ(instance.names.size(), 1u);
    EXPECT_EQ(instance.names[0], (std::pair<std::string, std::vector<std::string>>{"light", seen}));
    ExportOptions lights = named("orangeTone1");
    lights.lights = {"sun", "bounce_2"};
    // Lights named in the options replace the default list, written as a list of quoted names.
    EXPECT_THAT(exported(look, ExportFormat::Mi, lights), HasSubstr("\"light\" [\"sun\", \"bounce_2\"]\n)"));

    // Shaded through the instance as read back, the sample has the colour it
    // has with the look's values set directly, as the preview sets them.
    nlohmann::json fromFile = nlohmann::json::object();
    // Rebuilds the request from the instance as read: booleans by the declared parameter type,
    // single numbers as scalars, and longer values as arrays.
    for (const auto& v : instance.values) {
        const mrhost::Parameter* p = declaration.find(v.first);
        ASSERT_TRUE(p) << v.first;
        if (p->type == "boolean")
            fromFile[v.first] = v.second[0] != 0.0;
        else
            fromFile[v.first] = v.second.size() == 1 ? nlohmann::json(v.second[0]) : nlohmann::json(v.second);
    }
    for (const auto& n : instance.names)
        fromFile[n.first] = n.second;
    nlohmann::json direct = nlohmann::json::object();
    // Builds the same request straight from the look's mental ray side, keeping only the names the
    // declaration has.
    for (const Setting& s : look.side(false))
        if (declaration.find(s.name))
            direct[s.name] = s.name == "computeIrradiance" ? nlohmann::json(s.numbers[0] != 0.0)
                             : s.numbers.size() == 1       ? nlohmann::json(s.numbers[0])
                                                           : nlohmann::json(s.numbers);
    direct["light"] = seen;
    // The replies must match as text, number for number.
    const std::string reply = shadeReply(shadeRequest(fromFile));
    EXPECT_EQ(reply, shadeReply(shadeRequest(direct)));
    // Without its light list the instance would be black.
    fromFile.erase("light");
    EXPECT_THAT(shadeReply(shadeRequest(fromFile)), HasSubstr("[0, 0, 0, 1]"));
    EXPECT_THAT(reply, testing::Not(HasSubstr("[0, 0, 0, 1]")));
}

TEST_F(LookExport, JsonIsTheLookFile)
{
    const Look look = awkwardLook();
    const std::string text = exported(look, ExportFormat::Json);
    // This export writes a space after each colon, unlike the compact lookJson form checked
    // earlier. It must still read back as a look file with every bit.
    EXPECT_THAT(text, HasSubstr("\"computeIrradiance\": true"));
    const Look back = parseLook(text, "look.json");
    ASSERT_EQ(back.values.size(), look.values.size());
    for (const Setting& s : look.values)
        EXPECT_TRUE(sameBits(floats(back.find(s.name)->numbers), floats(s.numbers))) << s.name;
}

TEST(ShaderInstance, MistakesAreReportedWithTheirPlace)
{
    // A declaration with one parameter of each kind the checks need: colour, scalar, boolean and a
    // light array.
    const mrhost::Declaration d =
        mrhost::parseDeclarations("declare shader \"s\" (color \"c\", scalar \"f\", boolean \"b\", array light \"l\")"
                                  " end declare",
                                  "s.mi")[0];
    // Parses the text's first instance and checks it against d, returning the error message or
    // "(no error)".
    auto check = [&](const std::string& text) {
        return messageOf([&] { mrhost::checkShaderInstance(mrhost::parseShaderInstances(text, "i.mi").at(0), d, "i.mi"); });
    };
    // A colour takes 3 or 4 values, so both forms pass.
    EXPECT_EQ(check("shader \"i\" \"s\" (\"c\" 1 0 0, \"f\" 2, \"b\" on)"), "(no error)");
    EXPECT_EQ(check("shader \"i\" \"s\" (\"c\" 1 0 0 1)"), "(no error)");
    EXPECT_THAT(check("shader \"i\" \"t\" ()"), HasSubstr("i.mi:1: shader \"i\" instances \"t\", not \"s\""));
    EXPECT_THAT(check("shader \"i\" \"s\" (\"x\" 1)"), HasSubstr("declares no parameter \"x\""));
    // Parameters must follow the declaration's order: "f" before "c" is refused.
    EXPECT_THAT(check("shader \"i\" \"s\" (\"f\" 1, \"c\" 1 0 0)"), HasSubstr("\"c\" is out of the declaration's order"));
    EXPECT_THAT(check("shader \"i\" \"s\" (\"f\" 1, \"f\" 2)"), HasSubstr("\"f\" is given twice"));
    EXPECT_THAT(check("shader \"i\" \"s\" (\"c\" 1 0)"), HasSubstr("takes 3 or 4 values, got 2"));
    EXPECT_THAT(check("shader \"i\" \"s\" (\"f\" 1e39)"), HasSubstr("is not a finite single-precision number"));
    EXPECT_THAT(check("shader \"i\" \"s\" (\"l\" 1)"), HasSubstr("takes no value of this form"));
    EXPECT_THAT(messageOf([] { mrhost::parseShaderInstances("shader \"i\" \"s\" (\"f\")", "i.mi"); }),
                HasSubstr("i.mi:1: parameter \"f\" has no value"));
    EXPECT_THAT(messageOf([] { mrhost::parseShaderInstances("shader \"i\" \"s\" (\"b\" maybe)", "i.mi"); }),
                HasSubstr("a boolean value is on or off, not 'maybe'"));
    EXPECT_THAT(messageOf([] { mrhost::parseShaderInstances("shader \"i\" \"s\" (\"f\" 1\n", "i.mi"); }),
                HasSubstr("i.mi:2: expected ')'"));
    // Lists of names, materials, includes.
    EXPECT_EQ(check("shader \"i\" \"s\" (\"f\" 1, \"l\" [])"), "(no error)");
    EXPECT_THAT(check("shader \"i\" \"s\" (\"f\" [\"a\"])"), HasSubstr("\"f\" (scalar) takes no list of names"));
    EXPECT_THAT(check("shader \"i\" \"s\" (\"l\" [\"a\"], \"l\" [\"b\"])"), HasSubstr("\"l\" is given twice"));
    EXPECT_THAT(check("shader \"i\" \"s\" (\"m\" [\"a\"])"), HasSubstr("declares no parameter \"m\""));
    EXPECT_THAT(messageOf([] { mrhost::parseSceneFragment("shader \"i\" \"s\" (\"l\" [\"a\" \"b\"])", "i.mi"); }),
                HasSubstr("i.mi:1: expected ']'"));
    EXPECT_THAT(messageOf([] { mrhost::parseSceneFragment("material \"m\" \"i\" end material", "i.mi"); }),
                HasSubstr("i.mi:1: expected '='"));
    EXPECT_THAT(messageOf([] { mrhost::parseSceneFragment("material \"m\"\n = \"i\"\n", "i.mi"); }),
                HasSubstr("i.mi:3: expected 'end'"));
    EXPECT_THAT(messageOf([] { mrhost::parseSceneFragment("$include 12", "i.mi"); }),
                HasSubstr("i.mi:1: expected the quoted name of the file to include"));
}

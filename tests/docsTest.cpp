// The documentation and the shipped presets held to the tool that makes them:
// every example command names options the tool has, every output shown is
// what the tool writes, `serve --help` names every route, and each attribute
// preset of the module is the export of its look.
#include <nlohmann/json.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testing::HasSubstr;

namespace {

// Root of the source tree, fixed at compile time by COOLWARM_SOURCE_DIR; every page, preset folder
// and serve source below is found from it.
const fs::path kSource = COOLWARM_SOURCE_DIR;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string rather than an
// error.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Outcome {
    int status;
    std::string out;
};

// The tool with these arguments (shell words), standard output kept.
Outcome tool(const std::string& arguments)
{
    // One output file per process, reused by each call in turn; the shell's redirection creates it
    // even when the tool writes nothing, so the result is then an empty string.
    const fs::path out = fs::temp_directory_path() / ("coolwarm-docs-" + std::to_string(getpid()));
    // Arguments are pasted into the shell command unquoted, so callers quote paths themselves;
    // standard error is dropped so only standard output is compared.
    const std::string command =
        std::string(COOLWARM_BUILD_DIR) + "/bin/coolwarm " + arguments + " >" + out.string() + " 2>/dev/null";
    const int raw = std::system(command.c_str());
    // A tool ended by a signal reports -1 instead of an exit code.
    Outcome r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out)};
    fs::remove(out);
    return r;
}

struct Block {
    std::string info;  // after the opening fence: "sh", "mel", ""
    std::string text;
    std::size_t at;  // offset of the opening fence in the page
};

// Each fenced block of a Markdown page, in order. For a page "x" followed by the lines "```sh",
// "ls" and "```", at is 2, info is "sh" and text is "ls" with its newline; keeping that last
// newline lets a block equal a tool's output byte for byte.
std::vector<Block> fencedBlocks(const std::string& page)
{
    std::vector<Block> blocks;
    std::size_t pos = 0;
    while ((pos = page.find("```", pos)) != std::string::npos) {
        const std::size_t lineEnd = page.find('\n', pos);
        // The closing fence must start a line; searching from the end of the opening line lets an
        // empty block close at once.
        const std::size_t close = page.find("\n```", lineEnd);
        // An unclosed fence, or an opening fence on a last line with no newline, ends the scan.
        if (lineEnd == std::string::npos || close == std::string::npos)
            break;
        blocks.push_back({page.substr(pos + 3, lineEnd - pos - 3), page.substr(lineEnd + 1, close - lineEnd), pos});
        // Skip the rest of the closing fence's line so its backticks are not taken as a new
        // opening fence.
        pos = page.find('\n', close + 4);
        if (pos == std::string::npos)
            break;
    }
    return blocks;
}

// The README and every page under docs/.
std::vector<fs::path> documentationPages()
{
    std::vector<fs::path> pages{kSource / "README.md"};
    for (const auto& e : fs::directory_iterator(kSource / "docs"))
        if (e.path().extension() == ".md")
            pages.push_back(e.path());
    // Directory order is unspecified; sorting keeps failures in the same order on every run.
    std::sort(pages.begin(), pages.end());
    return pages;
}

}  // namespace

TEST(Docs, ExampleCommandsNameSubcommandsAndOptionsTheToolHas)
{
    // Each `build/bin/coolwarm SUB ...` of a shell example, up to a comment,
    // a pipe or the line's end.
    const std::regex command(R"(build/bin/coolwarm ([a-z]+)([^#|&\n]*))");
    // Each subcommand's --help is run once and kept, even when it fails, so a missing subcommand
    // is reported only once.
    std::map<std::string, std::string> helps;
    int checked = 0;
    for (const fs::path& page : documentationPages())
        for (const Block& b : fencedBlocks(slurp(page))) {
            if (b.info != "sh")
                continue;
            for (std::sregex_iterator m(b.text.begin(), b.text.end(), command), end; m != end; ++m) {
                const std::string sub = (*m)[1];
                if (!helps.count(sub)) {
                    const Outcome help = tool(sub + " --help");
                    EXPECT_EQ(help.status, 0) << page.filename() << ": no subcommand '" << sub << "'";
                    helps[sub] = help.out;
                }
                std::istringstream words((*m)[2].str());
                for (std::string w; words >> w;) {
                    // Only words holding "--" are options; anything before it, such as an opening
                    // bracket, is dropped.
                    const std::size_t start = w.find("--");
                    if (start == std::string::npos)
                        continue;
                    // Cut at the first '=' or ']': "--look=warm" gives "--look", and "[--format]"
                    // gives "--format".
                    const std::string option = std::regex_replace(w.substr(start), std::regex(R"([=\]].*$)"), "");
                    // The trailing space keeps a prefix from passing: "--out " is not found in
                    // help that lists only "--output ".
                    EXPECT_THAT(helps[sub], HasSubstr(option + " "))
                        << page.filename() << ": `coolwarm " << sub << "` has no option " << option;
                    ++checked;
                }
            }
        }
    // A floor on the count, so a regex or page layout that matches nothing cannot pass silently.
    EXPECT_GT(checked, 20);
}

TEST(Docs, ShownExportsAreWhatTheToolWrites)
{
    // An output block (starting "// coolwarm look" or "# coolwarm look") is
    // what the last `coolwarm export ...` named in the prose before it writes.
    const std::regex named(R"(`coolwarm (export [^`]*)`)");
    int checked = 0;
    for (const fs::path& page : documentationPages()) {
        const std::string text = slurp(page);
        for (const Block& b : fencedBlocks(text)) {
            if (b.text.rfind("// coolwarm look", 0) != 0 && b.text.rfind("# coolwarm look", 0) != 0)
                continue;
            // Only the prose before the fence is searched, and the loop keeps the last match, so
            // the command nearest above the block is the one run.
            const std::string before = text.substr(0, b.at);
            std::string arguments;
            for (std::sregex_iterator m(before.begin(), before.end(), named), end; m != end; ++m)
                arguments = (*m)[1];
            ASSERT_FALSE(arguments.empty()) << page.filename() << ": an export shown with no command before it";
            const Outcome r = tool(arguments);
            EXPECT_EQ(r.status, 0) << arguments;
            // The whole block, including its final newline, must equal the tool's standard output.
            EXPECT_EQ(b.text, r.out) << page.filename() << ": `coolwarm " << arguments << "`";
            ++checked;
        }
    }
    EXPECT_GE(checked, 2);
}

TEST(Docs, ServeHelpNamesEveryRoute)
{
    const std::string help = tool("serve --help").out;
    // Matches calls such as server.Get("/api/...") in the server's sources; group 2 is the route's
    // path.
    const std::regex route(R"re(server\.(Get|Post)\("(/api/[^"]*)")re");
    int routes = 0;
    for (const auto& e : fs::recursive_directory_iterator(kSource / "tool" / "serve")) {
        if (e.path().extension() != ".cpp")
            continue;
        const std::string text = slurp(e.path());
        for (std::sregex_iterator m(text.begin(), text.end(), route), end; m != end; ++m) {
            // Only Get and Post are matched, so anything that is not Get is POST.
            const std::string method = (*m)[1] == "Get" ? "GET" : "POST";
            // The help must show the method, one or more spaces, the path and then a space, so a
            // longer route that shares the prefix does not count.
            EXPECT_TRUE(std::regex_search(help, std::regex(method + " +" + (*m)[2].str() + " ")))
                << method << " " << (*m)[2] << " is missing from serve --help:\n"
                << help;
            ++routes;
        }
    }
    EXPECT_GE(routes, 5);
}

TEST(Presets, EachAttributePresetIsTheExportOfItsLookAndTheBuiltInLookIsOne)
{
    const fs::path looks = kSource / "node" / "presets" / "looks";
    const fs::path presets = kSource / "node" / "presets" / "attrPresets" / "coolwarm";
    std::set<std::string> lookNames, presetNames;
    // Names are file stems, so look X.json pairs with preset X.mel; equal sets mean both folders
    // hold the same names.
    for (const auto& e : fs::directory_iterator(looks))
        lookNames.insert(e.path().stem().string());
    for (const auto& e : fs::directory_iterator(presets))
        presetNames.insert(e.path().stem().string());
    EXPECT_EQ(lookNames, presetNames);
    EXPECT_GE(lookNames.size(), 3u);
    bool builtin = false;
    for (const std::string& name : lookNames) {
        const std::string look = (looks / (name + ".json")).string();
        // The look path is single-quoted for the shell.
        const Outcome preset = tool("export --format mel-preset --look '" + look + "'");
        ASSERT_EQ(preset.status, 0) << look;
        EXPECT_EQ(slurp(presets / (name + ".mel")), preset.out) << name;
        // Once one look matches, the || skips the two JSON exports for the remaining looks.
        builtin = builtin || tool("export --format json --look '" + look + "'").out ==
                                 tool("export --format json --look builtin").out;
    }
    EXPECT_TRUE(builtin) << "no preset holds the built-in look";
}

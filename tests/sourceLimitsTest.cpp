// The tool's sources read on one screen: no C++ or JavaScript function under
// tool/ longer than 80 lines, no file there longer than 600. Functions are
// found by the layout the sources are formatted to: a C++ function's body
// opens with `{` alone on a line and closes with `}` at the same indentation
// (a namespace's, class's or statement's brace ends a line instead); a
// top-level JavaScript function starts at column 0 with `function` or
// `async function` and ends with `}` at column 0.
#include "toolSources.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxFunctionLines = 80;  // one screen
constexpr std::size_t kMaxFileLines = 600;

struct Function {
    std::size_t line;    // of its signature's first line, from 1
    std::size_t length;  // signature to closing brace, both included
    std::string name;
};

const std::size_t kBlank = std::string::npos;

std::size_t indentOf(const std::string& line) { return line.find_first_not_of(" \t"); }

bool startsWith(const std::string& s, const std::string& start) { return s.compare(0, start.size(), start) == 0; }

// The name a signature line declares: what comes before its first
// parenthesis, from the last space.
std::string nameIn(const std::string& signature)
{
    const std::string head = signature.substr(0, signature.find('('));
    const std::size_t space = head.find_last_of(" \t*&");
    return space == std::string::npos ? head : head.substr(space + 1);
}

// The body that opens at lines[open]: it ends with the first line after it
// at `indent` that starts with `}` (the last line where none does).
std::size_t closeOf(const std::vector<std::string>& lines, std::size_t open, std::size_t indent)
{
    std::size_t close = open + 1;
    while (close < lines.size() && !(indentOf(lines[close]) == indent && lines[close][indent] == '}'))
        ++close;
    return std::min(close, lines.size() - 1);
}

std::vector<Function> cppFunctions(const std::vector<std::string>& lines)
{
    std::vector<Function> found;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::size_t indent = indentOf(lines[i]);
        if (indent == kBlank || lines[i].find_last_not_of(" \t") != indent || lines[i][indent] != '{')
            continue;
        // The signature starts on the nearest line above at the brace's
        // indentation; its continuations are indented further.
        std::size_t first = i;
        while (first > 0) {
            const std::size_t at = indentOf(lines[first - 1]);
            if (at == kBlank || at < indent)
                break;
            --first;
            if (at == indent)
                break;
        }
        const std::size_t close = closeOf(lines, i, indent);
        found.push_back({first + 1, close - first + 1, nameIn(lines[first].substr(indentOf(lines[first])))});
        i = close;  // what the body holds belongs to this function
    }
    return found;
}

std::vector<Function> jsFunctions(const std::vector<std::string>& lines)
{
    std::vector<Function> found;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!startsWith(lines[i], "function ") && !startsWith(lines[i], "async function "))
            continue;
        const std::size_t close = closeOf(lines, i, 0);
        const std::string rest = lines[i].substr(lines[i].find("function ") + 9);
        found.push_back({i + 1, close - i + 1, rest.substr(0, rest.find('('))});
        i = close;
    }
    return found;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t eol; (eol = text.find('\n', at)) != std::string::npos; at = eol + 1)
        lines.push_back(text.substr(at, eol - at));
    return lines;
}

TEST(SourceLimits, FunctionsAreMeasuredFromSignatureToClosingBrace)
{
    const std::vector<Function> cpp = cppFunctions(linesOf("namespace a {\n"                          // 1
                                                           "\n"                                       // 2
                                                           "Mesh load(const std::string& path,\n"     // 3
                                                           "          int threads)\n"                 // 4
                                                           "{\n"                                      // 5
                                                           "    for (int i = 0; i < 3; ++i) {\n"      // 6
                                                           "        auto f = [&](int k) {\n"          // 7
                                                           "        };\n"                             // 8
                                                           "    }\n"                                  // 9
                                                           "    {\n"                                  // 10
                                                           "    }\n"                                  // 11
                                                           "}\n"                                      // 12
                                                           "class Reader {\n"                         // 13
                                                           "public:\n"                                // 14
                                                           "    Reader(int fd)\n"                     // 15
                                                           "        : fd_(fd)\n"                      // 16
                                                           "    {\n"                                  // 17
                                                           "    }\n"                                  // 18
                                                           "    Read next(int wait)\n"                // 19
                                                           "    {\n"                                  // 20
                                                           "        return {};\n"                     // 21
                                                           "    }\n"                                  // 22
                                                           "};\n"                                     // 23
                                                           "bool Key::operator<(const Key& o) const\n"  // 24
                                                           "{\n"                                      // 25
                                                           "}\n"));                                   // 26
    ASSERT_EQ(cpp.size(), 4u);
    EXPECT_EQ(cpp[0].name, "load");
    EXPECT_EQ(cpp[0].line, 3u);
    EXPECT_EQ(cpp[0].length, 10u);  // the inner block and the lambda are its own
    EXPECT_EQ(cpp[1].name, "Reader");
    EXPECT_EQ(cpp[1].line, 15u);
    EXPECT_EQ(cpp[1].length, 4u);
    EXPECT_EQ(cpp[2].name, "next");
    EXPECT_EQ(cpp[2].length, 4u);
    EXPECT_EQ(cpp[3].name, "Key::operator<");
    EXPECT_EQ(cpp[3].length, 3u);

    const std::vector<Function> js = jsFunctions(linesOf("const page = {\n"
                                                         "};\n"
                                                         "async function start() {\n"
                                                         "    if (x) {\n"
                                                         "    }\n"
                                                         "}\n"
                                                         "function orbit(d) {\n"
                                                         "}\n"));
    ASSERT_EQ(js.size(), 2u);
    EXPECT_EQ(js[0].name, "start");
    EXPECT_EQ(js[0].line, 3u);
    EXPECT_EQ(js[0].length, 4u);
    EXPECT_EQ(js[1].name, "orbit");
    EXPECT_EQ(js[1].length, 2u);
}

TEST(SourceLimits, NoToolFunctionIsLongerThan80Lines)
{
    std::size_t measured = 0;
    for (const toolsrc::SourceFile& file : toolsrc::toolSources({".h", ".cpp", ".js"})) {
        const std::vector<Function> functions =
            toolsrc::endsWith(file.path, ".js") ? jsFunctions(file.lines) : cppFunctions(file.lines);
        measured += functions.size();
        for (const Function& f : functions)
            if (f.length > kMaxFunctionLines)
                ADD_FAILURE() << file.path << ":" << f.line << ": " << f.name << " is " << f.length
                              << " lines long, more than " << kMaxFunctionLines;
    }
    // The sources are where they are expected and laid out as expected.
    EXPECT_GT(measured, 300u);
}

TEST(SourceLimits, NoToolFileIsLongerThan600Lines)
{
    const std::vector<toolsrc::SourceFile> files = toolsrc::toolSources();
    EXPECT_GT(files.size(), 50u);
    for (const toolsrc::SourceFile& file : files)
        if (file.lines.size() > kMaxFileLines)
            ADD_FAILURE() << file.path << ": " << file.lines.size() << " lines long, more than " << kMaxFileLines;
}

}  // namespace

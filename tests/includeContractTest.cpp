// What each folder of the tool may include, held by its main header (FOLDER.h,
// named as the folder) in one line of its opening comment:
//
//   // May include: core/ look/ "mayaHost.h" <nlohmann/ <tiny_obj_loader.h>
//
// `NAME/` is another folder of the tool ("NAME/HEADER.h"); "HEADER.h" a
// header from outside the tool by its quoted name (the host stand-ins'); an
// angle-bracket name ending in `/` a library's headers under that prefix, any
// other an exact header. A file may always include its own folder's headers,
// and the C and C++ standard libraries' and the POSIX headers the tool uses.
// tool/engine/engine.h gathers the engine's parts: files directly in
// tool/engine/ may include every folder under it. No part of the engine may
// name a front end among what it includes.
#include "toolSources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kEngine = "tool/engine";

// The standard libraries and the POSIX (and glibc) headers: any file may
// include these.
const std::set<std::string> kSystemHeaders = {
    // C++17
    "algorithm", "any", "array", "atomic", "bitset", "cassert", "cctype", "cerrno", "cfenv", "cfloat", "charconv",
    "chrono", "cinttypes", "climits", "clocale", "cmath", "complex", "condition_variable", "csetjmp", "csignal",
    "cstdarg", "cstddef", "cstdint", "cstdio", "cstdlib", "cstring", "ctime", "cwchar", "cwctype", "deque",
    "exception", "execution", "filesystem", "forward_list", "fstream", "functional", "future", "initializer_list",
    "iomanip", "ios", "iosfwd", "iostream", "istream", "iterator", "limits", "list", "locale", "map", "memory",
    "memory_resource", "mutex", "new", "numeric", "optional", "ostream", "queue", "random", "ratio", "regex",
    "scoped_allocator", "set", "shared_mutex", "sstream", "stack", "stdexcept", "streambuf", "string",
    "string_view", "system_error", "thread", "tuple", "type_traits", "typeindex", "typeinfo", "unordered_map",
    "unordered_set", "utility", "valarray", "variant", "vector",
    // C
    "assert.h", "ctype.h", "errno.h", "float.h", "inttypes.h", "limits.h", "math.h", "signal.h", "stddef.h",
    "stdint.h", "stdio.h", "stdlib.h", "string.h", "time.h",
    // POSIX, and glibc's malloc.h
    "arpa/inet.h", "dirent.h", "dlfcn.h", "fcntl.h", "ifaddrs.h", "malloc.h", "netdb.h", "netinet/in.h", "poll.h",
    "pthread.h", "sys/resource.h", "sys/socket.h", "sys/stat.h", "sys/types.h", "unistd.h"};

struct Contract {
    std::set<std::string> folders;         // "core"
    std::set<std::string> quoted;          // "mayaHost.h"
    std::set<std::string> exact;           // "tiny_obj_loader.h"
    std::vector<std::string> prefixes;     // "nlohmann/"
    std::vector<std::string> malformed;    // tokens of none of those forms
};

Contract parseContract(const std::string& list)
{
    Contract c;
    std::istringstream words(list);
    for (std::string w; words >> w;) {
        const std::size_t n = w.size();
        if (n > 1 && w.back() == '/' && w.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == n - 1)
            c.folders.insert(w.substr(0, n - 1));
        else if (n > 2 && w.front() == '"' && w.back() == '"')
            c.quoted.insert(w.substr(1, n - 2));
        else if (n > 3 && w.front() == '<' && toolsrc::endsWith(w, "/>"))
            c.prefixes.push_back(w.substr(1, n - 2));
        else if (n > 2 && w.front() == '<' && w.back() == '/')
            c.prefixes.push_back(w.substr(1));
        else if (n > 2 && w.front() == '<' && w.back() == '>')
            c.exact.insert(w.substr(1, n - 2));
        else
            c.malformed.push_back(w);
    }
    return c;
}

// The tool's folders of C++ sources, by name ("core", "serve"), each with the
// names of the files in it.
struct Folder {
    std::string path;  // "tool/engine/core"
    std::set<std::string> files;
    const toolsrc::SourceFile* mainHeader = nullptr;
};

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A folder may include its own headers, what its contract lists and the
// system's.
bool allowed(const Folder& own, const Contract& contract, const std::string& include)
{
    const std::string inner = include.substr(1, include.size() - 2);
    if (include.front() == '<')
        return kSystemHeaders.count(inner) || contract.exact.count(inner) ||
               std::any_of(contract.prefixes.begin(), contract.prefixes.end(),
                           [&](const std::string& p) { return inner.compare(0, p.size(), p) == 0; });
    const std::size_t slash = inner.find('/');
    if (slash == std::string::npos && own.files.count(inner))
        return true;
    if (slash != std::string::npos && slash == inner.rfind('/')) {
        const std::string folder = inner.substr(0, slash);
        if (folder == nameOf(own.path) || contract.folders.count(folder))
            return true;
    }
    return contract.quoted.count(inner) > 0;
}

class IncludeContract : public ::testing::Test {
protected:
    void SetUp() override
    {
        sources_ = toolsrc::toolSources({".h", ".cpp"});
        for (const toolsrc::SourceFile& f : sources_) {
            const std::string dir = folderOf(f.path);
            Folder& folder = folders_[nameOf(dir)];
            if (!folder.path.empty() && folder.path != dir)
                ADD_FAILURE() << dir << " and " << folder.path << " share a name, which includes cannot tell apart";
            folder.path = dir;
            folder.files.insert(nameOf(f.path));
            if (nameOf(f.path) == nameOf(dir) + ".h")
                folder.mainHeader = &f;
        }
    }

    // The May include line of a folder's main header, in its opening comment;
    // a failure, and nothing, where there is not exactly one.
    Contract contractOf(const Folder& folder) const
    {
        Contract c;
        if (folder.path == kEngine) {
            for (const auto& [name, other] : folders_)
                if (other.path.compare(0, kEngine.size() + 1, kEngine + "/") == 0)
                    c.folders.insert(name);
            return c;
        }
        if (!folder.mainHeader) {
            ADD_FAILURE() << folder.path << " has no main header " << nameOf(folder.path) << ".h";
            return c;
        }
        const std::string prefix = "// May include:";
        int found = 0;
        const std::vector<std::string>& lines = folder.mainHeader->lines;
        for (std::size_t i = 0; i < lines.size() && lines[i].compare(0, 2, "//") == 0; ++i)
            if (lines[i].compare(0, prefix.size(), prefix) == 0 && ++found == 1)
                c = parseContract(lines[i].substr(prefix.size()));
        if (found != 1)
            ADD_FAILURE() << folder.mainHeader->path << ": " << found << " lines '" << prefix
                          << "' in its opening comment, where one is needed";
        return c;
    }

    std::vector<toolsrc::SourceFile> sources_;
    std::map<std::string, Folder> folders_;
};

TEST_F(IncludeContract, EveryFolderSaysWhatItMayIncludeAndNoEnginePartNamesAFrontEnd)
{
    EXPECT_GE(folders_.size(), 8u);
    for (const auto& [name, folder] : folders_) {
        const Contract c = contractOf(folder);
        const std::string where = folder.mainHeader ? folder.mainHeader->path : folder.path;
        for (const std::string& w : c.malformed)
            ADD_FAILURE() << where << ": '" << w << "' is not NAME/, \"HEADER\", <PREFIX/ or <HEADER>";
        const bool inEngine = folder.path.compare(0, kEngine.size(), kEngine) == 0;
        for (const std::string& f : c.folders) {
            const auto other = folders_.find(f);
            if (other == folders_.end())
                ADD_FAILURE() << where << ": " << f << "/ is not a folder of the tool";
            else if (inEngine && other->second.path.compare(0, kEngine.size(), kEngine) != 0)
                ADD_FAILURE() << where << ": the engine may not include the front end " << f << "/";
        }
    }
}

TEST_F(IncludeContract, EveryFileIncludesOnlyWhatItsFolderMay)
{
    const std::regex includeLine(R"(^\s*#\s*include\s*([<"][^>"]+[>"]))");
    std::map<std::string, Contract> contracts;
    for (const auto& [name, folder] : folders_)
        contracts[name] = contractOf(folder);
    std::size_t checked = 0;
    for (const toolsrc::SourceFile& f : sources_) {
        const std::string name = nameOf(folderOf(f.path));
        for (std::size_t i = 0; i < f.lines.size(); ++i) {
            std::smatch m;
            if (f.lines[i].find("include") == std::string::npos || !std::regex_search(f.lines[i], m, includeLine))
                continue;
            ++checked;
            if (!allowed(folders_[name], contracts[name], m[1]))
                ADD_FAILURE() << f.path << ":" << i + 1 << ": includes " << m[1] << ", which "
                              << (folders_[name].mainHeader ? folders_[name].mainHeader->path : folderOf(f.path))
                              << " does not allow";
        }
    }
    EXPECT_GT(checked, 300u);
}

TEST(IncludeContractLine, ReadsFoldersHostHeadersAndLibraries)
{
    const Contract c = parseContract(R"( core/ look/ "mayaHost.h" <nlohmann/ <CLI/> <httplib.h> Imath)");
    EXPECT_EQ(c.malformed, std::vector<std::string>{"Imath"});
    Folder serve{"tool/serve", {"serve.h", "routes.cpp"}};
    for (const char* include : {"\"routes.cpp\"", "\"serve/serve.h\"", "\"core/errors.h\"", "\"look/look.h\"",
                                "\"mayaHost.h\"", "<nlohmann/json.hpp>", "<CLI/CLI.hpp>", "<httplib.h>", "<vector>",
                                "<sys/socket.h>"})
        EXPECT_TRUE(allowed(serve, c, include)) << include;
    for (const char* include : {"\"errors.h\"", "\"render/render.h\"", "\"core/x/y.h\"", "\"mrHost.h\"",
                                "<nlohmann.hpp>", "<httplib.hpp>", "<embree3/rtcore.h>", "<mayaHost.h>"})
        EXPECT_FALSE(allowed(serve, c, include)) << include;
}

}  // namespace

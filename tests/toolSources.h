// The tool's source files as lines of text, for the tests that hold its
// sources to the house rules (function and file lengths, what each folder may
// include).
#ifndef COOLWARM_TEST_TOOL_SOURCES_H
#define COOLWARM_TEST_TOOL_SOURCES_H

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace toolsrc {

struct SourceFile {
    std::string path;  // from the source folder, "tool/serve/routes.cpp"
    std::vector<std::string> lines;
};

inline std::vector<std::string> readLines(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

inline bool endsWith(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Every file under tool/ whose name ends with one of `suffixes` (every file
// when none is given), in the order of their paths.
inline std::vector<SourceFile> toolSources(const std::vector<std::string>& suffixes = {})
{
    namespace fs = std::filesystem;
    const fs::path root = COOLWARM_SOURCE_DIR;
    std::vector<SourceFile> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root / "tool")) {
        if (!e.is_regular_file())
            continue;
        const std::string name = e.path().filename().string();
        if (!suffixes.empty() &&
            std::none_of(suffixes.begin(), suffixes.end(), [&](const std::string& s) { return endsWith(name, s); }))
            continue;
        files.push_back({e.path().lexically_relative(root).generic_string(), readLines(e.path())});
    }
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    return files;
}

}  // namespace toolsrc

#endif

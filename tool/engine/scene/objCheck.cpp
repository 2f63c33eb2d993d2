/*
 * Checks an OBJ file line by line and throws InputError at the first fault it finds. checkObjFile
 * first requires a regular file. It then strips each line after '#' and looks only at v, vt, vn
 * and f lines; all other lines are skipped. Each v, vt and vn line adds to one of three running
 * counts, and checkCorner tests every corner of an f line against the elements counted above it.
 */
#include "objCheck.h"

#include "core/errors.h"
#include "core/fileInput.h"
#include "core/workLimits.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace cwtool {

namespace {

// Keeps messages short for huge indices: a 30-digit index shows as its first 21 characters plus
// "...", 24 in all, while one of 24 characters or fewer shows whole.
std::string shortIndex(const std::string& index) { return index.size() > 24 ? index.substr(0, 21) + "..." : index; }

// One corner of an f line ("v", "v/t", "v//n", "v/t/n"): each index a whole
// number that fits, a negative one counting back from the elements so far,
// never before the first. `counts`: the v, vt and vn lines so far.
void checkCorner(const std::string& word, const long long counts[3], const std::string& at)
{
    static const char* const kKinds[3] = {"vertex", "texture coordinate", "normal"};
    std::size_t start = 0;
    // The loop ends once start passes the end: for "7/2", start becomes 2 and then 4, past its 3
    // characters, so a third part is never read.
    for (int part = 0; part < 3 && start <= word.size(); ++part) {
        std::size_t slash = word.find('/', start);
        if (slash == std::string::npos)
            slash = word.size();
        const std::string index = word.substr(start, slash - start);
        start = slash + 1;
        // An empty texture or normal part, as in "v//n" or a trailing slash in "5/", is allowed;
        // an empty vertex part is not.
        if (index.empty() && part > 0)
            continue;
        const std::size_t digits = index.size() - (index[0] == '-' ? 1 : 0);
        if (index.empty() || digits == 0 || index.find_first_not_of("0123456789", index.size() - digits) !=
                                                std::string::npos)
            throw InputError(at + "'" + word + "': '" + index + "' is not a " + kKinds[part] + " index");
        // More than 10 digits cannot fit an int, so strtoll is skipped for them. Up to 10 digits
        // fit a long long, and the INT_MAX test below rejects values such as 2147483648 or
        // INT_MIN.
        const long long value = digits > 10 ? 0 : std::strtoll(index.c_str(), nullptr, 10);
        if (digits > 10 || value > INT_MAX || value < -static_cast<long long>(INT_MAX))
            throw InputError(at + "'" + word + "': the " + kKinds[part] + " index " + shortIndex(index) +
                             " is too large");
        if (value == 0)
            throw InputError(at + "'" + word + "': " + kKinds[part] + " indices start at 1");
        // With 3 vertices so far, -3 reaches the first and passes; -4 leaves -1 and throws.
        if (value < 0 && counts[part] + value < 0)
            throw InputError(at + "'" + word + "': the " + kKinds[part] + " index " + index + " counts back past "
                             "the first (" + std::to_string(counts[part]) + " so far)");
    }
}

}  // namespace

void checkObjFile(const std::string& path, const std::string& label)
{
    // Messages name the file as the --scene option unless a label is given.
    const std::string what = label.empty() ? "--scene '" + path + "'" : label;
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        throw InputError(what + ": cannot open the file: " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))  // a device or a pipe may never end
        throw InputError(what + ": is " + fileKind(st.st_mode) + ", not a regular file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw InputError(what + ": cannot open the file: " + std::strerror(errno));
    std::string line;
    long long counts[3] = {0, 0, 0};  // v, vt and vn lines so far
    for (int number = 1; std::getline(in, line); ++number) {
        // A line holding only a comment yields no keyword and is skipped.
        const std::size_t hash = line.find('#');
        std::istringstream words(line.substr(0, hash));
        std::string keyword;
        if (!(words >> keyword) || (keyword != "v" && keyword != "vn" && keyword != "vt" && keyword != "f"))
            continue;
        const std::string at = what + ": line " + std::to_string(number) + ": ";
        if (keyword == "f") {
            for (std::string word; words >> word;)
                checkCorner(word, counts, at);
            continue;
        }
        // v, vt and vn map to counts 0, 1 and 2, the same order as checkCorner's parts.
        ++counts[keyword == "v" ? 0 : keyword == "vt" ? 1 : 2];
        int count = 0;
        for (std::string word; words >> word; ++count) {
            char* end = nullptr;
            errno = 0;
            // The whole word must parse: "1.5x" stops at 'x' and throws.
            const double v = std::strtod(word.c_str(), &end);
            if (end == word.c_str() || *end)
                throw InputError(at + "'" + word + "' is not a number");
            if (!isSingle(v))
                throw InputError(at + notSingle(word));
            // Plain decimal only: the OBJ reader takes "0x10" as 0.
            if (word.find_first_not_of("0123456789+-.eE") != std::string::npos)
                throw InputError(at + "'" + word + "' is not a decimal number");
        }
        // A vt line needs at least one number, and v and vn lines need three; extra numbers are
        // accepted.
        const int needed = keyword == "vt" ? 1 : 3;
        if (count < needed)
            throw InputError(at + "'" + keyword + "' takes " + std::to_string(needed) + " numbers, got " +
                             std::to_string(count));
    }
    // getline stops both at end of file and on failure; only bad() tells a failed read apart, so
    // it is tested after the loop.
    if (in.bad())
        throw InputError(what + ": reading failed: " + std::strerror(errno));
}

}  // namespace cwtool

/*
 * Reads the user's NAME=VALUE settings and comma-separated number lists into doubles, writes
 * floats and doubles back as the shortest text that reads back exactly, and converts renderers to
 * and from their names. parseSetting takes the boolean words itself and hands every other value to
 * parseNumbers, allowing 1 to 64 numbers. parseRenderer matches against rendererName, so each
 * renderer's name is spelled in one place only.
 */
#include "setting.h"

#include "errors.h"
#include "workLimits.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace cwtool {

Setting parseSetting(const std::string& text)
{
    const std::size_t eq = text.find('=');
    // find takes the first '=', so "a=b=c" gives the name "a" and the value "b=c", which then
    // fails as not a number. "=0.5", "color=" and text with no '=' are refused here.
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
        throw InputError("--set '" + text + "': expected NAME=VALUE, such as color=0.8,0.3,0.1");
    Setting s;
    s.name = text.substr(0, eq);
    const std::string value = text.substr(eq + 1);
    // The boolean words become the single number 1 or 0, so the host gets them the same way as a
    // number.
    if (value == "true" || value == "on") {
        s.numbers = {1.0};
        return s;
    }
    if (value == "false" || value == "off") {
        s.numbers = {0.0};
        return s;
    }
    // The value cannot be empty after the check above, so back() is safe. This gives a clearer
    // message than the count check in parseNumbers.
    if (value.back() == ',')
        throw InputError("--set '" + text + "': a value is missing after the last comma");
    // As many numbers as anything takes and more: the host names the count it wants.
    s.numbers = parseNumbers(value, "--set '" + text + "'", 1, 64);
    return s;
}

std::vector<double> parseNumbers(const std::string& text, const std::string& what, std::size_t least,
                                 std::size_t most)
{
    std::vector<double> out;
    std::stringstream parts(text);
    std::string part;
    while (std::getline(parts, part, ',')) {
        char* end = nullptr;
        const double v = std::strtod(part.c_str(), &end);
        // strtod must use up the whole part: "1x" leaves end on 'x'. strtod skips leading spaces,
        // so " 1" passes but "1 " does not.
        if (part.empty() || *end)
            throw InputError(what + ": '" + part + "' is not a number");
        if (!isSingle(v))
            throw InputError(what + ": " + notSingle(part));
        out.push_back(v);
    }
    // With least 2 and most 3, "1" fails with "expected 2 to 3 numbers". When least equals most,
    // the range is dropped from the message.
    if (text.empty() || text.back() == ',' || out.size() < least || out.size() > most)
        throw InputError(what + ": expected " + std::to_string(least) +
                         (most > least ? " to " + std::to_string(most) : "") + " numbers separated by commas");
    return out;
}

std::size_t formatFloat(float value, char* text)
{
    // Non-finite values are spelled out ahead of to_chars, so a NaN with its sign bit set still
    // gives "nan".
    const char* special = std::isnan(value) ? "nan" : std::isinf(value) ? (value > 0 ? "inf" : "-inf") : nullptr;
    if (special) {
        const std::size_t n = std::strlen(special);
        std::memcpy(text, special, n);
        return n;
    }
    // The shortest text that reads back as the same single-precision value.
    return static_cast<std::size_t>(std::to_chars(text, text + kFloatText, value).ptr - text);
}

std::string formatFloat(float value)
{
    char text[kFloatText];
    return std::string(text, formatFloat(value, text));
}

std::string formatDouble(double value)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
    // The shortest text that reads back as the same double.
    char text[32];
    // to_chars with no format or precision writes the shortest round-trip form, and 32 bytes holds
    // any double's text.
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

const char* rendererName(Renderer renderer)
{
    // Any value other than Maya or MentalRay maps to "both".
    return renderer == Renderer::Maya ? "maya" : renderer == Renderer::MentalRay ? "mentalray" : "both";
}

bool parseRenderer(const std::string& text, Renderer& renderer)
{
    // The match is exact and case-sensitive. On no match, renderer is left unchanged and false is
    // returned.
    for (Renderer r : {Renderer::Maya, Renderer::MentalRay, Renderer::Both})
        if (text == rendererName(r)) {
            renderer = r;
            return true;
        }
    return false;
}

}  // namespace cwtool

// Plain data shared by every part of the engine and every front end, free of
// the host APIs: a named value as the user gives it, which deliverables draw,
// and numbers as text that reads back exactly.
#ifndef COOLWARM_TOOL_SETTING_H
#define COOLWARM_TOOL_SETTING_H

#include <cstddef>
#include <string>
#include <vector>

namespace cwtool {

// NAME=VALUE, VALUE being numbers separated by commas or a boolean word.
struct Setting {
    std::string name;
    std::vector<double> numbers;
};

// Throws InputError naming the text when it is not NAME=VALUE.
Setting parseSetting(const std::string& text);

// Which deliverables draw a picture: the Maya node, the mental ray shader, or
// both side by side (Maya on the left).
enum class Renderer { Maya, MentalRay, Both };
// "maya", "mentalray" or "both", as the command line and the API name them.
const char* rendererName(Renderer renderer);
bool parseRenderer(const std::string& text, Renderer& renderer);
inline bool drawsMaya(Renderer r) { return r != Renderer::MentalRay; }
inline bool drawsMentalRay(Renderer r) { return r != Renderer::Maya; }

// Numbers separated by commas, from `least` to `most` of them; throws
// InputError starting with `what` for anything else.
std::vector<double> parseNumbers(const std::string& text, const std::string& what, std::size_t least,
                                 std::size_t most);

// Shortest decimal text that reads back as the same single-precision value;
// "inf", "-inf" or "nan" for a value that is not finite.
std::string formatFloat(float value);
// The same text into `text` (at least kFloatText bytes, not terminated); returns its length.
constexpr std::size_t kFloatText = 32;
std::size_t formatFloat(float value, char* text);
// Shortest decimal text that reads back as the same double.
std::string formatDouble(double value);

}  // namespace cwtool

#endif

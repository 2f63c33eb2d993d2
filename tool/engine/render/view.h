// The views a picture is shown through: the exposure (stops) and a view of
// the configuration the tool ships (views.ocio, read through OpenColorIO),
// baked into a table once per render so that storing a pixel is a lookup.
#ifndef COOLWARM_TOOL_VIEW_H
#define COOLWARM_TOOL_VIEW_H

#include <memory>
#include <string>
#include <vector>

namespace cwtool {

inline constexpr char kStandardView[] = "standard";
// Most stops --exposure may move a picture either way.
inline constexpr float kMaxExposure = 16.0f;

// The views of the shipped configuration, the standard one first.
const std::vector<std::string>& viewNames();
bool isViewName(const std::string& name);
// "standard, soft": for messages.
std::string viewNameList();

class DisplayView {
public:
    // Throws InputError naming `what` for a view the configuration lacks.
    DisplayView(const std::string& view, float exposure, const std::string& what = "--view");

    // The display value (0..1, sRGB-encoded) of one linear value.
    float display(float linear) const;
    // Its 8-bit code.
    unsigned char code(float linear) const
    {
        return static_cast<unsigned char>(display(linear) * 255.0f + 0.5f);
    }

private:
    float gain_;
    std::vector<float> table_;
};

// The view a picture goes through; null for the standard view at no
// exposure, which the plain sRGB encoding gives exactly.
std::shared_ptr<const DisplayView> displayView(const std::string& view, float exposure,
                                               const std::string& what = "--view");

// The configuration as the tool ships it (OpenColorIO's text format).
const char* viewsConfigText();

}  // namespace cwtool

#endif

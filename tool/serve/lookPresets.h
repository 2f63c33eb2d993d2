// The looks the Maya module ships as attribute presets, built into the
// executable from node/presets/looks/ for the page to offer.
#ifndef COOLWARM_TOOL_LOOKPRESETS_H
#define COOLWARM_TOOL_LOOKPRESETS_H

namespace cwtool {

struct LookPreset {
    const char* name;  // the preset's name in Maya's Presets menu
    const char* look;  // the look file's text
};

extern const LookPreset kLookPresets[];
extern const int kLookPresetCount;

}  // namespace cwtool

#endif

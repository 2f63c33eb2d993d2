// Views through OpenColorIO: the shipped configuration is read once; each
// view and exposure is sampled into a table of display values.
#include "view.h"

#include "core/errors.h"
#include "core/setting.h"

#include <OpenColorIO/OpenColorIO.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace OCIO = OCIO_NAMESPACE;

namespace cwtool {

// The shipped configuration's text; viewsConfig parses it.
extern const char kViewsConfig[];  // views.ocio, built in

namespace {

const char kDisplay[] = "sRGB";
const char kSceneLinear[] = "linear";

// The table runs over linear values 0..kTop, spaced by the square of its
// index so that the steep dark end of the sRGB curve gets most entries; past
// kTop every view shows white.
const int kEntries = 4096;
const float kTop = 16.0f;

// Parsed and validated once, on the first call; an OpenColorIO error becomes a runtime_error, and
// since the static is then left unset, the next call tries again.
OCIO::ConstConfigRcPtr viewsConfig()
{
    static const OCIO::ConstConfigRcPtr config = [] {
        try {
            std::istringstream text(kViewsConfig);
            OCIO::ConstConfigRcPtr c = OCIO::Config::CreateFromStream(text);
            c->validate();
            return c;
        } catch (const OCIO::Exception& e) {
            throw std::runtime_error(std::string("the built-in views configuration: ") + e.what());
        }
    }();
    return config;
}

}  // namespace

// The display's views in the configuration's order, read once.
const std::vector<std::string>& viewNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        const OCIO::ConstConfigRcPtr config = viewsConfig();
        for (int i = 0; i < config->getNumViews(kDisplay); ++i)
            n.push_back(config->getView(kDisplay, i));
        return n;
    }();
    return names;
}

bool isViewName(const std::string& name)
{
    const std::vector<std::string>& names = viewNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string viewNameList()
{
    std::string list;
    for (const std::string& n : viewNames())
        list += (list.empty() ? "" : ", ") + n;
    return list;
}

// gain_ is 2^exposure: one stop up doubles every linear value before the lookup.
DisplayView::DisplayView(const std::string& view, float exposure, const std::string& what)
    : gain_(std::exp2(exposure)), table_(kEntries + 1)
{
    if (!isViewName(view))
        throw InputError(what + " '" + view + "': expected one of " + viewNameList());
    // Written as a negation so that a NaN exposure is rejected too.
    if (!(std::abs(exposure) <= kMaxExposure))
        throw InputError("--exposure " + formatFloat(exposure) + ": expected -16 to 16 stops");
    std::vector<float> rgb(3 * table_.size());
    // Entry i starts as the grey kTop * (i / kEntries)^2: entry 1024 holds 16 * 0.25^2 = 1.0.
    for (int i = 0; i <= kEntries; ++i) {
        const float u = static_cast<float>(i) / kEntries;
        std::fill_n(&rgb[3 * i], 3, kTop * u * u);
    }
    try {
        const OCIO::ConstProcessorRcPtr p =
            viewsConfig()->getProcessor(kSceneLinear, kDisplay, view.c_str(), OCIO::TRANSFORM_DIR_FORWARD);
        // One row of kEntries + 1 pixels, three channels, transformed in place.
        OCIO::PackedImageDesc desc(rgb.data(), static_cast<long>(table_.size()), 1, 3);
        p->getDefaultCPUProcessor()->apply(desc);
    } catch (const OCIO::Exception& e) {
        throw std::runtime_error("the view '" + view + "': " + e.what());
    }
    // Only the first channel of each transformed grey is kept, clamped to 0..1.
    for (std::size_t i = 0; i < table_.size(); ++i)
        table_[i] = std::clamp(rgb[3 * i], 0.0f, 1.0f);
}

float DisplayView::display(float linear) const
{
    const float x = linear * gain_;
    if (!(x > 0.0f))  // NaN too
        return table_.front();
    // Inverts the table's square spacing: x = 1.0 gives sqrt(1 / 16) * 4096 = 1024, then
    // interpolates between entries 1024 and 1025.
    const float at = std::sqrt(x / kTop) * kEntries;
    // Also catches an infinite value.
    if (!(at < kEntries))
        return table_.back();
    const int i = static_cast<int>(at);
    const float t = at - static_cast<float>(i);
    return table_[i] + t * (table_[i + 1] - table_[i]);
}

std::shared_ptr<const DisplayView> displayView(const std::string& view, float exposure, const std::string& what)
{
    // Null tells the caller to use the plain sRGB curve.
    if (view == kStandardView && exposure == 0.0f)
        return nullptr;
    return std::make_shared<const DisplayView>(view, exposure, what);
}

const char* viewsConfigText() { return kViewsConfig; }

}  // namespace cwtool

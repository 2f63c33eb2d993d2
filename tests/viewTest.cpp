// The views pictures are shown through: the shipped configuration read
// through OpenColorIO, baked into a table, and what it does to the pixels.
#include "core/errors.h"
#include "render/image.h"
#include "render/view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace cwtool;

namespace {

// The table is interpolated: one 8-bit code either way of the exact curve.
constexpr int kCodeTol = 1;

int codeDifference(unsigned char a, unsigned char b) { return std::abs(int(a) - int(b)); }

}  // namespace

TEST(Views, TheShippedConfigurationOffersTheStandardViewFirstAndASoftOne)
{
    ASSERT_GE(viewNames().size(), 2u);
    EXPECT_EQ(viewNames()[0], kStandardView);
    EXPECT_TRUE(isViewName("soft"));
    EXPECT_FALSE(isViewName("Standard"));
    EXPECT_FALSE(isViewName(""));
    EXPECT_EQ(viewNameList(), "standard, soft");
    // The plain sRGB encoding is exact: no table stands in for it.
    EXPECT_EQ(displayView(kStandardView, 0.0f), nullptr);
    EXPECT_NE(displayView(kStandardView, 0.5f), nullptr);
    EXPECT_NE(displayView("soft", 0.0f), nullptr);
}

TEST(Views, TheStandardViewIsTheSrgbCurveAndExposureScalesBeforeIt)
{
    const DisplayView plain(kStandardView, 0.0f), brighter(kStandardView, 1.0f), darker(kStandardView, -2.0f);
    for (float x = 0.0f; x <= 1.25f; x += 1.0f / 4096.0f) {
        EXPECT_LE(codeDifference(plain.code(x), encodeSrgb(x)), kCodeTol) << x;
        EXPECT_LE(codeDifference(brighter.code(x), encodeSrgb(2.0f * x)), kCodeTol) << x;
        EXPECT_LE(codeDifference(darker.code(x), encodeSrgb(0.25f * x)), kCodeTol) << x;
    }
    // The built-in scene's background shows as the panel's grey.
    EXPECT_EQ(plain.code(0.6f), 0xCB);
    // What no table covers: black below zero and not-a-number, white above.
    EXPECT_EQ(plain.code(-1.0f), 0);
    EXPECT_EQ(plain.code(std::nanf("")), 0);
    EXPECT_EQ(plain.code(1e30f), 255);
}

TEST(Views, TheSoftViewKeepsTheDarksAndRollsTheHighlightsOffToWhite)
{
    const DisplayView soft("soft", 0.0f);
    // Slope one at black: the darks as the standard view shows them.
    for (float x = 0.0f; x <= 0.02f; x += 0.0005f)
        EXPECT_LE(codeDifference(soft.code(x), encodeSrgb(x)), kCodeTol) << x;
    // Mid-grey nearly where it was; 1.0 is no longer white; about 2 is.
    EXPECT_NEAR(soft.display(0.18f), 0.444f, 0.005f);
    EXPECT_LT(soft.code(1.0f), 220);
    EXPECT_GT(soft.code(1.0f), 200);
    EXPECT_GE(soft.code(2.1f), 254);
    // Never darker for a brighter value.
    float last = 0.0f;
    for (float x = 0.0f; x <= 8.0f; x += 0.01f) {
        EXPECT_GE(soft.display(x), last) << x;
        last = soft.display(x);
    }
}

TEST(Views, AViewTheConfigurationLacksIsRefusedByName)
{
    try {
        DisplayView("glow", 0.0f, "view");
        ADD_FAILURE();
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), "view 'glow': expected one of standard, soft");
    }
    EXPECT_THROW(DisplayView(kStandardView, 17.0f), InputError);
    EXPECT_THROW(DisplayView(kStandardView, std::nanf("")), InputError);
}

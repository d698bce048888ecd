// The form as data: the tab sequence, the start focus and the geometry at several densities.
#include "ui/form.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(Form, TabGoesThroughExitEditAndFixSkippingTheGroupBoxAndTheFolderButton) {
    EXPECT_EQ(ui::tabSequence(), (std::vector<std::string_view>{"Button2", "edData", "Button1"}));
    EXPECT_EQ(ui::startFocus(), "Button2");
}

TEST(Form, ControlsInTheGroupBoxAreScaledWithTheBoxAtEveryDensity) {
    const struct {
        int dpi;
        const char* control;
        ui::Rect onForm;
    } cases[] = {
        {96, "edData", {15, 22, 250, 21}},        {96, "SpeedButton1", {269, 22, 23, 22}},
        {96, "Button1", {6, 58, 143, 25}},        {120, "edData", {19, 28, 313, 26}},
        {120, "SpeedButton1", {337, 28, 29, 28}}, {120, "Button2", {198, 73, 179, 31}},
        {144, "edData", {23, 33, 375, 32}},       {144, "GroupBox1", {9, 9, 443, 69}},
        {144, "Button1", {9, 87, 215, 38}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dpi) + " " + c.control);
        EXPECT_EQ(ui::onFormScaled(ui::control(c.control), c.dpi), c.onForm);
    }
    EXPECT_EQ(ui::onForm(ui::control("edData")), (ui::Rect{15, 22, 250, 21}));
}

TEST(Form, ScalingRoundsHalvesAwayFromZeroAsMulDiv) {
    EXPECT_EQ(ui::scaled(-11, 120), -14);  // -13.75
    EXPECT_EQ(ui::scaled(-11, 144), -17);  // -16.5
    EXPECT_EQ(ui::scaled(25, 144), 38);    // 37.5
    EXPECT_EQ(ui::scaled(308, 96), 308);
}

TEST(Form, AControlItDoesNotHaveIsRefused) {
    EXPECT_THROW((void)ui::control("Button3"), std::out_of_range);
}

}  // namespace

// The form as data: the tab sequence, the start focus and the geometry at several densities.
#include "ui/form.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string_view>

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

// A window whose members hold their own names: each control of the table reaches the member
// of its name, and a control added to the table without a member would not.
struct NamedMembers {
    std::string_view Button2 = "Button2";
    std::string_view GroupBox1 = "GroupBox1";
    std::string_view SpeedButton1 = "SpeedButton1";
    std::string_view edData = "edData";
    std::string_view Button1 = "Button1";
};

TEST(Form, EveryControlReachesTheFrontEndMemberOfItsName) {
    NamedMembers window;
    for (const ui::Control& c : ui::controls)
        EXPECT_EQ(ui::controlMember<std::string_view>(window, c.name), c.name);
    std::string_view& member = ui::controlMember<std::string_view&>(window, "edData");
    EXPECT_EQ(&member, &window.edData) << "a reference reaches the member itself";
}

TEST(Form, AControlItDoesNotHaveIsRefused) {
    EXPECT_THROW((void)ui::control("Button3"), std::out_of_range);
    NamedMembers window;
    EXPECT_THROW((void)ui::controlMember<std::string_view>(window, "Button3"), std::out_of_range);
}

}  // namespace

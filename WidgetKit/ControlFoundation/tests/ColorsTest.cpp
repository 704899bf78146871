#include "WidgetKit/ControlFoundation/Colors.h"

#include "PaneShim/WindowLayer/Message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using Quendra::Colors;
using Quendra::kFollowSystemColor;
using Quendra::UI::Color;
namespace Id = Quendra::ColorId;

namespace {

// Every test starts from the built-in table with its own cells.
class ColorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        table = Colors::Instance();
        std::vector<std::uint32_t*> own;
        for (int i = 0; i < table->Count(); ++i)
            own.push_back(&Quendra::ColorsPointedDefault[i]);
        table->InitPointersFromArray(own.data(), static_cast<int>(own.size()));
        table->Defaults();
    }
    void TearDown() override { SetUp(); }

    Colors* table = nullptr;
};

TEST_F(ColorsTest, BuiltInTableIsTheDarkWarmThemeWithTheGivenNames) {
    EXPECT_GE(table->Count(), 336);
    EXPECT_STREQ(table->GetInfo(Id::BackgroundWindows)->name, "Background: windows");
    EXPECT_STREQ(table->GetInfo(Id::IconsDark)->name, "Icons (dark)");
    EXPECT_STREQ(table->GetInfo(Id::ListBoxTextError)->name, "List Box Text Error (e.g. missing plugin)");
    EXPECT_EQ(table->Get(Id::BackgroundWindows), 0x00322B28u);
    EXPECT_EQ(table->Get(Id::Text), 0x00FAF9F8u);
    EXPECT_EQ(table->Get(Id::TextDisabledDark), 0x00898683u);
    // Light text on every background id of the dark theme.
    for (auto background : {Id::BackgroundWindows, Id::BackgroundDarkPanes, Id::ControlsBackground,
                            Id::ListBoxBackgroundActual, Id::ListViewBackground})
        EXPECT_GT(Colors::Luminance(table->Get(Id::Text)) - Colors::Luminance(table->Get(background)), 150)
            << background;
}

TEST_F(ColorsTest, SystemColourMarkerFollowsThePlatformOnlyWhereOneExists) {
    *table->GetInfo(Id::Text)->value = kFollowSystemColor;
    *table->GetInfo(Id::TracksPerimeter)->value = kFollowSystemColor;
    EXPECT_EQ(table->Get(Id::Text), GetSysColor(18));
    EXPECT_EQ(table->Get(Id::TracksPerimeter), 0u);
    EXPECT_EQ(table->GetColor(Id::TracksPerimeter).GetValue(), 0xFF000000u);
    bool isSystem = false;
    EXPECT_EQ(Colors::GetSystemColor(Id::TextDisabled, &isSystem), GetSysColor(17));
    EXPECT_TRUE(isSystem);
    Colors::GetSystemColor(Id::TracksPerimeter, &isSystem);
    EXPECT_FALSE(isSystem);

    EXPECT_FALSE(table->UsingWindowsBaseColor());
    *table->GetInfo(Id::BackgroundWindows)->value = kFollowSystemColor;
    EXPECT_TRUE(table->UsingWindowsBaseColor());
}

TEST_F(ColorsTest, ColourFormsAndAlphas) {
    table->SetColor(Id::SelectionFrame, Color(0x80102030u));
    EXPECT_EQ(table->Get(Id::SelectionFrame), 0x00302010u);
    EXPECT_EQ(table->GetColor(Id::SelectionFrame).GetValue(), 0xFF102030u);
    EXPECT_EQ(table->GetColorWithA(Id::SelectionFrame).GetValue(), 0x80102030u);
    EXPECT_EQ(table->GetColorWithA(Id::Waveform).GetAlpha(), 112);
    // Translucent overlays take their alpha from the built-in defaults.
    EXPECT_EQ(table->GetColorAlpha(Id::TemporalSelectionTimeline), 60);
    EXPECT_EQ(table->GetColorAlpha(Id::LoopVerticalBar), 40);
    EXPECT_EQ(table->GetColorAlpha(Id::MutedPartWaveformOverlay), 135);

    EXPECT_EQ(Colors::Resolve(Id::ExplicitColor, COLORREF{0x00123456}), 0x00123456u);
    EXPECT_EQ(Colors::Resolve(Id::ExplicitColor, Color(0x40ABCDEFu)).GetValue(), 0x40ABCDEFu);
    EXPECT_EQ(Colors::Resolve(Id::Text, COLORREF{0x00123456}), 0x00FAF9F8u);
    EXPECT_EQ(Colors::RGBAToColor(0x20, 0x00332211).GetValue(), 0x20112233u);
    EXPECT_EQ(Colors::HoverVeil().GetValue(), 0x0EFFFFFFu);
}

TEST_F(ColorsTest, ChannelArithmeticTruncatesAndClamps) {
    struct Case {
        COLORREF colour;
        float delta;
        COLORREF expected;
    };
    for (const Case& c : {Case{0x00102030, -2.7f, 0x000E1E2E}, Case{0x00102030, 2.7f, 0x00122232},
                          Case{0x00FF0001, 5.0f, 0x00FF0506}, Case{0x00FF0001, -5.0f, 0x00FA0000}}) {
        *table->GetInfo(Id::SelectionFrame)->value = c.colour;
        EXPECT_EQ(table->Get(Id::SelectionFrame, c.delta), c.expected)
            << std::hex << c.colour << " " << c.delta;
    }
    *table->GetInfo(Id::SelectionFrame)->value = 0x00FFFFFF;
    EXPECT_EQ(table->GetBrightnessVariant(Id::SelectionFrame, 20), 0x00EBEBEBu);
    *table->GetInfo(Id::SelectionFrame)->value = 0;
    EXPECT_EQ(table->GetBrightnessVariant(Id::SelectionFrame, 20), 0x00141414u);
}

TEST_F(ColorsTest, LuminanceAndLightness) {
    EXPECT_EQ(Colors::Luminance(0x00FFFFFF), 255);
    EXPECT_EQ(Colors::Luminance(0), 0);
    // 299 x 2 + 587 x 190 + 114 x 148 = 129000 exactly; one less blue is 128886.
    EXPECT_TRUE(Colors::IsLightColor(RGB(2, 190, 148)));
    EXPECT_FALSE(Colors::IsLightColor(RGB(2, 190, 147)));
    // 587 x 205 + 114 x 76 = 128999.
    EXPECT_FALSE(Colors::IsLightColor(RGB(0, 205, 76)));
}

TEST_F(ColorsTest, ContrastRulePicksTheFartherTextAndPushesItAway) {
    // Dark background: "Text" is far enough and stays as it is.
    EXPECT_EQ(table->TextPrimaryColorContrastOn(0x00322B28).GetValue(), 0xFFF8F9FAu);
    // Light background: "Text (dark)" wins.
    EXPECT_EQ(table->TextPrimaryColorContrastOn(0x00F0F0F0).GetValue(), 0xFF0D0E12u);
    // Equal luminance: the first colour, lightened by 90.
    *table->GetInfo(Id::Text)->value = 0x00505050;
    *table->GetInfo(Id::TextDark)->value = 0x00505050;
    EXPECT_EQ(table->TextPrimaryColorContrastOn(0x00505050).GetValue(), 0xFFAAAAAAu);
    // Slightly darker than the background: pushed down to 90 below it, clamped.
    *table->GetInfo(Id::Text)->value = 0x00303030;
    EXPECT_EQ(table->TextColorContrastOn(Id::Text, Id::Text, 0x00404040).GetValue(), 0xFF000000u);
    *table->GetInfo(Id::Text)->value = 0x00606060;
    EXPECT_EQ(table->TextColorContrastOn(Id::Text, Id::Text, 0x00F0F0F0).GetValue(), 0xFF606060u);
}

TEST_F(ColorsTest, DeprecatedFlags) {
    EXPECT_FALSE(Colors::IsDeprecated(Id::BackgroundWindows));
    EXPECT_TRUE(Colors::IsDeprecated(Id::OldTimeBar));
    EXPECT_FALSE(Colors::IsDeprecated(Id::IconsDark));
    EXPECT_FALSE(Colors::IsDeprecated(static_cast<Id::UIColors>(336)));
    EXPECT_FALSE(Colors::IsDeprecated(static_cast<Id::UIColors>(-1)));
    int current = 0;
    for (int id = 0; id < 336; ++id)
        current += Colors::IsDeprecated(static_cast<Id::UIColors>(id)) ? 0 : 1;
    EXPECT_EQ(current, 99);
    EXPECT_TRUE(Colors::_qndra_colors::WantDefaultWindowsColor(Id::Text));
    EXPECT_FALSE(Colors::_qndra_colors::WantDefaultWindowsColor(Id::TextDark));
}

TEST_F(ColorsTest, RedirectedCellsSurviveGrowingTheTable) {
    std::uint32_t hostCell = 0x00ABCDEF;
    std::uint32_t* cells[4] = {&Quendra::ColorsPointedDefault[0], &Quendra::ColorsPointedDefault[1],
                               &Quendra::ColorsPointedDefault[2], &hostCell};
    table->InitPointersFromArray(cells, 4);
    EXPECT_EQ(table->Get(static_cast<Id::UIColors>(3)), 0x00ABCDEFu);
    table->SetColor(static_cast<Id::UIColors>(3), Color(0xFF010203u));
    EXPECT_EQ(hostCell, 0x00030201u);

    const int before = table->Count();
    table->ResizeColors(before + 200);
    EXPECT_EQ(table->Count(), before + 200);
    EXPECT_EQ(table->GetInfo(static_cast<Id::UIColors>(3))->value, &hostCell);
    EXPECT_EQ(table->GetInfo(Id::Text)->value, &Quendra::ColorsPointedDefault[Id::Text]);
    EXPECT_EQ(table->Get(Id::Text), 0x00FAF9F8u);
    EXPECT_EQ(table->Get(static_cast<Id::UIColors>(before + 199)), 0u);
    table->ResizeColors(10);
    EXPECT_EQ(table->Count(), before + 200);
    table->InitPointersFromArray(cells, 0);
    EXPECT_EQ(table->GetInfo(static_cast<Id::UIColors>(3))->value, &hostCell);
}

TEST_F(ColorsTest, TextControlsBrushIsKeptWhileItsColourStays) {
    HBRUSH first = table->GetTextControlsBackgroundBrush();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(table->GetTextControlsBackgroundBrush(), first);
    *table->GetInfo(Id::TextInputBackgroundDark)->value = 0x00010203;
    HBRUSH second = table->GetTextControlsBackgroundBrush();
    EXPECT_NE(second, first);
    EXPECT_EQ(table->GetTextControlsBackgroundBrush(), second);
}

TEST(LocalizedString, IsAlwaysTerminatedAndBounded) {
    nstr text(123456);
    EXPECT_LT(std::strlen(*text), 1000u);
    char* asPointer = text;
    EXPECT_EQ(asPointer, *text);
}

} // namespace

#include "WidgetKit/ControlFoundation/Skins.h"

#include "Bedrock/FrameworkBase/FileBase.h"
#include "Bedrock/FrameworkBase/Folders.h"
#include "Bedrock/FrameworkBase/Platform.h"
#include "PaneShim/Drawing/GdiText.h"
#include "PaneShim/WindowLayer/Twinview.h"
#include "WidgetKit/ControlFoundation/Colors.h"
#include "WidgetKit/ControlFoundation/SkinImagelists.h"
#include "WidgetKit/ControlFoundation/SkinPaths.h"
#include "WidgetKit/ControlFoundation/tests/TestEnvironment.h"
#include "WidgetKit/MenusMeters/VolumeRanges.h"
#include "WidgetKit/UIServices/UIServicesEvents.h"

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <librsvg/rsvg.h>
#include <pango/pango.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace ControlFoundationTest;
using Quendra::Colors;
using Quendra::UI::SkinData;
using Quendra::UI::Skins;
namespace Id = Quendra::ColorId;

namespace {

std::string Data(const char* name) {
    return Folders().userData + "/" + name;
}

// The message boxes the skins would have shown.
std::vector<std::string>& Messages() {
    static std::vector<std::string> messages;
    return messages;
}
void CollectMessage(const std::string& text) {
    Messages().push_back(text);
}

// Each test starts with the "Default" skin, the built-in colours, no user
// settings and no user skins.
class SkinsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Quendra::Controls::WidgetKitContext::Instance()->SetEnvironment(&host);
        Quendra::SetSkinMessageHandler(&CollectMessage);
        Messages().clear();
        // The user data folder exists from the first test on, whichever runs first.
        Quendra::FileNames::CreateDirectories(Folders().userData + "/Skins");
        Quendra::FileNames::remove_dir_content((Folders().userData + "/Skins").c_str(), 0);
        std::remove(Data("SkinV10.dat").c_str());
        std::remove(Data("Skin.txt").c_str());
        Skins::currentSkinName = "Default";
        skins = Skins::Instance();
        skins->GetSkinData() = SkinData();
        Colors::Instance()->Defaults();
    }
    void TearDown() override {
        Skins::currentSkinName = "Default";
        Colors::Instance()->Defaults();
        Quendra::Controls::WidgetKitContext::Instance()->SetEnvironment(nullptr);
        Quendra::SetSkinMessageHandler(nullptr);
    }

    void MakeUserSkin(const std::string& name) {
        Quendra::FileNames::CreateDirectories(Folders().userData + "/Skins/" + name);
    }
    static std::string BuiltIn(const std::string& name) { return Folders().builtInSkins + "/" + name; }

    FakeEnvironment host;
    Skins* skins = nullptr;
};

std::string Encode(const SkinData& data) {
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    data.Write(file);
    const auto bytes = file.ToVector();
    return std::string(bytes.begin(), bytes.end());
}

// ---------------------------------------------------------------- paths

TEST_F(SkinsTest, BuiltInSkinFoldersWinAndDefaultFillsIn) {
    EXPECT_EQ(Quendra::ProgramFolderGlobal(), Folders().root + "/program");
    MakeUserSkin("Shipped");
    MakeUserSkin("Mine");
    WriteFile(BuiltIn("Default") + "/only-default.png", "x");
    WriteFile(Folders().userData + "/Skins/Mine/own.png", "x");

    Skins::currentSkinName = "Shipped";
    EXPECT_EQ(Quendra::ProgramFolderGraphics(), BuiltIn("Shipped"));
    EXPECT_EQ(Quendra::GetGraphicsItemPath("only-default.png"), BuiltIn("Default") + "/only-default.png");

    Skins::currentSkinName = "Mine";
    EXPECT_EQ(Quendra::ProgramFolderGraphics(), Folders().userData + "/Skins/Mine");
    EXPECT_EQ(Quendra::GetGraphicsItemPath("own.png"), Folders().userData + "/Skins/Mine/own.png");
    // Missing everywhere: the unchecked path into "Default".
    EXPECT_EQ(Quendra::GetGraphicsItemPath("nowhere.png"), BuiltIn("Default") + "/nowhere.png");
    // A folder of the file's name is not the file.
    Quendra::FileNames::CreateDirectories(Folders().userData + "/Skins/Mine/folder.png");
    EXPECT_EQ(Quendra::GetGraphicsItemPath("folder.png"), BuiltIn("Default") + "/folder.png");

    EXPECT_TRUE(Messages().empty());
    Skins::currentSkinName = "";
    EXPECT_EQ(Quendra::ProgramFolderGraphics(), Folders().builtInSkins + "/");
    EXPECT_EQ(Messages(), std::vector<std::string>{"Error retrieving current skin"});

    std::string folder;
    EXPECT_TRUE(Quendra::SkinsIsDefaultSkin("Default", folder));
    EXPECT_EQ(folder, BuiltIn("Default"));
    EXPECT_FALSE(Quendra::SkinsIsDefaultSkin("Mine", folder));
}

TEST_F(SkinsTest, EveryBuiltInImageResolvesInTheProgramsDefaultSkin) {
    // The program's own share/ folder, not the test folders.
    const std::string testProgram = Quendra::pathFolderOverride;
    Quendra::pathFolderOverride.clear();
    Skins::currentSkinName = "Default";
    const char* const pngs[] = {"zoomPlusOn",
                                "zoomPlusOff",
                                "zoomMinusOn",
                                "zoomMinusOff",
                                "qndra4",
                                "qndra3xp",
                                "MixerButtons",
                                "CurDragDrop",
                                "CurPaint",
                                "CursorSelectVolumeMac",
                                "CursorChangeOffsetMac",
                                "CursorAddMac",
                                "CursorVolumeMac",
                                "CursorFlexMac",
                                "CursorPlayMac",
                                "CurMoveVolumeNode"};
    for (const char* name : pngs) {
        const std::string path = Quendra::GetGraphicsItemPath(std::string(name) + ".png");
        const std::string twin = Quendra::GetGraphicsItemPath(std::string(name) + "@2x.png");
        int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
        ASSERT_NE(gdk_pixbuf_get_file_info(path.c_str(), &w1, &h1), nullptr) << path;
        ASSERT_NE(gdk_pixbuf_get_file_info(twin.c_str(), &w2, &h2), nullptr) << twin;
        EXPECT_EQ(w2, 2 * w1) << name;
        EXPECT_EQ(h2, 2 * h1) << name;
    }
    // Strips cut into whole images of the list sizes.
    struct Strip {
        const char* name;
        int width, height;
    };
    for (const Strip& strip :
         {Strip{"qndra4.png", 24, 24}, Strip{"qndra3xp.png", 55, 30}, Strip{"MixerButtons.png", 14, 11}}) {
        int w = 0, h = 0;
        gdk_pixbuf_get_file_info(Quendra::GetGraphicsItemPath(strip.name).c_str(), &w, &h);
        EXPECT_EQ(h, strip.height) << strip.name;
        EXPECT_EQ(w % strip.width, 0) << strip.name;
        EXPECT_GT(w / strip.width, 1) << strip.name;
    }
    RsvgHandle* close = rsvg_handle_new_from_file(Quendra::GetGraphicsItemPath("close.svg").c_str(), nullptr);
    EXPECT_NE(close, nullptr);
    if (close)
        g_object_unref(close);
    Quendra::pathFolderOverride = testProgram;
}

// ---------------------------------------------------------------- installed skins

TEST_F(SkinsTest, InstalledSkinsAreSortedAndFoundWithoutRegardToCase) {
    MakeUserSkin("Shipped");
    MakeUserSkin("Aqua");
    const std::vector<std::string> expected = {"Aqua", "Default", "Shipped", "Shipped"};
    EXPECT_EQ(skins->GetInstalledSkins(), expected);
    EXPECT_EQ(skins->SkinOrder("default"), 1);
    EXPECT_EQ(skins->SkinOrder("Nope"), -1);
    EXPECT_EQ(skins->GetDefaultSkinId(), 1);

    skins->SelectSkin("Nope", true);
    EXPECT_EQ(Quendra::GetCurrentSkinName(), "Default");
    skins->SelectSkin("aqua", false);
    EXPECT_EQ(Quendra::GetCurrentSkinName(), "aqua");
    EXPECT_EQ(skins->GetCurrentSkinNum(), 0);
    EXPECT_FALSE(skins->IsCurrentSkinDefault());
    skins->SelectSkin(99);
    EXPECT_EQ(Quendra::GetCurrentSkinName(), "aqua");
}

TEST_F(SkinsTest, OnlyUserSkinsCanBeDeleted) {
    MakeUserSkin("Aqua");
    skins->DeleteSkin(skins->SkinOrder("Default"));
    skins->DeleteSkin(-1);
    skins->DeleteSkin(50);
    EXPECT_EQ(skins->GetInstalledSkins().size(), 3u);
    skins->DeleteSkin(skins->SkinOrder("Aqua"));
    EXPECT_EQ(skins->SkinOrder("Aqua"), -1);
    EXPECT_NE(skins->SkinOrder("Default"), -1);
}

TEST_F(SkinsTest, ElementFilters) {
    EXPECT_EQ(Skins::GetNumSkinElementsFilter(), 31);
    EXPECT_EQ(Skins::GetSkinElementsFilter(0), "All");
    EXPECT_EQ(Skins::GetSkinElementsFilter(11), "List Box");
    EXPECT_EQ(Skins::GetSkinElementsFilter(30), "Window");
    EXPECT_EQ(Skins::GetSkinElementsFilter(31), "All");
}

// ---------------------------------------------------------------- skin data files

TEST_F(SkinsTest, SkinDataRoundTripsEveryField) {
    SkinData data;
    data.colours = {{0, 0x00112233}, {229, Quendra::kFollowSystemColor}};
    data.alphas = {{200, 90}};
    data.flags[1] = 7;
    data.revision = 16;
    data.ints = {1, -2, 3};
    data.blobs = {{5, std::string("a\0b", 3)}, {9, ""}};
    const std::string bytes = Encode(data);
    // version, 2 colours, 1 alpha, flags, revision, 3 ints, 2 blobs.
    EXPECT_EQ(bytes.size(), 4u + 4 + 16 + 4 + 8 + 4 + 1 + 4 + 12 + 4 + (8 + 3) + 8);

    BrixFiles::CMemoryFile in;
    in.Assign(const_cast<char*>(bytes.data()), static_cast<std::int64_t>(bytes.size()));
    SkinData back;
    back.Read(in);
    EXPECT_EQ(back.colours, data.colours);
    EXPECT_EQ(back.alphas, data.alphas);
    EXPECT_EQ(std::memcmp(back.flags, data.flags, 4), 0);
    EXPECT_EQ(back.revision, 16);
    EXPECT_EQ(back.ints, data.ints);
    EXPECT_EQ(back.blobs, data.blobs);
}

TEST_F(SkinsTest, SavedTableLoadsBackOverTheDefaults) {
    Colors* table = Colors::Instance();
    table->SetColor(Id::SelectionFrame, Quendra::UI::Color(0x7F010203u));
    *table->GetInfo(Id::Text)->value = Quendra::kFollowSystemColor;
    skins->GetSkinData().revision = SkinData::kCurrentRevision;
    skins->SaveCurrent();
    table->Defaults();
    skins->LoadSkinData(Data("SkinV10.dat"));
    EXPECT_EQ(table->Get(Id::SelectionFrame), 0x00030201u);
    EXPECT_EQ(table->GetColorAlpha(Id::SelectionFrame), 0x7F);
    EXPECT_EQ(*table->GetInfo(Id::Text)->value, Quendra::kFollowSystemColor);
    EXPECT_EQ(skins->GetSkinData().colours.size(), 336u);
}

TEST_F(SkinsTest, OldSettingsDeriveNewerColours) {
    SkinData old;
    old.revision = 5;
    old.colours = {{0, 0x00322B28},   {12, 0x00FFFFFF},  {82, 0x00010101}, {97, 0x00020202},
                   {149, 0x00030303}, {199, 0x00040506}, {229, 0x00ABCDEF}};
    WriteFile(Data("old.dat"), Encode(old));
    skins->LoadSkinData(Data("old.dat"));
    Colors* table = Colors::Instance();
    EXPECT_EQ(table->Get(Id::BackgroundPianoRoll), 0x0028211Eu);
    EXPECT_EQ(table->Get(Id::ControlsOutline), 0x00040506u);
    EXPECT_EQ(table->Get(Id::TextSecondary), 0x00E5E3DFu);
    EXPECT_EQ(table->Get(Id::TextDisabled), 0x007D736Cu);
    EXPECT_EQ(table->GetInfo(Id::SelectionOutlineOfSelectedItems)->defaultValue,
              table->Get(Id::SelectionOutlineOfSelectedItems));
    // No "Icons" entry: the icons take the text colour.
    EXPECT_EQ(table->Get(Id::Icons), 0x00ABCDEFu);
    // Dark channels stop at 0 when derived (red 0x0F, green 0x0A, blue 0x05).
    old.colours = {{0, 0x00050A0F}};
    WriteFile(Data("old.dat"), Encode(old));
    skins->LoadSkinData(Data("old.dat"));
    EXPECT_EQ(table->Get(Id::BackgroundPianoRoll), 0x00000005u);
}

TEST_F(SkinsTest, DamagedSettingsChangeNothingAndAllocateNothingLarge) {
    Colors* table = Colors::Instance();
    SkinData good;
    good.revision = 16;
    good.colours = {{4, 0x00AABBCC}};
    const std::string bytes = Encode(good);

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string hugeColourCount = bytes;
    hugeColourCount[4] = '\xFF';
    hugeColourCount[7] = '\x7F';
    std::string hugeBlob =
        bytes.substr(0, bytes.size() - 4) + std::string("\x01\0\0\0\x03\0\0\0\xFF\xFF\xFF\x7F", 12);
    std::string negativeCount = bytes;
    negativeCount[7] = '\x80';
    for (const Case& c : {Case{"truncated", bytes.substr(0, bytes.size() - 3)}, Case{"empty", ""},
                          Case{"huge colour count", hugeColourCount}, Case{"huge blob", hugeBlob},
                          Case{"negative count", negativeCount}}) {
        WriteFile(Data("bad.dat"), c.bytes);
        skins->LoadSkinData(Data("bad.dat"));
        EXPECT_EQ(table->Get(Id::SelectionFrame), table->GetInfo(Id::SelectionFrame)->defaultValue) << c.what;
        ASSERT_EQ(Messages().size(), 1u) << c.what;
        EXPECT_EQ(Messages()[0], "Error loading skin settings. Please try to reinstall the program.");
        Messages().clear();
    }
    skins->LoadSkinData(Data("missing.dat"));
    EXPECT_EQ(table->Get(Id::SelectionFrame), table->GetInfo(Id::SelectionFrame)->defaultValue);

    // Ids outside the table are dropped, the others applied.
    SkinData wild;
    wild.revision = 16;
    wild.colours = {{-5, 1}, {4, 0x00AABBCC}, {1 << 30, 2}};
    wild.alphas = {{-1, 3}, {70000, 4}};
    WriteFile(Data("wild.dat"), Encode(wild));
    const int count = table->Count();
    skins->LoadSkinData(Data("wild.dat"));
    EXPECT_EQ(table->Get(Id::SelectionFrame), 0x00AABBCCu);
    EXPECT_EQ(table->Count(), count);
}

TEST_F(SkinsTest, StartUpKeepsTheUserSettingsOrUpgradesThem) {
    int loaded = 0;
    const auto token = skins->SkinLoaded.Add([&loaded] { ++loaded; });

    // A selection naming a skin that is gone leaves "Default".
    WriteFile(Data("Skin.txt"), "Vanished");
    skins->SetFromConfigurationFilePostInit();
    EXPECT_EQ(Quendra::GetCurrentSkinName(), "Default");
    EXPECT_EQ(loaded, 1);
    // Old user settings are replaced by the skin's own, and saved.
    EXPECT_EQ(skins->GetSkinData().revision, 16);
    EXPECT_EQ(Quendra::FileNames::CheckFileExists(Data("SkinV10.dat")), true);

    // Current user settings are kept.
    Colors::Instance()->SetColor(Id::SelectionFrame, Quendra::UI::Color(0xFF445566u));
    skins->SaveCurrent();
    Colors::Instance()->Defaults();
    skins->SetFromConfigurationFilePreInit();
    EXPECT_EQ(Colors::Instance()->Get(Id::SelectionFrame), 0x00665544u);
    EXPECT_EQ(loaded, 2);
    skins->SkinLoaded.Remove(token);
}

TEST_F(SkinsTest, SelectionAndSaveAsAUserSkin) {
    WriteFile(BuiltIn("Default") + "/pic.png", "png");
    Colors::Instance()->SetColor(Id::SelectionFrame, Quendra::UI::Color(0xFF0A0B0Cu));
    skins->SaveAs("Shipped");
    EXPECT_EQ(Quendra::GetCurrentSkinName(), "Default");
    skins->SaveAs("Night");
    EXPECT_EQ(Quendra::GetCurrentSkinName(), "Night");
    EXPECT_EQ(ReadFile(Data("Skin.txt")), "Night");
    EXPECT_EQ(ReadFile(Folders().userData + "/Skins/Night/pic.png"), "png");

    Colors::Instance()->Defaults();
    skins->SelectSkin("Night", true);
    EXPECT_EQ(Colors::Instance()->Get(Id::SelectionFrame), 0x000C0B0Au);
    skins->SelectSkin("Default", true);
    EXPECT_EQ(Colors::Instance()->Get(Id::SelectionFrame),
              Colors::Instance()->GetInfo(Id::SelectionFrame)->defaultValue);
}

TEST_F(SkinsTest, SkinChangeRunsItsStagesInOrderAlsoOnScreenChanges) {
    std::string order;
    const auto a = skins->BeforeSkinChanged.Add([&order] { order += "b"; });
    const auto b = skins->SkinChanged.Add([&order] { order += "c"; });
    const auto c = skins->AfterSkinChanged.Add([&order] { order += "a"; });
    skins->SkinChangedSequence();
    EXPECT_EQ(order, "bca");
    Quendra::UIServices::GetEvents()->ScreenConfigurationChanged.Invoke();
    EXPECT_EQ(order, "bcabca");
    skins->BeforeSkinChanged.Remove(a);
    skins->SkinChanged.Remove(b);
    skins->AfterSkinChanged.Remove(c);
}

// ---------------------------------------------------------------- fonts

int Weight(FontImpl* font) {
    return font && font->native ? static_cast<int>(pango_font_description_get_weight(font->native.get()))
                                : -1;
}

TEST_F(SkinsTest, FontsAreMadeOncePerRequestAtTheirScale) {
    using S = Skins;
    Quendra::UI::SkinFonts* bold =
        skins->GetFonts(2.0f, S::FontInter, 12, Quendra::UI::UnitPoint, S::FontWeightBold);
    ASSERT_NE(bold->font, nullptr);
    EXPECT_EQ(bold->font->faceName, "Inter");
    EXPECT_EQ(bold->font->height, 24);
    EXPECT_EQ(Weight(bold->font), 700);
    EXPECT_EQ(bold->gdiplusFont->GetFamilyName(), "Inter-Bold");
    EXPECT_EQ(bold->gdiplusFont->GetUnit(), Quendra::UI::UnitPixel);
    EXPECT_EQ(bold->gdiplusFont->GetSize(), Quendra::UI::Font::AdjustFontSize(24, "Inter-Bold"));
    EXPECT_EQ(skins->GetFonts(2.0f, S::FontInter, 12, Quendra::UI::UnitPoint, S::FontWeightBold), bold);

    auto* pixels = skins->GetFonts(2.0f, S::FontInter, 12, Quendra::UI::UnitPixel, S::FontWeightBold);
    EXPECT_NE(pixels, bold);
    EXPECT_EQ(pixels->font->height, 12);
    auto* mono = skins->GetFonts(2.0f, S::FontMonospace, 12, Quendra::UI::UnitPixel, S::FontWeightRegular);
    EXPECT_EQ(mono->font->height, 12);
    EXPECT_EQ(mono->gdiplusFont->GetFamilyName(), "Monaco");
    EXPECT_EQ(mono->gdiplusFont->GetSize(), 24.0f);
    // Only Inter has a bold face.
    EXPECT_EQ(skins->GetFonts(1.0f, S::FontRoboto, 10, 3, S::FontWeightBold),
              skins->GetFonts(1.0f, S::FontRoboto, 10, 3, S::FontWeightRegular));
    auto* unknown = skins->GetFonts(1.0f, static_cast<S::FontWhich>(7), 10, 3, S::FontWeightRegular);
    EXPECT_EQ(unknown->font, nullptr);
    EXPECT_EQ(unknown->gdiplusFont, nullptr);

    host.fontSizeFactor = 1.5f;
    EXPECT_EQ(skins->GetUIGdiFont(1.0f, S::FontInter, 10, 3)->height, 15);
}

TEST_F(SkinsTest, EveryRoleResolvesToAnInstalledFace) {
    struct Case {
        Skins::FontWhich which;
        const char* family;
    };
    for (const Case& c :
         {Case{Skins::FontInter, "Inter"}, Case{Skins::FontMonaco, "DejaVu Sans Mono"},
          Case{Skins::FontRoboto, "Roboto"}, Case{Skins::FontOxygen, "Oxygen-Sans"},
          Case{Skins::FontAwesome5, "forkawesome"}, Case{Skins::FontAwesome4, "FontAwesome"}}) {
        FontImpl* font = skins->GetUIGdiFont(1.0f, c.which, 13, 3);
        ASSERT_TRUE(font && font->native) << c.which;
        EXPECT_STREQ(pango_font_description_get_family(font->native.get()), c.family) << c.which;
    }
}

TEST_F(SkinsTest, FontRolesFromFamilyNames) {
    struct Case {
        const char* family;
        Skins::FontWhich which;
    };
    for (const Case& c :
         {Case{"DejaVu Sans Mono", Skins::FontMonospace}, Case{"Monaco", Skins::FontMonospace},
          Case{"FontAwesome4", Skins::FontAwesome4}, Case{"Font Awesome 5 Free Solid", Skins::FontAwesome5},
          Case{"Helvetica", Skins::FontInter}, Case{"Roboto-Medium", Skins::FontRoboto},
          Case{"Oxygen", Skins::FontOxygen}})
        EXPECT_EQ(Skins::GetFontWhich(c.family), c.which) << c.family;
}

TEST_F(SkinsTest, RescalingAndConvertingFindTheCachedTwin) {
    using S = Skins;
    auto* at1 = skins->GetFonts(1.0f, S::FontRoboto, 11, Quendra::UI::UnitPoint, S::FontWeightRegular);
    auto* at2 = skins->GetFonts(2.0f, S::FontRoboto, 11, Quendra::UI::UnitPoint, S::FontWeightRegular);
    EXPECT_EQ(skins->RescaleFont(1.0f, at1->gdiplusFont), at1->gdiplusFont);
    EXPECT_EQ(skins->RescaleFont(2.0f, at1->gdiplusFont), at2->gdiplusFont);
    EXPECT_EQ(skins->RescaleFont(2.0f, at1->font), at2->font);
    // Pixel sizes follow the scale.
    auto* px1 = skins->GetFonts(1.0f, S::FontRoboto, 11, Quendra::UI::UnitPixel, S::FontWeightRegular);
    auto* px2 = skins->GetFonts(2.0f, S::FontRoboto, 22, Quendra::UI::UnitPixel, S::FontWeightRegular);
    EXPECT_EQ(skins->RescaleFont(2.0f, px1->font), px2->font);
    // A font the cache did not make stays as it is.
    Quendra::UI::Font foreign("Roboto", 10, 0, 2);
    EXPECT_EQ(skins->RescaleFont(2.0f, &foreign), &foreign);

    EXPECT_EQ(skins->GetHFontFromGdiPlusFont(1.0f, nullptr), nullptr);
    EXPECT_EQ(skins->GetGdiPlusFontFromHFont(1.0f, nullptr), nullptr);
    FontImpl* handle = skins->GetHFontFromGdiPlusFont(2.0f, at1->gdiplusFont);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(handle->faceName, "Roboto");
    Quendra::UI::Font* drawing = skins->GetGdiPlusFontFromHFont(1.0f, at1->font);
    ASSERT_NE(drawing, nullptr);
    EXPECT_EQ(drawing->GetFamilyName(), "Roboto");
}

// ---------------------------------------------------------------- skin image lists and cursors

// A strip of `count` square cells of one opaque colour (ARGB) on magenta.
void WriteStrip(const std::string& path, int cell, int count, std::uint32_t argb) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cell * count, cell);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 0, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                         (argb & 0xFF) / 255.0);
    for (int i = 0; i < count; ++i)
        cairo_rectangle(cr, i * cell + 2, 2, cell - 4, cell - 4);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}

std::uint32_t StripPixel(HIMAGELIST list, int x, int y) {
    if (!list || !list->strip)
        return 0;
    cairo_surface_flush(list->strip);
    const unsigned char* row =
        cairo_image_surface_get_data(list->strip) + y * cairo_image_surface_get_stride(list->strip);
    return reinterpret_cast<const std::uint32_t*>(row)[x];
}

TEST_F(SkinsTest, StandardImageListsFollowScaleAndSkin) {
    const std::string strip = BuiltIn("Default") + "/qndra4.png";
    WriteStrip(strip, 24, 3, 0xFF204080);
    // Stale lists from earlier tests refill from this skin.
    skins->SkinChangedSequence();

    StdImagelists& one = StdImagelistsFor(1.0f);
    EXPECT_EQ(&StdImagelistsFor(1.004f), &one);
    StdImagelists& larger = StdImagelistsFor(1.5f);
    EXPECT_NE(&larger, &one);
    EXPECT_EQ(larger.standard->cx, 36);
    EXPECT_EQ(one.standard->cx, 24);
    ASSERT_NE(one.standard->strip, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(larger.standard->strip), 108);
    EXPECT_EQ(StripPixel(one.standard, 12, 12), 0xFF204080u);
    EXPECT_EQ(StripPixel(one.checked, 12, 12), 0xFF000000u);
    const COLORREF accent = Colors::Instance()->Get(Id::ThemeAccent2);
    EXPECT_EQ(StripPixel(one.accent, 12, 12), 0xFF000000u | Quendra::UI::Color::FromCOLORREF(accent, 255));
    EXPECT_EQ(one.hover->strip, nullptr);

    // A skin change refills the same lists with the new images.
    HIMAGELIST before = Imagelists::GetDefault(1.0f);
    WriteStrip(strip, 24, 3, 0xFF806040);
    skins->SkinChangedSequence();
    EXPECT_EQ(Imagelists::GetDefault(1.0f), before);
    EXPECT_EQ(StripPixel(before, 12, 12), 0xFF806040u);

    // Without the image the lists are empty, and nothing fails.
    std::remove(strip.c_str());
    skins->SkinChangedSequence();
    EXPECT_EQ(Imagelists::GetDefault(1.0f), before);
    EXPECT_EQ(before->strip, nullptr);
    EXPECT_EQ(Imagelists::GetChecked()->strip, nullptr);
}

TEST_F(SkinsTest, TransportAndMixerListsComeFromTheSkin) {
    WriteStrip(BuiltIn("Default") + "/qndra3xp.png", 30, 4, 0xFF112233);
    WriteStrip(BuiltIn("Default") + "/MixerButtons.png", 11, 4, 0xFF445566);
    skins->SkinChangedSequence();
    HIMAGELIST transport = GetImagelistTransport();
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->cx, 55);
    EXPECT_EQ(StripPixel(transport, 15, 15), 0xFF112233u);
    HIMAGELIST mixer = GetImagelistMixer();
    EXPECT_EQ(mixer->cx, 14);
    EXPECT_EQ(StripPixel(mixer, 5, 5), 0xFF445566u);
    std::remove((BuiltIn("Default") + "/qndra3xp.png").c_str());
    std::remove((BuiltIn("Default") + "/MixerButtons.png").c_str());
    skins->SkinChangedSequence();
    EXPECT_EQ(GetImagelistTransport(), transport);
    EXPECT_EQ(transport->strip, nullptr);
}

TEST_F(SkinsTest, SkinCursorsReplaceTheirIdsOnlyWhenTheSkinHasThem) {
    // Cursors are cached per path for the process: a fresh skin for each run.
    const std::string name = "Cursors" + std::to_string(std::random_device()());
    MakeUserSkin(name);
    skins->SelectSkin(name, false);
    const char* flex = reinterpret_cast<const char*>(std::uintptr_t{40287});
    EXPECT_EQ(Quendra::UIServices::LoadCursor(nullptr, flex), Quendra::Gdi::LoadCursor(nullptr, flex));

    WriteStrip(Folders().userData + "/Skins/" + name + "/CursorFlexMac.png", 32, 1, 0xFF000000);
    WriteStrip(Folders().userData + "/Skins/" + name + "/CurPaint.png", 32, 1, 0xFF000000);
    HCURSOR cursor = Quendra::UIServices::LoadCursor(nullptr, flex);
    ASSERT_NE(cursor, nullptr);
    EXPECT_NE(cursor->image, nullptr);
    EXPECT_EQ(cursor->hotX, 16);
    EXPECT_EQ(cursor->hotY, 16);
    HCURSOR paint =
        Quendra::UIServices::LoadCursor(nullptr, reinterpret_cast<const char*>(std::uintptr_t{203}));
    ASSERT_NE(paint, nullptr);
    EXPECT_EQ(paint->hotX, 4);
    // Ids the skin does not supply are the window layer's.
    const char* arrow = reinterpret_cast<const char*>(std::uintptr_t{32512});
    EXPECT_EQ(Quendra::UIServices::LoadCursor(nullptr, arrow), Quendra::Gdi::LoadCursor(nullptr, arrow));
}

// ---------------------------------------------------------------- host context

TEST_F(SkinsTest, HostContextReachesTheRegisteredEnvironment) {
    auto* context = Quendra::Controls::WidgetKitContext::Instance();
    EXPECT_EQ(context, Quendra::Controls::WidgetKitContext::Instance());
    ASSERT_NE(TwinviewGetGraphicsItemPath, nullptr);
    EXPECT_EQ(TwinviewGetGraphicsItemPath("knob.png"), "/skins/knob.png");
    FakeEnvironment second;
    second.graphicsFolder = "/other";
    context->SetEnvironment(&second);
    EXPECT_EQ(Quendra::Controls::WidgetKitContext::GetEnvironment(), &second);
    EXPECT_EQ(TwinviewGetGraphicsItemPath("knob.png"), "/other/knob.png");
    context->SetEnvironment(nullptr);
    EXPECT_EQ(TwinviewGetGraphicsItemPath("knob.png"), "");

    EXPECT_EQ(second.GetDontAskAgainResult("never"), -1);
    EXPECT_EQ(Quendra::Modules::GetImpl(), Quendra::Modules::GetImpl());
    EXPECT_EQ(Quendra::Modules::GetImpl()->GetRegisterClassErrorMsg(), "Can't register window class");
    EXPECT_EQ(Quendra::Modules::GetImpl()->GetMain(), nullptr);
}

// The volume ranges: MIDI channels 0 to 127, masters their own send range.
class RangesEnvironment : public FakeEnvironment {
public:
    Quendra::PreferenceRanges GetPreferenceRanges() override { return {11, 1, 22, 2, 33, 3, 0, 16383}; }
    bool IsMidiChannel(Channel* channel) override { return channel == midi; }
    int GetChannelStripeMode(Channel* channel) override { return channel == master ? 1 : 0; }
    Channel* midi = reinterpret_cast<Channel*>(0x10);
    Channel* master = reinterpret_cast<Channel*>(0x20);
};

TEST_F(SkinsTest, VolumeRangesFollowTheChannelKind) {
    RangesEnvironment ranges;
    Quendra::Controls::WidgetKitContext::Instance()->SetEnvironment(&ranges);
    using namespace Quendra::VolumeRanges;
    Channel* audio = reinterpret_cast<Channel*>(0x30);
    EXPECT_EQ(RangeMax(ranges.midi), 127);
    EXPECT_EQ(RangeMin(ranges.midi), 0);
    EXPECT_EQ(RangeMax(audio), 22);
    EXPECT_EQ(RangeMin(audio), 2);
    EXPECT_EQ(RangeSendMax(audio), 11);
    EXPECT_EQ(RangeSendMin(audio), 1);
    EXPECT_EQ(RangeSendMax(ranges.master), 33);
    EXPECT_EQ(RangeSendMin(ranges.master), 3);

    const Quendra::PreferenceRanges defaults = host.GetPreferenceRanges();
    EXPECT_EQ(defaults.volumeMax, 1000);
    EXPECT_EQ(defaults.reserved2, 16383);
    EXPECT_EQ(host.GetPreferenceFontSizeMultiplier(), 1.0f);
}

} // namespace

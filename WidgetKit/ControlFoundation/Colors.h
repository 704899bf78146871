#pragma once

// The user-interface colour table every custom-drawn element paints with, and
// nstr, the localized string by id.
//
// Colours are kept as COLORREF (0x00BBGGRR) cells; a cell may instead hold
// kFollowSystemColor, which reads as the platform colour of the id (only ids
// 0, 97 and 229 have one; any other id reads as black). Skins rewrite the
// cells; controls read them at paint time. Main thread only, no locks.

#include "Bedrock/FrameworkBase/Delegate.h"
#include "Bedrock/FrameworkBase/Win32Types.h"
#include "PaneShim/Drawing/GraphicsTypes.h"

#include <cstdint>
#include <vector>

namespace Quendra::ColorId {

enum UIColors : int {
    BackgroundWindows = 0,
    OldTimeBar = 1,
    OldWaveFileName = 2,
    OldDefaultMIDITrackColor = 3,
    SelectionFrame = 4,
    TracksPerimeter = 5,
    OldAxes = 6,
    OldWaveformColor = 7,
    OldPartExtendHandle = 8,
    WaveFilesLink = 9,
    OldMixerText = 10,
    PianoRollGrid = 11,
    BackgroundPianoRoll = 12,
    PianoRollMeasure = 13,
    OldWaveFileBackground1 = 14,
    OldWaveFileBackground2 = 15,
    OldSelectedWaveFileBackground1 = 16,
    OldSelectedWaveFileBackground2 = 17,
    DialogBoxBackground = 18,
    DialogBoxBackgroundAlt = 19,
    OldMIDITrackMixerBackground1 = 20,
    MIDIChannelBackground = 21,
    OldGroupMixerBackground1 = 22,
    GroupChannelBackground = 23,
    OldInstrumentMixerBackground1 = 24,
    InstrumentChannelBackground = 25,
    OldReWireMixerBackground1 = 26,
    ReWireChannelBackground = 27,
    OldTimelineBackground = 28,
    EvolutionTrackVolume = 29,
    EvolutionTrackPan = 30,
    EvolutionMasterVolume = 31,
    EvolutionMasterPan = 32,
    EvolutionAuxSendVolume = 33,
    EvolutionAuxSendPan = 34,
    EvolutionAuxReturnVolume = 35,
    EvolutionAuxReturnPan = 36,
    EvolutionEffectParameter = 37,
    EvolutionGroupChannelVolume = 38,
    EvolutionGroupChannelPan = 39,
    EffectsListBackground1 = 40,
    EffectsListBackground2 = 41,
    EffectsListText = 42,
    OldDockedWindowCaption143 = 43,
    OldDockedWindowCaption244 = 44,
    OldWindowCaption145 = 45,
    OldWindowCaption246 = 46,
    OldMenuLeftBar1 = 47,
    OldMenuLeftBar2 = 48,
    OldMenuLeftBar3 = 49,
    MenuBackground = 50,
    OldMenuItemUnderMouseBackground = 51,
    MenuOutline = 52,
    OldMainMenuSelectedItem1 = 53,
    OldMainMenuSelectedItem2 = 54,
    OldMenuCheckedItemBackgroundHighlighted = 55,
    OldMenuCheckedItemBackground = 56,
    TimeAxisTextBack = 57,
    TimeAxisTextFront = 58,
    OldWindowTitle = 59,
    OldWindowTitleDisabled = 60,
    WindowTitleText = 61,
    OldWindowTitleTextDocked = 62,
    SelectedMIDITrackBackground1 = 63,
    SelectedMIDITrackBackground2 = 64,
    CheckedButtonBackground = 65,
    NamebarTrackNameTextColor = 66,
    SignalPathNodeOutline = 67,
    SignalPathNodeText = 68,
    SignalPathChannelNode = 69,
    SignalPathIntraChannelNode = 70,
    SignalPathNodeToNodeConnection = 71,
    SignalPathNodeToNodeBypassedConnection = 72,
    SignalPathNodePin = 73,
    SignalPathEfxBypassOff = 74,
    TextInputBackgroundDark = 75,
    TextControlsBackground2 = 76,
    ControlsOutline = 77,
    TimePositionControlText = 78,
    AboutBoxText = 79,
    BackgroundDarkPanes = 80,
    DropDownListBackground = 81,
    TextSecondary = 82,
    MutedPartWaveformOverlay = 83,
    InactivePartInTakeLane = 84,
    UndoHistoryNextCommand = 85,
    UndoHistoryPreviousCommand = 86,
    ListBoxColumnSeparator = 87,
    ListBoxHeader = 88,
    ListBoxHeaderText = 89,
    ListBoxBackgroundActual = 90,
    ListBoxSelectionBackground = 91,
    ListBoxSelectionContour = 92,
    ListBoxText = 93,
    ListBoxTextHighlighted = 94,
    ListBoxTextError = 95,
    MixerTextWarning = 96,
    TextDisabled = 97,
    SearchBox = 98,
    TemporalSelectionTimeline = 99,
    TemporalSelectionPianoRoll = 100,
    EffectsBrowserBackground = 101,
    EffectsBrowserText = 102,
    PianoKeyUpperRightCorner = 103,
    PianoKeyUpperSegment = 104,
    OldPianoKeyHorizontalSeparator = 105,
    OldPianoKeyHorizontalSeparator3dBevel = 106,
    PianoWhiteKey = 107,
    PianoSelectedKey = 108,
    PianoNoteText = 109,
    PianoBlackKeyInner = 110,
    PianoBlackKey = 111,
    PianoRollNoteOutline = 112,
    PianoRollNoteOutlineSelected = 113,
    OldPianoRollHorizontalSeparator = 114,
    PianoRollHorizontalOctaveSeparator = 115,
    PianoRollSelectionCaret = 116,
    TimelineSelectionCaret = 117,
    WindowSplitter = 118,
    OldWindowSplitter2 = 119,
    CrossfadeEnvelope = 120,
    OldDockedWindowCaption1 = 121,
    OldDockedWindowCaption2 = 122,
    OldWindowCaption1 = 123,
    OldWindowCaption2 = 124,
    Grid = 125,
    GridMeasure = 126,
    ListboxScrollbarBackground = 127,
    ScrollbarHandle1 = 128,
    ScrollbarHandle2 = 129,
    ScrollbarContour = 130,
    ScrollbarBackground = 131,
    ScrollbarBackgroundClicked = 132,
    OldTimeAxisLoopMarkers = 133,
    OldTimeAxisSongStartStopMarkers = 134,
    OldLoopBarActive = 135,
    OldLoopBarInactive = 136,
    OldHorizontalSliderBackground1 = 137,
    OldHorizontalSliderBackground2 = 138,
    OldMasterMixerBackground1 = 139,
    MasterMixerBackground = 140,
    OldAuxMixerBackground1 = 141,
    AuxMixerBackground = 142,
    MarkerPopupBackground1 = 143,
    MarkerPopupBackground2 = 144,
    MainMixerBackground1 = 145,
    MainMixerBackground2 = 146,
    MixerStripeContour1 = 147,
    MixerStripeContour2 = 148,
    SelectionOutlineOfSelectedItems = 149,
    MixerStripeSelectedContour2 = 150,
    MarkerBorder = 151,
    TransportVerticalBar = 152,
    LoopVerticalBar = 153,
    OldMarkerPopupText = 154,
    OldMarkerPopupBorder = 155,
    StartPlaybackBar = 156,
    StopPlaybackBar = 157,
    VelocityDrawingPen = 158,
    Old = 159,
    OldTimelineTrackSeparatorLine = 160,
    TimelineTrackSelectedLine = 161,
    SurroundPannerControlInternalGradient = 162,
    SurroundPannerControlContour = 163,
    SurroundPannerLightGray = 164,
    SurroundPannerDarkGray = 165,
    SurroundPannerControlExternalGradient = 166,
    OldControlButtonsHover = 167,
    ScrollbarHandle2Hover = 168,
    ScrollbarContourHover = 169,
    TextSelectedItems = 170,
    ListBoxRowSeparator = 171,
    MixerChannelLabel = 172,
    TransientMarkerBar = 173,
    PloveraTimeline = 174,
    PureDataThemeDark = 175,
    PureDataThemeWhite = 176,
    PloveraAccent = 177,
    OldStepSequencerMixerBackground1 = 178,
    StepSequencerTrackChannelBackground = 179,
    TimeAxisBackground = 180,
    TimeBarTriangle = 181,
    TimeBarTriangleBorder = 182,
    ListboxBackground = 183,
    DropDownMenuBackground = 184,
    DefaultMarkerColor = 185,
    OldAudioTrackMixerBackground1 = 186,
    AudioTrackChannelBackground = 187,
    PloveraStripe = 188,
    NamebarBackground = 189,
    MixersBackground = 190,
    BigVUBackground = 191,
    NamebarTrackSliderHandle = 192,
    NamebarTrackSliderOutline = 193,
    EvolutionEffectParameterDisabled = 194,
    ControlPanelText = 195,
    VumetersBackground = 196,
    ControlScreenBackground = 197,
    VumeterClipOff = 198,
    DividerSplittersGridBorders = 199,
    Waveform = 200,
    BackgroundHeadersAndSelectedItems = 201,
    ControlsBackground = 202,
    SmallIconButton = 203,
    WindowCaption = 204,
    WindowCaptionButton = 205,
    WindowCaptionButtonDisabled = 206,
    ToolbackButtonBackground = 207,
    ToolbackButtonBackgroundChecked = 208,
    SpectrumBackground = 209,
    EQBandProperties = 210,
    EQBandPropertiesContour = 211,
    KnobBorder = 212,
    KnobFill213 = 213,
    KnobFill = 214,
    PluginKnobHost = 215,
    PluginBorder = 216,
    PluginUnselectedTab = 217,
    PluginFill = 218,
    PluginText = 219,
    PluginStereoEditingBackground = 220,
    PluginBackground = 221,
    PluginButtonText = 222,
    EQDynamicResponse = 223,
    ChannelEqBackground = 224,
    StereoImageBackground = 225,
    KnobBackground = 226,
    KnobIndicator = 227,
    KnobStroke = 228,
    Text = 229,
    MenuText = 230,
    TextSelection = 231,
    HighlightStroke = 232,
    ProgressBarBackground = 233,
    ProgressBar = 234,
    ProgressBarHighlight = 235,
    ThemeAccent3 = 236,
    TextAccentMore = 237,
    TextPlayOn238 = 238,
    TextPlayOn = 239,
    TransportButtonOn = 240,
    RecOn = 241,
    ThemeAccent1 = 242,
    BackgroundControlPanel = 243,
    GraphicEQBands = 244,
    GraphicEQResponseCurve = 245,
    MultibandCompressorMeters = 246,
    MultibandCompressorGainReduction = 247,
    MultibandCompressorLowBand = 248,
    MultibandCompressorMidBand = 249,
    MultibandCompressorHighBand = 250,
    KnobArc = 251,
    KnobArcBackground = 252,
    PluginSectionTitle = 253,
    PluginLabel = 254,
    PluginAccent = 255,
    PluginAccentLight = 256,
    PluginPageDot = 257,
    PluginMenuFill = 258,
    PluginMenuBorder = 259,
    PluginMenuText = 260,
    PluginKnobValue = 261,
    MuteButtonOn = 262,
    SoloButtonOn = 263,
    ExclusiveSoloButtonOn = 264,
    EQButtonOn = 265,
    TextOnSelectedDark = 266,
    ListViewBackground = 267,
    ListViewDarkBackground = 268,
    ListViewItem = 269,
    ListViewText = 270,
    ListViewMissingFileText = 271,
    ListViewSelectedItem = 272,
    ListViewHeader = 273,
    ListViewHeaderBackground = 274,
    ListViewFolder = 275,
    ListViewFocusedSelection = 276,
    SamplerAccent = 277,
    ThemeAccent2 = 278,
    StepSequencerStepOn = 279,
    StepSequencerStepOff = 280,
    StepSequencerBackground = 281,
    StepSequencerButtonOn = 282,
    AddOnManagerBackground = 283,
    AddOnManagerButton = 284,
    AddOnManagerAccent = 285,
    AddOnManagerDownload = 286,
    SongBrowserSidebar = 287,
    ToolbarBackground = 288,
    MenuToolbarBackground = 289,
    QuickGuideBackground = 290,
    PianoRollCaptionBackground = 291,
    ToolbarCustomizerButton = 292,
    ToolbarCustomizerButtonOn = 293,
    ToolbarCustomizerOrderButton = 294,
    ToolbarCustomizerOrderButtonOn = 295,
    ToolbarCustomizerAddButton = 296,
    ToolbarCustomizerAddButtonOn = 297,
    TimelineButton = 298,
    TimelineButtonOn = 299,
    TimelineButtonBorder = 300,
    TimelineButtonBorderOn = 301,
    StripeButtonsBackground = 302,
    TransportButtonBlink = 303,
    EffectShellListItem = 304,
    AddOnManagerButtonGradientBottom = 305,
    ListViewWaveformBackground = 306,
    ListViewBackgroundText = 307,
    SamplerButtonBackground = 308,
    SamplerWaveformDark = 309,
    SamplerAccentEdges = 310,
    ControlScreenDimLabels = 311,
    MuteButtonOnBypassed = 312,
    SoloButtonOnBypassed = 313,
    TimelineMainWindowBackground = 314,
    LatencyPlugin = 315,
    TrackNavigator = 316,
    VumeterBottom = 317,
    VumeterTop = 318,
    WindowCaptionWhileDocking = 319,
    PunchInLoopBar = 320,
    TextDark = 321,
    TextSecondaryDark = 322,
    TextOnSelected = 323,
    TextDisabledDark = 324,
    Icons = 325,
    IconsDisabled = 326,
    WaveformSampler = 327,
    EffectsDynamicsAndEQ = 328,
    EffectsDriveAndAmps = 329,
    EffectsSpaceAndTime = 330,
    EffectsModulationAndPitch = 331,
    EffectsUtilities = 332,
    BackgroundTrackNames = 333,
    BackgroundTimeline = 334,
    IconsDark = 335,
    NumColors = 336,
    // Not a table entry: "use the explicit colour given beside the id".
    ExplicitColor = 336,
};

} // namespace Quendra::ColorId

namespace Quendra {

// The cell value meaning "follow the platform's colour for this id".
inline constexpr std::uint32_t kFollowSystemColor = 0xF3000000u;

class Colors {
public:
    using UIColors = ColorId::UIColors;

    struct _qndra_colors {
        char name[200] = {};
        std::uint32_t* value = nullptr; // the cell read and written
        std::uint32_t defaultValue = 0;
        int alpha = 255;
        int defaultAlpha = -1; // -1: opaque

        static bool WantDefaultWindowsColor(UIColors id);
    };

    // The process's table; every library shares it through this variable.
    static Colors* _instance;
    static Colors* Instance() {
        if (!_instance)
            _instance = new Colors();
        return _instance;
    }

    int Count() const { return static_cast<int>(entries_.size()); }

    COLORREF Get(UIColors id) const {
        const std::uint32_t cell = *entries_[id].value;
        return cell == kFollowSystemColor ? GetSystemColor(id, nullptr) : cell;
    }
    UI::Color GetColor(UIColors id) const { return UI::Color::FromCOLORREF(Get(id), 255); }
    // Adds the whole part of delta to each channel, clamped to 0-255.
    COLORREF Get(UIColors id, float delta) const;
    UI::Color GetColor(UIColors id, float delta) const {
        return UI::Color::FromCOLORREF(Get(id, delta), 255);
    }
    UI::Color GetColorWithA(UIColors id) const {
        return UI::Color::FromCOLORREF(Get(id), static_cast<BYTE>(entries_[id].alpha));
    }
    int GetColorAlpha(UIColors id) const { return entries_[id].alpha; }
    _qndra_colors* GetInfo(UIColors id) { return &entries_[id]; }
    // Stores the colour and takes its alpha; does not fire ColorsChanged.
    void SetColor(UIColors id, UI::Color colour);

    static COLORREF GetSystemColor(UIColors id, bool* isSystem);
    bool UsingWindowsBaseColor() const;
    static COLORREF Resolve(UIColors id, COLORREF explicitColor) {
        return id == ColorId::ExplicitColor ? explicitColor : Instance()->Get(id);
    }
    static UI::Color Resolve(UIColors id, const UI::Color& explicitColor) {
        return id == ColorId::ExplicitColor ? explicitColor : Instance()->GetColor(id);
    }
    static bool IsDeprecated(UIColors id);
    static UI::Color RGBAToColor(int alpha, COLORREF c) {
        return UI::Color::FromCOLORREF(c, static_cast<BYTE>(alpha));
    }
    // White at alpha 14, laid over elements under the mouse.
    static UI::Color HoverVeil() { return UI::Color(0x0EFFFFFFu); }

    // A brush of "Text: input background (dark)", kept while the colour stays;
    // the table owns every brush it hands out and never deletes one.
    HBRUSH GetTextControlsBackgroundBrush();

    static int Luminance(COLORREF c);
    static bool IsLightColor(COLORREF c);
    // Lighter for dark colours, darker for light ones, by amount per channel.
    COLORREF GetBrightnessVariant(UIColors id, float amount) const;
    // The one of a and b farther in luminance from the background, pushed to
    // at least 90 luminance steps away from it.
    UI::Color TextColorContrastOn(UIColors a, UIColors b, COLORREF background) const;
    UI::Color TextPrimaryColorContrastOn(COLORREF bg) const {
        return TextColorContrastOn(ColorId::Text, ColorId::TextDark, bg);
    }
    UI::Color TextSecondaryColorContrastOn(COLORREF bg) const {
        return TextColorContrastOn(ColorId::TextSecondary, ColorId::TextSecondaryDark, bg);
    }
    UI::Color TextOnLightColorContrastOn(COLORREF bg) const {
        return TextColorContrastOn(ColorId::TextOnSelectedDark, ColorId::TextOnSelected, bg);
    }
    UI::Color TextDisabledColorContrastOn(COLORREF bg) const {
        return TextColorContrastOn(ColorId::TextDisabled, ColorId::TextDisabledDark, bg);
    }

    // Every cell back to its built-in value, every alpha to its default.
    void Defaults();
    // Grows the table (never shrinks); entries still on their own cells follow
    // the cells when they move, redirected entries keep the host's storage.
    void ResizeColors(int n);
    // Entry i reads and writes cells[i] from now on; nothing is copied.
    void InitPointersFromArray(std::uint32_t** cells, int n);

    // Fired by the application after it changed colours; the table never fires it.
    Vov::Delegate<> ColorsChanged;

private:
    Colors();

    std::vector<_qndra_colors> entries_;
    HBRUSH textControlsBrush_ = nullptr;
    COLORREF textControlsBrushColour_ = 0;
    std::vector<HBRUSH> brushesHandedOut_;
};

// The library's own colour cells, one per id, unless a host redirected them.
extern std::vector<std::uint32_t> ColorsPointedDefault;

} // namespace Quendra

// A localized string by id, read into its own 1000-byte buffer.
class nstr {
public:
    explicit nstr(int id);
    char* operator*() { return buffer_; }
    operator char*() { return buffer_; } // NOLINT: passed where a char* is expected

private:
    char buffer_[1000];
};

#pragma once

// GDI fonts and Win32 text output over Pango: DrawText with its flags,
// TextOut, ExtTextOut, measuring, text colour and alignment, enumeration.
// Every call ends in DoDoDrawText.

#include "Bedrock/FrameworkBase/Win32Types.h"
#include "PaneShim/Drawing/FontResolve.h"
#include "PaneShim/Drawing/GdiObjectBase.h"
#include "PaneShim/Drawing/Hdc.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quendra::UI {
class Font;

// A colour (0xAARRGGBB) and a font for a byte range of UTF-8 text.
struct AttributedRange {
    std::uint32_t colour = 0;
    const Font* font = nullptr;
    std::uint64_t start = 0;
    std::uint64_t length = 0;
};
} // namespace Quendra::UI

class FontImpl : public GdiObjectImpl {
public:
    FontImpl() : GdiObjectImpl(Kind::Font) {}
    // Never null; see the creation calls for when the native font is.
    static FontImpl* Create(const char* face, int height, int weight, bool underline, bool vertical);

    std::string faceName;
    std::int32_t height = 0;
    Quendra::Gdi::NativeFont native; // null when no installed face answers
    bool vertical = false;
    bool underline = false;
};

struct LOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[32];
};

struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    char tmFirstChar;
    char tmLastChar;
    char tmDefaultChar;
    char tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};
using TEXTMETRIC = TEXTMETRICA;

using FONTENUMPROCA = int (*)(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM);

namespace Quendra::Gdi {

inline constexpr UINT DT_CENTER = 0x1, DT_RIGHT = 0x2, DT_VCENTER = 0x4, DT_BOTTOM = 0x8, DT_WORDBREAK = 0x10,
                      DT_SINGLELINE = 0x20, DT_CALCRECT = 0x400, DT_PATH_ELLIPSIS = 0x4000,
                      DT_END_ELLIPSIS = 0x8000, DT_WORD_ELLIPSIS = 0x40000;
inline constexpr UINT TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24;
inline constexpr UINT ETO_OPAQUE = 2, ETO_CLIPPED = 4;

// The process-wide system font (Arial, height 12), never freed.
FontImpl* GetTheSystemFont();

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charset, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, const char* face);
HFONT CreateFontIndirectA(const LOGFONTA* font);
HFONT SelectObject(HDC dc, HFONT font);
HFONT SetFont(HDC dc, HFONT font);
BOOL DeleteObject(HFONT font);
BOOL GetTextMetrics(HDC dc, TEXTMETRICA* metrics);
COLORREF SetTextColor(HDC dc, COLORREF colour);
COLORREF GetTextColor(HDC dc);
UINT SetTextAlign(HDC dc, UINT flags);
int DrawText(HDC dc, const char* text, int count, RECT* rect, UINT flags);
int DrawAttributedText(HDC dc, const char* text, int count, RECT* rect, UINT flags,
                       const std::vector<Quendra::UI::AttributedRange>& ranges, float lineSpacing);
BOOL TextOut(HDC dc, int x, int y, const char* text, int count);
BOOL DoTextOut(HDC dc, int x, int y, const char* text, int count);
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, const char* text, UINT count,
                const int* spacing);
BOOL GetTextExtentPoint32(HDC dc, const char* text, int count, SIZE* size);
void DoDoDrawText(HDC dc, int left, int top, int right, int bottom, const char* text, int count, SIZE* size,
                  UINT flags);
void DoDoDrawText(HDC dc, int left, int top, int right, int bottom, const char* text, int count, SIZE* size,
                  UINT flags, const std::vector<Quendra::UI::AttributedRange>* ranges, float lineSpacing);
int EnumFontFamiliesExA(HDC dc, LOGFONTA* font, FONTENUMPROCA callback, LPARAM parameter, DWORD flags);

// How a laid-out text breaks its lines.
enum class LineBreak { Clip, Wrap, TruncateTail, TruncateMiddle };

// A Pango layout of UTF-8 text in a font; width < 0 lays it out without a
// width limit (only its own line breaks). Alignment 0 left, 1 centre, 2 right.
// The caller unreferences the layout (g_object_unref). May allocate.
PangoLayout* MakeTextLayout(const char* text, int bytes, const PangoFontDescription* font, bool underline,
                            int alignment, LineBreak mode, double width, double lineSpacing);
// The logical size of a layout in units, unrounded.
void LayoutSize(PangoLayout* layout, double* width, double* height);
// Byte length of the first `units` UTF-16 units of valid UTF-8 text (whole
// characters only).
int Utf8BytesForUtf16Units(const char* text, int bytes, long units);
long Utf16Length(const char* text, int bytes);

} // namespace Quendra::Gdi

float CenterTextVertically(float top, float areaHeight, float textHeight);
void SetTextColorARGB(HDC dc, std::uint32_t abgr);
// The Pango font of a drawing-context font: its family at its size; "Arial"
// at 12 for null, "Arial" at the font's size for an unknown family.
Quendra::Gdi::NativeFont AppleFromGdiPlusFont(const Quendra::UI::Font* font);

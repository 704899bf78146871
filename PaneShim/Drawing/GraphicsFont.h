#pragma once

// The font of the drawing context's text: a family name and a size in
// points; the platform font is looked up at each draw or measure.

#include "Bedrock/FrameworkBase/Win32Types.h"

#include <string>

namespace Quendra::UI {

enum FontStyle {
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    FontStyleBoldItalic = 3,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8
};

class Font {
public:
    // A unit of 3 (point) multiplies the size by the user-interface scale.
    Font(const char* family, float size, int style = 0, int unit = 3);
    // The face and height of a GDI font.
    Font(HDC dc, HFONT font);

    // Some families draw larger than their nominal size; they lose 2 points.
    static float AdjustFontSize(float size, const std::string& name);

    const std::string& GetFamilyName() const { return familyName_; }
    float GetSize() const { return size_; }
    int GetUnit() const { return unit_; }
    int GetStyle() const { return style_; }
    int GetOutlineWidth() const { return outlineWidth_; }
    void SetOutlineWidth(int width) { outlineWidth_ = width; }

private:
    std::string familyName_;
    float size_ = 0;
    int unit_ = 3;
    int outlineWidth_ = 0;
    int style_ = 0;
};

} // namespace Quendra::UI

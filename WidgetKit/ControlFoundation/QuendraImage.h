#pragma once

// Images from skin files: a raster bitmap or an SVG document. An SVG may be
// tinted with one colour (every fill and stroke of its text rewritten) and
// is rendered on demand at the size asked for, at the display's backing
// scale, with the last rendering kept. Main thread only.

#include "PaneShim/Drawing/Bitmap.h"
#include "PaneShim/Drawing/Graphics.h"

#include <memory>
#include <string>

typedef struct _RsvgHandle RsvgHandle;

namespace Quendra::UI {

// An SVG document over librsvg.
class SVGSupport {
public:
    SVGSupport() = default;
    ~SVGSupport();
    SVGSupport(const SVGSupport&) = delete;
    SVGSupport& operator=(const SVGSupport&) = delete;

    // Loads the file; with a fill text ("#rrggbb") every fill and stroke
    // colour of the file's text becomes it first. True when a document loaded.
    bool SetFile(const std::string& path, const std::string& fill);
    // The rendering at that size, owned here until the next rendering or
    // SetFile; null for sizes below 1, without a document, or on failure.
    Bitmap* GetBitmap(int width, int height);
    float GetIntrinsicWidth() const { return width_; }
    float GetIntrinsicHeight() const { return height_; }
    bool HasDocument() const { return document_ != nullptr; }

    // Every fill and stroke colour of SVG text (attributes and style
    // declarations) replaced by the fill text; "none" stays.
    static std::string RewriteColours(const std::string& text, const std::string& fill);

private:
    void DropCache();

    RsvgHandle* document_ = nullptr;
    float width_ = 0, height_ = 0;
    Bitmap* cachedBitmap_ = nullptr;
    int cachedWidth_ = -1, cachedHeight_ = -1;
};

} // namespace Quendra::UI

class QuendraImage {
public:
    explicit QuendraImage(Quendra::UI::Bitmap* bitmap);
    explicit QuendraImage(std::shared_ptr<Quendra::UI::Bitmap> bitmap);
    // tint: COLORREF applied to every fill and stroke of an SVG, -1 for none.
    QuendraImage(const wchar_t* file, int tint);
    QuendraImage(const wchar_t* file, WindowImpl* window, int tint);
    ~QuendraImage();

    void SetBitmap(Quendra::UI::Bitmap* bitmap);
    void SetBitmap(std::shared_ptr<Quendra::UI::Bitmap> bitmap);
    // ".svg" in any letter case loads a document, anything else a raster image.
    void LoadFile(const wchar_t* file);
    void LoadSvg();
    // Reloads an image made for a window when the interface scale changed.
    void UpdateForWindow(WindowImpl* window);

    bool IsLoaded() const;
    bool IsSVG() const;
    std::string GetSvgFile() const;
    int GetWidth() const;
    int GetHeight() const;
    Quendra::UI::Image* GetBitmap(int width, int height);
    Quendra::UI::Bitmap* GetBitmapWithW(int width);
    Quendra::UI::Bitmap* GetBitmapWithH(int height);
    bool Draw(Quendra::UI::Graphics& graphics, int x, int y, int width, int height, float alpha);
    // Re-tints an SVG (reloading it) when the tint changes; raster images ignore it.
    void SetColor(int tint);
    int GetColor() const { return tint_; }

    // A tinted SVG icon, cached per file and tint for the process, fitted into
    // the rectangle with its edges on whole pixels.
    static bool DrawSvgIcon(Quendra::UI::Graphics& graphics, const std::string& path, unsigned int tint,
                            Quendra::UI::RectF rect);
    // One axis of the icon placement: the drawing position and size of an
    // icon of `size` at `position` so that its edges fall on whole pixels.
    static void AlignToPixels(float position, float size, int& drawPosition, int& drawSize);

private:
    std::shared_ptr<Quendra::UI::Bitmap> bitmap_;
    std::unique_ptr<Quendra::UI::SVGSupport> svg_;
    std::string svgFile_;
    int tint_ = -1;
    std::string windowFile_;
    float lastScale_ = 0;
};

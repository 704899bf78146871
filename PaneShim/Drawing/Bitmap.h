#pragma once

// Drawable images of the drawing context: pixel-buffer bitmaps (drawn into
// through their memory device context) and image-backed bitmaps (loaded from
// files or derived), GDI bitmaps from files, image lists and the Win32
// rectangle functions.

#include "PaneShim/Drawing/GdiNative.h"
#include "PaneShim/Drawing/GraphicsTypes.h"
#include "PaneShim/Drawing/Hdc.h"

#include <cairo.h>
#include <memory>
#include <string>
#include <vector>

namespace Quendra::UI {

class Image {
public:
    virtual ~Image() = default;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual bool Draw(HDC dc, float x, float y, float w, float h, float alpha) = 0;
    virtual bool Draw(HDC dc, float x, float y, float sx, float sy, float w, float h, float alpha) = 0;
};

class BitmapImpl {
public:
    BitmapImpl() = default;
    ~BitmapImpl();
    BitmapImpl(const BitmapImpl&) = delete;
    BitmapImpl& operator=(const BitmapImpl&) = delete;

    // The picture of an image-backed bitmap (pixel size, device scale 1).
    cairo_surface_t* image = nullptr;
    // The drawing surface of a pixel-buffer bitmap (device scale = scale),
    // the observer every drawing call of the memory device context passes
    // through, and the context over that observer.
    cairo_surface_t* surface = nullptr;
    cairo_surface_t* observer = nullptr;
    cairo_t* context = nullptr;
    // The caller-visible pixels: red, green, blue, alpha (premultiplied),
    // rows of pixelWidth pixels, the picture's bottom row first.
    std::vector<unsigned char> pixels;
    HDC memoryDC = nullptr;
    HBITMAP imageRecord = nullptr; // the brightness clone's selected record
    int pixelWidth = 0;
    int pixelHeight = 0;
    float scale = 1.0f;
    // Set once the pixels were handed out. From then on every drawing call
    // on the memory device context writes its result into them at once, and
    // whatever reads or draws on the picture starts from them, so that what
    // the caller wrote there is kept.
    bool pixelsHandedOut = false;

    void PixelsFromSurface();
    void SurfaceFromPixels();
    // Brings the drawing surface up to what the caller wrote into the pixels.
    void TakeCallerPixels() {
        if (pixelsHandedOut)
            SurfaceFromPixels();
    }
};

class Bitmap : public Image {
public:
    Bitmap() = default;
    Bitmap(int width, int height);
    Bitmap(const char* path, bool = false, bool = false);
    Bitmap(const wchar_t* path, bool = false, bool = false);

    int GetWidth() const override;
    int GetHeight() const override;
    bool Draw(HDC dc, float x, float y, float w, float h, float alpha) override;
    bool Draw(HDC dc, float x, float y, float sx, float sy, float w, float h, float alpha) override;
    // The memory device context; for a pixel-buffer bitmap whose pixels
    // were handed out, it starts from what the caller wrote there.
    HDC GetMemoryDC() const;
    int GetLastStatus() const { return impl_ && impl_->image ? 0 : 1; }
    HBITMAP SetNSImageOnHDC(HDC dc);

    Bitmap* CreateCloneAlterBrightness(int amount);
    Bitmap* Rotate(float degrees);
    Bitmap* CreateGrayedClone();
    Bitmap* CreateImageWithSaturation(float saturation);
    Bitmap* CreateBlackAndWhite();

    BitmapImpl* Impl() const { return impl_.get(); }

private:
    explicit Bitmap(std::shared_ptr<BitmapImpl> impl) : impl_(std::move(impl)) {}
    static Bitmap* FromImage(cairo_surface_t* image, float scale);
    std::shared_ptr<BitmapImpl> impl_;
};

// An image surface from a file (PNG, JPEG, SVG and whatever gdk-pixbuf
// reads), top row first, premultiplied; null when it cannot be read.
cairo_surface_t* LoadImageSurface(const std::string& path);
// The high-resolution twin lookup: on a high-resolution display a path's
// "@2x" twin is preferred, elsewhere it is used only when the plain file is
// missing; scale becomes 2 when the twin is taken.
std::string ChooseRetinaTwin(const std::string& path, double* scale);

} // namespace Quendra::UI

unsigned char* GetBitmapPixelBuffer(Quendra::UI::Bitmap* bitmap);
float GetBitmapScaleFactor(Quendra::UI::Bitmap* bitmap);
double GetBitmapScaleFactor(HBITMAP bitmap);

namespace Quendra::Gdi {
HBITMAP LoadImage(void* module, const char* name, UINT type, int cx, int cy, UINT flags);
HBITMAP ReplaceColors(HBITMAP bitmap, COLORREF colour);
void DoScaleBitmap(HBITMAP bitmap, float factor, bool = false);
} // namespace Quendra::Gdi

// Image lists: equal cells cut from one strip image.
struct _IMAGELIST {
    int cx = 0;
    int cy = 0;
    cairo_surface_t* strip = nullptr; // a reference of the list's own
    double scale = 0.0;
};
using HIMAGELIST = _IMAGELIST*;

struct _IMAGEINFO {
    HBITMAP hbmImage;
    HBITMAP hbmMask;
    int Unused1;
    int Unused2;
    RECT rcImage;
};

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
int ImageList_Add(HIMAGELIST list, HBITMAP bitmap, HBITMAP mask);
int ImageList_AddMasked(HIMAGELIST list, HBITMAP bitmap, COLORREF mask);
BOOL ImageList_Remove(HIMAGELIST list, int index);
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC dc, int x, int y, int w, int h, COLORREF background,
                      COLORREF foreground, UINT style);
BOOL ImageList_GetImageInfo(HIMAGELIST list, int index, _IMAGEINFO* info);
// One cell as a new picture the caller destroys (cairo_surface_destroy);
// its device scale is the list's scale, so it measures cx x cy points.
cairo_surface_t* ImagelistGetNsImage(HIMAGELIST list, int index, bool tinted);
cairo_surface_t* ImageList_GetIcon(HIMAGELIST list, int index, UINT flags);
// A copy of the picture; with a colour, covered pixels take that colour.
cairo_surface_t* ImageWithColorOverlay(cairo_surface_t* image, const Quendra::Gdi::Rgba* colour);

BOOL IsRectEmpty(const RECT* r);
BOOL SetRectEmpty(RECT* r);
BOOL SetRect(RECT* r, int left, int top, int right, int bottom);
BOOL EqualRect(const RECT* a, const RECT* b);
BOOL OffsetRect(RECT* r, int dx, int dy);
BOOL InflateRect(RECT* r, int dx, int dy);
BOOL IntersectRect(RECT* d, const RECT* a, const RECT* b);
BOOL SubtractRect(RECT* d, const RECT* s, const RECT* t);
BOOL QuendraMacPtInRect(const RECT* r, POINT p);

#include "PaneShim/Drawing/Bitmap.h"

#include "Bedrock/FrameworkBase/StringConversion.h"
#include "PaneShim/Drawing/GdiNative.h"
#include "PaneShim/Drawing/Graphics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <librsvg/rsvg.h>
#include <sys/stat.h>

using namespace Quendra::Gdi;

namespace {

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

cairo_surface_t* SurfaceFromPixbuf(GdkPixbuf* pixbuf) {
    int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
        return s;
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    int ds = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(dst + y * ds);
        for (int x = 0; x < w; ++x) {
            const guchar* p = src + y * stride + x * channels;
            unsigned a = channels == 4 ? p[3] : 255;
            auto pre = [a](unsigned v) { return (v * a + 127) / 255; };
            row[x] = (a << 24) | (pre(p[0]) << 16) | (pre(p[1]) << 8) | pre(p[2]);
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

cairo_surface_t* NewSurface(int w, int h) {
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(w, 0), std::max(h, 0));
}

int PixelWidth(cairo_surface_t* s) {
    return s ? cairo_image_surface_get_width(s) : 0;
}
int PixelHeight(cairo_surface_t* s) {
    return s ? cairo_image_surface_get_height(s) : 0;
}

// A new picture of the same size with every covered pixel painted in the
// colour (source-atop), transparency kept.
cairo_surface_t* OverlayCopy(cairo_surface_t* image, const Rgba* colour) {
    cairo_surface_t* out = NewSurface(PixelWidth(image), PixelHeight(image));
    cairo_t* cr = cairo_create(out);
    if (image) {
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
    }
    if (colour) {
        cairo_set_operator(cr, CAIRO_OPERATOR_ATOP);
        SetSource(cr, *colour);
        cairo_paint(cr);
    }
    cairo_destroy(cr);
    return out;
}

// Applies f to every unpremultiplied pixel of a copy of the picture.
template <typename F>
cairo_surface_t* MapPixels(cairo_surface_t* image, F f) {
    cairo_surface_t* out = OverlayCopy(image, nullptr);
    cairo_surface_flush(out);
    unsigned char* data = cairo_image_surface_get_data(out);
    int stride = cairo_image_surface_get_stride(out);
    for (int y = 0; y < PixelHeight(out); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
        for (int x = 0; x < PixelWidth(out); ++x) {
            std::uint32_t p = row[x];
            double a = (p >> 24) / 255.0;
            if (a <= 0)
                continue;
            double rgb[3] = {((p >> 16) & 0xFF) / 255.0 / a, ((p >> 8) & 0xFF) / 255.0 / a,
                             (p & 0xFF) / 255.0 / a};
            f(rgb);
            auto byte = [a](double v) {
                return static_cast<std::uint32_t>(std::clamp(v, 0.0, 1.0) * a * 255 + 0.5);
            };
            row[x] = (p & 0xFF000000u) | (byte(rgb[0]) << 16) | (byte(rgb[1]) << 8) | byte(rgb[2]);
        }
    }
    cairo_surface_mark_dirty(out);
    return out;
}

// Rec. 709 luma, as the platform's colour filters weigh channels.
double Luma(const double* rgb) {
    return 0.2125 * rgb[0] + 0.7154 * rgb[1] + 0.0721 * rgb[2];
}

} // namespace

namespace Quendra::UI {

BitmapImpl::~BitmapImpl() {
    delete memoryDC;
    delete imageRecord;
    if (context)
        cairo_destroy(context);
    if (observer) {
        cairo_surface_finish(observer);
        cairo_surface_destroy(observer);
    }
    if (surface)
        cairo_surface_destroy(surface);
    if (image)
        cairo_surface_destroy(image);
}

void BitmapImpl::PixelsFromSurface() {
    if (!surface)
        return;
    cairo_surface_flush(surface);
    const unsigned char* src = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < pixelHeight; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(src + (pixelHeight - 1 - y) * stride);
        unsigned char* dst = pixels.data() + static_cast<std::size_t>(y) * pixelWidth * 4;
        for (int x = 0; x < pixelWidth; ++x) {
            std::uint32_t p = row[x];
            dst[x * 4 + 0] = static_cast<unsigned char>(p >> 16);
            dst[x * 4 + 1] = static_cast<unsigned char>(p >> 8);
            dst[x * 4 + 2] = static_cast<unsigned char>(p);
            dst[x * 4 + 3] = static_cast<unsigned char>(p >> 24);
        }
    }
}

void BitmapImpl::SurfaceFromPixels() {
    if (!surface)
        return;
    cairo_surface_flush(surface);
    unsigned char* dst = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < pixelHeight; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(dst + (pixelHeight - 1 - y) * stride);
        const unsigned char* src = pixels.data() + static_cast<std::size_t>(y) * pixelWidth * 4;
        for (int x = 0; x < pixelWidth; ++x) {
            const unsigned char* p = src + x * 4;
            // Premultiplied: a colour byte above its alpha is clamped.
            unsigned a = p[3];
            row[x] = (a << 24) | (std::min<unsigned>(p[0], a) << 16) | (std::min<unsigned>(p[1], a) << 8) |
                     std::min<unsigned>(p[2], a);
        }
    }
    cairo_surface_mark_dirty(surface);
}

cairo_surface_t* LoadImageSurface(const std::string& path) {
    if (!FileExists(path))
        return nullptr;
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".svg") == 0) {
        GError* error = nullptr;
        RsvgHandle* handle = rsvg_handle_new_from_file(path.c_str(), &error);
        if (!handle) {
            g_clear_error(&error);
            return nullptr;
        }
        double w = 0, h = 0;
        if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) || w <= 0 || h <= 0) {
            RsvgRectangle ink{}, logical{};
            rsvg_handle_get_geometry_for_element(handle, nullptr, &ink, &logical, nullptr);
            w = logical.width;
            h = logical.height;
        }
        cairo_surface_t* s = nullptr;
        if (w > 0 && h > 0) {
            s = NewSurface(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
            cairo_t* cr = cairo_create(s);
            RsvgRectangle viewport{0, 0, w, h};
            rsvg_handle_render_document(handle, cr, &viewport, nullptr);
            cairo_destroy(cr);
        }
        g_object_unref(handle);
        return s;
    }
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (!pixbuf) {
        g_clear_error(&error);
        return nullptr;
    }
    cairo_surface_t* s = SurfaceFromPixbuf(pixbuf);
    g_object_unref(pixbuf);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return s;
}

std::string ChooseRetinaTwin(const std::string& path, double* scale) {
    std::size_t dot = path.rfind('.');
    std::size_t slash = path.rfind('/');
    std::string twin = (dot == std::string::npos || (slash != std::string::npos && dot < slash))
                           ? path + "@2x"
                           : path.substr(0, dot) + "@2x" + path.substr(dot);
    bool useTwin = FileExists(twin) && (DisplayIsRetina() || !FileExists(path));
    if (useTwin && scale)
        *scale = 2.0;
    return useTwin ? twin : path;
}

namespace {

void WriteThrough(cairo_surface_t*, cairo_surface_t*, void* data) {
    auto* b = static_cast<BitmapImpl*>(data);
    if (b->pixelsHandedOut)
        b->PixelsFromSurface();
}

} // namespace

HDC Bitmap::GetMemoryDC() const {
    if (!impl_)
        return nullptr;
    impl_->TakeCallerPixels();
    return impl_->memoryDC;
}

Bitmap::Bitmap(int width, int height) : impl_(std::make_shared<BitmapImpl>()) {
    BitmapImpl& b = *impl_;
    b.scale = DisplayIsRetina() ? 2.0f : 1.0f;
    b.pixelWidth = std::max(static_cast<int>(width * b.scale), 0);
    b.pixelHeight = std::max(static_cast<int>(height * b.scale), 0);
    b.pixels.assign(static_cast<std::size_t>(b.pixelWidth) * 4 * b.pixelHeight, 0);
    b.surface = NewSurface(b.pixelWidth, b.pixelHeight);
    cairo_surface_set_device_scale(b.surface, b.scale, b.scale);
    // Every drawing call on the memory device context ends in one of these
    // operations; each writes its result through to handed-out pixels.
    // (Cairo 1.16 keeps the five callback records, 160 bytes, after the
    // observer is gone.)
    b.observer = cairo_surface_create_observer(b.surface, CAIRO_SURFACE_OBSERVER_NORMAL);
    cairo_surface_set_device_scale(b.observer, b.scale, b.scale);
    BitmapImpl* self = &b;
    cairo_surface_observer_add_paint_callback(b.observer, WriteThrough, self);
    cairo_surface_observer_add_mask_callback(b.observer, WriteThrough, self);
    cairo_surface_observer_add_fill_callback(b.observer, WriteThrough, self);
    cairo_surface_observer_add_stroke_callback(b.observer, WriteThrough, self);
    cairo_surface_observer_add_glyphs_callback(b.observer, WriteThrough, self);
    b.context = cairo_create(b.observer);
    b.memoryDC = PaneShimCreateDC();
    b.memoryDC->native = b.context;
    b.memoryDC->scale = b.scale;
}

Bitmap::Bitmap(const char* path, bool, bool) : impl_(std::make_shared<BitmapImpl>()) {
    double scale = 1.0;
    std::string chosen = ChooseRetinaTwin(path ? path : "", &scale);
    impl_->scale = static_cast<float>(scale);
    impl_->image = LoadImageSurface(chosen);
    if (!impl_->image) {
        std::printf("Error loading image: %s\n", chosen.c_str());
        return;
    }
    impl_->pixelWidth = PixelWidth(impl_->image);
    impl_->pixelHeight = PixelHeight(impl_->image);
}

Bitmap::Bitmap(const wchar_t* path, bool a, bool b)
    : Bitmap(path ? Quendra::Strings::stringFromW(path).c_str() : "", a, b) {}

int Bitmap::GetWidth() const {
    if (!impl_ || impl_->scale <= 0)
        return 0;
    return static_cast<int>(impl_->pixelWidth / impl_->scale);
}

int Bitmap::GetHeight() const {
    if (!impl_ || impl_->scale <= 0)
        return 0;
    return static_cast<int>(impl_->pixelHeight / impl_->scale);
}

bool Bitmap::Draw(HDC dc, float x, float y, float w, float h, float alpha) {
    if (!impl_)
        return false;
    BitmapImpl& b = *impl_;
    if (b.surface) {
        cairo_t* cr = dc ? dc->native : nullptr;
        if (!cr || b.pixelWidth <= 0 || b.pixelHeight <= 0)
            return true;
        b.TakeCallerPixels();
        cairo_surface_flush(b.surface);
        NativeSave(cr);
        cairo_translate(cr, x, y);
        cairo_scale(cr, w / b.pixelWidth * b.scale, h / b.pixelHeight * b.scale);
        cairo_set_source_surface(cr, b.surface, 0, 0);
        cairo_paint_with_alpha(cr, alpha);
        NativeRestore(cr);
        return true;
    }
    if (!b.image)
        return false;
    cairo_t* cr = CurrentContext() ? CurrentContext() : (dc ? dc->native : nullptr);
    if (!cr)
        return true;
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, w / b.pixelWidth, h / b.pixelHeight);
    cairo_set_source_surface(cr, b.image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    return true;
}

bool Bitmap::Draw(HDC dc, float x, float y, float sx, float sy, float w, float h, float alpha) {
    if (!impl_)
        return false;
    BitmapImpl& b = *impl_;
    if (b.surface) {
        cairo_t* cr = dc ? dc->native : nullptr;
        if (!cr)
            return true;
        b.TakeCallerPixels();
        cairo_surface_flush(b.surface);
        // The cut-out is (sx, sy, w, h) in pixels, drawn into (x, y, w, h).
        NativeSave(cr);
        cairo_rectangle(cr, x, y, w, h);
        cairo_clip(cr);
        cairo_translate(cr, x, y);
        cairo_scale(cr, b.scale, b.scale);
        cairo_set_source_surface(cr, b.surface, -sx / b.scale, -sy / b.scale);
        cairo_paint(cr);
        NativeRestore(cr);
        return true;
    }
    if (!b.image)
        return false;
    cairo_t* cr = CurrentContext() ? CurrentContext() : (dc ? dc->native : nullptr);
    if (!cr)
        return true;
    double s = b.scale;
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
    cairo_translate(cr, x - sx, y - sy);
    cairo_scale(cr, 1 / s, 1 / s);
    cairo_set_source_surface(cr, b.image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    return true;
}

HBITMAP Bitmap::SetNSImageOnHDC(HDC dc) {
    auto* record = new HBitmapImpl;
    record->nativeImage = impl_ ? impl_->image : nullptr;
    if (dc)
        dc->bitmap = record;
    return record;
}

Bitmap* Bitmap::FromImage(cairo_surface_t* image, float scale) {
    auto impl = std::make_shared<BitmapImpl>();
    impl->image = image;
    impl->scale = scale;
    impl->pixelWidth = PixelWidth(image);
    impl->pixelHeight = PixelHeight(image);
    return new Bitmap(std::move(impl));
}

Bitmap* Bitmap::CreateCloneAlterBrightness(int amount) {
    Rgba overlay = amount > 0 ? Rgba{1, 1, 1, 0} : Rgba{0, 0, 0, 0};
    overlay.a = std::min(255, std::abs(2 * amount)) / 255.0;
    if (impl_ && impl_->surface) {
        auto* clone = new Bitmap(GetWidth(), GetHeight());
        cairo_t* cr = clone->impl_->context;
        impl_->TakeCallerPixels();
        cairo_save(cr);
        cairo_set_source_surface(cr, impl_->surface, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_ATOP);
        SetSource(cr, overlay);
        cairo_rectangle(cr, 0, 0, GetWidth(), GetHeight());
        cairo_fill(cr);
        cairo_restore(cr);
        return clone;
    }
    Bitmap* clone =
        FromImage(OverlayCopy(impl_ ? impl_->image : nullptr, &overlay), impl_ ? impl_->scale : 1);
    // A device context whose selected record holds the picture, so that
    // text can be drawn into the clone.
    clone->impl_->memoryDC = PaneShimCreateDC();
    clone->impl_->imageRecord = clone->SetNSImageOnHDC(clone->impl_->memoryDC);
    return clone;
}

Bitmap* Bitmap::Rotate(float degrees) {
    cairo_surface_t* src = impl_ ? impl_->image : nullptr;
    int W = PixelWidth(src), H = PixelHeight(src);
    cairo_surface_t* out = NewSurface(H, W);
    if (src) {
        cairo_t* cr = cairo_create(out);
        cairo_translate(cr, H / 2.0, W / 2.0);
        cairo_rotate(cr, -degrees * M_PI / 180.0);
        cairo_translate(cr, -W / 2.0, -H / 2.0);
        cairo_set_source_surface(cr, src, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    return FromImage(out, 1.0f);
}

Bitmap* Bitmap::CreateGrayedClone() {
    Rgba grey{75 / 255.0, 75 / 255.0, 75 / 255.0, 1};
    return FromImage(OverlayCopy(impl_ ? impl_->image : nullptr, &grey), impl_ ? impl_->scale : 1);
}

Bitmap* Bitmap::CreateImageWithSaturation(float saturation) {
    cairo_surface_t* src = impl_ ? impl_->image : nullptr;
    return FromImage(MapPixels(src,
                               [saturation](double* rgb) {
                                   double l = Luma(rgb);
                                   for (int i = 0; i < 3; ++i)
                                       rgb[i] = l + (rgb[i] - l) * saturation;
                               }),
                     impl_ ? impl_->scale : 1);
}

Bitmap* Bitmap::CreateBlackAndWhite() {
    cairo_surface_t* src = impl_ ? impl_->image : nullptr;
    // Monochrome in a mid grey at full intensity: the luma, as grey.
    return FromImage(MapPixels(src,
                               [](double* rgb) {
                                   double l = Luma(rgb);
                                   rgb[0] = rgb[1] = rgb[2] = l;
                               }),
                     impl_ ? impl_->scale : 1);
}

} // namespace Quendra::UI

unsigned char* GetBitmapPixelBuffer(Quendra::UI::Bitmap* bitmap) {
    Quendra::UI::BitmapImpl* b = bitmap ? bitmap->Impl() : nullptr;
    if (!b || !b->surface)
        return nullptr;
    if (!b->pixelsHandedOut)
        b->PixelsFromSurface();
    // From now on the memory device context draws through to the pixels.
    b->pixelsHandedOut = true;
    return b->pixels.data();
}

float GetBitmapScaleFactor(Quendra::UI::Bitmap* bitmap) {
    return bitmap && bitmap->Impl() ? bitmap->Impl()->scale : 1.0f;
}

double GetBitmapScaleFactor(HBITMAP bitmap) {
    return bitmap ? bitmap->scale : 1.0;
}

namespace Quendra::Gdi {

HBITMAP LoadImage(void*, const char* name, UINT, int, int, UINT) {
    if (!name)
        return nullptr;
    double scale = 1.0;
    std::string chosen = Quendra::UI::ChooseRetinaTwin(name, &scale);
    cairo_surface_t* image = Quendra::UI::LoadImageSurface(chosen);
    if (!image)
        return nullptr;
    auto* b = new HBitmapImpl;
    b->width = PixelWidth(image);
    b->height = PixelHeight(image);
    b->scale = scale;
    b->image = image;
    return b;
}

HBITMAP ReplaceColors(HBITMAP bitmap, COLORREF colour) {
    if (!bitmap)
        return nullptr;
    cairo_surface_t* out = NewSurface(bitmap->width, bitmap->height);
    cairo_t* cr = cairo_create(out);
    SetSource(cr, RgbaFromColorref(colour));
    cairo_paint(cr);
    if (bitmap->image) {
        cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
        cairo_scale(cr, static_cast<double>(bitmap->width) / std::max(1, PixelWidth(bitmap->image)),
                    static_cast<double>(bitmap->height) / std::max(1, PixelHeight(bitmap->image)));
        cairo_set_source_surface(cr, bitmap->image, 0, 0);
        cairo_paint(cr);
    }
    cairo_destroy(cr);
    auto* made = new HBitmapImpl;
    made->width = bitmap->width;
    made->height = bitmap->height;
    made->scale = bitmap->scale;
    made->image = out;
    return made;
}

void DoScaleBitmap(HBITMAP bitmap, float factor, bool) {
    if (!bitmap || factor == 1.0f || !(factor > 0) || !bitmap->image)
        return;
    int w = static_cast<int>(PixelWidth(bitmap->image) * factor);
    int h = static_cast<int>(PixelHeight(bitmap->image) * factor);
    cairo_surface_t* out = NewSurface(w, h);
    if (cairo_surface_status(out) != CAIRO_STATUS_SUCCESS || w <= 0 || h <= 0) {
        cairo_surface_destroy(out);
        return;
    }
    cairo_t* cr = cairo_create(out);
    cairo_scale(cr, factor, factor);
    cairo_set_source_surface(cr, bitmap->image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(bitmap->image);
    bitmap->image = out;
    bitmap->width = w;
    bitmap->height = h;
}

} // namespace Quendra::Gdi

HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) {
    auto* list = new _IMAGELIST;
    list->cx = cx;
    list->cy = cy;
    return list;
}

int ImageList_Add(HIMAGELIST list, HBITMAP bitmap, HBITMAP) {
    if (!list || !bitmap)
        return 0;
    if (bitmap->image)
        cairo_surface_reference(bitmap->image);
    if (list->strip)
        cairo_surface_destroy(list->strip);
    list->strip = bitmap->image;
    list->scale = bitmap->scale;
    return 1;
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP bitmap, COLORREF) {
    return ImageList_Add(list, bitmap, nullptr);
}

BOOL ImageList_Remove(HIMAGELIST list, int) {
    if (!list)
        return 0;
    if (list->strip)
        cairo_surface_destroy(list->strip);
    list->strip = nullptr;
    return 1;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT) {
    if (!list || !dc)
        return 0;
    cairo_t* target = dc->native ? dc->native : CurrentContext();
    DrawCGImageWithOffset(target, list->strip, x, y, list->cx, list->cy,
                          static_cast<int>(index * list->cx * list->scale), 0, true, false, list->scale);
    return 1;
}

BOOL ImageList_DrawEx(HIMAGELIST list, int index, HDC dc, int x, int y, int, int, COLORREF, COLORREF,
                      UINT style) {
    return ImageList_Draw(list, index, dc, x, y, style);
}

BOOL ImageList_GetImageInfo(HIMAGELIST list, int, _IMAGEINFO* info) {
    if (!list)
        return 0;
    if (info)
        info->rcImage = RECT{0, 0, list->cx, list->cy};
    return 1;
}

cairo_surface_t* ImagelistGetNsImage(HIMAGELIST list, int index, bool tinted) {
    if (!list)
        return nullptr;
    double s = list->scale > 0 ? list->scale : 1.0;
    int w = static_cast<int>(list->cx * s), h = static_cast<int>(list->cy * s);
    cairo_surface_t* cell = NewSurface(w, h);
    cairo_t* cr = cairo_create(cell);
    DrawCGImageWithOffset(cr, list->strip, 0, 0, w, h, static_cast<int>(index * list->cx * s), 0, false,
                          false, 1.0);
    cairo_destroy(cr);
    if (tinted) {
        Rgba grey{40 / 255.0, 40 / 255.0, 40 / 255.0, 1};
        cairo_surface_t* t = ImageWithColorOverlay(cell, &grey);
        cairo_surface_destroy(cell);
        cell = t;
    }
    if (s > 1)
        cairo_surface_set_device_scale(cell, s, s);
    return cell;
}

cairo_surface_t* ImageList_GetIcon(HIMAGELIST list, int index, UINT) {
    return ImagelistGetNsImage(list, index, false);
}

cairo_surface_t* ImageWithColorOverlay(cairo_surface_t* image, const Rgba* colour) {
    return OverlayCopy(image, colour);
}

BOOL IsRectEmpty(const RECT* r) {
    return !r || r->left >= r->right || r->top >= r->bottom;
}

BOOL SetRectEmpty(RECT* r) {
    if (!r)
        return 0;
    *r = RECT{0, 0, 0, 0};
    return 1;
}

BOOL SetRect(RECT* r, int left, int top, int right, int bottom) {
    if (!r)
        return 0;
    *r = RECT{left, top, right, bottom};
    return 1;
}

BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

BOOL OffsetRect(RECT* r, int dx, int dy) {
    if (!r)
        return 0;
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
    return 1;
}

BOOL InflateRect(RECT* r, int dx, int dy) {
    if (!r)
        return 0;
    r->left -= dx;
    r->top -= dy;
    r->right += dx;
    r->bottom += dy;
    return 1;
}

BOOL IntersectRect(RECT* d, const RECT* a, const RECT* b) {
    if (!d || !a || !b)
        return 0;
    if (!IsRectEmpty(a) && !IsRectEmpty(b) && a->top < b->bottom && b->left < a->right &&
        a->left < b->right && b->top < a->bottom) {
        *d = RECT{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
                  std::min(a->bottom, b->bottom)};
        return 1;
    }
    *d = RECT{0, 0, 0, 0};
    return 0;
}

BOOL SubtractRect(RECT* d, const RECT* s, const RECT* t) {
    if (!d)
        return 0;
    if (IsRectEmpty(s)) {
        *d = RECT{0, 0, 0, 0};
        return 0;
    }
    *d = *s;
    RECT i;
    if (!t || !IntersectRect(&i, s, t))
        return 1;
    if (EqualRect(&i, s)) {
        *d = RECT{0, 0, 0, 0};
        return 0;
    }
    const RECT candidates[4] = {{s->left, s->top, i.left, s->bottom},
                                {i.right, s->top, s->right, s->bottom},
                                {s->left, s->top, s->right, i.top},
                                {s->left, i.bottom, s->right, s->bottom}};
    long long best = -1;
    for (const RECT& c : candidates) {
        if (IsRectEmpty(&c))
            continue;
        long long area = static_cast<long long>(c.right - c.left) * (c.bottom - c.top);
        if (area > best) {
            best = area;
            *d = c;
        }
    }
    if (best < 0) {
        *d = RECT{0, 0, 0, 0};
        return 0;
    }
    return 1;
}

BOOL QuendraMacPtInRect(const RECT* r, POINT p) {
    return r && r->left <= p.x && p.x < r->right && r->top <= p.y && p.y < r->bottom;
}

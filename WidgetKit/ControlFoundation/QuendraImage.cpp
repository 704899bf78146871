#include "WidgetKit/ControlFoundation/QuendraImage.h"

#include "Bedrock/FrameworkBase/Platform.h"
#include "Bedrock/FrameworkBase/StringConversion.h"

#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
// GCC 12 reports false "maybe uninitialized" warnings inside libstdc++'s
// regex compiler when it is instrumented; the sanitizer checks the same
// accesses at run time.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <sstream>
#include <strings.h>

namespace Quendra::UI {

namespace {

// The colour values of fill and stroke, as attributes and as style declarations.
const std::regex& AttributePattern() {
    static const std::regex pattern(
        R"re((fill|stroke)\s*=\s*"(#[0-9a-fA-F]{3,8}|rgb\([^)]*\)|[a-zA-Z]+)")re");
    return pattern;
}
const std::regex& PropertyPattern() {
    static const std::regex pattern(
        R"re((fill|stroke)\s*:\s*(#[0-9a-fA-F]{3,8}|rgb\([^)]*\)|[a-zA-Z]+(?![(\w])))re");
    return pattern;
}

std::string ReplaceAll(const std::string& text, const std::regex& pattern, const std::string& separator,
                       const std::string& quote, const std::string& fill) {
    std::string out;
    auto last = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
        const std::smatch& match = *it;
        out.append(last, match[0].first);
        if (match[2].str() == "none")
            out.append(match[0].first, match[0].second);
        else
            out += match[1].str() + separator + quote + fill + quote;
        last = match[0].second;
    }
    out.append(last, text.cend());
    return out;
}

} // namespace

SVGSupport::~SVGSupport() {
    DropCache();
    if (document_)
        g_object_unref(document_);
}

void SVGSupport::DropCache() {
    delete cachedBitmap_;
    cachedBitmap_ = nullptr;
    cachedWidth_ = cachedHeight_ = -1;
}

std::string SVGSupport::RewriteColours(const std::string& text, const std::string& fill) {
    return ReplaceAll(ReplaceAll(text, AttributePattern(), "=", "\"", fill), PropertyPattern(), ":", "",
                      fill);
}

bool SVGSupport::SetFile(const std::string& path, const std::string& fill) {
    DropCache();
    if (document_)
        g_object_unref(document_);
    document_ = nullptr;
    width_ = height_ = 0;
    std::ifstream in(path, std::ios::binary);
    if (!fill.empty() && in) {
        std::stringstream text;
        text << in.rdbuf();
        const std::string rewritten = RewriteColours(text.str(), fill);
        document_ = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(rewritten.data()),
                                              rewritten.size(), nullptr);
    } else {
        document_ = rsvg_handle_new_from_file(path.c_str(), nullptr);
    }
    if (document_) {
        gdouble w = 0, h = 0;
        if (!rsvg_handle_get_intrinsic_size_in_pixels(document_, &w, &h)) {
            RsvgRectangle ink{}, logical{};
            rsvg_handle_get_geometry_for_element(document_, nullptr, &ink, &logical, nullptr);
            w = logical.width;
            h = logical.height;
        }
        width_ = static_cast<float>(w);
        height_ = static_cast<float>(h);
    }
    return document_ != nullptr;
}

Bitmap* SVGSupport::GetBitmap(int width, int height) {
    if (width <= 0 || height <= 0 || !document_)
        return nullptr;
    if (cachedBitmap_ && cachedWidth_ == width && cachedHeight_ == height)
        return cachedBitmap_;
    auto* bitmap = new Bitmap(width, height);
    const float scale = GetBitmapScaleFactor(bitmap);
    const int pw = static_cast<int>(static_cast<float>(width) * scale);
    const int ph = static_cast<int>(static_cast<float>(height) * scale);
    cairo_surface_t* rendering = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(rendering);
    RsvgRectangle viewport{0, 0, static_cast<double>(pw), static_cast<double>(ph)};
    const bool rendered = cairo_surface_status(rendering) == CAIRO_STATUS_SUCCESS &&
                          rsvg_handle_render_document(document_, cr, &viewport, nullptr);
    cairo_destroy(cr);
    unsigned char* pixels = rendered ? GetBitmapPixelBuffer(bitmap) : nullptr;
    if (pixels) {
        // Cairo keeps the top row first in native (B, G, R, A) words; the
        // bitmap takes R, G, B, A with the bottom row first.
        cairo_surface_flush(rendering);
        const unsigned char* source = cairo_image_surface_get_data(rendering);
        const int stride = cairo_image_surface_get_stride(rendering);
        for (int row = 0; row < ph; ++row) {
            const unsigned char* from = source + static_cast<std::ptrdiff_t>(ph - 1 - row) * stride;
            unsigned char* to = pixels + static_cast<std::ptrdiff_t>(row) * pw * 4;
            for (int x = 0; x < pw; ++x) {
                to[4 * x + 0] = from[4 * x + 2];
                to[4 * x + 1] = from[4 * x + 1];
                to[4 * x + 2] = from[4 * x + 0];
                to[4 * x + 3] = from[4 * x + 3];
            }
        }
        bitmap->Impl()->TakeCallerPixels();
    }
    cairo_surface_destroy(rendering);
    if (!pixels) {
        delete bitmap;
        return nullptr;
    }
    delete cachedBitmap_;
    cachedBitmap_ = bitmap;
    cachedWidth_ = width;
    cachedHeight_ = height;
    return bitmap;
}

} // namespace Quendra::UI

using Quendra::UI::Bitmap;
using Quendra::UI::SVGSupport;

QuendraImage::QuendraImage(Bitmap* bitmap) : bitmap_(bitmap) {}

QuendraImage::QuendraImage(std::shared_ptr<Bitmap> bitmap) : bitmap_(std::move(bitmap)) {}

QuendraImage::QuendraImage(const wchar_t* file, int tint) : tint_(tint) {
    if (file)
        LoadFile(file);
}

QuendraImage::QuendraImage(const wchar_t* file, WindowImpl* window, int tint) : tint_(tint) {
    if (file) {
        windowFile_ = Quendra::Strings::stringFromW(file);
        UpdateForWindow(window);
    }
}

QuendraImage::~QuendraImage() = default;

void QuendraImage::SetBitmap(Bitmap* bitmap) {
    SetBitmap(std::shared_ptr<Bitmap>(bitmap));
}

void QuendraImage::SetBitmap(std::shared_ptr<Bitmap> bitmap) {
    svg_.reset();
    windowFile_.clear();
    bitmap_ = std::move(bitmap);
}

void QuendraImage::LoadFile(const wchar_t* file) {
    bitmap_.reset();
    svg_.reset();
    const std::string name = Quendra::Strings::stringFromW(file);
    const std::string suffix = std::string(".") + "svg";
    if (name.size() >= 4 && ::strcasecmp(name.c_str() + name.size() - suffix.size(), suffix.c_str()) == 0) {
        svgFile_ = name;
        LoadSvg();
    } else {
        bitmap_ = std::make_shared<Bitmap>(file, false, false);
    }
}

void QuendraImage::LoadSvg() {
    svg_ = std::make_unique<SVGSupport>();
    std::string fill;
    if (tint_ >= 0) {
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", GetRValue(static_cast<COLORREF>(tint_)),
                      GetGValue(static_cast<COLORREF>(tint_)), GetBValue(static_cast<COLORREF>(tint_)));
        fill = text;
    }
    svg_->SetFile(svgFile_, fill);
}

void QuendraImage::UpdateForWindow(WindowImpl*) {
    const float scale = GetUIScaleFactor();
    if (windowFile_.empty() || scale == lastScale_)
        return;
    lastScale_ = scale;
    const std::string file = windowFile_;
    LoadFile(Quendra::Strings::wstringFromS(file.c_str()).c_str());
}

bool QuendraImage::IsSVG() const {
    return svg_ && svg_->HasDocument();
}

bool QuendraImage::IsLoaded() const {
    return bitmap_ != nullptr || IsSVG();
}

std::string QuendraImage::GetSvgFile() const {
    return IsSVG() ? svgFile_ : std::string();
}

int QuendraImage::GetWidth() const {
    if (IsSVG())
        return static_cast<int>(svg_->GetIntrinsicWidth() + 0.5f);
    return bitmap_ ? bitmap_->GetWidth() : 0;
}

int QuendraImage::GetHeight() const {
    if (IsSVG())
        return static_cast<int>(svg_->GetIntrinsicHeight() + 0.5f);
    return bitmap_ ? bitmap_->GetHeight() : 0;
}

Quendra::UI::Image* QuendraImage::GetBitmap(int width, int height) {
    if (IsSVG())
        return svg_->GetBitmap(width, height);
    return bitmap_.get();
}

Bitmap* QuendraImage::GetBitmapWithW(int width) {
    const int w = GetWidth(), h = GetHeight();
    if (width < 1 || w < 1 || h < 1)
        return nullptr;
    if (IsSVG())
        return svg_->GetBitmap(width, static_cast<int>(static_cast<double>(h) * width / w + 0.5));
    return bitmap_.get();
}

Bitmap* QuendraImage::GetBitmapWithH(int height) {
    const int w = GetWidth(), h = GetHeight();
    if (height < 1 || w < 1 || h < 1)
        return nullptr;
    if (IsSVG())
        return svg_->GetBitmap(static_cast<int>(static_cast<double>(w) * height / h + 0.5), height);
    return bitmap_.get();
}

bool QuendraImage::Draw(Quendra::UI::Graphics& graphics, int x, int y, int width, int height, float alpha) {
    Quendra::UI::Image* image = GetBitmap(width, height);
    if (!image)
        return false;
    if (alpha < 1)
        graphics.DrawImageWithAlpha(image, static_cast<float>(x), static_cast<float>(y),
                                    static_cast<float>(width), static_cast<float>(height), alpha);
    else
        graphics.DrawImage(image, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                           static_cast<float>(height));
    return true;
}

void QuendraImage::SetColor(int tint) {
    if (!IsSVG() || tint == tint_)
        return;
    tint_ = tint;
    LoadSvg();
}

void QuendraImage::AlignToPixels(float position, float size, int& drawPosition, int& drawSize) {
    const float centre = position + size / 2;
    int n = static_cast<int>(size + 0.5f);
    const float fraction = centre - std::floor(centre);
    const bool onEdge = std::fabs(fraction - 0.5f) >= 0.25f;
    if ((n % 2 == 0) != onEdge)
        n += static_cast<float>(static_cast<int>(size + 0.5f)) < size ? 1 : -1;
    drawSize = n;
    drawPosition = static_cast<int>(std::floor(centre - static_cast<float>(n) / 2 + 0.5f));
}

bool QuendraImage::DrawSvgIcon(Quendra::UI::Graphics& graphics, const std::string& path, unsigned int tint,
                               Quendra::UI::RectF rect) {
    static auto& cache = *new std::map<std::pair<std::string, unsigned int>, std::unique_ptr<QuendraImage>>();
    auto& image = cache[{path, tint}];
    if (!image)
        image = std::make_unique<QuendraImage>(Quendra::Strings::wstringFromS(path.c_str()).c_str(),
                                               static_cast<int>(tint));
    const float w = static_cast<float>(image->GetWidth()), h = static_cast<float>(image->GetHeight());
    float x = rect.X, y = rect.Y, width = rect.Width, height = rect.Height;
    if (w >= 1 && h >= 1) {
        const float s = std::min(rect.Width / w, rect.Height / h);
        width = w * s;
        height = h * s;
        x = rect.X + (rect.Width - width) / 2;
        y = rect.Y + (rect.Height - height) / 2;
    }
    int drawX = 0, drawY = 0, drawW = 0, drawH = 0;
    AlignToPixels(x, width, drawX, drawW);
    AlignToPixels(y, height, drawY, drawH);
    return image->Draw(graphics, drawX, drawY, drawW, drawH, 1.0f);
}

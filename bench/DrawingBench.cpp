// Drawing costs of the window layer: filling and stroking paths, text, and
// a block copy of a full-HD memory bitmap.

#include <benchmark/benchmark.h>

#include "PaneShim/Drawing/GdiObjects.h"
#include "PaneShim/Drawing/GdiText.h"
#include "PaneShim/Drawing/Graphics.h"

using namespace Quendra::UI;

namespace {

struct Target {
    explicit Target(int w, int h, double scale = 1.0) {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w * scale),
                                             static_cast<int>(h * scale));
        cairo_surface_set_device_scale(surface, scale, scale);
        cr = cairo_create(surface);
        dc = CreateDCForCairo(cr, static_cast<float>(scale));
    }
    ~Target() {
        ReleaseDCForCairo(dc);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    cairo_surface_t* surface;
    cairo_t* cr;
    HDC dc;
};

void BM_FillRoundRectPath(benchmark::State& state) {
    Target t(400, 300, static_cast<double>(state.range(0)));
    Graphics g(t.dc);
    SolidBrush brush(Color(255, 60, 120, 200));
    GraphicsPath path;
    path.AddRoundRect(10, 10, 200, 40, 8);
    for (auto _ : state)
        g.FillPath(&brush, &path);
}
BENCHMARK(BM_FillRoundRectPath)->Arg(1)->Arg(2);

void BM_StrokeBezierPath(benchmark::State& state) {
    Target t(400, 300, static_cast<double>(state.range(0)));
    Graphics g(t.dc);
    Pen pen(Color(255, 0, 0, 0), 1.5f);
    GraphicsPath path;
    for (int i = 0; i < 20; ++i)
        path.AddArc(10.0f + i * 15, 100, 30, 30, 0, 180);
    for (auto _ : state)
        g.DrawPath(&pen, &path);
}
BENCHMARK(BM_StrokeBezierPath)->Arg(1)->Arg(2);

void BM_FillPathWithShadow(benchmark::State& state) {
    Target t(400, 300);
    Graphics g(t.dc);
    SolidBrush brush(Color(255, 60, 120, 200));
    GraphicsPath path;
    path.AddRoundRect(40, 40, 200, 60, 8);
    for (auto _ : state)
        g.FillPath(&brush, &path, true, 2, -2);
}
BENCHMARK(BM_FillPathWithShadow);

void BM_DrawTextLabel(benchmark::State& state) {
    Target t(400, 100, static_cast<double>(state.range(0)));
    HFONT font = Quendra::Gdi::CreateFontA(15, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
    Quendra::Gdi::SelectObject(t.dc, font);
    Quendra::Gdi::SetTextColor(t.dc, RGB(0, 0, 0));
    RECT r{0, 0, 200, 20};
    for (auto _ : state)
        Quendra::Gdi::DrawText(t.dc, "Track 12 - Lead Vocal (comp)", -1, &r,
                               Quendra::Gdi::DT_SINGLELINE | Quendra::Gdi::DT_VCENTER |
                                   Quendra::Gdi::DT_END_ELLIPSIS);
    Quendra::Gdi::SelectObject(t.dc, Quendra::Gdi::GetTheSystemFont());
    Quendra::Gdi::DeleteObject(font);
}
BENCHMARK(BM_DrawTextLabel)->Arg(1)->Arg(2);

void BM_DrawStringWrapped(benchmark::State& state) {
    Target t(400, 200);
    Graphics g(t.dc);
    Font font("DejaVu Sans", 12, 0, 0);
    SolidBrush brush(Color(255, 0, 0, 0));
    StringFormat format;
    format.SetLineAlignment(StringAlignmentCenter);
    for (auto _ : state)
        g.DrawString("A longer paragraph of text that wraps over several lines of the label", -1, &font,
                     RectF(0, 0, 160, 200), &format, &brush);
}
BENCHMARK(BM_DrawStringWrapped);

void BM_BitBltFullHd(benchmark::State& state) {
    const double scale = static_cast<double>(state.range(0));
    Target screen(1920, 1080, scale);
    HDC mem = Quendra::Gdi::CreateCompatibleDC(screen.dc);
    HBITMAP bitmap = Quendra::Gdi::CreateCompatibleBitmap(screen.dc, 1920, 1080);
    Quendra::Gdi::SelectObject(mem, bitmap);
    HBRUSH brush = Quendra::Gdi::CreateSolidBrush(RGB(20, 120, 200));
    RECT all{0, 0, 1920, 1080};
    Quendra::Gdi::FillRect(mem, &all, brush);
    for (auto _ : state) {
        // A fresh snapshot each time, as an owner that redraws every frame does.
        SetContextImageDirty(mem);
        Quendra::Gdi::BitBlt(screen.dc, 0, 0, 1920, 1080, mem, 0, 0, Quendra::Gdi::SRCCOPY);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(1920 * scale) *
                            static_cast<int64_t>(1080 * scale) * 4);
    Quendra::Gdi::DeleteObject(brush);
    Quendra::Gdi::DeleteDC(mem);
    Quendra::Gdi::DeleteObject(bitmap);
}
BENCHMARK(BM_BitBltFullHd)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

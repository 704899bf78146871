#pragma once

// The common base of every GDI object a handle can point to, so that the
// untyped calls (SelectObject and DeleteObject on an HGDIOBJ) can tell pens,
// brushes, fonts, regions and bitmaps apart.

class GdiObjectImpl {
public:
    enum class Kind { Pen, Brush, Font, Region, Bitmap };
    explicit GdiObjectImpl(Kind kind) : kind_(kind) {}
    virtual ~GdiObjectImpl() = default;
    GdiObjectImpl(const GdiObjectImpl&) = delete;
    GdiObjectImpl& operator=(const GdiObjectImpl&) = delete;
    Kind GetKind() const { return kind_; }

private:
    Kind kind_;
};

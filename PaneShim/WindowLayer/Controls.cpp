#include "PaneShim/WindowLayer/Controls.h"

#include "PaneShim/WindowLayer/Keys.h"
#include "PaneShim/WindowLayer/Message.h"
#include "PaneShim/WindowLayer/WindowEvents.h"

#include <cairo.h>
#include <pango/pangocairo.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {
constexpr unsigned kTextColour = 0x202020;
constexpr unsigned kGreyText = 0x909090;
constexpr unsigned kFace = 0xE4E4E4;
constexpr unsigned kFacePressed = 0xC8C8C8;
constexpr unsigned kBorder = 0x8A8A8A;
constexpr unsigned kSelection = 0x3D7BD9;
constexpr unsigned kWhite = 0xFFFFFF;
constexpr double kRowHeight = 18;
constexpr double kTextSize = 12;

ViewBase* focusedView = nullptr;

void SetRgb(cairo_t* cr, unsigned rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

void FillRect(cairo_t* cr, double x, double y, double w, double h, unsigned rgb) {
    SetRgb(cr, rgb);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

void StrokeRect(cairo_t* cr, double x, double y, double w, double h, unsigned rgb) {
    SetRgb(cr, rgb);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, x + 0.5, y + 0.5, w - 1, h - 1);
    cairo_stroke(cr);
}

PangoLayout* NewLayout(cairo_t* cr, const std::string& text, double size = 0, const std::string& face = {}) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string(face.empty() ? "Sans" : face.c_str());
    pango_font_description_set_absolute_size(font, (size > 0 ? size : kTextSize) * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.c_str(), -1);
    return layout;
}

void CopyOut(const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0) {
        return;
    }
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

const char* TextOf(LPARAM lParam) {
    return lParam ? reinterpret_cast<const char*>(lParam) : "";
}

// ---- Buttons ----

class ButtonControl : public StandardControl {
public:
    using StandardControl::StandardControl;

    DWORD Type() const { return Style() & BS_TYPEMASK; }
    bool IsCheck() const {
        return Type() == BS_CHECKBOX || Type() == BS_AUTOCHECKBOX || Type() == BS_3STATE ||
               Type() == BS_AUTO3STATE;
    }
    bool IsRadio() const { return Type() == BS_RADIOBUTTON || Type() == BS_AUTORADIOBUTTON; }

    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case BM_GETCHECK:
            return static_cast<LRESULT>(checked_);
        case BM_SETCHECK:
            checked_ = wParam;
            SetNeedsDisplay(nullptr);
            return 0;
        case BM_CLICK:
            Click();
            return 0;
        default:
            return StandardControl::HandleMessage(message, wParam, lParam);
        }
    }

    void Mouse(UINT message, double x, double y) override {
        if (Type() == BS_GROUPBOX || !IsEnabledControl()) {
            return;
        }
        const bool inside = x >= 0 && y >= 0 && x < Frame().width && y < Frame().height;
        if (message == WM_LBUTTONDOWN) {
            pressed_ = true;
            SetNeedsDisplay(nullptr);
        } else if (message == WM_LBUTTONUP && pressed_) {
            pressed_ = false;
            SetNeedsDisplay(nullptr);
            if (inside) {
                Click();
            }
        }
    }

    bool Key(UINT message, WPARAM code, LPARAM) override {
        if (message == WM_KEYDOWN && code == VK_SPACE && Type() != BS_GROUPBOX) {
            Click();
            return true;
        }
        return false;
    }
    bool AcceptsFocus() const override { return Type() != BS_GROUPBOX; }

    void Draw(cairo_t* cr) override {
        const double w = Frame().width, h = Frame().height;
        const unsigned ink = IsEnabledControl() ? kTextColour : kGreyText;
        if (Type() == BS_GROUPBOX) {
            StrokeRect(cr, 0, kTextSize / 2, w, h - kTextSize / 2, kBorder);
            const double tw = MeasureControlText(text);
            if (!text.empty()) {
                FillRect(cr, 6, 0, tw + 6, kTextSize, kFace);
                DrawControlText(cr, text, 9, 0, tw + 2, kTextSize, -1, ink);
            }
            return;
        }
        if (IsCheck() || IsRadio()) {
            const double box = std::min(13.0, h);
            const double top = (h - box) / 2;
            FillRect(cr, 0, top, box, box, kWhite);
            StrokeRect(cr, 0, top, box, box, kBorder);
            if (checked_ == BST_CHECKED) {
                FillRect(cr, 3, top + 3, box - 6, box - 6, kSelection);
            }
            DrawControlText(cr, text, box + 5, 0, w - box - 5, h, -1, ink);
            return;
        }
        FillRect(cr, 0, 0, w, h, pressed_ ? kFacePressed : kFace);
        StrokeRect(cr, 0, 0, w, h, Type() == BS_DEFPUSHBUTTON ? kSelection : kBorder);
        DrawControlText(cr, text, 0, 0, w, h, 0, ink);
    }

private:
    void Click() {
        ScopedRetain<ViewBase> hold(this);
        if (Type() == BS_AUTOCHECKBOX) {
            checked_ = checked_ == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        } else if (Type() == BS_AUTO3STATE) {
            checked_ = (checked_ + 1) % 3;
        } else if (Type() == BS_AUTORADIOBUTTON) {
            UncheckGroup();
            checked_ = BST_CHECKED;
        }
        SetNeedsDisplay(nullptr);
        NotifyCommand(BN_CLICKED);
    }

    // Clears the other automatic radio buttons of the group: the siblings
    // between the previous and the next WS_GROUP.
    void UncheckGroup() {
        ViewBase* parent = Superview();
        if (!parent) {
            return;
        }
        const auto& siblings = parent->Subviews();
        auto self = std::find(siblings.begin(), siblings.end(), this);
        auto radioOf = [](ViewBase* v) -> ButtonControl* {
            auto* b = dynamic_cast<ButtonControl*>(v);
            return b && b->Type() == BS_AUTORADIOBUTTON ? b : nullptr;
        };
        auto first = self;
        while (first != siblings.begin() && !(static_cast<ButtonControl*>(*first)->Style() & WS_GROUP)) {
            auto previous = std::prev(first);
            if (!radioOf(*previous)) {
                break;
            }
            first = previous;
        }
        for (auto it = first; it != siblings.end(); ++it) {
            ButtonControl* radio = radioOf(*it);
            if (!radio || (it != first && (radio->Style() & WS_GROUP))) {
                break;
            }
            if (radio != this && radio->checked_) {
                radio->checked_ = BST_UNCHECKED;
                radio->SetNeedsDisplay(nullptr);
            }
        }
    }

    WPARAM checked_ = BST_UNCHECKED;
    bool pressed_ = false;
};

// ---- Labels ----

class StaticControl : public StandardControl {
public:
    using StandardControl::StandardControl;
    void Draw(cairo_t* cr) override {
        const int align = (Style() & 3) == SS_CENTER ? 0 : (Style() & 3) == SS_RIGHT ? 1 : -1;
        DrawControlText(cr, text, 0, 0, Frame().width, Frame().height, align, textRgb, fontSize, fontFace);
    }
};

// ---- Edit fields ----

class EditControl : public StandardControl {
public:
    using StandardControl::StandardControl;

    bool AcceptsFocus() const override { return true; }
    bool IsTextObject() const override { return true; }

    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_SETTEXT:
            text = TextOf(lParam);
            selectionStart_ = selectionEnd_ = text.size();
            SetNeedsDisplay(nullptr);
            return 1;
        case EM_SETSEL: {
            const auto size = static_cast<long>(text.size());
            long start = static_cast<long>(static_cast<int>(wParam));
            long end = static_cast<long>(static_cast<int>(lParam));
            if (start < 0) {
                start = end = size; // -1 deselects: caret at the end
            }
            if (end < 0 || end > size) {
                end = size;
            }
            start = std::min(start, size);
            selectionStart_ = static_cast<std::size_t>(std::min(start, end));
            selectionEnd_ = static_cast<std::size_t>(std::max(start, end));
            SetNeedsDisplay(nullptr);
            return 0;
        }
        case EM_GETSEL:
            if (wParam) {
                *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(selectionStart_);
            }
            if (lParam) {
                *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(selectionEnd_);
            }
            return static_cast<LRESULT>(
                MAKELPARAM(static_cast<WORD>(selectionStart_), static_cast<WORD>(selectionEnd_)));
        case EM_REPLACESEL:
            Replace(TextOf(lParam));
            return 0;
        case EM_LIMITTEXT:
            limit_ = wParam ? wParam : 0x7FFFFFFE;
            return 0;
        case EM_SETREADONLY:
            SetStyle(wParam ? (Style() | ES_READONLY) : (Style() & ~ES_READONLY));
            return 1;
        default:
            return StandardControl::HandleMessage(message, wParam, lParam);
        }
    }

    bool Key(UINT message, WPARAM code, LPARAM) override {
        if (message == WM_CHAR) {
            if (code < 0x20 || code == 0x7F) {
                return code == '\r' || code == '\b' || code == '\t';
            }
            if ((Style() & ES_NUMBER) && (code < '0' || code > '9')) {
                return true;
            }
            char utf8[8];
            const int n = g_unichar_to_utf8(static_cast<gunichar>(code), utf8);
            Replace(std::string(utf8, static_cast<std::size_t>(n)));
            return true;
        }
        if (message != WM_KEYDOWN) {
            return false;
        }
        switch (code) {
        case VK_BACK:
            if (selectionStart_ == selectionEnd_ && selectionStart_ > 0) {
                selectionStart_ = PreviousCharacter(selectionStart_);
            }
            Replace("");
            return true;
        case VK_DELETE:
            if (selectionStart_ == selectionEnd_ && selectionEnd_ < text.size()) {
                selectionEnd_ = NextCharacter(selectionEnd_);
            }
            Replace("");
            return true;
        case VK_LEFT:
            selectionStart_ = selectionEnd_ = selectionStart_ > 0 ? PreviousCharacter(selectionStart_) : 0;
            SetNeedsDisplay(nullptr);
            return true;
        case VK_RIGHT:
            selectionStart_ = selectionEnd_ =
                selectionEnd_ < text.size() ? NextCharacter(selectionEnd_) : text.size();
            SetNeedsDisplay(nullptr);
            return true;
        case VK_HOME:
            selectionStart_ = selectionEnd_ = 0;
            SetNeedsDisplay(nullptr);
            return true;
        case VK_END:
            selectionStart_ = selectionEnd_ = text.size();
            SetNeedsDisplay(nullptr);
            return true;
        case VK_RETURN:
            if (Style() & ES_MULTILINE) {
                Replace("\n");
                return true;
            }
            {
                ScopedRetain<ViewBase> hold(this);
                NotifyCommand(EN_QUENDRA_RETURN);
                NotifyCommand(EN_KILLFOCUS);
            }
            return false; // a dialog also takes return as its default button
        default:
            return false;
        }
    }

    void FocusChanged(bool focused) override {
        if (focused) {
            selectionStart_ = 0;
            selectionEnd_ = text.size();
        }
        SetNeedsDisplay(nullptr);
    }

    void Mouse(UINT message, double x, double y) override {
        if (message == WM_LBUTTONDBLCLK) {
            selectionStart_ = 0;
            selectionEnd_ = text.size();
            SetNeedsDisplay(nullptr);
        }
    }

    void Draw(cairo_t* cr) override {
        const double w = Frame().width, h = Frame().height;
        const double radius = rounded ? h / 2 : 0;
        cairo_new_sub_path(cr);
        cairo_arc(cr, w - radius - 0.5, radius + 0.5, radius, -M_PI / 2, 0);
        cairo_arc(cr, w - radius - 0.5, h - radius - 0.5, radius, 0, M_PI / 2);
        cairo_arc(cr, radius + 0.5, h - radius - 0.5, radius, M_PI / 2, M_PI);
        cairo_arc(cr, radius + 0.5, radius + 0.5, radius, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
        SetRgb(cr, (Style() & ES_READONLY) ? kFace : backgroundRgb);
        cairo_fill_preserve(cr);
        SetRgb(cr, Twinview::TwinviewGetFocus() == this ? kSelection : kBorder);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        std::string shown = text;
        if (Style() & ES_PASSWORD) {
            shown.assign(static_cast<std::size_t>(g_utf8_strlen(text.c_str(), -1)), '*');
        }
        if (Twinview::TwinviewGetFocus() == this && selectionEnd_ > selectionStart_ &&
            !(Style() & ES_PASSWORD)) {
            const double x0 = 4 + MeasureControlText(text.substr(0, selectionStart_));
            const double x1 = 4 + MeasureControlText(text.substr(0, selectionEnd_));
            FillRect(cr, x0, 3, x1 - x0, h - 6, 0xB5D0F5);
        }
        DrawControlText(cr, shown, 4, 0, w - 8, h, -1, kTextColour);
    }

private:
    std::size_t PreviousCharacter(std::size_t at) const {
        const char* p = g_utf8_find_prev_char(text.c_str(), text.c_str() + at);
        return p ? static_cast<std::size_t>(p - text.c_str()) : 0;
    }
    std::size_t NextCharacter(std::size_t at) const {
        return static_cast<std::size_t>(g_utf8_next_char(text.c_str() + at) - text.c_str());
    }

    // Replaces the selection with the insertion and reports EN_CHANGE.
    void Replace(const std::string& insertion) {
        if (Style() & ES_READONLY) {
            return;
        }
        const std::size_t kept = text.size() - (selectionEnd_ - selectionStart_);
        if (!insertion.empty() && kept + insertion.size() > limit_) {
            return;
        }
        if (insertion.empty() && selectionStart_ == selectionEnd_) {
            return;
        }
        text.replace(selectionStart_, selectionEnd_ - selectionStart_, insertion);
        selectionStart_ = selectionEnd_ = selectionStart_ + insertion.size();
        SetNeedsDisplay(nullptr);
        ScopedRetain<ViewBase> hold(this);
        NotifyCommand(EN_CHANGE);
    }

    std::size_t selectionStart_ = 0;
    std::size_t selectionEnd_ = 0;
    std::size_t limit_ = 0x7FFFFFFE;
};

// ---- Lists of strings: combo boxes and list boxes ----

struct StringItem {
    std::string text;
    LPARAM data = 0;
};

class StringListControl : public StandardControl {
public:
    StringListControl(const std::string& className, DWORD style, const FrameRect& frame, bool combo)
        : StandardControl(className, style, frame), combo_(combo) {}

    bool AcceptsFocus() const override { return true; }
    int Selection() const { return selection_; }
    const std::vector<StringItem>& Items() const { return items_; }

    // Selects an item as the user does: notifies the parent when it changed.
    void UserSelect(int index) {
        if (index < 0 || index >= static_cast<int>(items_.size()) || index == selection_) {
            return;
        }
        Select(index);
        ScopedRetain<ViewBase> hold(this);
        NotifyCommand(combo_ ? CBN_SELCHANGE : LBN_SELCHANGE);
    }

    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        const UINT m = combo_ ? message : ListToCombo(message);
        const int count = static_cast<int>(items_.size());
        const int index = static_cast<int>(wParam);
        switch (m) {
        case CB_ADDSTRING:
            items_.push_back(StringItem{TextOf(lParam)});
            SetNeedsDisplay(nullptr);
            return count;
        case CB_INSERTSTRING: {
            const int at = index < 0 || index > count ? count : index;
            items_.insert(items_.begin() + at, StringItem{TextOf(lParam)});
            if (selection_ >= at) {
                ++selection_;
            }
            SetNeedsDisplay(nullptr);
            return at;
        }
        case CB_DELETESTRING:
            if (index < 0 || index >= count) {
                return CB_ERR;
            }
            items_.erase(items_.begin() + index);
            if (selection_ == index) {
                Select(-1);
            } else if (selection_ > index) {
                --selection_;
            }
            SetNeedsDisplay(nullptr);
            return count - 1;
        case CB_RESETCONTENT:
            items_.clear();
            Select(-1);
            SetNeedsDisplay(nullptr);
            return 0;
        case CB_GETCOUNT:
            return count;
        case CB_GETCURSEL:
            return selection_;
        case CB_SETCURSEL:
            if (index < 0 || index >= count) {
                Select(-1);
                return CB_ERR;
            }
            Select(index);
            return index;
        case CB_GETLBTEXT:
            if (index < 0 || index >= count) {
                return CB_ERR;
            }
            if (lParam) {
                std::strcpy(reinterpret_cast<char*>(lParam), items_[index].text.c_str());
            }
            return static_cast<LRESULT>(items_[index].text.size());
        case CB_GETLBTEXTLEN:
            return index < 0 || index >= count ? CB_ERR : static_cast<LRESULT>(items_[index].text.size());
        case CB_GETITEMDATA:
            return index < 0 || index >= count ? CB_ERR : items_[index].data;
        case CB_SETITEMDATA:
            if (index < 0 || index >= count) {
                return CB_ERR;
            }
            items_[index].data = lParam;
            return 1;
        case CB_FINDSTRING:
        case CB_FINDSTRINGEXACT: {
            const std::string wanted = TextOf(lParam);
            for (int i = std::max(0, index + 1); i < count; ++i) {
                const std::string& t = items_[i].text;
                const bool match = m == CB_FINDSTRINGEXACT
                                       ? strcasecmp(t.c_str(), wanted.c_str()) == 0
                                       : strncasecmp(t.c_str(), wanted.c_str(), wanted.size()) == 0;
                if (match) {
                    return i;
                }
            }
            return CB_ERR;
        }
        default:
            return StandardControl::HandleMessage(message, wParam, lParam);
        }
    }

    // A drop-down combo box (not a drop-down list) takes typed text too.
    bool Editable() const { return combo_ && (Style() & 3) == CBS_DROPDOWN; }
    bool IsTextObject() const override { return Editable(); }

    bool Key(UINT message, WPARAM code, LPARAM) override {
        if (Editable() && (message == WM_CHAR || (message == WM_KEYDOWN && code == VK_BACK))) {
            if (message == WM_CHAR && (code < 0x20 || code == 0x7F)) {
                return false;
            }
            if (message == WM_CHAR) {
                char utf8[8];
                text.append(utf8,
                            static_cast<std::size_t>(g_unichar_to_utf8(static_cast<gunichar>(code), utf8)));
            } else if (!text.empty()) {
                const char* last = g_utf8_find_prev_char(text.c_str(), text.c_str() + text.size());
                text.resize(last ? static_cast<std::size_t>(last - text.c_str()) : 0);
            }
            selection_ = -1; // typed text is no item of the list
            SetNeedsDisplay(nullptr);
            ScopedRetain<ViewBase> hold(this);
            NotifyCommand(CBN_EDITCHANGE);
            return true;
        }
        if (message != WM_KEYDOWN) {
            return false;
        }
        if (code == VK_DOWN) {
            UserSelect(selection_ + 1);
            return true;
        }
        if (code == VK_UP) {
            UserSelect(selection_ < 0 ? 0 : selection_ - 1);
            return true;
        }
        return false;
    }

    void Mouse(UINT message, double x, double y) override {
        if (!IsEnabledControl()) {
            return;
        }
        if (combo_) {
            if (message == WM_LBUTTONDOWN) {
                OpenPopup();
            }
            return;
        }
        const int row = static_cast<int>(y / kRowHeight);
        if (message == WM_LBUTTONDOWN) {
            UserSelect(row);
        } else if (message == WM_LBUTTONDBLCLK && row == selection_) {
            ScopedRetain<ViewBase> hold(this);
            NotifyCommand(LBN_DBLCLK);
        }
    }

    void Draw(cairo_t* cr) override {
        const double w = Frame().width, h = Frame().height;
        if (combo_) {
            FillRect(cr, 0, 0, w, h, kFace);
            StrokeRect(cr, 0, 0, w, h, Twinview::TwinviewGetFocus() == this ? kSelection : kBorder);
            const std::string shown = selection_ >= 0 ? items_[selection_].text : text;
            DrawControlText(cr, shown, 5, 0, w - 22, h, -1, kTextColour);
            SetRgb(cr, kTextColour);
            cairo_move_to(cr, w - 14, h / 2 - 2);
            cairo_line_to(cr, w - 6, h / 2 - 2);
            cairo_line_to(cr, w - 10, h / 2 + 3);
            cairo_close_path(cr);
            cairo_fill(cr);
            return;
        }
        FillRect(cr, 0, 0, w, h, kWhite);
        for (int i = 0; i < static_cast<int>(items_.size()) && i * kRowHeight < h; ++i) {
            if (i == selection_) {
                FillRect(cr, 0, i * kRowHeight, w, kRowHeight, kSelection);
            }
            DrawControlText(cr, items_[i].text, 4, i * kRowHeight, w - 8, kRowHeight, -1,
                            i == selection_ ? kWhite : kTextColour);
        }
        StrokeRect(cr, 0, 0, w, h, kBorder);
    }

private:
    static UINT ListToCombo(UINT message) {
        switch (message) {
        case LB_ADDSTRING:
            return CB_ADDSTRING;
        case LB_INSERTSTRING:
            return CB_INSERTSTRING;
        case LB_DELETESTRING:
            return CB_DELETESTRING;
        case LB_RESETCONTENT:
            return CB_RESETCONTENT;
        case LB_SETCURSEL:
            return CB_SETCURSEL;
        case LB_GETCURSEL:
            return CB_GETCURSEL;
        case LB_GETTEXT:
            return CB_GETLBTEXT;
        case LB_GETTEXTLEN:
            return CB_GETLBTEXTLEN;
        case LB_GETCOUNT:
            return CB_GETCOUNT;
        case LB_GETITEMDATA:
            return CB_GETITEMDATA;
        case LB_SETITEMDATA:
            return CB_SETITEMDATA;
        default:
            return message < CB_ADDSTRING || message > CB_FINDSTRINGEXACT ? message : 0;
        }
    }

    void Select(int index) {
        selection_ = index;
        if (combo_) {
            text = index >= 0 ? items_[index].text : std::string();
        }
        SetNeedsDisplay(nullptr);
    }

    void OpenPopup();

    std::vector<StringItem> items_;
    int selection_ = -1;
    bool combo_;
};

// ---- Track bars ----

class TrackbarControl : public StandardControl {
public:
    using StandardControl::StandardControl;
    bool AcceptsFocus() const override { return true; }

    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case TBM_GETPOS:
            return pos_;
        case TBM_GETRANGEMIN:
            return min_;
        case TBM_GETRANGEMAX:
            return max_;
        case TBM_SETPOS:
            SetPos(static_cast<int>(lParam));
            return 0;
        case TBM_SETRANGE:
            min_ = static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(lParam)));
            max_ = static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(lParam)));
            SetPos(pos_);
            return 0;
        case TBM_SETRANGEMIN:
            min_ = static_cast<int>(lParam);
            SetPos(pos_);
            return 0;
        case TBM_SETRANGEMAX:
            max_ = static_cast<int>(lParam);
            SetPos(pos_);
            return 0;
        default:
            return StandardControl::HandleMessage(message, wParam, lParam);
        }
    }

    void Mouse(UINT message, double x, double y) override {
        if (!IsEnabledControl()) {
            return;
        }
        if (message == WM_LBUTTONDOWN || (message == WM_MOUSEMOVE && tracking_)) {
            tracking_ = true;
            const int before = pos_;
            SetPos(PosAt(x, y));
            if (pos_ != before || message == WM_LBUTTONDOWN) {
                Scroll(TB_THUMBTRACK, pos_);
            }
        } else if (message == WM_LBUTTONUP && tracking_) {
            tracking_ = false;
            Scroll(TB_THUMBPOSITION, pos_);
            Scroll(TB_ENDTRACK, 0);
        }
    }

    bool Key(UINT message, WPARAM code, LPARAM) override {
        if (message != WM_KEYDOWN) {
            return false;
        }
        int step = 0;
        if (code == VK_RIGHT || code == VK_DOWN) {
            step = 1;
        } else if (code == VK_LEFT || code == VK_UP) {
            step = -1;
        } else {
            return false;
        }
        SetPos(pos_ + step);
        Scroll(TB_THUMBPOSITION, pos_);
        Scroll(TB_ENDTRACK, 0);
        return true;
    }

    void Draw(cairo_t* cr) override {
        const double w = Frame().width, h = Frame().height;
        const double f = max_ > min_ ? double(pos_ - min_) / double(max_ - min_) : 0;
        if (Vertical()) {
            FillRect(cr, w / 2 - 2, 4, 4, h - 8, kBorder);
            FillRect(cr, 2, 4 + f * (h - 8) - 4, w - 4, 8, kSelection);
        } else {
            FillRect(cr, 4, h / 2 - 2, w - 8, 4, kBorder);
            FillRect(cr, 4 + f * (w - 8) - 4, 2, 8, h - 4, kSelection);
        }
    }

private:
    bool Vertical() const { return (Style() & TBS_VERT) != 0; }
    int PosAt(double x, double y) const {
        const double length = (Vertical() ? Frame().height : Frame().width) - 8;
        const double f = length > 0 ? std::clamp(((Vertical() ? y : x) - 4) / length, 0.0, 1.0) : 0;
        return min_ + static_cast<int>(f * (max_ - min_) + 0.5);
    }
    void SetPos(int pos) {
        pos_ = std::clamp(pos, std::min(min_, max_), std::max(min_, max_));
        SetNeedsDisplay(nullptr);
    }
    void Scroll(WORD code, int pos) {
        if (HWND target = NotifyTarget()) {
            ScopedRetain<ViewBase> hold(this);
            SendMessage(target, Vertical() ? WM_VSCROLL : WM_HSCROLL,
                        MAKEWPARAM(code, static_cast<WORD>(pos)), reinterpret_cast<LPARAM>(this));
        }
    }

    int min_ = 0;
    int max_ = 100;
    int pos_ = 0;
    bool tracking_ = false;
};

// ---- Up-down controls ----

class UpDownControl : public StandardControl {
public:
    using StandardControl::StandardControl;

    void SetBuddy(ViewBase* buddy) { buddy_ = buddy; }

    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case UDM_SETRANGE:
            max_ = static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(lParam)));
            min_ = static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(lParam)));
            return 0;
        case UDM_GETRANGE:
            return MAKELPARAM(static_cast<WORD>(max_), static_cast<WORD>(min_));
        case UDM_SETRANGE32:
            min_ = static_cast<int>(wParam);
            max_ = static_cast<int>(lParam);
            return 0;
        case UDM_GETRANGE32:
            if (wParam) {
                *reinterpret_cast<int*>(wParam) = min_;
            }
            if (lParam) {
                *reinterpret_cast<int*>(lParam) = max_;
            }
            return 0;
        case UDM_SETPOS:
        case UDM_SETPOS32: {
            const int previous = pos_;
            SetPos(message == UDM_SETPOS
                       ? static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(lParam)))
                       : static_cast<int>(lParam));
            return previous;
        }
        case UDM_GETPOS:
            return pos_ & 0xFFFF;
        case UDM_GETPOS32:
            return pos_;
        case UDM_SETBUDDY: {
            ViewBase* previous = buddy_;
            buddy_ = AsView(reinterpret_cast<HWND>(wParam));
            return reinterpret_cast<LRESULT>(previous);
        }
        case UDM_GETBUDDY:
            return reinterpret_cast<LRESULT>(buddy_);
        default:
            return StandardControl::HandleMessage(message, wParam, lParam);
        }
    }

    void Mouse(UINT message, double x, double y) override {
        if (!IsEnabledControl()) {
            return;
        }
        if (message == WM_LBUTTONDOWN) {
            Step(y < Frame().height / 2 ? 1 : -1);
        } else if (message == WM_LBUTTONUP) {
            NMHDR released{};
            ScopedRetain<ViewBase> hold(this);
            NotifyHeader(&released, UDN_QUENDRA_RELEASED);
        }
    }

    void Draw(cairo_t* cr) override {
        const double w = Frame().width, h = Frame().height;
        FillRect(cr, 0, 0, w, h, kFace);
        StrokeRect(cr, 0, 0, w, h / 2 + 0.5, kBorder);
        StrokeRect(cr, 0, h / 2 - 0.5, w, h / 2 + 0.5, kBorder);
        SetRgb(cr, kTextColour);
        cairo_move_to(cr, w / 2 - 3, h / 4 + 2);
        cairo_line_to(cr, w / 2 + 3, h / 4 + 2);
        cairo_line_to(cr, w / 2, h / 4 - 2);
        cairo_close_path(cr);
        cairo_move_to(cr, w / 2 - 3, 3 * h / 4 - 2);
        cairo_line_to(cr, w / 2 + 3, 3 * h / 4 - 2);
        cairo_line_to(cr, w / 2, 3 * h / 4 + 2);
        cairo_close_path(cr);
        cairo_fill(cr);
    }

    // One step up (+1) or down (-1): the parent may refuse it in UDN_DELTAPOS.
    void Step(int delta) {
        ScopedRetain<ViewBase> hold(this);
        NMUPDOWN change{};
        change.iPos = pos_;
        change.iDelta = delta;
        if (NotifyHeader(&change.hdr, UDN_DELTAPOS) != 0) {
            return;
        }
        SetPos(pos_ + change.iDelta);
        if (HWND target = NotifyTarget()) {
            SendMessage(target, WM_VSCROLL, MAKEWPARAM(TB_THUMBPOSITION, static_cast<WORD>(pos_)),
                        reinterpret_cast<LPARAM>(this));
        }
    }

private:
    void SetPos(int pos) {
        pos_ = std::clamp(pos, std::min(min_, max_), std::max(min_, max_));
        if (buddy_ && (Style() & UDS_SETBUDDYINT)) {
            const std::string value = std::to_string(pos_);
            SendMessage(buddy_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value.c_str()));
        }
    }

    int min_ = 0;
    int max_ = 100;
    int pos_ = 0;
    ViewBase* buddy_ = nullptr; // a sibling; not retained
};

// ---- Progress bars ----

class ProgressControl : public StandardControl {
public:
    using StandardControl::StandardControl;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        const int previous = pos_;
        switch (message) {
        case PBM_SETRANGE:
            min_ = LOWORD(static_cast<std::uintptr_t>(lParam));
            max_ = HIWORD(static_cast<std::uintptr_t>(lParam));
            break;
        case PBM_SETRANGE32:
            min_ = static_cast<int>(wParam);
            max_ = static_cast<int>(lParam);
            break;
        case PBM_SETPOS:
            pos_ = static_cast<int>(wParam);
            break;
        case PBM_DELTAPOS:
            pos_ += static_cast<int>(wParam);
            break;
        case PBM_GETPOS:
            return pos_;
        default:
            return StandardControl::HandleMessage(message, wParam, lParam);
        }
        pos_ = std::clamp(pos_, std::min(min_, max_), std::max(min_, max_));
        SetNeedsDisplay(nullptr);
        return previous;
    }
    void Draw(cairo_t* cr) override {
        const double w = Frame().width, h = Frame().height;
        FillRect(cr, 0, 0, w, h, kFace);
        const double f = max_ > min_ ? double(pos_ - min_) / double(max_ - min_) : 0;
        FillRect(cr, 1, 1, (w - 2) * f, h - 2, kSelection);
        StrokeRect(cr, 0, 0, w, h, kBorder);
    }

private:
    int min_ = 0;
    int max_ = 100;
    int pos_ = 0;
};

// ---- List views ----

class ListViewControl : public StandardControl {
public:
    using StandardControl::StandardControl;
    bool AcceptsFocus() const override { return true; }

    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        const int count = static_cast<int>(rows_.size());
        const int index = static_cast<int>(wParam);
        switch (message) {
        case LVM_GETITEMCOUNT:
            return count;
        case LVM_INSERTCOLUMNA: {
            const auto* column = reinterpret_cast<const LVCOLUMN*>(lParam);
            if (!column) {
                return -1;
            }
            const int at = std::clamp(index, 0, static_cast<int>(columns_.size()));
            Column c;
            c.width = (column->mask & LVCF_WIDTH) ? column->cx : 80;
            c.title = (column->mask & LVCF_TEXT) && column->pszText ? column->pszText : "";
            columns_.insert(columns_.begin() + at, c);
            for (Row& row : rows_) {
                if (static_cast<int>(row.texts.size()) > at) {
                    row.texts.insert(row.texts.begin() + at, std::string());
                }
            }
            SetNeedsDisplay(nullptr);
            return at;
        }
        case LVM_DELETECOLUMN:
            if (index < 0 || index >= static_cast<int>(columns_.size())) {
                return 0;
            }
            columns_.erase(columns_.begin() + index);
            for (Row& row : rows_) {
                if (static_cast<int>(row.texts.size()) > index) {
                    row.texts.erase(row.texts.begin() + index);
                }
            }
            SetNeedsDisplay(nullptr);
            return 1;
        case LVM_INSERTITEMA: {
            const auto* item = reinterpret_cast<const LVITEM*>(lParam);
            if (!item) {
                return -1;
            }
            const int at = item->iItem < 0 || item->iItem > count ? count : item->iItem;
            Row row;
            row.texts.push_back((item->mask & LVIF_TEXT) && item->pszText ? item->pszText : "");
            row.data = (item->mask & LVIF_PARAM) ? item->lParam : 0;
            row.state = (item->mask & LVIF_STATE) ? (item->state & item->stateMask) : 0;
            rows_.insert(rows_.begin() + at, row);
            SetNeedsDisplay(nullptr);
            return at;
        }
        case LVM_DELETEITEM:
            if (index < 0 || index >= count) {
                return 0;
            }
            rows_.erase(rows_.begin() + index);
            SetNeedsDisplay(nullptr);
            return 1;
        case LVM_DELETEALLITEMS:
            rows_.clear();
            SetNeedsDisplay(nullptr);
            return 1;
        case LVM_SETITEMTEXTA:
        case LVM_GETITEMTEXTA:
        case LVM_GETITEMA:
        case LVM_SETITEMA: {
            auto* item = reinterpret_cast<LVITEM*>(lParam);
            const int row =
                message == LVM_GETITEMA || message == LVM_SETITEMA ? (item ? item->iItem : -1) : index;
            if (!item || row < 0 || row >= count || item->iSubItem < 0) {
                return 0;
            }
            return ItemAccess(message, rows_[row], *item);
        }
        case LVM_SETITEMSTATE: {
            const auto* item = reinterpret_cast<const LVITEM*>(lParam);
            if (!item) {
                return 0;
            }
            if (index == -1) {
                for (int i = 0; i < count; ++i) {
                    ChangeState(i, item->state, item->stateMask);
                }
            } else if (index >= 0 && index < count) {
                ChangeState(index, item->state, item->stateMask);
            } else {
                return 0;
            }
            return 1;
        }
        case LVM_GETITEMSTATE:
            return index < 0 || index >= count ? 0 : static_cast<LRESULT>(rows_[index].state & lParam);
        case LVM_GETNEXTITEM:
            for (int i = index + 1; i < count; ++i) {
                if (!(static_cast<UINT>(lParam) & LVNI_SELECTED) || (rows_[i].state & LVIS_SELECTED)) {
                    return i;
                }
            }
            return -1;
        case LVM_ENSUREVISIBLE:
            if (index < 0 || index >= count) {
                return 0;
            }
            if (const double rowTop = (index + 1) * kRowHeight; rowTop < scroll_ + kRowHeight) {
                scroll_ = rowTop - kRowHeight;
            } else if (rowTop + kRowHeight > scroll_ + Frame().height) {
                scroll_ = rowTop + kRowHeight - Frame().height;
            }
            SetNeedsDisplay(nullptr);
            return 1;
        default:
            return StandardControl::HandleMessage(message, wParam, lParam);
        }
    }

    void Mouse(UINT message, double x, double y) override {
        const int row = static_cast<int>((y + scroll_) / kRowHeight) - 1;
        if (row < 0 || row >= static_cast<int>(rows_.size())) {
            return;
        }
        if (message == WM_LBUTTONDOWN) {
            SelectOnly(row);
            NMHDR click{};
            NotifyHeader(&click, NM_CLICK);
        } else if (message == WM_LBUTTONDBLCLK) {
            NMHDR click{};
            NotifyHeader(&click, NM_DBLCLK);
        }
    }

    bool Key(UINT message, WPARAM code, LPARAM) override {
        if (message != WM_KEYDOWN || (code != VK_UP && code != VK_DOWN) || rows_.empty()) {
            return false;
        }
        int current = -1;
        for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
            if (rows_[i].state & LVIS_SELECTED) {
                current = i;
                break;
            }
        }
        SelectOnly(std::clamp(current + (code == VK_DOWN ? 1 : -1), 0, static_cast<int>(rows_.size()) - 1));
        return true;
    }

    void Draw(cairo_t* cr) override {
        const double w = Frame().width, h = Frame().height;
        FillRect(cr, 0, 0, w, h, kWhite);
        for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
            const double top = (i + 1) * kRowHeight - scroll_;
            if (top + kRowHeight < kRowHeight || top > h) {
                continue;
            }
            const bool selected = (rows_[i].state & LVIS_SELECTED) != 0;
            if (selected) {
                FillRect(cr, 0, top, w, kRowHeight, kSelection);
            }
            double x = 0;
            for (std::size_t c = 0; c < std::max<std::size_t>(1, columns_.size()); ++c) {
                const double cw = c < columns_.size() ? columns_[c].width : w;
                if (c < rows_[i].texts.size()) {
                    DrawControlText(cr, rows_[i].texts[c], x + 4, top, cw - 8, kRowHeight, -1,
                                    selected ? kWhite : kTextColour);
                }
                x += cw;
            }
        }
        FillRect(cr, 0, 0, w, kRowHeight, kFace);
        double x = 0;
        for (const Column& c : columns_) {
            DrawControlText(cr, c.title, x + 4, 0, c.width - 8, kRowHeight, -1, kTextColour);
            x += c.width;
        }
        StrokeRect(cr, 0, 0, w, h, kBorder);
    }

private:
    struct Column {
        std::string title;
        int width = 80;
    };
    struct Row {
        std::vector<std::string> texts;
        LPARAM data = 0;
        UINT state = 0;
    };

    LRESULT ItemAccess(UINT message, Row& row, LVITEM& item) {
        const auto sub = static_cast<std::size_t>(item.iSubItem);
        const bool set = message == LVM_SETITEMTEXTA || message == LVM_SETITEMA;
        const bool text =
            message == LVM_SETITEMTEXTA || message == LVM_GETITEMTEXTA || (item.mask & LVIF_TEXT);
        if (text) {
            if (row.texts.size() <= sub) {
                row.texts.resize(sub + 1);
            }
            if (set) {
                row.texts[sub] = item.pszText ? item.pszText : "";
            } else {
                CopyOut(row.texts[sub], item.pszText, item.cchTextMax);
            }
        }
        if (message == LVM_GETITEMA || message == LVM_SETITEMA) {
            if (item.mask & LVIF_PARAM) {
                if (set) {
                    row.data = item.lParam;
                } else {
                    item.lParam = row.data;
                }
            }
            if (item.mask & LVIF_STATE) {
                if (set) {
                    row.state = (row.state & ~item.stateMask) | (item.state & item.stateMask);
                } else {
                    item.state = row.state & item.stateMask;
                }
            }
        }
        SetNeedsDisplay(nullptr);
        return message == LVM_GETITEMTEXTA
                   ? static_cast<LRESULT>(std::strlen(item.pszText ? item.pszText : ""))
                   : 1;
    }

    void ChangeState(int index, UINT state, UINT mask) {
        Row& row = rows_[index];
        const UINT old = row.state;
        row.state = (row.state & ~mask) | (state & mask);
        if (row.state == old) {
            return;
        }
        SetNeedsDisplay(nullptr);
        NMLISTVIEW change{};
        change.iItem = index;
        change.uNewState = row.state;
        change.uOldState = old;
        change.uChanged = LVIF_STATE;
        change.lParam = row.data;
        NotifyHeader(&change.hdr, LVN_ITEMCHANGED);
    }

    void SelectOnly(int index) {
        ScopedRetain<ViewBase> hold(this);
        for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
            if (i != index && (rows_[i].state & LVIS_SELECTED)) {
                ChangeState(i, 0, LVIS_SELECTED | LVIS_FOCUSED);
            }
        }
        if (index < static_cast<int>(rows_.size())) {
            ChangeState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        }
    }

    std::vector<Column> columns_;
    std::vector<Row> rows_;
    double scroll_ = 0;
};

// ---- Address fields ----

class AddressControl : public StandardControl {
public:
    using StandardControl::StandardControl;
    bool AcceptsFocus() const override { return true; }
    bool IsTextObject() const override { return true; }

    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case IPM_CLEARADDRESS:
            text.clear();
            SetNeedsDisplay(nullptr);
            return 0;
        case IPM_SETADDRESS: {
            const auto a = static_cast<DWORD>(lParam);
            char buffer[20];
            std::snprintf(buffer, sizeof buffer, "%u.%u.%u.%u", (a >> 24) & 0xFF, (a >> 16) & 0xFF,
                          (a >> 8) & 0xFF, a & 0xFF);
            text = buffer;
            SetNeedsDisplay(nullptr);
            return 0;
        }
        case IPM_GETADDRESS: {
            unsigned parts[4] = {0, 0, 0, 0};
            int filled = 0;
            const bool valid = Parse(parts, filled);
            if (lParam) {
                *reinterpret_cast<DWORD*>(lParam) =
                    (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3];
            }
            return valid ? filled : 0;
        }
        case IPM_ISBLANK:
            return text.empty() ? 1 : 0;
        default:
            return StandardControl::HandleMessage(message, wParam, lParam);
        }
    }

    bool Key(UINT message, WPARAM code, LPARAM) override {
        if (message == WM_CHAR && ((code >= '0' && code <= '9') || code == '.')) {
            text.push_back(static_cast<char>(code));
            SetNeedsDisplay(nullptr);
            return true;
        }
        if (message == WM_KEYDOWN && code == VK_BACK && !text.empty()) {
            text.pop_back();
            SetNeedsDisplay(nullptr);
            return true;
        }
        return false;
    }

    void Draw(cairo_t* cr) override {
        const double w = Frame().width, h = Frame().height;
        FillRect(cr, 0, 0, w, h, kWhite);
        StrokeRect(cr, 0, 0, w, h, kBorder);
        DrawControlText(cr, text, 4, 0, w - 8, h, -1, kTextColour);
    }

private:
    // Fields are numbers 0-255 separated by dots; missing fields count as 0.
    bool Parse(unsigned* parts, int& filled) const {
        int field = 0;
        bool digits = false;
        for (char c : text) {
            if (c == '.') {
                if (++field > 3) {
                    return false;
                }
                digits = false;
                continue;
            }
            if (c < '0' || c > '9') {
                return false;
            }
            parts[field] = parts[field] * 10 + static_cast<unsigned>(c - '0');
            if (parts[field] > 255) {
                return false;
            }
            if (!digits) {
                ++filled;
                digits = true;
            }
        }
        return true;
    }
};

// ---- Animation frames (no animations on this platform: they answer and show nothing) ----

class AnimateControl : public StandardControl {
public:
    using StandardControl::StandardControl;
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == ACM_OPEN || message == ACM_PLAY || message == ACM_STOP) {
            return 0;
        }
        return StandardControl::HandleMessage(message, wParam, lParam);
    }
};

bool Named(const char* name, const char* wanted) {
    return strcasecmp(name, wanted) == 0;
}
} // namespace

// ---- Tree views ----

struct TreeItem {
    std::string text;
    LPARAM data = 0;
    UINT state = 0;
    int children = 0;
    TreeItem* parent = nullptr;
    std::vector<std::unique_ptr<TreeItem>> items;
};

namespace {
class TreeViewControl : public StandardControl {
public:
    using StandardControl::StandardControl;
    bool AcceptsFocus() const override { return true; }

    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case TVM_INSERTITEMA:
            return reinterpret_cast<LRESULT>(Insert(reinterpret_cast<const TVINSERTSTRUCT*>(lParam)));
        case TVM_DELETEITEM:
            return Delete(reinterpret_cast<HTREEITEM>(lParam)) ? 1 : 0;
        case TVM_EXPAND: {
            TreeItem* item = Find(reinterpret_cast<HTREEITEM>(lParam));
            if (!item) {
                return 0;
            }
            const UINT action = static_cast<UINT>(wParam) & 3;
            const bool expand =
                action == TVE_EXPAND || (action == TVE_TOGGLE && !(item->state & TVIS_EXPANDED));
            item->state = expand ? (item->state | TVIS_EXPANDED) : (item->state & ~TVIS_EXPANDED);
            SetNeedsDisplay(nullptr);
            return 1;
        }
        case TVM_GETNEXTITEM:
            return reinterpret_cast<LRESULT>(
                Next(static_cast<UINT>(wParam), reinterpret_cast<HTREEITEM>(lParam)));
        case TVM_SELECTITEM:
            if (static_cast<UINT>(wParam) != TVGN_CARET) {
                return 0;
            }
            return Select(reinterpret_cast<HTREEITEM>(lParam), 0) ? 1 : 0;
        case TVM_GETITEMA:
        case TVM_SETITEMA: {
            auto* item = reinterpret_cast<TVITEM*>(lParam);
            TreeItem* node = item ? Find(item->hItem) : nullptr;
            if (!node) {
                return 0;
            }
            Access(message == TVM_SETITEMA, *node, *item);
            return 1;
        }
        case TVM_GETITEMSTATE: {
            TreeItem* node = Find(reinterpret_cast<HTREEITEM>(wParam));
            return node ? static_cast<LRESULT>(node->state & static_cast<UINT>(lParam)) : 0;
        }
        case TVM_HITTEST: {
            auto* hit = reinterpret_cast<TVHITTESTINFO*>(lParam);
            if (!hit) {
                return 0;
            }
            hit->hItem = RowAt(hit->pt.y + scroll_.y);
            hit->flags = hit->hItem ? TVHT_ONITEM : TVHT_NOWHERE;
            return reinterpret_cast<LRESULT>(hit->hItem);
        }
        case TVM_SORTCHILDREN:
            return 0;
        case TVM_SETBKCOLOR:
        case TVM_SETTEXTCOLOR:
            return -1;
        case TVM_QUENDRA_GETSCROLLPOS:
            if (lParam) {
                *reinterpret_cast<POINT*>(lParam) = scroll_;
            }
            return 1;
        case TVM_QUENDRA_SETSCROLLPOS:
            if (lParam) {
                scroll_ = *reinterpret_cast<const POINT*>(lParam);
                SetNeedsDisplay(nullptr);
            }
            return 1;
        default:
            return StandardControl::HandleMessage(message, wParam, lParam);
        }
    }

    void Mouse(UINT message, double x, double y) override {
        if (message != WM_LBUTTONDOWN && message != WM_LBUTTONDBLCLK) {
            return;
        }
        TreeItem* item = RowAt(static_cast<LONG>(y) + scroll_.y);
        if (!item) {
            return;
        }
        if (message == WM_LBUTTONDBLCLK) {
            item->state ^= TVIS_EXPANDED;
            SetNeedsDisplay(nullptr);
            NMHDR click{};
            NotifyHeader(&click, NM_DBLCLK);
            return;
        }
        Select(item, 1);
    }

    void Draw(cairo_t* cr) override {
        const double w = Frame().width, h = Frame().height;
        FillRect(cr, 0, 0, w, h, kWhite);
        int row = 0;
        DrawItems(cr, root_, 0, row);
        StrokeRect(cr, 0, 0, w, h, kBorder);
    }

private:
    TreeItem* Find(HTREEITEM handle) {
        if (!handle || handle == TVI_ROOT) {
            return nullptr;
        }
        return Contains(root_, handle) ? handle : nullptr;
    }
    static bool Contains(const TreeItem& node, const TreeItem* wanted) {
        for (const auto& child : node.items) {
            if (child.get() == wanted || Contains(*child, wanted)) {
                return true;
            }
        }
        return false;
    }

    HTREEITEM Insert(const TVINSERTSTRUCT* insert) {
        if (!insert) {
            return nullptr;
        }
        TreeItem* parent = insert->hParent == TVI_ROOT || !insert->hParent ? &root_ : Find(insert->hParent);
        if (!parent) {
            return nullptr;
        }
        auto item = std::make_unique<TreeItem>();
        item->parent = parent == &root_ ? nullptr : parent;
        Access(true, *item, const_cast<TVITEM&>(insert->item));
        auto at = parent->items.end();
        if (insert->hInsertAfter == TVI_FIRST) {
            at = parent->items.begin();
        } else if (insert->hInsertAfter != TVI_LAST) {
            for (auto it = parent->items.begin(); it != parent->items.end(); ++it) {
                if (it->get() == insert->hInsertAfter) {
                    at = std::next(it);
                    break;
                }
            }
        }
        TreeItem* made = parent->items.insert(at, std::move(item))->get();
        SetNeedsDisplay(nullptr);
        return made;
    }

    bool Delete(HTREEITEM handle) {
        if (handle == TVI_ROOT || !handle) {
            selected_ = nullptr;
            root_.items.clear();
            SetNeedsDisplay(nullptr);
            return true;
        }
        TreeItem* item = Find(handle);
        if (!item) {
            return false;
        }
        if (selected_ && (selected_ == item || Contains(*item, selected_))) {
            selected_ = nullptr;
        }
        TreeItem& parent = item->parent ? *item->parent : root_;
        parent.items.erase(std::find_if(parent.items.begin(), parent.items.end(),
                                        [&](const auto& p) { return p.get() == item; }));
        SetNeedsDisplay(nullptr);
        return true;
    }

    HTREEITEM Next(UINT relation, HTREEITEM from) {
        switch (relation) {
        case TVGN_ROOT:
            return root_.items.empty() ? nullptr : root_.items.front().get();
        case TVGN_CARET:
            return selected_;
        case TVGN_CHILD: {
            TreeItem* item = from == TVI_ROOT || !from ? &root_ : Find(from);
            return item && !item->items.empty() ? item->items.front().get() : nullptr;
        }
        case TVGN_PARENT: {
            TreeItem* item = Find(from);
            return item ? item->parent : nullptr;
        }
        case TVGN_NEXT: {
            TreeItem* item = Find(from);
            if (!item) {
                return nullptr;
            }
            const auto& siblings = (item->parent ? item->parent : &root_)->items;
            for (std::size_t i = 0; i + 1 < siblings.size(); ++i) {
                if (siblings[i].get() == item) {
                    return siblings[i + 1].get();
                }
            }
            return nullptr;
        }
        default:
            return nullptr;
        }
    }

    bool Select(HTREEITEM handle, UINT action) {
        TreeItem* item = Find(handle);
        if (handle && !item) {
            return false;
        }
        if (item == selected_) {
            return true;
        }
        NMTREEVIEW change{};
        change.action = action;
        if (selected_) {
            selected_->state &= ~TVIS_SELECTED;
            change.itemOld.hItem = selected_;
            change.itemOld.lParam = selected_->data;
        }
        selected_ = item;
        if (item) {
            item->state |= TVIS_SELECTED;
            change.itemNew.hItem = item;
            change.itemNew.lParam = item->data;
            change.itemNew.state = item->state;
        }
        SetNeedsDisplay(nullptr);
        ScopedRetain<ViewBase> hold(this);
        NotifyHeader(&change.hdr, TVN_SELCHANGED);
        return true;
    }

    static void Access(bool set, TreeItem& node, TVITEM& item) {
        if (item.mask & TVIF_TEXT) {
            if (set) {
                node.text = item.pszText ? item.pszText : "";
            } else {
                CopyOut(node.text, item.pszText, item.cchTextMax);
            }
        }
        if (item.mask & TVIF_PARAM) {
            set ? void(node.data = item.lParam) : void(item.lParam = node.data);
        }
        if (item.mask & TVIF_STATE) {
            if (set) {
                node.state = (node.state & ~item.stateMask) | (item.state & item.stateMask);
            } else {
                item.state = node.state & item.stateMask;
            }
        }
        if (item.mask & TVIF_CHILDREN) {
            set ? void(node.children = item.cChildren)
                : void(item.cChildren = node.items.empty() ? node.children : 1);
        }
    }

    // The visible item at a content y (rows of expanded items only).
    TreeItem* RowAt(LONG y) {
        if (y < 0) {
            return nullptr;
        }
        int row = static_cast<int>(y / kRowHeight);
        return Walk(root_, row);
    }
    static TreeItem* Walk(TreeItem& node, int& row) {
        for (auto& child : node.items) {
            if (row-- == 0) {
                return child.get();
            }
            if (child->state & TVIS_EXPANDED) {
                if (TreeItem* hit = Walk(*child, row)) {
                    return hit;
                }
            }
        }
        return nullptr;
    }

    void DrawItems(cairo_t* cr, const TreeItem& node, int depth, int& row) {
        for (const auto& child : node.items) {
            const double top = row * kRowHeight - scroll_.y;
            ++row;
            const bool selected = child.get() == selected_;
            if (selected) {
                FillRect(cr, 0, top, Frame().width, kRowHeight, kSelection);
            }
            const double indent = 4 + depth * 14;
            if (!child->items.empty() || child->children) {
                DrawControlText(cr, (child->state & TVIS_EXPANDED) ? "-" : "+", indent, top, 10, kRowHeight,
                                -1, selected ? kWhite : kTextColour);
            }
            DrawControlText(cr, child->text, indent + 12, top, Frame().width - indent - 12, kRowHeight, -1,
                            selected ? kWhite : kTextColour);
            if (child->state & TVIS_EXPANDED) {
                DrawItems(cr, *child, depth + 1, row);
            }
        }
    }

    TreeItem root_;
    TreeItem* selected_ = nullptr;
    POINT scroll_{0, 0};
};

// The list of a combo box opened below it: a popup menu of its strings.
int (*comboPopup)(ViewBase* combo, const std::vector<std::string>& items, int selected) = nullptr;
} // namespace

void StringListControl::OpenPopup() {
    if (!comboPopup || items_.empty()) {
        return;
    }
    std::vector<std::string> texts;
    for (const StringItem& item : items_) {
        texts.push_back(item.text);
    }
    ScopedRetain<ViewBase> hold(this);
    const int chosen = comboPopup(this, texts, selection_);
    if (chosen >= 0) {
        UserSelect(chosen);
    }
}

void SetComboPopupFunction(int (*popup)(ViewBase*, const std::vector<std::string>&, int)) {
    comboPopup = popup;
}

// ---- Shared ----

StandardControl::StandardControl(const std::string& className, DWORD style, const FrameRect& frame)
    : ForeignView(className, frame), style_(style) {}

HWND StandardControl::NotifyTarget() const {
    ViewBase* parent = Superview();
    return parent ? parent->GetHWND() : nullptr;
}

LRESULT StandardControl::NotifyCommand(WORD code) {
    HWND target = NotifyTarget();
    if (!target) {
        return 0;
    }
    return SendMessage(target, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(Tag()), code),
                       reinterpret_cast<LPARAM>(this));
}

LRESULT StandardControl::NotifyHeader(NMHDR* header, UINT code) {
    HWND target = NotifyTarget();
    if (!target) {
        return 0;
    }
    header->hwndFrom = this;
    header->idFrom = static_cast<UINT_PTR>(Tag());
    header->code = code;
    return SendMessage(target, WM_NOTIFY, static_cast<WPARAM>(Tag()), reinterpret_cast<LPARAM>(header));
}

LRESULT StandardControl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ENABLE) {
        style_ = wParam ? (style_ & ~WS_DISABLED) : (style_ | WS_DISABLED);
        SetNeedsDisplay(nullptr);
        return 0;
    }
    return ForeignView::HandleMessage(message, wParam, lParam);
}

namespace {
template <typename Control>
ForeignView* Make(const char* name, DWORD style, const FrameRect& frame) {
    return new Control(name, style, frame);
}
template <bool combo>
ForeignView* MakeStringList(const char* name, DWORD style, const FrameRect& frame) {
    return new StringListControl(name, style, frame, combo);
}

// Each class with the name its views keep.
const struct {
    const char* name;
    ForeignView* (*make)(const char*, DWORD, const FrameRect&);
} kControlClasses[] = {
    {"Button", Make<ButtonControl>},
    {"Static", Make<StaticControl>},
    {"Edit", Make<EditControl>},
    {"ComboBox", MakeStringList<true>},
    {"ListBox", MakeStringList<false>},
    {"msctls_trackbar32", Make<TrackbarControl>},
    {"msctls_updown32", Make<UpDownControl>},
    {"msctls_progress32", Make<ProgressControl>},
    {"SysListView32", Make<ListViewControl>},
    {"SysTreeView32", Make<TreeViewControl>},
    {"SysIPAddress32", Make<AddressControl>},
    {"SysAnimate32", Make<AnimateControl>},
};
} // namespace

bool IsStandardControlClass(const char* name) {
    return name && std::any_of(std::begin(kControlClasses), std::end(kControlClasses),
                               [&](const auto& c) { return Named(name, c.name); });
}

ForeignView* NewStandardControl(const char* className, DWORD style, const FrameRect& frame) {
    const std::string name = className ? className : "";
    for (const auto& c : kControlClasses) {
        if (Named(name.c_str(), c.name)) {
            return c.make(c.name, style, frame);
        }
    }
    return new ForeignView(name, frame);
}

void AttachUpDownBuddy(ForeignView* control) {
    auto* updown = dynamic_cast<UpDownControl*>(control);
    if (!updown || !(updown->Style() & UDS_AUTOBUDDY) || !control->Superview()) {
        return;
    }
    // The buddy is the sibling created just before the up-down control.
    const auto& siblings = control->Superview()->Subviews();
    auto self = std::find(siblings.begin(), siblings.end(), control);
    if (self != siblings.begin() && self != siblings.end()) {
        updown->SetBuddy(*std::prev(self));
    }
}

namespace Twinview {
ViewBase* TwinviewGetFocus() {
    return focusedView;
}

void TwinviewSetFocus(ViewBase* view) {
    if (view == focusedView) {
        return;
    }
    ViewBase* previous = focusedView;
    if (view) {
        view->Retain(); // the focus holds its view
    }
    focusedView = view;
    ScopedRetain<ViewBase> holdPrevious(previous);
    if (previous) {
        previous->Release();
    }
    ScopedRetain<ViewBase> holdNew(view);
    // Own windows' views become first responders silently, as the native views do.
    if (previous && previous->GetKind() == WindowImpl::Kind::ForeignView) {
        static_cast<ForeignView*>(previous)->FocusChanged(false);
    }
    if (view && focusedView == view && view->GetKind() == WindowImpl::Kind::ForeignView) {
        static_cast<ForeignView*>(view)->FocusChanged(true);
    }
}

void TwinviewForgetFocus(ViewBase* view) {
    for (ViewBase* v = focusedView; v; v = v->Superview()) {
        if (v == view) {
            ViewBase* dropped = focusedView;
            focusedView = nullptr;
            dropped->Release();
            return;
        }
    }
}
} // namespace Twinview

double MeasureControlText(const std::string& text, double size, const std::string& face) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = NewLayout(cr, text, size, face);
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return width;
}

double DrawControlText(cairo_t* cr, const std::string& text, double x, double y, double width, double height,
                       int alignment, unsigned rgb, double size, const std::string& face) {
    if (text.empty() || width <= 0) {
        return 0;
    }
    PangoLayout* layout = NewLayout(cr, text, size, face);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_alignment(layout, alignment < 0   ? PANGO_ALIGN_LEFT
                                       : alignment > 0 ? PANGO_ALIGN_RIGHT
                                                       : PANGO_ALIGN_CENTER);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    cairo_save(cr);
    SetRgb(cr, rgb);
    cairo_move_to(cr, x, y + (height - h) / 2);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
    return w;
}

namespace {
ForeignView* controlGrab = nullptr; // the control that took the last press

ViewBase* DeepestView(ViewBase* view, double x, double y, double& localX, double& localY) {
    if (!view || view->IsHidden() ||
        !FrameRect{0, 0, view->Frame().width, view->Frame().height}.Contains(x, y)) {
        return nullptr;
    }
    const auto& subviews = view->Subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        const FrameRect& f = (*it)->Frame();
        if (ViewBase* hit = DeepestView(*it, x - f.x, y - f.y, localX, localY)) {
            return hit;
        }
    }
    localX = x;
    localY = y;
    return view;
}

void SetGrab(ForeignView* control) {
    if (control) {
        control->Retain();
    }
    if (controlGrab) {
        controlGrab->Release();
    }
    controlGrab = control;
}
} // namespace

bool RouteMouseToControl(ViewBase* root, MouseEventType type, double x, double y, int clickCount) {
    if (controlGrab && controlGrab->RootView() == root) {
        ScopedRetain<ViewBase> hold(controlGrab);
        ForeignView* control = controlGrab;
        control->FromRoot(x, y);
        switch (type) {
        case MouseEventType::Moved:
            control->Mouse(WM_MOUSEMOVE, x, y);
            return true;
        case MouseEventType::LeftUp:
        case MouseEventType::RightUp:
            SetGrab(nullptr);
            control->Mouse(type == MouseEventType::LeftUp ? WM_LBUTTONUP : WM_RBUTTONUP, x, y);
            if (type == MouseEventType::LeftUp && clickCount == 2) {
                control->Mouse(WM_LBUTTONDBLCLK, x, y);
            }
            return true;
        default:
            SetGrab(nullptr);
            break;
        }
    }
    double localX = 0, localY = 0;
    ViewBase* hit = DeepestView(root, x, y, localX, localY);
    if (!hit) {
        return false;
    }
    ScopedRetain<ViewBase> hold(hit);
    if (hit->GetKind() != WindowImpl::Kind::ForeignView) {
        if (type == MouseEventType::LeftDown && AsNavigatorView(hit)) {
            Twinview::TwinviewSetFocus(hit);
        }
        return false;
    }
    auto* control = static_cast<ForeignView*>(hit);
    switch (type) {
    case MouseEventType::LeftDown:
    case MouseEventType::RightDown:
        SetGrab(control);
        if (type == MouseEventType::LeftDown && control->AcceptsFocus()) {
            Twinview::TwinviewSetFocus(control);
        }
        control->Mouse(type == MouseEventType::LeftDown ? WM_LBUTTONDOWN : WM_RBUTTONDOWN, localX, localY);
        return true;
    case MouseEventType::Moved:
        control->Mouse(WM_MOUSEMOVE, localX, localY);
        return true;
    case MouseEventType::LeftUp:
    case MouseEventType::RightUp:
        return true;
    default:
        return false;
    }
}

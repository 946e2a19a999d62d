// The popup menu window: a floating top-level window of the layer's own
// class that shows a popup's items, one line each, white inside a black
// frame, the selected one highlighted. It takes no input itself: the
// tracking loop holds the capture and tells it what is selected.
#include <algorithm>

#include "win16/gdi/gdi_internal.h"
#include "win16/gdi/look.h"
#include "win16/menu/menu.h"
#include "win16/metrics.h"
#include "win16/window/paint.h"
#include "win16/windows.h"

namespace win16::menu {
namespace {

constexpr char POPUP_CLASS[] = "MenuPopup";

// Room left of an item's text (where a check mark would go), right of the
// widest line, and between the text and its accelerator column.
int TextLeft() { return 12 * metrics::Scale(); }
int TextRight() { return 12 * metrics::Scale(); }
int AcceleratorGap() { return 16 * metrics::Scale(); }
int RowHeight() { return gdi::LineHeight() + 2 * metrics::Scale(); }
int SeparatorHeight() { return gdi::LineHeight() / 2; }

struct PopupData : WindowData {
    HMENU menu = 0;
    int selected = -1;
};

int Width(const std::string& text) {
    return gdi::TextWidth(text.c_str(), static_cast<int>(text.size()), true);
}

// An item's text: before its tab, and the accelerator after it.
void Split(const std::string& text, std::string& label, std::string& accelerator) {
    std::size_t tab = text.find('\t');
    label = text.substr(0, tab);
    accelerator = tab == std::string::npos ? std::string() : text.substr(tab + 1);
}

// The widest of the items' labels (or, with `accelerators`, of the
// accelerators after their tabs).
int Widest(const Menu& popup, bool accelerators) {
    int widest = 0;
    for (const Item& item : popup.items) {
        std::string label;
        std::string accelerator;
        Split(item.text, label, accelerator);
        widest = std::max(widest, Width(accelerators ? accelerator : label));
    }
    return widest;
}

// Where the accelerator column starts, in popup coordinates.
int AcceleratorColumn(const Menu& popup) {
    return metrics::Border() + TextLeft() + Widest(popup, false) + AcceleratorGap();
}

void PaintRow(HDC hdc, const Item& item, RECT row, bool selected, int acceleratorX) {
    if (item.separator()) {
        int line = metrics::Border();
        int middle = (row.top + row.bottom - line) / 2;
        RECT r{row.left, static_cast<std::int16_t>(middle), row.right, static_cast<std::int16_t>(middle + line)};
        FillRect(hdc, &r, look::Brush(look::SysColor::WindowFrame));
        return;
    }
    if (selected) {
        FillRect(hdc, &row, look::Brush(look::SysColor::Highlight));
    }
    look::SysColor color = !item.enabled() ? look::SysColor::GrayText
                           : selected      ? look::SysColor::HighlightText
                                           : look::SysColor::MenuText;
    SetTextColor(hdc, look::Color(color));
    std::string label;
    std::string accelerator;
    Split(item.text, label, accelerator);
    RECT text = row;
    text.left = static_cast<std::int16_t>(row.left + TextLeft());
    DrawText(hdc, label.c_str(), static_cast<int>(label.size()), &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    if (!accelerator.empty()) {
        text.left = static_cast<std::int16_t>(acceleratorX);
        DrawText(hdc, accelerator.c_str(), static_cast<int>(accelerator.size()), &text,
                 DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
}

void Paint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    auto* data = DataOf<PopupData>(hwnd);
    Menu* popup = data != nullptr ? FindMenu(data->menu) : nullptr;
    Window* w = FindWindow(hwnd);
    if (hdc != 0 && popup != nullptr && w != nullptr) {
        RECT whole{0, 0, static_cast<std::int16_t>(w->width), static_cast<std::int16_t>(w->height)};
        FillRect(hdc, &whole, look::Brush(look::SysColor::Menu));
        look::BlackFrame(hdc, whole);
        int width = 0;
        int height = 0;
        std::vector<RECT> rows = PopupItemRects(*popup, width, height);
        int oldMode = SetBkMode(hdc, TRANSPARENT);
        int acceleratorX = AcceleratorColumn(*popup);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            PaintRow(hdc, popup->items[i], rows[i], static_cast<int>(i) == data->selected, acceleratorX);
        }
        SetBkMode(hdc, oldMode);
    }
    EndPaint(hwnd, &ps);
}

LRESULT PopupProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_PAINT: Paint(hwnd); return 0;
        case WM_ERASEBKGND: return 1;  // the paint covers every pixel
        default: return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

}  // namespace

std::vector<RECT> PopupItemRects(const Menu& popup, int& width, int& height) {
    int frame = metrics::Border();
    int widestAccelerator = Widest(popup, true);
    int column = AcceleratorColumn(popup);
    width = widestAccelerator > 0 ? column + widestAccelerator + TextRight() + frame
                                  : column - AcceleratorGap() + TextRight() + frame;
    std::vector<RECT> rows;
    int y = frame;
    for (const Item& item : popup.items) {
        int h = item.separator() ? SeparatorHeight() : RowHeight();
        rows.push_back(RECT{static_cast<std::int16_t>(frame), static_cast<std::int16_t>(y),
                            static_cast<std::int16_t>(width - frame), static_cast<std::int16_t>(y + h)});
        y += h;
    }
    height = y + frame;
    return rows;
}

HWND OpenPopup(HWND owner, HMENU popup, const RECT& where) {
    WNDCLASS wc{};
    wc.lpfnWndProc = PopupProc;
    wc.lpszClassName = POPUP_CLASS;
    RegisterClassInternal(wc);  // once a layer start; later calls find it there
    Window* o = FindWindow(owner);
    HWND h = CreateWindowInternal(POPUP_CLASS, "", WS_POPUP, where.left, where.top, where.right - where.left,
                                  where.bottom - where.top, owner, 0, o != nullptr ? o->instance : 0);
    Window* w = FindWindow(h);
    if (w == nullptr) {
        return 0;
    }
    auto data = std::make_unique<PopupData>();
    data->menu = popup;
    w->data = std::move(data);
    w->floating = true;
    ShowWindowInternal(h, SW_SHOWNA);
    return h;
}

void SelectPopupItem(HWND popupWindow, int index) {
    auto* data = DataOf<PopupData>(popupWindow);
    if (data != nullptr && data->selected != index) {
        data->selected = index;
        InvalidateInternal(popupWindow, nullptr, false);
    }
}

int PopupSelection(HWND popupWindow) {
    auto* data = DataOf<PopupData>(popupWindow);
    return data != nullptr ? data->selected : -1;
}

}  // namespace win16::menu

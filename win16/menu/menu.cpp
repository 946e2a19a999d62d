// The menu object behind an HMENU, built from the program's menu resources,
// attached to a window as its menu bar; the system menu; the bar's layout and
// painting; and the host's query of where a menu item is to be clicked.
#include "win16/menu/menu.h"

#include <algorithm>
#include <cctype>

#include "win16/gdi/gdi_internal.h"
#include "win16/gdi/look.h"
#include "win16/host.h"
#include "win16/metrics.h"
#include "win16/resource_registry.h"
#include "win16/system.h"
#include "win16/trace.h"
#include "win16/window/message.h"
#include "win16/window/nonclient.h"
#include "win16/window/paint.h"
#include "win16/windows.h"

namespace win16::menu {
namespace {

// Room on either side of a bar item's text.
int BarItemPad() { return 6 * metrics::Scale(); }

// Builds a menu from its template, popups first through recursion, and returns a handle that the
// caller must destroy. The result is whole or 0: when a nested popup cannot be made, what was
// built so far is freed. A count of 0 gives an empty menu with a valid handle.
HMENU Build(const MenuTemplateItem* items, int count) {
    auto menu = std::make_unique<Menu>();
    // Taken before the table gets ownership. The object stays at its heap address even when nested
    // calls make the table grow, so `m` remains good through the loop.
    Menu* m = menu.get();
    HMENU handle = AllocHandle(HandleKind::Menu, std::move(menu));
    if (handle == 0) {
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        const MenuTemplateItem& t = items[i];
        Item item;
        item.text = t.text != nullptr ? t.text : "";
        item.id = t.id;
        item.flags = t.flags;
        if (t.flags & MF_POPUP) {
            item.popup = Build(t.popup, t.popupCount);
            if (item.popup == 0) {
                // The failed popup has cleaned up after itself and its item is not in the list
                // yet; this frees the menu and the popups of the earlier items.
                Destroy(handle);
                return 0;
            }
        }
        m->items.push_back(std::move(item));
    }
    return handle;
}

// The text before an item's tab: what the bar and the popup's first column show.
std::string Label(const std::string& text) {
    // Without a tab find gives npos and the whole text is kept; "&Close\tAlt+F4" gives "&Close".
    return text.substr(0, text.find('\t'));
}

RECT Offset(RECT r, int dx, int dy) {
    return RECT{static_cast<std::int16_t>(r.left + dx), static_cast<std::int16_t>(r.top + dy),
                static_cast<std::int16_t>(r.right + dx), static_cast<std::int16_t>(r.bottom + dy)};
}

void Present(Window& w) {
    if (w.surface && w.visible) {
        Backend().present(w.handle, *w.surface);
    }
}

}  // namespace

Menu* FindMenu(HMENU menu) {
    return LookupAs<Menu>(menu, HandleKind::Menu);
}

void Destroy(HMENU menu) {
    Menu* m = FindMenu(menu);
    if (m == nullptr) {
        return;
    }
    for (const Item& item : m->items) {
        // Plain items hold popup 0, for which the call returns at once. The popups go before the
        // menu, because freeing the handle destroys the list being walked.
        Destroy(item.popup);
    }
    FreeHandle(menu);
}

HMENU SystemMenuOf(HWND hwnd) {
    Window* w = FindWindow(hwnd);
    if (w == nullptr || w->isChild() || !(w->style & WS_SYSMENU)) {
        return 0;
    }
    // Tests the menu behind the handle, not just for 0, so the menu is also made again after the
    // program has destroyed it.
    if (FindMenu(w->systemMenu) == nullptr) {
        static const MenuTemplateItem items[] = {
            {"&Move", static_cast<UINT>(SC_MOVE), MF_STRING, nullptr, 0},
            {"&Close\tAlt+F4", static_cast<UINT>(SC_CLOSE), MF_STRING, nullptr, 0},
        };
        w->systemMenu = Build(items, 2);
    }
    return w->systemMenu;
}

int BarHeight(const Window& w) {
    // A menu destroyed while still attached gives no bar, and its rows go back to the client area.
    return !w.isChild() && FindMenu(w.menu) != nullptr ? metrics::MenuBarHeight() : 0;
}

RECT BarRect(const Window& w) {
    int height = BarHeight(w);
    if (height == 0) {
        return RECT{0, 0, 0, 0};
    }
    Insets in = NonClientInsets(w);
    // The top inset includes the bar, which fills its last rows: with an inset of 40 and a bar
    // height of 18, the bar runs from 22 to 40.
    return RECT{static_cast<std::int16_t>(in.left), static_cast<std::int16_t>(in.top - height),
                static_cast<std::int16_t>(w.width - in.right), static_cast<std::int16_t>(in.top)};
}

std::vector<RECT> BarItemRects(const Menu& menu, const RECT& bar) {
    std::vector<RECT> rects;
    int x = bar.left;
    int bottom = bar.bottom - metrics::Border();
    for (const Item& item : menu.items) {
        std::string label = Label(item.text);
        // Items sit edge to edge, with the padding inside. From x = 4 at scale 1, texts 30 and 50
        // wide give 4 to 46 and 46 to 108.
        int width = gdi::TextWidth(label.c_str(), static_cast<int>(label.size()), true) + 2 * BarItemPad();
        rects.push_back(RECT{static_cast<std::int16_t>(x), bar.top, static_cast<std::int16_t>(x + width),
                             static_cast<std::int16_t>(bottom)});
        x += width;
    }
    return rects;
}

std::vector<RECT> BarItemsOnScreen(const Window& w) {
    std::vector<RECT> rects;
    if (Menu* m = FindMenu(w.menu)) {
        rects = BarItemRects(*m, BarRect(w));
        for (RECT& r : rects) {
            // The window's x and y are its outer corner on the screen, which is the origin of
            // window coordinates.
            r = Offset(r, w.x, w.y);
        }
    }
    return rects;
}

RECT SystemBoxOnScreen(const Window& w) {
    // The caption runs from the top frame line down to the menu bar (or the client area).
    Insets in = NonClientInsets(w);
    // The left inset serves for the top as well, taking the frame to be equally thick there; the
    // top inset would not do, as it also covers the caption and the bar.
    RECT caption{static_cast<std::int16_t>(in.left), static_cast<std::int16_t>(in.left),
                 static_cast<std::int16_t>(w.width - in.right), static_cast<std::int16_t>(in.top - BarHeight(w))};
    return Offset(look::SystemMenuBox(caption), w.x, w.y);
}

RECT PopupPlace(const RECT& head, int width, int height) {
    backend::Size screen = Backend().screenSize();
    // On a screen 640 wide, a popup of 200 under a head at 500 moves left to 440. The max comes
    // last, so one wider than the screen starts at 0.
    int x = std::max(0, std::min(static_cast<int>(head.left), screen.width - width));
    int y = head.bottom;
    // Flips above the head only when it fits there whole. On a screen 480 high, a popup of 100 for
    // a head from 440 to 460 would end at 560, so it opens at 340; with too little room above it
    // stays below.
    if (y + height > screen.height && head.top - height >= 0) {
        y = head.top - height;
    }
    return RECT{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(x + width),
                static_cast<std::int16_t>(y + height)};
}

char MnemonicOf(const std::string& text) {
    // Stopping one short of the end means a trailing '&' marks nothing. "Save && E&xit" skips the
    // pair and gives 'X'.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') {
            continue;
        }
        if (text[i + 1] == '&') {
            ++i;  // "&&" is a plain ampersand
            continue;
        }
        // toupper is undefined for negative values, which a plain char above 127 can be; hence the
        // cast to unsigned char.
        return static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
    }
    return 0;
}

void PaintBar(const Window& w, HDC hdc, const RECT& bar, int openIndex) {
    Menu* m = FindMenu(w.menu);
    if (m == nullptr) {
        return;
    }
    int line = metrics::Border();
    RECT face{bar.left, bar.top, bar.right, static_cast<std::int16_t>(bar.bottom - line)};
    RECT under{bar.left, face.bottom, bar.right, bar.bottom};
    FillRect(hdc, &face, look::Brush(look::SysColor::Menu));
    FillRect(hdc, &under, look::Brush(look::SysColor::WindowFrame));
    // The caller named no item, so a running menu is asked. The answer may still be -1, which
    // matches no index and leaves the bar without a highlight.
    if (openIndex < 0) {
        openIndex = TrackedBarIndex(w);
    }
    // Keeps the text's background from covering the face or highlight just filled; the caller's
    // mode is put back at the end.
    int oldMode = SetBkMode(hdc, TRANSPARENT);
    std::vector<RECT> rects = BarItemRects(*m, bar);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const Item& item = m->items[i];
        bool open = static_cast<int>(i) == openIndex;
        if (open) {
            FillRect(hdc, &rects[i], look::Brush(look::SysColor::Highlight));
        }
        // Disabled is tested first, so an open item that is disabled keeps its gray text on the
        // highlight.
        look::SysColor text = !item.enabled() ? look::SysColor::GrayText
                              : open          ? look::SysColor::HighlightText
                                              : look::SysColor::MenuText;
        SetTextColor(hdc, look::Color(text));
        std::string label = Label(item.text);
        DrawText(hdc, label.c_str(), static_cast<int>(label.size()), &rects[i], DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    SetBkMode(hdc, oldMode);
}

// Repaints a window's frame, caption and bar and shows it (the bar's
// selection or the system-menu box changed).
void RepaintFrame(HWND hwnd) {
    if (Window* w = FindWindow(hwnd); w != nullptr && !w->isChild()) {
        PaintNonClient(*w);
        Present(*w);
    }
}

namespace {

BOOL Attach(HWND hwnd, HMENU menu) {
    Window* w = FindWindow(hwnd);
    // Menu 0 is allowed and takes the bar away. The menu attached before is not freed: its handle
    // stays with the program.
    if (w == nullptr || w->remote || w->isChild() || (menu != 0 && FindMenu(menu) == nullptr)) {
        return FALSE;
    }
    // Measured before the menu changes, because the client height depends on whether there is a
    // bar.
    int oldWidth = ClientWidth(*w);
    int oldHeight = ClientHeight(*w);
    w->menu = menu;
    // The window keeps its outer size: the bar takes its rows from the client area.
    if (ClientWidth(*w) != oldWidth || ClientHeight(*w) != oldHeight) {
        // Sent only when the client area changed: replacing one live menu with another keeps the
        // bar's height and sends nothing.
        SendInternal(hwnd, WM_SIZE, 0, MAKELONG(static_cast<WORD>(ClientWidth(*w)), static_cast<WORD>(ClientHeight(*w))));
    }
    // The WM_SIZE handler is the program's code and may destroy the window, so the handle is
    // looked up again before `w` counts as alive.
    if (FindWindow(hwnd) == w) {
        RepaintFrame(hwnd);
        InvalidateInternal(hwnd, nullptr, true);
    }
    return TRUE;
}

HMENU SystemMenu(HWND hwnd, BOOL revert) {
    Window* w = FindWindow(hwnd);
    if (w != nullptr && revert) {
        // The copy goes; the next use makes the standard menu again.
        Destroy(w->systemMenu);
        // Cleared so that the window does not keep a handle that the table may give to another
        // object.
        w->systemMenu = 0;
        return 0;
    }
    return SystemMenuOf(hwnd);
}

}  // namespace
}  // namespace win16::menu

using namespace win16;

HMENU LoadMenu(HINSTANCE instance, LPCSTR name) {
    trace::Call c("LoadMenu");
    c.args(instance, trace::Name(name));
    const MenuTemplate* t = FindMenuResource(name);
    return c.result(t != nullptr ? menu::Build(t->items, t->itemCount) : HMENU{0});
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    trace::Call c("SetMenu");
    c.args(hwnd, menu);
    return c.result(menu::Attach(hwnd, menu));
}

HMENU GetMenu(HWND hwnd) {
    trace::Call c("GetMenu");
    c.args(hwnd);
    Window* w = FindWindow(hwnd);
    // A handle whose menu is gone is reported as 0, in line with the bar no longer being drawn.
    return c.result(w != nullptr && menu::FindMenu(w->menu) != nullptr ? w->menu : HMENU{0});
}

BOOL DestroyMenu(HMENU menu) {
    trace::Call c("DestroyMenu");
    c.args(menu);
    // Asked beforehand, since Destroy returns nothing and the handle is no longer a menu
    // afterwards.
    BOOL ok = menu::FindMenu(menu) != nullptr ? TRUE : FALSE;
    menu::Destroy(menu);
    return c.result(ok);
}

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    trace::Call c("GetSystemMenu");
    c.args(hwnd, revert);
    return c.result(menu::SystemMenu(hwnd, revert));
}

void DrawMenuBar(HWND hwnd) {
    trace::Call c("DrawMenuBar");
    c.args(hwnd);
    // Repaints at once, without waiting for a paint message; a child window or an unknown handle
    // is ignored.
    menu::RepaintFrame(hwnd);
}

// MessageBox: a small modal box with the text, an icon mark and its buttons.
// It disables its owner while it runs, and its loop dispatches everything
// else meanwhile, timers included. Enter chooses the default button, Escape
// the Cancel (or the only OK) button, a button's letter that button, and a
// click the button under it.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "win16/trace.h"
#include "win16/window/window.h"
#include "win16/windows.h"

namespace win16 {
namespace {

constexpr int BUTTON_W = 64;
constexpr int BUTTON_H = 22;
constexpr int PAD = 12;

struct Button {
    int id;
    const char* label;
    char key;
};

struct BoxState : WindowData {
    std::string text;
    UINT type = 0;
    std::vector<Button> buttons;
    int defaultIndex = 0;
    int result = 0;
};

std::vector<Button> ButtonsOf(UINT type) {
    switch (type & 0x000F) {
        case MB_OKCANCEL: return {{IDOK, "OK", 'O'}, {IDCANCEL, "Cancel", 'C'}};
        case MB_YESNO: return {{IDYES, "Yes", 'Y'}, {IDNO, "No", 'N'}};
        default: return {{IDOK, "OK", 'O'}};
    }
}

BoxState* StateOf(HWND hwnd) {
    return DataOf<BoxState>(hwnd);
}

void ButtonRect(const Window& w, const BoxState& s, std::size_t i, int& x, int& y) {
    int total = static_cast<int>(s.buttons.size()) * BUTTON_W + (static_cast<int>(s.buttons.size()) - 1) * PAD;
    x = (ClientWidth(w) - total) / 2 + static_cast<int>(i) * (BUTTON_W + PAD);
    y = ClientHeight(w) - PAD - BUTTON_H;
}

void Paint(HWND hwnd) {
    Window* w = FindWindow(hwnd);
    BoxState* s = StateOf(hwnd);
    if (w == nullptr || s == nullptr) {
        return;
    }
    w->updatePending = false;
    w->eraseNeeded = false;
    Insets in = NonClientInsets(*w);
    cairo_t* cr = w->surface->cr();
    cairo_save(cr);
    cairo_translate(cr, in.left, in.top);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 0, 0, ClientWidth(*w), ClientHeight(*w));
    cairo_fill(cr);
    // The icon mark: a round sign with its letter.
    UINT icon = s->type & 0x00F0;
    int textX = PAD;
    if (icon != 0) {
        const char* mark = icon == MB_ICONHAND ? "X" : icon == MB_ICONEXCLAMATION ? "!" : icon == MB_ICONQUESTION ? "?" : "i";
        double r = icon == MB_ICONHAND ? 0.8 : 0.0;
        double b = icon == MB_ICONINFORMATION ? 0.7 : 0.0;
        double g = icon == MB_ICONEXCLAMATION ? 0.6 : 0.0;
        cairo_set_source_rgb(cr, r, g, b);
        cairo_arc(cr, PAD + 14, PAD + 14, 14, 0, 6.2832);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, 16);
        cairo_move_to(cr, PAD + 9, PAD + 20);
        cairo_show_text(cr, mark);
        textX = PAD + 40;
    }
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 12);
    cairo_move_to(cr, textX, PAD + 18);
    cairo_show_text(cr, s->text.c_str());
    for (std::size_t i = 0; i < s->buttons.size(); ++i) {
        int x = 0;
        int y = 0;
        ButtonRect(*w, *s, i, x, y);
        cairo_set_source_rgb(cr, 0.75, 0.75, 0.75);
        cairo_rectangle(cr, x, y, BUTTON_W, BUTTON_H);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_line_width(cr, static_cast<int>(i) == s->defaultIndex ? 2 : 1);
        cairo_rectangle(cr, x + 0.5, y + 0.5, BUTTON_W - 1, BUTTON_H - 1);
        cairo_stroke(cr);
        cairo_text_extents_t ext;
        cairo_text_extents(cr, s->buttons[i].label, &ext);
        cairo_move_to(cr, x + (BUTTON_W - ext.width) / 2 - ext.x_bearing, y + 15);
        cairo_show_text(cr, s->buttons[i].label);
    }
    cairo_restore(cr);
    w->surface->markAll();
    Backend().present(hwnd, *w->surface);
}

void Choose(HWND hwnd, int id) {
    if (BoxState* s = StateOf(hwnd); s != nullptr && s->result == 0) {
        s->result = id;
    }
}

LRESULT BoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    BoxState* s = StateOf(hwnd);
    switch (msg) {
        case WM_PAINT:
            Paint(hwnd);
            return 0;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            if (s == nullptr) {
                return 0;
            }
            if (wParam == VK_RETURN || wParam == VK_SPACE) {
                Choose(hwnd, s->buttons[static_cast<std::size_t>(s->defaultIndex)].id);
            } else if (wParam == VK_ESCAPE) {
                for (const Button& b : s->buttons) {
                    if (b.id == IDCANCEL || (s->buttons.size() == 1 && b.id == IDOK)) {
                        Choose(hwnd, b.id);
                    }
                }
            } else {
                for (const Button& b : s->buttons) {
                    if (static_cast<WPARAM>(b.key) == wParam) {
                        Choose(hwnd, b.id);
                    }
                }
            }
            return 0;
        case WM_LBUTTONDOWN: {
            Window* w = FindWindow(hwnd);
            if (s == nullptr || w == nullptr) {
                return 0;
            }
            int px = static_cast<std::int16_t>(LOWORD(static_cast<DWORD>(lParam)));
            int py = static_cast<std::int16_t>(HIWORD(static_cast<DWORD>(lParam)));
            for (std::size_t i = 0; i < s->buttons.size(); ++i) {
                int x = 0;
                int y = 0;
                ButtonRect(*w, *s, i, x, y);
                if (px >= x && px < x + BUTTON_W && py >= y && py < y + BUTTON_H) {
                    Choose(hwnd, s->buttons[i].id);
                }
            }
            return 0;
        }
        default:
            return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// Registered on first use after each start of the layer; a second
// registration of the same name is refused, which is harmless here.
void RegisterBoxClass() {
    WNDCLASS wc{};
    wc.lpfnWndProc = BoxProc;
    wc.lpszClassName = "#MessageBox";
    RegisterClassInternal(wc);
}

}  // namespace
}  // namespace win16

using namespace win16;

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    trace::Call c("MessageBox");
    c.args(owner, trace::Str(text), trace::Str(caption), type);
    c.writeNow();

    RegisterBoxClass();
    auto owned = std::make_unique<BoxState>();
    BoxState* state = owned.get();
    state->text = text != nullptr ? text : "";
    state->type = type;
    state->buttons = ButtonsOf(type);
    state->defaultIndex = ((type & MB_DEFBUTTON2) && state->buttons.size() > 1) ? 1 : 0;

    // Size: wide enough for the text, centred on the screen.
    cairo_surface_t* probe = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* pcr = cairo_create(probe);
    cairo_select_font_face(pcr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(pcr, 12);
    cairo_text_extents_t ext;
    cairo_text_extents(pcr, state->text.c_str(), &ext);
    cairo_destroy(pcr);
    cairo_surface_destroy(probe);
    int width = std::max(220, static_cast<int>(ext.x_advance) + PAD * 2 + ((type & 0x00F0) ? 40 : 0)) + 2;
    int height = 1 + 18 + PAD + 30 + PAD + BUTTON_H + PAD + 1;
    backend::Size screen = Backend().screenSize();

    HWND previousActive = ActiveWindow();
    HWND previousFocus = FocusWindow();
    bool ownerWasEnabled = false;
    if (Window* o = FindWindow(owner); o != nullptr && !o->remote) {
        ownerWasEnabled = o->enabled;
        EnableWindowInternal(owner, FALSE);
    }
    HWND box = CreateWindowInternal("#MessageBox", caption != nullptr ? caption : "", WS_POPUP | WS_CAPTION,
                                    (screen.width - width) / 2, (screen.height - height) / 2, width, height, owner,
                                    0, CurrentInstance());
    int result = 0;
    if (box != 0) {
        FindWindow(box)->data = std::move(owned);
        ShowWindowInternal(box, SW_SHOWNORMAL);
        RunModalLoop([&] { return state->result != 0 || FindWindow(box) == nullptr; });
        result = state->result;
        if (ownerWasEnabled) {
            EnableWindowInternal(owner, TRUE);
        }
        DestroyWindowInternal(box);
        if (FindWindow(previousActive) != nullptr && FindWindow(previousActive)->visible) {
            SetActiveWindow(previousActive);
            if (FindWindow(previousFocus) != nullptr) {
                SetFocusInternal(previousFocus);
            }
        }
    } else if (ownerWasEnabled) {
        EnableWindowInternal(owner, TRUE);
    }
    c.result(result);
    return result;
}

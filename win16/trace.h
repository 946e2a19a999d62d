// Writing the trace of the program's calls into the layer. Every public call
// opens a Call; only the outermost one, made by the program itself, is
// written: a layer call that uses another public call inside is not, while a
// callback into the program (window, dialog and timer procedures) starts
// afresh, so the calls it makes are written in their turn.
#pragma once
#include <string>
#include <string_view>
#include <utility>

#include "win16/types.h"

namespace win16::trace {

bool On();
bool GdiOn();

std::string Int(long value);

// The texts of arguments and results, made at once (for texts built of several).
namespace format {
std::string Str(LPCSTR text);            // "..." with C escapes; 0 for a null pointer
std::string Name(LPCSTR name);           // a resource name: a number or a string
std::string Rect(const RECT* rect);      // {l, t, r, b}, or 0
std::string Point(const POINT* point);   // {x, y}, or 0
// {hwnd, message, wParam, lParam}, the parameters as Params() writes them.
std::string Msg(const MSG* msg);
std::string Proc(const void* proc);      // proc, or 0
std::string Dc(HDC hdc);                 // hdc, or 0
std::string Object(HGDIOBJ object);      // pen(W, 0xBBGGRR), a stock name, or the number
// A message's lParam: the text for messages that carry one (WM_SETTEXT,
// CB_ADDSTRING and LB_ADDSTRING to their classes), the number otherwise. The
// text given to a password field is never written: its length stands for it.
std::string Param(HWND hwnd, UINT msg, LPARAM lParam);
// A message's wParam and lParam, as two arguments of a call. Those that tell
// what was typed are written "key" unless the trace keeps key codes: both of
// a key or character message, WM_GETDLGCODE's (the key that asks), and
// SC_KEYMENU's character. Param() gives the other lParams.
std::string Params(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The same with the lParam a number, as a window procedure's is written.
std::string Params(UINT msg, WPARAM wParam, LPARAM lParam);
}  // namespace format

// An argument's or a result's text, made only when the call is written: the
// drawing calls run many times a frame and are written only on request.
template <typename Make>
struct Text {
    Make make;
};
template <typename Make>
Text<Make> Lazy(Make make) {
    return Text<Make>{std::move(make)};
}

inline auto Str(LPCSTR text) { return Lazy([text] { return format::Str(text); }); }
inline auto Name(LPCSTR name) { return Lazy([name] { return format::Name(name); }); }
inline auto Rect(const RECT* rect) { return Lazy([rect] { return format::Rect(rect); }); }
inline auto Point(const POINT* point) { return Lazy([point] { return format::Point(point); }); }
inline auto Msg(const MSG* msg) { return Lazy([msg] { return format::Msg(msg); }); }
template <typename Procedure>
auto Proc(Procedure proc) {
    return Lazy([proc] { return format::Proc(reinterpret_cast<const void*>(proc)); });
}
inline auto Dc(HDC hdc) { return Lazy([hdc] { return format::Dc(hdc); }); }
inline auto Object(HGDIOBJ object) { return Lazy([object] { return format::Object(object); }); }
inline auto Param(HWND hwnd, UINT msg, LPARAM lParam) {
    return Lazy([=] { return format::Param(hwnd, msg, lParam); });
}
inline auto Params(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return Lazy([=] { return format::Params(hwnd, msg, wParam, lParam); });
}
inline auto Params(UINT msg, WPARAM wParam, LPARAM lParam) {
    return Lazy([=] { return format::Params(msg, wParam, lParam); });
}
// Lists of points, as so many arguments: "{x, y}" each, or "x, y" each.
// None for a null pointer.
inline auto Points(const POINT* points, int count) {
    return Lazy([points, count] {
        std::string out;
        for (int i = 0; points != nullptr && i < count; ++i) {
            out += (i > 0 ? ", " : "") + format::Point(&points[i]);
        }
        return out;
    });
}
inline auto Coordinates(const POINT* points, int count) {
    return Lazy([points, count] {
        std::string out;
        for (int i = 0; points != nullptr && i < count; ++i) {
            out += (i > 0 ? ", " : "") + Int(points[i].x) + ", " + Int(points[i].y);
        }
        return out;
    });
}

// Every public call of the layer opens a Call first, names its arguments and
// returns through result():
//     BOOL ShowWindow(HWND hwnd, int cmd) {
//         trace::Call c("ShowWindow");
//         c.args(hwnd, cmd);
//         return c.result(ShowWindowInternal(hwnd, cmd));
//     }
// A call whose arguments are filled in by its work (a rectangle, a buffer)
// names them after the work; a call that runs a modal loop writes itself
// first (writeNow).
class Call {
public:
    // `gdi`: written only with the drawing calls on.
    explicit Call(std::string_view name, bool gdi = false);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    bool recording() const { return recording_; }
    template <typename... T>
    void args(const T&... values) {
        if (recording_) {
            (add(values), ...);
        }
    }
    // The call's result, written as a number; returns it.
    template <typename T>
    T result(T value) {
        if (recording_) {
            setResult(Int(static_cast<long>(value)));
        }
        return value;
    }
    // The call's result, written as `text`; returns it.
    template <typename T, typename Make>
    T result(T value, const Text<Make>& text) {
        if (recording_) {
            setResult(text.make());
        }
        return value;
    }
    // For calls that run a modal loop: writes the call now; the end writes
    // "MS Name -> result" on its own line.
    void writeNow();

private:
    void setResult(const std::string& value);
    void add(const std::string& value);
    // A text made only now; an empty one (a list of no points) adds no argument.
    template <typename Make>
    void add(const Text<Make>& text) {
        if (std::string value = text.make(); !value.empty()) {
            add(value);
        }
    }
    void add(long value) { add(Int(value)); }
    void add(int value) { add(Int(value)); }
    void add(unsigned value) { add(Int(static_cast<long>(value))); }
    void add(unsigned short value) { add(Int(value)); }
    void add(short value) { add(Int(value)); }
    void add(const char* value) = delete;  // say Str() or Name()

    bool recording_;
    bool written_ = false;
    int exceptions_;  // uncaught exceptions when the call began: a call cut short is not written
    std::string_view name_;  // the calls' names are literals
    std::string args_;
    std::string result_;
    bool hasResult_ = false;
};

// Runs program code (a window, dialog or timer procedure) from inside the
// layer: its own calls are the program's, and are written.
class Callback {
public:
    Callback();
    ~Callback();

private:
    int saved_;
};

}  // namespace win16::trace

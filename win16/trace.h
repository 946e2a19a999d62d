// Writing the trace of the program's calls into the layer. Every public call
// opens a Call; only the outermost one, made by the program itself, is
// written: a layer call that uses another public call inside is not, while a
// callback into the program (window, dialog and timer procedures) starts
// afresh, so the calls it makes are written in their turn.
#pragma once
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "win16/types.h"

namespace win16::trace {

bool On();
bool GdiOn();

// Argument texts
std::string Int(long value);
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
// A message's wParam and lParam, as two arguments of a call:
//     c.args(hwnd, msg, trace::Params(hwnd, msg, wParam, lParam));
// Those that tell what was typed are written "key" unless the trace keeps
// key codes: both of a key or character message, WM_GETDLGCODE's (the key
// that asks), and SC_KEYMENU's character. Param() gives the other lParams.
std::string Params(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// The same with the lParam a number, as a window procedure's is written.
std::string Params(UINT msg, WPARAM wParam, LPARAM lParam);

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
    void result(const std::string& value);
    void result(long value) {
        if (recording_) {
            result(Int(value));
        }
    }
    // For calls that run a modal loop: writes the call now; the end writes
    // "MS Name -> result" on its own line.
    void writeNow();

private:
    void add(const std::string& value);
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

// A public call in one line: writes the name and the arguments, runs `body`
// and writes what it returns (nothing for a void body):
//     BOOL DestroyWindow(HWND h) { return trace::Traced("DestroyWindow", [&] { return DestroyWindowInternal(h); }, h); }
// Calls that write their arguments only after the work (a rectangle filled
// in) or that run a modal loop keep their own Call.
template <bool Gdi = false, typename Body, typename... Args>
auto Traced(std::string_view name, Body&& body, const Args&... args) -> decltype(body()) {
    Call c(name, Gdi);
    c.args(args...);
    if constexpr (std::is_void_v<decltype(body())>) {
        body();
    } else {
        auto r = body();
        c.result(static_cast<long>(r));
        return r;
    }
}

// The same for the drawing calls, written only with the drawing trace on.
template <typename Body, typename... Args>
auto TracedGdi(std::string_view name, Body&& body, const Args&... args) -> decltype(body()) {
    return Traced<true>(name, std::forward<Body>(body), args...);
}

// A public call whose result is written as `text(result)` (a device context,
// a procedure), the text built only when the call is written:
//     HDC GetDC(HWND h) { return trace::TracedAs("GetDC", trace::Dc, [&] { return WindowDC(h); }, h); }
template <bool Gdi = false, typename Text, typename Body, typename... Args>
auto TracedAs(std::string_view name, Text&& text, Body&& body, const Args&... args) -> decltype(body()) {
    Call c(name, Gdi);
    c.args(args...);
    auto r = body();
    if (c.recording()) {
        c.result(text(r));
    }
    return r;
}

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

// The trace of the program's calls into the layer.
#include "win16/trace.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "win16/gdi/gdi_internal.h"
#include "win16/host.h"
#include "win16/window/window.h"
#include "win16/windows.h"

namespace win16 {
namespace {

TraceOptions options;
int depth = 0;  // public calls under way since the program last called in

void WriteLine(const std::string& text) {
    if (options.out == nullptr) {
        return;
    }
    std::fprintf(options.out, "%u %s\n", static_cast<unsigned>(Backend().now()), text.c_str());
}

}  // namespace

void SetTrace(const TraceOptions& o) {
    options = o;
}

void TraceNote(const std::string& text) {
    WriteLine(text);
    if (options.out != nullptr) {
        std::fflush(options.out);
    }
}

namespace trace {

bool On() {
    return options.out != nullptr;
}

bool GdiOn() {
    return options.out != nullptr && options.gdi;
}

std::string Int(long value) {
    return std::to_string(value);
}

std::string Str(LPCSTR text) {
    if (text == nullptr) {
        return "0";
    }
    std::string out = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        switch (*p) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (*p < 0x20 || *p >= 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02x", *p);
                    out += buf;
                } else {
                    out += static_cast<char>(*p);
                }
        }
    }
    return out + "\"";
}

std::string Name(LPCSTR name) {
    if (name != nullptr && IS_INTRESOURCE(name)) {
        return Int(static_cast<long>(reinterpret_cast<std::uintptr_t>(name)));
    }
    return Str(name);
}

std::string Rect(const RECT* r) {
    if (r == nullptr) {
        return "0";
    }
    return "{" + Int(r->left) + ", " + Int(r->top) + ", " + Int(r->right) + ", " + Int(r->bottom) + "}";
}

std::string Point(const POINT* p) {
    if (p == nullptr) {
        return "0";
    }
    return "{" + Int(p->x) + ", " + Int(p->y) + "}";
}

std::string Msg(const MSG* m) {
    if (m == nullptr) {
        return "0";
    }
    return "{" + Int(m->hwnd) + ", " + Int(m->message) + ", " + Int(m->wParam) + ", " + Int(m->lParam) + "}";
}

std::string Proc(const void* proc) {
    return proc != nullptr ? "proc" : "0";
}

std::string Dc(HDC hdc) {
    return hdc != 0 ? "hdc" : "0";
}

std::string Object(HGDIOBJ object) {
    return gdi::DescribeObject(object);
}

std::string Param(HWND hwnd, UINT msg, LPARAM lParam) {
    const Window* w = FindWindow(hwnd);
    const std::string cls = w != nullptr && w->cls != nullptr ? w->cls->name : "";
    bool text = msg == WM_SETTEXT || (msg == CB_ADDSTRING && cls == "combobox") ||
                (msg == LB_ADDSTRING && cls == "listbox");
    const char* s = text ? static_cast<const char*>(ParamPointer(lParam)) : nullptr;
    if (s == nullptr) {
        return Int(lParam);
    }
    if (cls == "edit" && (w->style & ES_PASSWORD)) {
        return "text(" + Int(static_cast<long>(std::strlen(s))) + ")";
    }
    return Str(s);
}

Call::Call(std::string_view name, bool gdi)
    : recording_(depth == 0 && (gdi ? GdiOn() : On())), exceptions_(std::uncaught_exceptions()), name_(name) {
    ++depth;
}

Call::~Call() {
    --depth;
    if (!recording_ || std::uncaught_exceptions() > exceptions_) {
        return;
    }
    if (written_) {
        WriteLine(std::string(name_) + (hasResult_ ? " -> " + result_ : std::string()));
    } else {
        WriteLine(std::string(name_) + "(" + args_ + ")" + (hasResult_ ? " -> " + result_ : std::string()));
    }
}

void Call::add(const std::string& value) {
    if (!args_.empty()) {
        args_ += ", ";
    }
    args_ += value;
}

void Call::result(const std::string& value) {
    result_ = value;
    hasResult_ = true;
}

void Call::writeNow() {
    if (recording_ && !written_) {
        WriteLine(std::string(name_) + "(" + args_ + ")");
        written_ = true;
    }
}

Callback::Callback() : saved_(depth) {
    depth = 0;
}

Callback::~Callback() {
    depth = saved_;
}

}  // namespace trace
}  // namespace win16

// The trace of the program's calls into the layer.
#include "win16/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "win16/gdi/gdi_internal.h"
#include "win16/host.h"
#include "win16/system.h"
#include "win16/window/window.h"
#include "win16/windows.h"

namespace win16 {
namespace {

TraceOptions options;
int depth = 0;  // public calls under way since the program last called in

// The stamp comes from the backend's clock, so a line can be written only while the layer is
// started; with no output set, the backend is not touched.
void WriteLine(const std::string& text) {
    if (options.out == nullptr) {
        return;
    }
    std::fprintf(options.out, "%u %s\n", static_cast<unsigned>(Backend().now()), text.c_str());
}

// What the parameters of `msg` hide when the trace leaves out key codes.
struct Hidden {
    bool wParam;
    bool lParam;
};
Hidden HiddenParams(UINT msg, WPARAM wParam) {
    if (options.keepKeyCodes) {
        return {false, false};
    }
    // WM_KEYDOWN to WM_KEYLAST: the key and character messages, dead keys'
    // too. A key message's lParam carries the character that the key types
    // (KeyParam), a character message's the same bits.
    constexpr UINT KEY_LAST = 0x0108;
    if ((msg >= WM_KEYDOWN && msg <= KEY_LAST) || msg == WM_GETDLGCODE) {
        return {true, true};
    }
    // The low four bits of wParam are not part of the command, so 0xF103 still counts as
    // SC_KEYMENU (0xF100). wParam stays visible because it names only the command.
    if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_KEYMENU) {
        return {false, true};
    }
    return {false, false};
}

}  // namespace

// The stream stays the caller's: replacing the options neither flushes nor closes the previous
// one.
void SetTrace(const TraceOptions& o) {
    options = o;
}

std::FILE* OpenTraceFile(const std::string& path) {
    // Mode 0600 applies only when the file is created; an existing one is appended to, and a
    // symbolic link as the last path component makes the open fail.
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return nullptr;
    }
    // A file left by an earlier run, or made by someone else's umask, may let
    // others read it: it is the user's alone from now on.
    struct stat st {};
    // Only a regular file with group or other bits is changed: 0644 & 077 is 044, so it is
    // narrowed. If that is refused, the open fails as a whole.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) {
        int error = errno;
        ::close(fd);
        // close() may overwrite errno, so the caller gets the error of the step that failed.
        errno = error;
        return nullptr;
    }
    std::FILE* out = ::fdopen(fd, "a");
    if (out == nullptr) {
        int error = errno;
        ::close(fd);
        errno = error;
        return nullptr;
    }
    // Line buffering hands each finished line on at its newline. It must be set before anything is
    // written to the stream.
    std::setvbuf(out, nullptr, _IOLBF, 0);
    return out;
}

// Written whatever the call depth, and flushed because the host's stream need not be line
// buffered.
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

namespace format {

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
                // Bytes outside printable ASCII become hex without conversion, so 0xE9 is written
                // \xe9; the text stays on one line.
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
    // A small integer carried in the pointer must not reach Str(), which would read it as an
    // address.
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
    return "{" + Int(m->hwnd) + ", " + Int(m->message) + ", " + Params(m->message, m->wParam, m->lParam) + "}";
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
    // The message number alone does not prove that lParam is text, so the list messages also need
    // their class before the pointer is followed.
    bool text = msg == WM_SETTEXT || (msg == CB_ADDSTRING && cls == "combobox") ||
                (msg == LB_ADDSTRING && cls == "listbox");
    const char* s = text ? static_cast<const char*>(ParamPointer(lParam)) : nullptr;
    if (s == nullptr) {
        return Int(lParam);
    }
    // cls can be "edit" only when w was found, so w needs no check here.
    if (cls == "edit" && (w->style & ES_PASSWORD)) {
        return "text(" + Int(static_cast<long>(std::strlen(s))) + ")";
    }
    return Str(s);
}

std::string Params(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Hidden hidden = HiddenParams(msg, wParam);
    // Param() runs only when lParam is not hidden.
    return (hidden.wParam ? std::string("key") : Int(wParam)) + ", " +
           (hidden.lParam ? std::string("key") : Param(hwnd, msg, lParam));
}

std::string Params(UINT msg, WPARAM wParam, LPARAM lParam) {
    Hidden hidden = HiddenParams(msg, wParam);
    return (hidden.wParam ? std::string("key") : Int(wParam)) + ", " + (hidden.lParam ? std::string("key") : Int(lParam));
}

}  // namespace format

Call::Call(std::string_view name, bool gdi)
    : recording_(depth == 0 && (gdi ? GdiOn() : On())), exceptions_(std::uncaught_exceptions()), name_(name) {
    // Counted even when this call is not recorded, so that a drawing call left out of the trace
    // still keeps its inner calls out.
    ++depth;
}

Call::~Call() {
    --depth;
    // Comparing with the count at the start, not with zero, still lets a call made during
    // unwinding be written if it ends normally.
    if (!recording_ || std::uncaught_exceptions() > exceptions_) {
        return;
    }
    // The arguments already stand on the line from writeNow(), so only the name and result follow.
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

void Call::setResult(const std::string& value) {
    result_ = value;
    hasResult_ = true;
}

// Name the arguments before this: those added later appear on neither line. A second call does
// nothing.
void Call::writeNow() {
    if (recording_ && !written_) {
        WriteLine(std::string(name_) + "(" + args_ + ")");
        written_ = true;
    }
}

Callback::Callback() : saved_(depth) {
    // Inside a call at depth 1, the procedure's own calls see 0 and are recorded; the destructor
    // puts 1 back, also when an exception leaves the procedure, so the outer call's decrement
    // still balances.
    depth = 0;
}

Callback::~Callback() {
    depth = saved_;
}

}  // namespace trace

}  // namespace win16

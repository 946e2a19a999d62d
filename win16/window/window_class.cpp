// Window classes: registered by name, found again by name whatever its case.
#include "win16/window/window_class.h"

#include <map>
#include <memory>

#include "win16/text_codec.h"
#include "win16/trace.h"
#include "win16/window/window.h"
#include "win16/windows.h"

namespace win16 {
namespace {

// Holds the registered window classes under their case-folded names, so that lookup ignores case
// while the class keeps its spelling as registered. Each class is allocated on its own, so the
// pointers given out stay valid as the map grows; windows keep them in `cls`. They last until
// ResetClasses.
std::map<std::string, std::unique_ptr<WindowClass>> classes;

}  // namespace

const WindowClass* RegisterClassInternal(const WNDCLASS& wc, bool internal) {
    if (wc.lpszClassName == nullptr || wc.lpfnWndProc == nullptr) {
        return nullptr;
    }
    std::string key = text::FoldedName(wc.lpszClassName);
    // A name already taken is refused, not replaced, as windows may point to the first class.
    if (classes.count(key) != 0) {
        return nullptr;
    }
    auto cls = std::make_unique<WindowClass>();
    cls->name = wc.lpszClassName;
    cls->style = wc.style;
    cls->proc = wc.lpfnWndProc;
    cls->instance = wc.hInstance;
    cls->icon = wc.hIcon;
    cls->cursor = wc.hCursor;
    cls->background = wc.hbrBackground;
    cls->internal = internal;
    // Taken before the move, which leaves `cls` empty.
    const WindowClass* result = cls.get();
    classes[key] = std::move(cls);
    return result;
}

const WindowClass* FindClass(LPCSTR name) {
    if (name == nullptr) {
        return nullptr;
    }
    auto it = classes.find(text::FoldedName(name));
    return it != classes.end() ? it->second.get() : nullptr;
}

void ResetClasses() {
    // Frees the classes themselves: a window's `cls` must not be used after this.
    classes.clear();
}

}  // namespace win16

using namespace win16;

BOOL RegisterClass(const WNDCLASS* wc) {
    trace::Call c("RegisterClass");
    c.args(trace::Lazy([wc]() -> std::string {
        if (wc == nullptr) {
            return "";
        }
        using namespace trace::format;
        return "{" + trace::Int(wc->style) + ", " + Proc(reinterpret_cast<const void*>(wc->lpfnWndProc)) + ", " +
               trace::Int(wc->cbClsExtra) + ", " + trace::Int(wc->cbWndExtra) + ", " + trace::Int(wc->hInstance) +
               ", " + trace::Int(wc->hIcon) + ", " + trace::Int(wc->hCursor) + ", " + trace::Int(wc->hbrBackground) +
               ", " + Name(wc->lpszMenuName) + ", " + Str(wc->lpszClassName) + "}";
    }));
    // The null test comes before the dereference; `false` marks the class as the program's own.
    BOOL ok = (wc != nullptr && RegisterClassInternal(*wc, false) != nullptr) ? TRUE : FALSE;
    return c.result(ok);
}

// Resources the program registered: strings by number, icons, dialog
// templates and menus by name, and the system's arrow cursor. Bitmaps live
// with the GDI (gdi/bitmap.cpp).
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "win16/resource_registry.h"
#include "win16/text_codec.h"
#include "win16/trace.h"
#include "win16/window/window.h"
#include "win16/windows.h"

namespace win16 {
namespace {

// Serves both as the registered image in iconImages and, copied, as the object behind an icon
// handle. `pixels` holds width x height values.
struct Icon : Object {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// Carries no data: the object exists so that the arrow has a handle of its own.
struct Cursor : Object {};

std::map<UINT, std::string> strings;
std::map<std::string, const DialogTemplate*> dialogs;  // by lower-case name
std::map<std::string, const MenuTemplate*> menus;
std::map<std::string, Icon> iconImages;    // by lower-case name
std::map<std::string, HICON> loadedIcons;  // handles made so far, by lower-case name
HCURSOR arrow = 0;

// The icon registered under `key` (lower case), its handle made the first
// time it is asked for; 0 for none.
HICON IconNamed(const std::string& key) {
    // A handle once made is returned from here on, so registering the name again does not change
    // an icon already loaded.
    if (auto loaded = loadedIcons.find(key); loaded != loadedIcons.end()) {
        return loaded->second;
    }
    auto image = iconImages.find(key);
    if (image == iconImages.end()) {
        return 0;
    }
    // The handle gets its own copy of the image, so clearing or replacing the registered one
    // leaves the pixels behind the handle alone.
    HICON h = AllocHandle(HandleKind::Icon, std::make_unique<Icon>(image->second));
    loadedIcons[key] = h;
    return h;
}

}  // namespace

void AddStringResource(UINT id, const char* text) {
    // A null text is stored as an empty string, since a std::string cannot be built from null. A
    // second text for the same id replaces the first.
    strings[id] = text != nullptr ? text : "";
}

void AddIconResource(const char* name, int width, int height, const std::uint32_t* pixels) {
    Icon& icon = iconImages[text::FoldedName(name)];
    icon.width = width;
    icon.height = height;
    // Both factors are widened before they are multiplied, so the product is not computed in int.
    // A 32 x 32 icon copies 1024 values.
    icon.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
}

void AddDialogResource(const char* name, const DialogTemplate* dialog) {
    dialogs[text::FoldedName(name)] = dialog;
}

void AddMenuResource(const char* name, const MenuTemplate* menu) {
    menus[text::FoldedName(name)] = menu;
}

const DialogTemplate* FindDialogResource(LPCSTR name) {
    // A name may be a small number in a pointer's place; it must be turned away before FoldedName
    // reads it as characters.
    if (name == nullptr || IS_INTRESOURCE(name)) {
        return nullptr;
    }
    auto it = dialogs.find(text::FoldedName(name));
    return it != dialogs.end() ? it->second : nullptr;
}

const MenuTemplate* FindMenuResource(LPCSTR name) {
    if (name == nullptr || IS_INTRESOURCE(name)) {
        return nullptr;
    }
    auto it = menus.find(text::FoldedName(name));
    return it != menus.end() ? it->second : nullptr;
}

// `pixels` points into the icon object and is valid only as long as that object. On false the
// three outputs are left untouched.
bool IconPixels(HICON icon, int& width, int& height, const std::uint32_t*& pixels) {
    const Icon* i = LookupAs<Icon>(icon, HandleKind::Icon);
    if (i == nullptr) {
        return false;
    }
    width = i->width;
    height = i->height;
    pixels = i->pixels.data();
    return true;
}

// The remembered handles go together with the images, so the next load allocates a new handle
// instead of returning one from before the reset.
void ResetResources() {
    strings.clear();
    dialogs.clear();
    menus.clear();
    iconImages.clear();
    loadedIcons.clear();
    arrow = 0;
}

}  // namespace win16

using namespace win16;

int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
    trace::Call c("LoadString");
    int copied = 0;
    auto it = strings.find(id);
    if (buffer != nullptr && size > 0) {
        if (it != strings.end()) {
            // One byte is kept for the terminator: "Hello" with size 4 copies "Hel" and returns 3.
            // The check above keeps size - 1 from going negative. An unknown id leaves an empty
            // string and 0.
            copied = static_cast<int>(std::min<std::size_t>(it->second.size(), static_cast<std::size_t>(size - 1)));
            std::memcpy(buffer, it->second.data(), static_cast<std::size_t>(copied));
        }
        buffer[copied] = '\0';
    }
    // Traced after the copy, because the buffer is an output.
    c.args(instance, id, trace::Str(buffer), size);
    return c.result(copied);
}

HICON LoadIcon(HINSTANCE instance, LPCSTR name) {
    trace::Call c("LoadIcon");
    c.args(instance, trace::Name(name));
    return c.result((name != nullptr && !IS_INTRESOURCE(name)) ? IconNamed(text::FoldedName(name)) : HICON{0});
}

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
    trace::Call c("LoadCursor");
    c.args(instance, trace::Name(name));
    // The name is compared as a pointer, not as text: IDC_ARROW is a number in a pointer's place.
    if (instance != 0 || name != IDC_ARROW) {
        return c.result(HCURSOR{0});
    }
    // Made on first use, then shared by every later call until a reset.
    if (arrow == 0) {
        arrow = AllocHandle(HandleKind::Cursor, std::make_unique<Cursor>());
    }
    return c.result(arrow);
}

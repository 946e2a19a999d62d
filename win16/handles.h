// One table of 16-bit handles for every object the layer hands out: windows,
// instances, pens, brushes, device contexts, bitmaps, icons, cursors, menus
// and local memory. A freed handle is reused, lowest first, so that a program
// that makes a device context per frame never runs out.
#pragma once
#include <memory>

#include "win16/types.h"

namespace win16 {

enum class HandleKind : std::uint8_t { Free, Window, Instance, Pen, Brush, Dc, Bitmap, Icon, Cursor, Menu, Local, Font };

struct Object {
    virtual ~Object() = default;
};

// 0 when the table is full.
HANDLE AllocHandle(HandleKind kind, std::unique_ptr<Object> object);
void FreeHandle(HANDLE handle);
HandleKind KindOf(HANDLE handle);
// The object behind `handle` when it is of `kind`, else nullptr.
Object* Lookup(HANDLE handle, HandleKind kind);
template <typename T>
T* LookupAs(HANDLE handle, HandleKind kind) {
    return static_cast<T*>(Lookup(handle, kind));
}
void ResetHandles();

}  // namespace win16

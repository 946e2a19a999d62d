// The handle table.
#include "win16/handles.h"

#include <vector>

namespace win16 {
namespace {

// Gives out small integer handles that index a vector of slots, where a slot owns its object.
// Allocation scans up from a hint that has no free slot between handle 1 and itself; freeing
// lowers the hint. Lookups check the index and kind, then lend a pointer that stays valid until
// the handle is freed or the table reset.
struct Slot {
    HandleKind kind = HandleKind::Free;
    std::unique_ptr<Object> object;
};

std::vector<Slot> slots(1);  // handle 0 is never given out
std::size_t lowestFree = 1;

}  // namespace

HANDLE AllocHandle(HandleKind kind, std::unique_ptr<Object> object) {
    std::size_t index = lowestFree;
    while (index < slots.size() && slots[index].kind != HandleKind::Free) {
        ++index;
    }
    if (index > 0xFFFF) {
        return 0;
    }
    if (index == slots.size()) {
        slots.emplace_back();
    }
    slots[index].kind = kind;
    slots[index].object = std::move(object);
    // With 1 to 5 in use, freeing 3 lowers the hint to 3; the next call takes 3 and leaves 4, and
    // the one after steps past 4 and 5 to 6.
    lowestFree = index + 1;
    return static_cast<HANDLE>(index);
}

void FreeHandle(HANDLE handle) {
    if (handle == 0 || handle >= slots.size()) {
        return;
    }
    // Move the object out first: its destructor may free other handles.
    std::unique_ptr<Object> doomed = std::move(slots[handle].object);
    // The slot and the hint are settled before `doomed` dies at the end of the function, so a
    // nested call meets a consistent table.
    slots[handle].kind = HandleKind::Free;
    if (handle < lowestFree) {
        lowestFree = handle;
    }
}

HandleKind KindOf(HANDLE handle) {
    return handle < slots.size() ? slots[handle].kind : HandleKind::Free;
}

Object* Lookup(HANDLE handle, HandleKind kind) {
    if (handle == 0 || handle >= slots.size() || slots[handle].kind != kind) {
        return nullptr;
    }
    return slots[handle].object.get();
}

void ResetHandles() {
    std::vector<Slot> old;
    // Destructors that run in old.clear() may call FreeHandle; they find an empty table and return
    // at once.
    old.swap(slots);
    old.clear();
    slots.clear();
    slots.emplace_back();
    lowestFree = 1;
}

}  // namespace win16

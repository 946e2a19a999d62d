// Pointers carried in a 32-bit lParam. A 64-bit address does not fit, so a
// pointer travels as a token that names a slot of a small ring, as a far
// pointer named a segment; the receiver turns it back within the same call.
#include <array>

#include "win16/windows.h"

namespace {

constexpr LPARAM TOKEN_BASE = 0x7F000000;
constexpr std::size_t RING = 4096;
std::array<const void*, RING> ring{};
std::size_t nextSlot = 0;

}  // namespace

LPARAM PointerParam(const void* pointer) {
    if (pointer == nullptr) {
        return 0;
    }
    std::size_t slot = nextSlot;
    nextSlot = (nextSlot + 1) % RING;
    ring[slot] = pointer;
    return TOKEN_BASE | static_cast<LPARAM>(slot);
}

void* ParamPointer(LPARAM param) {
    if ((param & ~static_cast<LPARAM>(RING - 1)) != TOKEN_BASE) {
        return nullptr;
    }
    return const_cast<void*>(ring[static_cast<std::size_t>(param & static_cast<LPARAM>(RING - 1))]);
}

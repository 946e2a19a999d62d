// The registered window classes, by name (case does not matter).
#pragma once
#include "win16/types.h"

namespace win16 {

struct WindowClass;

// The class registered as `name`; nullptr for none (or no name).
const WindowClass* FindClass(LPCSTR name);
// Forgets every class (a new start of the layer).
void ResetClasses();

}  // namespace win16

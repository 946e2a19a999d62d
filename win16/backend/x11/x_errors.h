// X errors noted rather than reported, around requests that may race other
// clients (a window that another client may destroy meanwhile): between the
// two calls the process's error handler (setup.cpp) only notes that one came.
#pragma once
#include <X11/Xlib.h>

namespace win16::backend {

// Both wait for the server's answer to what was asked before (XSync).
void TrapXErrors(Display* display);
// Whether an error came since TrapXErrors.
bool UntrapXErrors(Display* display);

}  // namespace win16::backend

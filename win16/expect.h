// Misuse of the layer by the program is a programming error: Expect names it
// on standard error and aborts, so that a test cannot pass over it. Results
// at the API boundary stay the Windows values; this is for what no caller
// may do (an unknown class in a dialog template, a repeated control id).
#pragma once

namespace win16 {

void Expect(bool condition, const char* what);

}  // namespace win16

// What the default window procedure keeps between messages.
#pragma once

namespace win16 {

// Alt went down and something other than a key came before it went up (a
// click, a move by the window manager): letting go of Alt opens no menu.
void ForgetAltAlone();

}  // namespace win16

// wlroots' headers include the server header of xdg-shell by this name;
// the protocol library generates it as xdg-shell-server-protocol.h.
#include "xdg-shell-server-protocol.h"

// wlroots' headers include the server header of wlr-layer-shell-unstable-v1 by this name;
// the protocol library generates it as wlr-layer-shell-unstable-v1-server-protocol.h.
#include "wlr-layer-shell-unstable-v1-server-protocol.h"

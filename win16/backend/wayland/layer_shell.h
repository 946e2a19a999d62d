// The layer shell's generated header names an argument "namespace", a C++
// keyword: it is renamed while the header is read.
#pragma once
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#undef namespace

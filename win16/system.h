// The layer's own view of the run: the backend it stands on and the instances.
#pragma once
#include "win16/backend/backend.h"
#include "win16/types.h"

namespace win16 {

backend::Backend& Backend();
HINSTANCE CurrentInstance();
bool IsRemoteInstance(HINSTANCE instance);

}  // namespace win16

// The program's resources (strings, icon, dialog templates, menu, logo
// bitmaps), registered with the layer.
#pragma once
#include "win16/types.h"

void RegisterProgramResources();

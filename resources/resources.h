// The program's resources: strings, icon and cursor, registered with the layer.
#pragma once
#include "win16/types.h"

void RegisterProgramResources();

// How the program's resources/ folder gives the layer its resources: strings
// by number, icons by name. Later kinds (dialog templates, bitmaps) join here.
#pragma once
#include <cstdint>

#include "win16/types.h"

namespace win16 {

void AddStringResource(UINT id, const char* text);
// `pixels`: width x height ARGB32 values, row by row; copied.
void AddIconResource(const char* name, int width, int height, const std::uint32_t* pixels);
void ResetResources();

}  // namespace win16

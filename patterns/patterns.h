// The pattern engine: the pens, the logical 10000 x 10000 surface and one
// frame of the chosen pattern per paint.
#pragma once
#include "shell/saver.h"

void CreatePenSet();
void StartPattern();
void PaintFrame(HDC hdc);
void SetUpSurface(HDC hdc);

// Forgets the pens and every family's state, as at program start.
void ResetPatternEngine();

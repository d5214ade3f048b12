#pragma once

#include "platform/vcl/ImgList.h"

// Draws the glyphs of the signal-source buttons into images: for off,
// square, triangle, sine and file, an up glyph then a down glyph (indexes 0
// to 9).
void DrawSourceGlyphs(vcl::TImageList& images);

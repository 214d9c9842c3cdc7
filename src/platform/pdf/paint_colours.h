#pragma once
// The colours the text extractor gives glyphs painted with a pattern: one colour of what the
// pattern paints. Internal to the extractor.
//
// poppler's pattern and shading classes carry their kind as a number and give no run-time type
// information outside the library, so this file is built without the sanitizer's check of
// dynamic types (see src/CMakeLists.txt), which would need it.

#include <GfxState.h>

#include <array>

namespace tolvane::platform::pdf::paint_colours {

std::array<double, 3> rgb_of(const GfxRGB& rgb);
bool fills_with_pattern(GfxState& state);
// The middle colour of a shading, the colour an uncoloured tiling is drawn in; black for a
// coloured tiling.
std::array<double, 3> pattern_rgb(GfxState& state);

}  // namespace tolvane::platform::pdf::paint_colours

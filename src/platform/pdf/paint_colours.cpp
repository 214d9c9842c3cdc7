/*
 * Picks one RGB colour for a pattern fill. pattern_rgb takes a shading pattern's colour at the
 * middle of its domain, or the colour an uncoloured tiling is drawn in, and gives black where no
 * single colour applies.
 */
#include "platform/pdf/paint_colours.h"

namespace tolvane::platform::pdf::paint_colours {

// colToDbl turns poppler's fixed-point components into doubles from 0 to 1.
std::array<double, 3> rgb_of(const GfxRGB& rgb) {
    return {colToDbl(rgb.r), colToDbl(rgb.g), colToDbl(rgb.b)};
}

std::array<double, 3> pattern_rgb(GfxState& state) {
    GfxPattern* pattern = state.getFillPattern();
    GfxRGB rgb{0, 0, 0};
    if (pattern && pattern->getType() == 2) {
        GfxShading* shading = static_cast<GfxShadingPattern*>(pattern)->getShading();
        GfxColor colour{};
        if (!shading) return {0, 0, 0};
        // Axial and radial shadings are sampled at the middle of their parameter's domain, so a
        // domain of 0 to 1 gives 0.5. A function shading is sampled at the centre of its domain
        // rectangle.
        if (shading->getType() == 2 || shading->getType() == 3) {
            auto* univariate = static_cast<GfxUnivariateShading*>(shading);
            univariate->getColor((univariate->getDomain0() + univariate->getDomain1()) / 2, &colour);
        } else if (shading->getType() == 1) {
            auto* function = static_cast<GfxFunctionShading*>(shading);
            double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            function->getDomain(&x0, &y0, &x1, &y1);
            function->getColor((x0 + x1) / 2, (y0 + y1) / 2, &colour);
        } else {
            return {0, 0, 0};
        }
        if (shading->getColorSpace()) shading->getColorSpace()->getRGB(&colour, &rgb);
        return rgb_of(rgb);
    }
    // An uncoloured tiling is drawn in the colour given with it; a coloured one has no one colour.
    GfxColorSpace* space = state.getFillColorSpace();
    if (space && space->getMode() == csPattern) {
        GfxColorSpace* under = static_cast<GfxPatternColorSpace*>(space)->getUnder();
        if (under) under->getRGB(state.getFillColor(), &rgb);
    }
    return rgb_of(rgb);
}

bool fills_with_pattern(GfxState& state) {
    return state.getFillColorSpace() && state.getFillColorSpace()->getMode() == csPattern;
}

}  // namespace tolvane::platform::pdf::paint_colours

#pragma once
// The frame of a line of text at an angle, shared by the text extractor, which measures glyphs in
// it, and the drawing of their translation along the same line.
//
// Page space: points, x to the right and y downward from the top-left corner of the page as it
// is displayed. Plain values; safe on any thread.

#include <array>

namespace tolvane::platform::pdf {

// The frame in which a glyph's text reads level, left to right: the page space turned by the
// text's angle about the page's top-left corner, and mirrored for text drawn as its mirror image.
// Upright text's frame is the page space itself.
struct TextFrame {
    double angle = 0;  // degrees counter-clockwise from left to right, as the page is displayed
    bool mirrored = false;

    [[nodiscard]] bool upright() const { return angle == 0 && !mirrored; }
    // Unit vectors in page space: along the text, and from its ascent line toward its descent line.
    [[nodiscard]] std::array<double, 2> along() const;
    [[nodiscard]] std::array<double, 2> down() const;
    [[nodiscard]] std::array<double, 2> to_frame(double x, double y) const;
    [[nodiscard]] std::array<double, 2> to_page(double x, double y) const;
};

}  // namespace tolvane::platform::pdf

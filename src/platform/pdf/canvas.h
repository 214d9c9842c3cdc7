#pragma once
// The PDF generator's drawing surface, on cairo's PDF surface: pages of their own size, an RGB
// fill colour, and text lines drawn in a registered font (font_registry.h) at an origin, with a
// horizontal scale. Fonts are embedded as subsets; the text stays extractable.
//
// Page space: points, y upward from the bottom edge of the page, as in PDF itself.
//
// Ownership and threads: a canvas owns its surface and writes its file on save(); one thread at
// a time.

#include <array>
#include <optional>
#include <string>

#include "platform/pdf/text_frame.h"

using cairo_surface_t = struct _cairo_surface;
using cairo_t = struct _cairo;

namespace tolvane::platform::pdf {

// A glyph outline drawn over a text: its colour (red, green, blue in 0..1) and width in points.
struct TextStroke {
    std::array<double, 3> rgb{0, 0, 0};
    double width = 1;
    double opacity = 1;
};

struct TextObject {
    std::string font_name;  // a registered font, or "Helvetica"
    double size = 10;
    double x = 0;  // the origin of the line: left end of its baseline
    double y = 0;
    double horizontal_scale = 100;  // percent of the normal glyph width
    std::string text;               // one line, drawn unchanged
    // The line runs at the frame's angle from its origin, mirrored where the frame is.
    TextFrame frame;
    // Drawn as text in the fill colour (it can be found and selected); without it only the
    // stroke is drawn, as outlines that are no text.
    bool filled = true;
    std::optional<TextStroke> stroke;
    // Nothing of the line shows outside this box: x0, y0, x1, y1 in page space.
    std::optional<std::array<double, 4>> clip;
};

class PdfCanvas {
public:
    // The first page has this size until set_page_size says otherwise.
    explicit PdfCanvas(const std::string& path, double width = 595, double height = 842);
    ~PdfCanvas();
    PdfCanvas(const PdfCanvas&) = delete;
    PdfCanvas& operator=(const PdfCanvas&) = delete;

    // The size of the current page; call it before drawing on the page.
    void set_page_size(double width, double height);
    // Red, green, blue and opacity in 0..1.
    void set_fill_rgb(double red, double green, double blue, double opacity = 1);
    // Throws FontError for an unknown font name.
    void draw_text(const TextObject& text);
    // Ends the current page; the next drawing goes onto a new one.
    void show_page();
    // Ends the document and writes the file. Throws std::runtime_error when it cannot be written.
    void save();

private:
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    double height_ = 842;
    bool saved_ = false;
};

}  // namespace tolvane::platform::pdf

#pragma once
// Fonts and text on images: TrueType (and OpenType) faces at a pixel size, a built-in face that is
// compiled into the program and so always exists, the bounding box of a text of one or several
// lines, and drawing such a text, with an outline when asked, in one colour. Texts are shaped with
// HarfBuzz, so scripts that join or reorder letters come out as they should; outlines are drawn
// unhinted through cairo, so that what is measured is what is drawn.
//
// Coordinates: the origin of a text is the left end of its first line at the height of the
// font's ascent, y downwards; each further line starts one line height (ascent + descent of the
// face) plus the spacing lower. Lines are aligned among themselves by their advance widths.
//
// Ownership and threads: a font is a small value that shares its face; faces are loaded once per
// file and kept for the life of the process. Fonts may be used from any thread.

#include <memory>
#include <string>
#include <string_view>

#include "platform/imaging/image.h"

namespace tolvane::platform::imaging {

enum class TextAlign { Left, Center, Right };

struct TextBox {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const TextBox&) const = default;
};

namespace detail {
class Typeface;
}

class Font {
public:
    // The font file's first face at the size in pixels (at least 1). Throws ImageError when the
    // file cannot be read as a font.
    static Font truetype(const std::string& path, int size);
    // The built-in face at the size in pixels (at least 1).
    static Font builtin(int size = 10);

    [[nodiscard]] int size() const noexcept { return size_; }
    // The font file, or the empty text for the built-in face.
    [[nodiscard]] const std::string& path() const noexcept;
    [[nodiscard]] bool is_builtin() const noexcept { return path().empty(); }
    // True when the face has a glyph for every character of the text that shows.
    [[nodiscard]] bool covers(std::string_view text) const;
    // Pixels from one line's top to the next line's top, without spacing.
    [[nodiscard]] double line_height() const noexcept;

    // The ink box of the text drawn at the origin (lines split at line breaks), widened by the
    // outline; all zero for a text that shows nothing.
    [[nodiscard]] TextBox text_bbox(std::string_view text, double spacing = 0, TextAlign align = TextAlign::Left,
                                    int stroke_width = 0) const;

    // The shared face (for drawing).
    [[nodiscard]] const detail::Typeface& typeface() const noexcept { return *face_; }

private:
    Font(std::shared_ptr<const detail::Typeface> face, int size) : face_(std::move(face)), size_(size) {}

    std::shared_ptr<const detail::Typeface> face_;
    int size_ = 10;
};

// Draws the text with its origin at (x, y) in the colour, blended by the colour's alpha on RGBA
// images (opaque on the others); with a stroke width above 0 every glyph also gets an outline of
// that many pixels in the same colour. What falls outside the image is cut off.
void draw_text(Image& image, double x, double y, std::string_view text, const Font& font, const Colour& colour,
               double spacing = 0, TextAlign align = TextAlign::Left, int stroke_width = 0);

// The two halves of draw_text, so that texts can be rendered on several threads and blended in
// order: the coverage of the text (0..255) over the part of an image of that size it touches, and
// its blending in a colour. An empty mask for a text that shows nothing.
struct TextMask {
    Box box;
    cv::Mat coverage;  // CV_8UC1, box.width() x box.height()
};
[[nodiscard]] TextMask render_text(int image_width, int image_height, double x, double y,
                                   std::string_view text, const Font& font, double spacing = 0,
                                   TextAlign align = TextAlign::Left, int stroke_width = 0);
// Throws ImageError for a mask that does not lie inside the image.
void blend_text(Image& image, const TextMask& mask, const Colour& colour);

}  // namespace tolvane::platform::imaging

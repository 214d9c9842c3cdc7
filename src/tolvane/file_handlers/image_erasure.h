#pragma once
// Removing the source glyphs of one text line from an image, and choosing the colour of the text
// drawn in their place. Every estimate and every mask comes from the reference image (the source
// enlarged by the render scale, never changed); glyphs are erased on the working image (its copy
// that receives the translation), so a line drawn earlier never disturbs the next line's masks.
//
// Images are OpenCV matrices of type CV_8UC4 with the channels in the order red, green, blue,
// alpha; the reference and the working image have the same size. Boxes are pixels of these images.
// Every call reads or writes only the line's box and a thin ring around it.
//
// Threads: pure functions of their arguments apart from the working image they paint; safe on any
// thread for distinct images.

#include <opencv2/core.hpp>

#include "tolvane/file_handlers/ocr.h"

namespace tolvane::file_handlers {

struct Rgb {
    int red = 0, green = 0, blue = 0;  // each 0..255
    bool operator==(const Rgb&) const = default;
};

namespace detail {

// A box in whole pixels: columns left..right-1, rows upper..lower-1.
struct PixelBox {
    int left = 0, upper = 0, right = 0, lower = 0;
    [[nodiscard]] int width() const noexcept { return right - left; }
    [[nodiscard]] int height() const noexcept { return lower - upper; }
    [[nodiscard]] bool empty() const noexcept { return right <= left || lower <= upper; }
    bool operator==(const PixelBox&) const = default;
};

}  // namespace detail

// The glyphs of one line as found on the reference image.
struct GlyphMask {
    detail::PixelBox box;  // the line's box with a margin for the glyphs' soft edges, in the image
    Rgb background;        // the colour around the line's box
    bool readable = false;  // the glyphs were told from their ground; the masks are empty otherwise
    cv::Mat core;          // the glyph pixels proper (CV_8UC1 over the box, 255 where marked)
    cv::Mat whole;         // those of glyph pieces found whole, not cut from what runs on past the ink
    cv::Mat mask;          // the core grown over the glyphs' soft edges: what erasing replaces
    cv::Mat ground;        // the ground under every pixel, thin strokes taken away (CV_8UC3, RGB)
    cv::Mat distance;      // every pixel's colour distance from that ground (CV_32FC1)
};

// The glyphs of the line: the pieces inside its polygon (or box) and within the ink that OCR read
// that stand out from their ground on the side the line's own surface shows (image_glyph_surface.h)
// and have the ink's colour, grown over the soft edges that resampling gives them. A rim, a frame
// or an icon in the box is no glyph. Not readable, with empty masks, for a box outside the image,
// a line without two clear colours of ink and ground, and a mask that would cover most of the box.
// `scale` is how much the reference was enlarged from the picture read: the soft edges that the
// enlarging spreads the glyphs over are taken as far as it makes them reach.
GlyphMask find_glyphs(const cv::Mat& reference, const OCRLine& line, double scale = 1.0);

// The colour of the glyphs: the mean of the quarter of their pixels that differ most from the
// background (the strokes' cores); dark or light text by the background's brightness when the
// line has no glyph pixels.
Rgb glyph_colour(const cv::Mat& reference, const GlyphMask& glyphs);

// Replaces the glyphs on the working image by the ground around them (inpainting). Where that
// ground is transparent, the erased pixels become as transparent as it is. False, and nothing
// changed, for an empty mask.
bool erase_glyphs(cv::Mat& working, const GlyphMask& glyphs);

// The colour of the text inside the box (glyph_colour of its glyphs).
Rgb estimate_region_text_color(const cv::Mat& image, const detail::OCRBox& box);

// Erases the glyphs of the line on the working image as found on the reference image. False, and
// nothing changed, for a box outside the image, a line whose translation equals its source text
// apart from letter case, or a line whose glyphs are not told from their ground.
bool erase_text_glyphs(cv::Mat& working, const cv::Mat& reference, const OCRLine& line, double scale = 1.0);

namespace detail {

// The box's coordinates truncated toward zero and kept inside the image, at least one pixel wide
// and high unless the box lies beyond the right or bottom edge.
PixelBox truncating_clamp(const OCRBox& box, int width, int height);
// The same with the box widened outwards to whole pixels, so that no partly covered pixel is lost.
PixelBox clamp_image_box(const OCRBox& box, int width, int height);

OCRBox polygon_bounds(const std::vector<OCRPoint>& polygon);
// The polygon's bounds, or the line's box when it has no polygon.
OCRBox line_erase_box(const OCRLine& line);

// The Euclidean distance of two colours in RGB space.
double color_distance(const Rgb& a, const Rgb& b);
double luma(const Rgb& colour);

// The mean colour of a ring of four strips around the box, each strip weighing the same whatever
// its size; the colour of the whole box when the box leaves no room for a ring. Throws
// std::invalid_argument for a box that lies outside the image.
Rgb average_background_color(const cv::Mat& image, const OCRBox& box);

// Dark text (18, 18, 18) on a light background (luma 150 or more), light text (245, 245, 245)
// on any other.
Rgb estimate_text_color(const Rgb& background);

// The eraser that needs no inpainting: every visible pixel of the box that differs clearly from
// the background around it takes the background colour and keeps its alpha. Returns that colour.
Rgb erase_original_text(cv::Mat& image, const OCRBox& box);

}  // namespace detail
}  // namespace tolvane::file_handlers

#pragma once
// The pieces of a line's pixels that are its glyphs. A reading of the line's surface
// (image_glyph_surface.h) marks what stands out from the ground on the ink's side; its connected
// pieces are judged one by one: a glyph piece lies within the ink that OCR read (with the reach of
// its soft edges), has the ink's colour and is of the letters' size and height on the line. A
// rim, a frame, an icon beside or under the words, the specks of a textured ground stay out. A
// glyph that touches a line of a diagram is kept where it lies within the ink, the line beyond.
//
// Threads: pure functions, safe on any thread.

#include <cstdint>

#include <opencv2/core.hpp>

#include "tolvane/file_handlers/image_glyph_surface.h"

namespace tolvane::file_handlers::detail {

inline constexpr std::uint8_t WHOLE_PIECE = 255, CUT_PIECE = 128;

// The strong pixels of the reading that are the line's glyphs, marked WHOLE_PIECE where the piece
// lies within the zone (and does not run on past the region), CUT_PIECE for the part within the
// ink box of a piece that runs on past it.
cv::Mat glyph_pieces(const SurfaceReading& reading, const cv::Mat& crop_rgb, const GlyphZone& zone);

// The colour of the ink: per channel, the median of the colours of the pieces of the strokes that
// are of about the letters' height (the median height, each piece weighed by its height), each the
// mean of the piece's pixels farthest from the ground. An icon beside the letters, taller than
// they are, does not tint the ink, nor do the many specks of a textured ground.
Rgb ink_of_pieces(const cv::Mat& crop_rgb, const cv::Mat& strokes, const cv::Mat& distance);

// The rectangle grown by the amount on every side, kept within a region of the size.
cv::Rect grown_within(const cv::Rect& rect, int by, cv::Size region);

}  // namespace tolvane::file_handlers::detail

#pragma once
// Which of a text line's pixels are its glyphs, decided on the line's own surface. A line's box
// spans its full band and a margin, and so often takes in more than the lettering: the rim of a
// sign, the wall above it, an icon beside the words. Neither the colour at the box's edge nor the
// brightest or darkest side of the box says which side is ink, so both sides are tried: read as
// dark ink, the strokes are the pixels darker than the ground around them, read as light ink the
// lighter ones. The glyphs of a line are enclosed by their ground, so the pixels right around the
// true strokes all have the ground's colour; around the gaps between letters (the strokes of the
// wrong reading) lie letters and open ground alike. The reading whose strokes are enclosed by
// one clear colour of their own wins; a line on which neither is tells no glyphs from its ground.
//
// Which of the strokes found are glyphs is told piece by piece (image_glyph_pieces.h).
//
// Images are 8-bit RGB crops of a line's region (CV_8UC3) and masks of their size (CV_8UC1, 255
// where marked). Threads: pure functions, safe on any thread.

#include <optional>

#include <opencv2/core.hpp>

#include "tolvane/file_handlers/image_erasure.h"

namespace tolvane::file_handlers::detail {

// The region's pixels read with the glyphs on one side of their ground.
struct SurfaceReading {
    bool dark_ink = true;        // the glyphs darker than their ground
    cv::Mat ground;              // the ground under every pixel, that side's strokes taken away (CV_8UC3)
    cv::Mat distance;            // every pixel's colour distance from that ground (CV_32FC1)
    cv::Mat standing_out;        // the pixels that stand out from the ground on that side (CV_8UC1)
    cv::Mat candidates;          // those near the line
    cv::Mat strong;              // the pixels standing out that differ from the ground as strokes do
    Rgb ink;                     // the strokes' colour: the mean of those farthest from the ground
    Rgb around;                  // the colour right around the strokes
    double inklike_share = 1.0;  // the share of the pixels right around the strokes nearer the ink's colour
    bool usable = false;         // strokes were found with pixels around them, of two clear colours
};

// Where the glyphs of a line lie within its region, and how far past that their pieces may reach.
struct GlyphZone {
    cv::Rect ink;       // the ink box that OCR read, in the region's pixels
    int tolerance = 0;  // the reach of glyph pieces past it: soft edges, a box a pixel off
    // The sides of the region (left, top, right, bottom) that lie inside the picture: what
    // reaches them may go on beyond.
    bool cut[4] = {true, true, true, true};
};

// The pixels of the crop read with dark (or light) ink; `near_line` limits the candidates,
// `stroke_limit` is the widest stroke (an odd kernel size).
SurfaceReading read_surface(const cv::Mat& crop_rgb, const cv::Mat& near_line, const GlyphZone& zone,
                            bool dark_ink, int stroke_limit);

// The reading of the two that tells the glyphs from their ground; nothing when neither does.
std::optional<SurfaceReading> read_line_surface(const cv::Mat& crop_rgb, const cv::Mat& near_line,
                                                const GlyphZone& zone, int stroke_limit);

// The mean colour of the given share of the marked pixels that lie farthest from their ground,
// in row order among equals; the crop is RGB or RGBA. Black when nothing is marked.
Rgb strongest_colour(const cv::Mat& crop, const cv::Mat& marked, const cv::Mat& distance, double share);

// The ground under every pixel of the crop as the mean of the pixels around it, within a window
// of the given size, that are not excluded (glyphs and whatever else stands out, with their soft
// edges); `fallback` where a window holds none. Unlike the morphological ground, it does not lean
// to the bright side of a noisy ground (or to the dark side).
cv::Mat ground_without(const cv::Mat& crop_rgb, const cv::Mat& fallback, const cv::Mat& excluded, int window);

// The colour distance of every pixel of the crop from the ground under it (CV_32FC1).
cv::Mat distance_from(const cv::Mat& crop_rgb, const cv::Mat& ground);

// The zone grown by its tolerance (times `reach`), as a mask over a region of that size.
cv::Mat zone_mask(const GlyphZone& zone, cv::Size region, double reach = 1.0);

}  // namespace tolvane::file_handlers::detail

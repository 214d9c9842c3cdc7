#pragma once
// Erasing the source glyphs of all lines of an image before any translation is drawn (a line's
// full-height box may reach into its neighbour's, whose drawn translation erasing would
// otherwise cut into). First the glyphs and the text colour of every line are found on the
// picture as it was before any erasing, then the lines are erased in their order. Lines whose
// erase boxes do not meet touch different pixels, so they are found and erased on several
// threads; lines whose boxes meet are erased one after the other, in their order, so the result is
// the same as with one thread.
//
// Threads: runs on the caller's thread and up to `threads` threads of its own.

#include <functional>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "tolvane/file_handlers/image_erasure.h"

namespace tolvane::file_handlers {

// Called before each line is worked on; may throw to stop the work (a cancelled job).
using LineCheck = std::function<void()>;

// For every line with `wanted` set: its glyphs found on `reference` (RGBA, the size of the working
// image, enlarged `scale` times from the picture read; it may be the working image itself, which
// is only changed once every line is found),
// then erased on `working` unless a line of the same box, rounded to whole pixels, and the same
// source text was erased before. Returns each wanted line's text colour; nothing for the others
// and for a line whose glyphs are not told from their ground, which is left as it was.
std::vector<std::optional<Rgb>> erase_lines(cv::Mat& working, const cv::Mat& reference,
                                            const std::vector<OCRLine>& lines,
                                            const std::vector<bool>& wanted, double scale, int threads,
                                            const LineCheck& check = {});

namespace detail {

// Groups of the indices whose boxes meet, directly or through other boxes: each group in
// increasing order, the groups by their first index.
std::vector<std::vector<std::size_t>> overlapping_groups(const std::vector<PixelBox>& boxes);

}  // namespace detail
}  // namespace tolvane::file_handlers

#pragma once
// GIF files through giflib, which OpenCV's codecs lack.

#include <string>
#include <vector>

#include "platform/imaging/image.h"

namespace tolvane::platform::imaging::detail {

[[nodiscard]] bool looks_like_gif(const std::vector<unsigned char>& bytes);

// The first frame in RGBA, placed on the file's logical screen; the rest of the screen and the
// frame's transparent colour are transparent. Throws ImageTooLargeError for a screen of more
// than max_pixels (when above 0) before anything is decoded, ImageError for a file that breaks
// off or is damaged before the first frame ends.
[[nodiscard]] Image decode_gif(const std::vector<unsigned char>& bytes, long long max_pixels = 0);

// The image as a single-frame GIF file. Throws ImageError.
[[nodiscard]] std::vector<unsigned char> encode_gif(const Image& image);

}  // namespace tolvane::platform::imaging::detail

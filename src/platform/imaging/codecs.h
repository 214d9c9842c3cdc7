#pragma once
// Reading and writing image files: PNG, JPEG, BMP, TIFF and WebP through OpenCV's codecs, GIF
// through giflib. A file is decoded by what its bytes hold, whatever its name says; of an
// animated or multi-page file only the first frame is read. A file is written in the format that
// its suffix names, with the codec's default options.
//
// Threads: safe on any thread.

#include <string>

#include "platform/imaging/image.h"

namespace tolvane::platform::imaging {

// The first frame: L for grey files, RGB for colour, RGBA when the file has transparency (GIF
// always RGBA); 16-bit samples are reduced to 8 bits. Throws ImageError when the file cannot be
// read or decoded.
[[nodiscard]] Image open_image(const std::string& path);

// True for the suffixes save_image writes (compared without letter case): .png .jpg .jpeg .bmp
// .gif .tif .tiff .webp.
[[nodiscard]] bool can_save_suffix(const std::string& suffix);

// Writes the image in the format of the path's suffix. JPEG takes L or RGB only; GIF keeps at
// most 256 colours (the exact ones when there are no more, else a median-cut palette) and makes
// pixels under half opacity transparent. Throws ImageError for another suffix, a mode the format
// cannot hold, or a failed write, and leaves no partial file behind.
void save_image(const Image& image, const std::string& path);

}  // namespace tolvane::platform::imaging

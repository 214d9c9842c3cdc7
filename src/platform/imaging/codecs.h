#pragma once
// Reading and writing image files: PNG, JPEG, BMP, TIFF and WebP through OpenCV's codecs, GIF
// through giflib. A file is decoded by what its bytes hold, whatever its name says; of an
// animated or multi-page file only the first frame is read. A photo is read upright: the
// orientation that a camera records in a JPEG's EXIF data is applied, as TIFF's own orientation
// is. A file is written in the format that its suffix names, with the codec's
// default options, and so without EXIF data: what is written is upright.
//
// Threads: safe on any thread.

#include <string>
#include <vector>

#include "platform/imaging/image.h"

namespace tolvane::platform::imaging {

// An image with more pixels than its reader allows; the size is the file's, as its header says.
class ImageTooLargeError : public ImageError {
public:
    ImageTooLargeError(long long width, long long height);
    [[nodiscard]] long long width() const noexcept { return width_; }
    [[nodiscard]] long long height() const noexcept { return height_; }

private:
    long long width_, height_;
};

// The first frame: L for grey files, RGB for colour, RGBA when the file has transparency (GIF
// always RGBA); 16-bit samples are reduced to 8 bits. With max_pixels above 0, a file of more
// pixels fails with ImageTooLargeError, read from its header before its pixels are decoded
// where the header can be read alone (PNG, JPEG, GIF, BMP, TIFF, WebP). Throws ImageError "The
// image file cannot be decoded: <path>" for a file that is damaged or breaks off (a JPEG without
// its end, a GIF whose first frame ends early), other ImageErrors when it cannot be read.
[[nodiscard]] Image open_image(const std::string& path, long long max_pixels = 0);

// True for the suffixes save_image writes (compared without letter case): .png .jpg .jpeg .bmp
// .gif .tif .tiff .webp.
[[nodiscard]] bool can_save_suffix(const std::string& suffix);

// Writes the image in the format of the path's suffix. JPEG takes L or RGB only; GIF keeps at
// most 256 colours (the exact ones when there are no more, else a median-cut palette) and makes
// pixels under half opacity transparent. Throws ImageError for another suffix, a mode the format
// cannot hold, or a failed write, and leaves no partial file behind.
void save_image(const Image& image, const std::string& path);

namespace detail {

// Throws ImageTooLargeError when max_pixels is above 0 and width x height exceeds it.
void check_pixel_count(long long width, long long height, long long max_pixels);

// False for a JPEG stream that breaks off before its end marker (the decoder would fill the rest
// with grey); true for anything it cannot judge.
[[nodiscard]] bool jpeg_stream_is_complete(const std::vector<unsigned char>& bytes);

}  // namespace detail
}  // namespace tolvane::platform::imaging

#pragma once
// The image type of the imaging layer: 8-bit pixels in one of three colour modes, stored row by
// row in an OpenCV matrix whose channels follow the mode's order (red, green, blue, alpha), so
// that code working on OpenCV matrices can take the pixels without a copy.
//
// Ownership and threads: an image owns its pixels (copies are deep, moves are cheap); distinct
// images may be used from any thread.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <opencv2/core.hpp>

namespace tolvane::platform::imaging {

// An image that cannot be read, written or worked on as asked; the message is English.
class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class Mode { RGBA, RGB, L };  // L: 8-bit grey

[[nodiscard]] int channel_count(Mode mode) noexcept;

// Columns left..right-1 and rows upper..lower-1; may reach beyond the image.
struct Box {
    int left = 0, upper = 0, right = 0, lower = 0;
    [[nodiscard]] int width() const noexcept { return right - left; }
    [[nodiscard]] int height() const noexcept { return lower - upper; }
    bool operator==(const Box&) const = default;
};

struct Point {
    double x = 0, y = 0;
};

// A colour as the image's channels give it: (grey) for L, (r, g, b) for RGB, (r, g, b, a) for
// RGBA; channels the mode lacks are ignored.
using Colour = std::array<std::uint8_t, 4>;

class Image {
public:
    Image() = default;
    // Every pixel set to the colour. Throws ImageError for a side below 1.
    Image(int width, int height, Mode mode, const Colour& fill = {0, 0, 0, 0});
    // Takes the matrix (CV_8UC1, CV_8UC3 or CV_8UC4 to match the mode) as the image's pixels.
    Image(cv::Mat pixels, Mode mode);

    Image(const Image& other);
    Image& operator=(const Image& other);
    Image(Image&&) noexcept = default;
    Image& operator=(Image&&) noexcept = default;

    [[nodiscard]] int width() const noexcept { return pixels_.cols; }
    [[nodiscard]] int height() const noexcept { return pixels_.rows; }
    [[nodiscard]] Mode mode() const noexcept { return mode_; }
    [[nodiscard]] bool empty() const noexcept { return pixels_.empty(); }
    [[nodiscard]] const cv::Mat& pixels() const noexcept { return pixels_; }
    [[nodiscard]] cv::Mat& pixels() noexcept { return pixels_; }

    [[nodiscard]] Colour pixel(int x, int y) const;
    void set_pixel(int x, int y, const Colour& colour);

    // RGBA to RGB drops the alpha; to L the grey level is the ITU-R 601 luma of the colour (alpha
    // ignored); from L every colour channel takes the grey level; alpha becomes opaque.
    [[nodiscard]] Image convert(Mode mode) const;
    // The box's pixels; the parts of the box outside the image are zero. Throws ImageError for an
    // empty box.
    [[nodiscard]] Image crop(const Box& box) const;
    // Copies the source's pixels (converted to this image's mode) with its top-left corner at
    // (x, y); what falls outside this image is cut off.
    void paste(const Image& source, int x, int y);
    // The mean of each channel over the part of the box inside the image; zeros when none is.
    [[nodiscard]] std::vector<double> channel_means(const Box& box) const;

private:
    cv::Mat pixels_;
    Mode mode_ = Mode::RGBA;
};

// Levels stretched linearly so that the darkest level present becomes 0 and the brightest 255,
// each channel on its own (alpha untouched); a channel with a single level stays as it is.
[[nodiscard]] Image autocontrast(const Image& image);

// The image as it shows on white paper: each pixel blended over white by its alpha and made
// opaque, in the same mode; an image without alpha comes back as it is.
[[nodiscard]] Image on_white(const Image& image);

// True when some pixel of an RGBA image is not fully opaque.
[[nodiscard]] bool has_transparency(const Image& image);

// Fills the polygon (its interior and its edges) with the colour.
void fill_polygon(Image& image, const std::vector<Point>& points, const Colour& colour);

}  // namespace tolvane::platform::imaging

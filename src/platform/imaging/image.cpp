/*
 * Implements the image type as an owned OpenCV matrix whose element type is fixed by the mode,
 * with deep copies, bounds-checked pixel access and mode changes through cvtColor. Crop, paste and
 * channel means first clip their boxes to the image with one shared helper, so they accept boxes
 * that reach beyond it. The free functions work on the matrix directly: a per-channel contrast
 * stretch, compositing over white, a scan for any non-opaque alpha, and polygon filling with
 * sub-pixel vertices.
 */
#include "platform/imaging/image.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace tolvane::platform::imaging {
namespace {

// E.g. RGB gives CV_8UC3.
int matrix_type(Mode mode) {
    return CV_MAKETYPE(CV_8U, channel_count(mode));
}

// L fills with the first entry as the grey level; for the other modes OpenCV uses as many of the
// four entries as the matrix has channels.
cv::Scalar scalar_of(const Colour& colour, Mode mode) {
    if (mode == Mode::L) return cv::Scalar(colour[0]);
    return cv::Scalar(colour[0], colour[1], colour[2], colour[3]);
}

// The part of the box that lies inside a width x height image (possibly empty).
cv::Rect inside(const Box& box, int width, int height) {
    // Clamping right and lower to at least left and upper keeps the size non-negative: box {-5, 2,
    // 3, 20} in a 10 x 10 image gives x 0, y 2, width 3, height 8, and a box wholly to the right
    // gives width 0.
    const int left = std::clamp(box.left, 0, width);
    const int upper = std::clamp(box.upper, 0, height);
    const int right = std::clamp(box.right, left, width);
    const int lower = std::clamp(box.lower, upper, height);
    return {left, upper, right - left, lower - upper};
}

cv::Mat luma_of(const cv::Mat& rgb_or_rgba) {
    cv::Mat grey;
    cv::cvtColor(rgb_or_rgba, grey, rgb_or_rgba.channels() == 4 ? cv::COLOR_RGBA2GRAY : cv::COLOR_RGB2GRAY);
    return grey;
}

}  // namespace

int channel_count(Mode mode) noexcept {
    switch (mode) {
        case Mode::RGBA:
            return 4;
        case Mode::RGB:
            return 3;
        case Mode::L:
            return 1;
    }
    // Reached only for a value outside the three enumerators.
    return 4;
}

Image::Image(int width, int height, Mode mode, const Colour& fill) : mode_(mode) {
    if (width < 1 || height < 1) throw ImageError("An image needs a width and a height of at least one pixel");
    pixels_ = cv::Mat(height, width, matrix_type(mode), scalar_of(fill, mode));
}

// The matrix is moved in rather than cloned, so its pixel data stays shared with any other header
// the caller holds.
Image::Image(cv::Mat pixels, Mode mode) : pixels_(std::move(pixels)), mode_(mode) {
    if (pixels_.type() != matrix_type(mode)) throw ImageError("The pixels do not match the image's colour mode");
}

// Cloning keeps copies from sharing pixels with their source.
Image::Image(const Image& other) : pixels_(other.pixels_.clone()), mode_(other.mode_) {}

Image& Image::operator=(const Image& other) {
    if (this != &other) {
        pixels_ = other.pixels_.clone();
        mode_ = other.mode_;
    }
    return *this;
}

Colour Image::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height()) throw ImageError("The pixel lies outside the image");
    const std::uint8_t* p = pixels_.ptr<std::uint8_t>(y) + static_cast<std::size_t>(x) * pixels_.channels();
    // Channels the mode lacks come back as 0, alpha as 255: an L pixel 80 gives (80, 0, 0, 255),
    // an RGB (1, 2, 3) gives (1, 2, 3, 255).
    Colour colour{0, 0, 0, 255};
    for (int c = 0; c < pixels_.channels(); ++c) colour[c] = p[c];
    return colour;
}

void Image::set_pixel(int x, int y, const Colour& colour) {
    if (x < 0 || y < 0 || x >= width() || y >= height()) throw ImageError("The pixel lies outside the image");
    std::uint8_t* p = pixels_.ptr<std::uint8_t>(y) + static_cast<std::size_t>(x) * pixels_.channels();
    // Writes only as many entries of the colour as the mode has channels.
    for (int c = 0; c < pixels_.channels(); ++c) p[c] = colour[c];
}

Image Image::convert(Mode mode) const {
    // The copy constructor clones, so the result never shares pixels with this image.
    if (mode == mode_) return *this;
    cv::Mat out;
    if (mode == Mode::L) {
        out = luma_of(pixels_);
    } else if (mode_ == Mode::L) {
        cv::cvtColor(pixels_, out, mode == Mode::RGBA ? cv::COLOR_GRAY2RGBA : cv::COLOR_GRAY2RGB);
    } else {
        cv::cvtColor(pixels_, out, mode == Mode::RGBA ? cv::COLOR_RGB2RGBA : cv::COLOR_RGBA2RGB);
    }
    return {std::move(out), mode};
}

Image Image::crop(const Box& box) const {
    // Built first, so an empty box throws from the constructor; the zero fill covers the parts
    // outside the image.
    Image out(box.width(), box.height(), mode_);
    const cv::Rect source = inside(box, width(), height());
    if (source.area() > 0) {
        // The clipped region lands at its offset inside the box: box {-2, -2, 3, 3} on a 10 x 10
        // image copies rect (0, 0, 3, 3) to (2, 2) of the 5 x 5 result.
        pixels_(source).copyTo(out.pixels_(cv::Rect(source.x - box.left, source.y - box.upper, source.width,
                                                     source.height)));
    }
    return out;
}

void Image::paste(const Image& source, int x, int y) {
    const Image converted = source.convert(mode_);
    // Pasting a 4 x 4 source at (-1, 8) into 10 x 10 clips to target (0, 8, 3, 2) and takes source
    // rect (1, 0, 3, 2).
    const cv::Rect target = inside({x, y, x + source.width(), y + source.height()}, width(), height());
    if (target.area() == 0) return;
    converted.pixels_(cv::Rect(target.x - x, target.y - y, target.width, target.height))
        .copyTo(pixels_(target));
}

std::vector<double> Image::channel_means(const Box& box) const {
    std::vector<double> means(static_cast<std::size_t>(pixels_.channels()), 0.0);
    const cv::Rect region = inside(box, width(), height());
    if (region.area() == 0) return means;
    // cv::mean gives four entries; only the matrix's channel count are kept.
    const cv::Scalar mean = cv::mean(pixels_(region));
    for (std::size_t c = 0; c < means.size(); ++c) means[c] = mean[static_cast<int>(c)];
    return means;
}

Image autocontrast(const Image& image) {
    std::vector<cv::Mat> channels;
    cv::split(image.pixels(), channels);
    // For RGBA the alpha plane is left out of the stretch.
    const std::size_t colour_channels = image.mode() == Mode::RGBA ? 3 : channels.size();
    for (std::size_t c = 0; c < colour_channels; ++c) {
        double darkest = 0, brightest = 0;
        cv::minMaxLoc(channels[c], &darkest, &brightest);
        // A flat channel would divide by zero, so it is skipped.
        if (brightest <= darkest) continue;
        const double scale = 255.0 / (brightest - darkest);
        // Maps darkest to 0 and brightest to 255 with rounding: range 50..150 gives scale 2.55, so
        // 100 becomes 128.
        channels[c].convertTo(channels[c], CV_8U, scale, -darkest * scale);
    }
    cv::Mat merged;
    cv::merge(channels, merged);
    return {std::move(merged), image.mode()};
}

Image on_white(const Image& image) {
    if (image.mode() != Mode::RGBA) return image;
    Image out = image;
    for (int y = 0; y < out.height(); ++y) {
        auto* p = out.pixels().ptr<cv::Vec4b>(y);
        for (int x = 0; x < out.width(); ++x) {
            const int alpha = p[x][3];
            if (alpha == 255) continue;
            // Integer blend with rounding: red 200 at alpha 128 gives (25600 + 32385 + 127) / 255
            // = 227.
            for (int c = 0; c < 3; ++c) p[x][c] = static_cast<std::uint8_t>((p[x][c] * alpha + 255 * (255 - alpha) + 127) / 255);
            p[x][3] = 255;
        }
    }
    return out;
}

bool has_transparency(const Image& image) {
    if (image.mode() != Mode::RGBA) return false;
    // Row by row, without a copy of the alpha channel: the image may be the enlarged one.
    const cv::Mat& pixels = image.pixels();
    for (int y = 0; y < pixels.rows; ++y) {
        const auto* row = pixels.ptr<cv::Vec4b>(y);
        for (int x = 0; x < pixels.cols; ++x) {
            // Returns at the first pixel that is not fully opaque.
            if (row[x][3] != 255) return true;
        }
    }
    return false;
}

void fill_polygon(Image& image, const std::vector<Point>& points, const Colour& colour) {
    if (points.empty()) return;
    // Sub-pixel vertices, as the polygon's edges are meant.
    constexpr int SHIFT = 4;
    std::vector<cv::Point> vertices;
    vertices.reserve(points.size());
    for (const Point& point : points) {
        vertices.emplace_back(cvRound(point.x * (1 << SHIFT)), cvRound(point.y * (1 << SHIFT)));
    }
    const cv::Scalar fill = scalar_of(colour, image.mode());
    // The interior is filled first; the closed outline then draws the edges with the same
    // fixed-point vertices and the same non-antialiased lines.
    cv::fillPoly(image.pixels(), std::vector<std::vector<cv::Point>>{vertices}, fill, cv::LINE_8, SHIFT);
    cv::polylines(image.pixels(), std::vector<std::vector<cv::Point>>{vertices}, true, fill, 1, cv::LINE_8, SHIFT);
}

}  // namespace tolvane::platform::imaging

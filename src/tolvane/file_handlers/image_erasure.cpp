#include "tolvane/file_handlers/image_erasure.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "tolvane/text_utils.h"

namespace tolvane::file_handlers {
namespace {

constexpr double LIGHT_TEXT_BACKGROUND_LUMA = 150.0;  // dark text above, light text below
constexpr double LIGHT_MASK_BACKGROUND_LUMA = 140.0;  // glyphs darker than the ground above, lighter below
constexpr double TEXT_COLOUR_MIN_DISTANCE = 34.0;
constexpr int TEXT_COLOUR_SAMPLE_SIDE = 48;
constexpr std::size_t TEXT_COLOUR_PIXELS = 32;
constexpr double GLYPH_MIN_DISTANCE = 18.0;
constexpr double GLYPH_BRIGHTNESS_MARGIN = 18.0;
constexpr double FALLBACK_ERASE_MIN_DISTANCE = 32.0;

void require_rgba(const cv::Mat& image, const char* which) {
    if (image.type() != CV_8UC4 || image.empty()) {
        throw std::invalid_argument(std::string("The ") + which +
                                    " image must be RGBA with 8 bits per channel.");
    }
}

// Coordinates far beyond any image are held in int range before they are converted.
double in_int_range(double value) {
    return std::clamp(value, -1.0e9, 1.0e9);
}
int truncated(double value) {
    return static_cast<int>(std::trunc(in_int_range(value)));
}

cv::Rect rect_of(const detail::PixelBox& box) {
    return {box.left, box.upper, box.width(), box.height()};
}

Rgb pixel_colour(const cv::Vec4b& pixel) {
    return {pixel[0], pixel[1], pixel[2]};
}

// The mean of the region's pixels per channel, each channel truncated.
Rgb mean_colour(const cv::Mat& region) {
    const cv::Scalar mean = cv::mean(region);
    return {static_cast<int>(mean[0]), static_cast<int>(mean[1]), static_cast<int>(mean[2])};
}

// The region reduced to at most this size, never enlarged, averaging the pixels each one covers.
cv::Mat reduced(const cv::Mat& region, int max_width, int max_height) {
    const cv::Size size(std::max(1, std::min(max_width, region.cols)),
                        std::max(1, std::min(max_height, region.rows)));
    if (size == region.size()) return region.clone();
    cv::Mat out;
    cv::resize(region, out, size, 0, 0, cv::INTER_AREA);
    return out;
}

Rgb mean_of_samples(const std::vector<Rgb>& samples) {
    long red = 0, green = 0, blue = 0;
    for (const Rgb& sample : samples) {
        red += sample.red;
        green += sample.green;
        blue += sample.blue;
    }
    const long count = static_cast<long>(samples.size());
    return {static_cast<int>(red / count), static_cast<int>(green / count), static_cast<int>(blue / count)};
}

// The pixels of the crop that stand out from the background: far enough from its colour and
// darker than a light ground (lighter than a dark one), by the ground's own brightness or by the
// neighbourhood's, which catches glyphs on a gradient.
cv::Mat glyph_mask(const cv::Mat& crop_rgb, const Rgb& background) {
    const double ground_luma = detail::luma(background);
    const bool light_ground = ground_luma >= LIGHT_MASK_BACKGROUND_LUMA;
    cv::Mat grey;
    cv::cvtColor(crop_rgb, grey, cv::COLOR_RGB2GRAY);
    cv::Mat adaptive;
    cv::adaptiveThreshold(grey, adaptive, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C,
                          light_ground ? cv::THRESH_BINARY_INV : cv::THRESH_BINARY, 15, 7);
    const double dark_limit = std::max(0.0, ground_luma - GLYPH_BRIGHTNESS_MARGIN);
    const double light_limit = std::min(255.0, ground_luma + GLYPH_BRIGHTNESS_MARGIN);

    cv::Mat mask(crop_rgb.size(), CV_8UC1, cv::Scalar(0));
    for (int y = 0; y < crop_rgb.rows; ++y) {
        for (int x = 0; x < crop_rgb.cols; ++x) {
            const cv::Vec3b& pixel = crop_rgb.at<cv::Vec3b>(y, x);
            if (detail::color_distance({pixel[0], pixel[1], pixel[2]}, background) < GLYPH_MIN_DISTANCE)
                continue;
            const double level = grey.at<std::uint8_t>(y, x);
            const bool by_brightness = light_ground ? level <= dark_limit : level >= light_limit;
            if (by_brightness || adaptive.at<std::uint8_t>(y, x) != 0) mask.at<std::uint8_t>(y, x) = 255;
        }
    }
    return mask;
}

void limit_to_polygon(cv::Mat& mask, const std::vector<OCRPoint>& polygon, const detail::PixelBox& box) {
    std::vector<cv::Point> points;
    for (const OCRPoint& point : polygon) {
        points.emplace_back(cvRound(in_int_range(point.x - box.left)),
                            cvRound(in_int_range(point.y - box.upper)));
    }
    cv::Mat inside(mask.size(), CV_8UC1, cv::Scalar(0));
    cv::fillPoly(inside, std::vector<std::vector<cv::Point>>{points}, cv::Scalar(255));
    cv::bitwise_and(mask, inside, mask);
}

// Joins strokes broken by anti-aliasing, then widens the mask over the glyphs' soft edges.
void close_and_dilate(cv::Mat& mask) {
    cv::morphologyEx(mask, mask, cv::MORPH_CLOSE, cv::Mat::ones(2, 2, CV_8UC1));
    cv::dilate(mask, mask, cv::Mat::ones(3, 3, CV_8UC1));
}

bool translation_keeps_source(const OCRLine& line) {
    const std::string source_text = line.source_text.value_or("");  // the view below must not dangle
    const std::string_view source = strip_whitespace(source_text);
    const std::string_view translation = strip_whitespace(line.text);
    return !source.empty() && !translation.empty() && casefold(source) == casefold(translation);
}

}  // namespace

Rgb estimate_region_text_color(const cv::Mat& image, const detail::OCRBox& box) {
    const Rgb background = detail::average_background_color(image, box);
    const int x0 = truncated(box.x0), top = truncated(box.top);
    const detail::PixelBox crop{std::max(0, x0), std::max(0, top),
                                std::min(image.cols, std::max(truncated(box.x1), x0 + 1)),
                                std::min(image.rows, std::max(truncated(box.bottom), top + 1))};
    if (crop.empty()) return detail::estimate_text_color(background);

    const cv::Mat sample = reduced(image(rect_of(crop)), TEXT_COLOUR_SAMPLE_SIDE, TEXT_COLOUR_SAMPLE_SIDE);
    struct Candidate {
        double distance;
        Rgb colour;
    };
    std::vector<Candidate> candidates;
    for (int y = 0; y < sample.rows; ++y) {
        for (int x = 0; x < sample.cols; ++x) {
            const Rgb colour = pixel_colour(sample.at<cv::Vec4b>(y, x));
            const double distance = detail::color_distance(colour, background);
            if (distance >= TEXT_COLOUR_MIN_DISTANCE) candidates.push_back({distance, colour});
        }
    }
    if (candidates.empty()) return detail::estimate_text_color(background);
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.distance > b.distance; });
    std::vector<Rgb> strongest;
    for (std::size_t i = 0; i < std::min(TEXT_COLOUR_PIXELS, candidates.size()); ++i) {
        strongest.push_back(candidates[i].colour);
    }
    return mean_of_samples(strongest);
}

bool erase_text_glyphs(cv::Mat& working, const cv::Mat& reference, const OCRLine& line) {
    require_rgba(working, "working");
    require_rgba(reference, "reference");
    if (working.size() != reference.size()) {
        throw std::invalid_argument("The working and the reference image must have the same size.");
    }
    const detail::OCRBox box = detail::line_erase_box(line);
    const detail::PixelBox clamped = detail::clamp_image_box(box, reference.cols, reference.rows);
    if (clamped.empty()) return false;
    if (translation_keeps_source(line)) return false;

    const Rgb background = detail::average_background_color(reference, box);
    cv::Mat crop_rgb;
    cv::cvtColor(reference(rect_of(clamped)), crop_rgb, cv::COLOR_RGBA2RGB);
    cv::Mat mask = glyph_mask(crop_rgb, background);
    if (!line.polygon.empty()) limit_to_polygon(mask, line.polygon, clamped);
    close_and_dilate(mask);
    if (cv::countNonZero(mask) == 0) return false;

    cv::Mat region = working(rect_of(clamped));
    cv::Mat region_rgb, inpainted;
    cv::cvtColor(region, region_rgb, cv::COLOR_RGBA2RGB);
    cv::inpaint(region_rgb, mask, inpainted, 1.0, cv::INPAINT_TELEA);
    cv::cvtColor(inpainted, region, cv::COLOR_RGB2RGBA);  // alpha 255 over the whole box
    return true;
}

namespace detail {

PixelBox truncating_clamp(const OCRBox& box, int width, int height) {
    PixelBox out;
    out.left = std::max(0, truncated(box.x0));
    out.upper = std::max(0, truncated(box.top));
    out.right = std::min(width, std::max(truncated(box.x1), out.left + 1));
    out.lower = std::min(height, std::max(truncated(box.bottom), out.upper + 1));
    return out;
}

PixelBox clamp_image_box(const OCRBox& box, int width, int height) {
    PixelBox out;
    out.left = std::max(0, static_cast<int>(std::floor(in_int_range(box.x0))));
    out.upper = std::max(0, static_cast<int>(std::floor(in_int_range(box.top))));
    out.right = std::min(width, std::max(static_cast<int>(std::ceil(in_int_range(box.x1))), out.left + 1));
    out.lower =
        std::min(height, std::max(static_cast<int>(std::ceil(in_int_range(box.bottom))), out.upper + 1));
    return out;
}

OCRBox polygon_bounds(const std::vector<OCRPoint>& polygon) {
    return normalize_ocr_box(polygon);
}

OCRBox line_erase_box(const OCRLine& line) {
    if (!line.polygon.empty()) return polygon_bounds(line.polygon);
    return {line.x0, line.top, line.x1, line.bottom};
}

double color_distance(const Rgb& a, const Rgb& b) {
    const double red = a.red - b.red, green = a.green - b.green, blue = a.blue - b.blue;
    return std::sqrt(red * red + green * green + blue * blue);
}

double luma(const Rgb& colour) {
    return 0.299 * colour.red + 0.587 * colour.green + 0.114 * colour.blue;
}

Rgb average_background_color(const cv::Mat& image, const OCRBox& box) {
    require_rgba(image, "source");
    const PixelBox inner = truncating_clamp(box, image.cols, image.rows);
    if (inner.empty()) throw std::invalid_argument("The text box lies outside the image.");
    const int pad_x = std::max(4, static_cast<int>(0.2 * inner.width()));
    const int pad_y = std::max(4, static_cast<int>(0.25 * inner.height()));
    const PixelBox outer{std::max(0, inner.left - pad_x), std::max(0, inner.upper - pad_y),
                         std::min(image.cols, inner.right + pad_x),
                         std::min(image.rows, inner.lower + pad_y)};
    // The corners belong to the top and bottom strips.
    const PixelBox strips[] = {
        {outer.left, outer.upper, outer.right, inner.upper},
        {outer.left, inner.lower, outer.right, outer.lower},
        {outer.left, inner.upper, inner.left, inner.lower},
        {inner.right, inner.upper, outer.right, inner.lower},
    };
    std::vector<Rgb> samples;
    for (const PixelBox& strip : strips) {
        if (!strip.empty()) samples.push_back(mean_colour(image(rect_of(strip))));
    }
    if (samples.empty()) return pixel_colour(reduced(image(rect_of(inner)), 1, 1).at<cv::Vec4b>(0, 0));
    return mean_of_samples(samples);
}

Rgb estimate_text_color(const Rgb& background) {
    if (luma(background) >= LIGHT_TEXT_BACKGROUND_LUMA) return {18, 18, 18};
    return {245, 245, 245};
}

Rgb erase_original_text(cv::Mat& image, const OCRBox& box) {
    const Rgb background = average_background_color(image, box);
    const PixelBox region = truncating_clamp(box, image.cols, image.rows);
    for (int y = region.upper; y < region.lower; ++y) {
        for (int x = region.left; x < region.right; ++x) {
            cv::Vec4b& pixel = image.at<cv::Vec4b>(y, x);
            if (pixel[3] == 0 ||
                color_distance(pixel_colour(pixel), background) < FALLBACK_ERASE_MIN_DISTANCE)
                continue;
            pixel[0] = static_cast<std::uint8_t>(background.red);
            pixel[1] = static_cast<std::uint8_t>(background.green);
            pixel[2] = static_cast<std::uint8_t>(background.blue);
        }
    }
    return background;
}

}  // namespace detail
}  // namespace tolvane::file_handlers

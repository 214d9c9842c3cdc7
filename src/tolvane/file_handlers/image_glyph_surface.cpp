#include "tolvane/file_handlers/image_glyph_surface.h"

#include "tolvane/file_handlers/image_glyph_pieces.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace tolvane::file_handlers::detail {
namespace {

constexpr double GLYPH_MIN_DISTANCE = 18.0;
constexpr double GLYPH_BRIGHTNESS_MARGIN = 18.0;
// Ink and ground closer than this are not two clear colours.
constexpr double MIN_INK_CONTRAST = 40.0;
// Around true strokes hardly a pixel looks like ink; where more do, the strokes found are the
// gaps between letters, or the ground is too busy to tell glyphs on it.
constexpr double MAX_INKLIKE_SHARE = 0.3;
// A reading with fewer ink-like pixels around its strokes than this needs no comparison: around the
// gaps between letters many more look like ink.
constexpr double UNDOUBTED_INKLIKE_SHARE = 0.05;
constexpr int MIN_STROKE_PIXELS = 8;
constexpr int MIN_AROUND_PIXELS = 8;
// The pixels right around the strokes lie past their soft edges, in a band this wide.
constexpr int AROUND_BAND_WIDTH = 2;
constexpr int MIN_SOFT_EDGE = 2, MAX_SOFT_EDGE = 6;
constexpr double INK_COLOUR_SHARE = 0.25;
// A ground taken from fewer pixels than this would follow a few stray ones.
constexpr float MIN_GROUND_WEIGHT = 4.0F;
// A stroke differs from the ground by at least this share of what the ink does; fainter pixels
// that stand out are soft edges, texture or noise, and never join pieces together.
constexpr double STRONG_SHARE = 0.35;

// The ground under every pixel of the crop: the crop with its thin strokes taken away, the dark
// ones from a light ground, the light ones from a dark ground. Unlike one colour for the whole
// box, it follows a shaded or graded ground.
cv::Mat local_ground(const cv::Mat& crop_rgb, bool dark_ink, int stroke_limit) {
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(stroke_limit, stroke_limit));
    cv::Mat ground;
    cv::morphologyEx(crop_rgb, ground, dark_ink ? cv::MORPH_CLOSE : cv::MORPH_OPEN, kernel);
    return ground;
}

// The pixels of the crop that stand out from the ground: far enough from its colour and darker
// than it for dark ink (lighter for light ink), by the ground's own brightness or by the
// neighbourhood's (the adaptive threshold), which catches glyphs on a gradient.
cv::Mat standing_out(const cv::Mat& crop_rgb, const cv::Mat& ground, const cv::Mat& distance, bool dark_ink) {
    cv::Mat grey, ground_grey;
    cv::cvtColor(crop_rgb, grey, cv::COLOR_RGB2GRAY);
    cv::cvtColor(ground, ground_grey, cv::COLOR_RGB2GRAY);
    cv::Mat adaptive;
    cv::adaptiveThreshold(grey, adaptive, 255, cv::ADAPTIVE_THRESH_GAUSSIAN_C,
                          dark_ink ? cv::THRESH_BINARY_INV : cv::THRESH_BINARY, 15, 7);
    cv::Mat contrast;
    if (dark_ink) {
        cv::subtract(ground_grey, grey, contrast);
    } else {
        cv::subtract(grey, ground_grey, contrast);
    }
    const cv::Mat by_brightness = contrast >= GLYPH_BRIGHTNESS_MARGIN;
    return (distance >= GLYPH_MIN_DISTANCE) & (by_brightness | adaptive);
}

// The per-channel median of the marked pixels.
Rgb median_colour(const cv::Mat& crop_rgb, const cv::Mat& marked) {
    std::array<std::array<int, 256>, 3> histograms{};
    int count = 0;
    for (int y = 0; y < crop_rgb.rows; ++y) {
        const auto* pixel = crop_rgb.ptr<cv::Vec3b>(y);
        const auto* mark = marked.ptr<std::uint8_t>(y);
        for (int x = 0; x < crop_rgb.cols; ++x) {
            if (mark[x] == 0) continue;
            for (std::size_t c = 0; c < 3; ++c) ++histograms[c][pixel[x][static_cast<int>(c)]];
            ++count;
        }
    }
    std::array<int, 3> median{};
    for (std::size_t c = 0; c < 3; ++c) {
        int seen = 0, level = 0;
        while (level < 255 && (seen += histograms[c][static_cast<std::size_t>(level)]) * 2 < count) ++level;
        median[c] = level;
    }
    return {median[0], median[1], median[2]};
}

// The pixels at a distance past the strokes' soft edges, within a band just outside them.
cv::Mat right_around(const cv::Mat& strokes, const GlyphZone& zone) {
    const int soft_edge = std::clamp(zone.tolerance / 2, MIN_SOFT_EDGE, MAX_SOFT_EDGE);
    cv::Mat from_strokes;
    cv::distanceTransform(~strokes, from_strokes, cv::DIST_L2, cv::DIST_MASK_PRECISE);
    cv::Mat around = (from_strokes > soft_edge) & (from_strokes <= soft_edge + AROUND_BAND_WIDTH);
    const cv::Mat within = zone_mask(zone, strokes.size(), 0.0);
    cv::Mat near_zone;
    cv::dilate(within, near_zone, cv::Mat::ones(2 * (soft_edge + AROUND_BAND_WIDTH) + 1,
                                                 2 * (soft_edge + AROUND_BAND_WIDTH) + 1, CV_8UC1));
    return around & near_zone;
}

// Whether the ink box looks to hold dark glyphs on a lighter ground: glyphs cover less of it than
// their ground, so its typical (median) grey lies on the ground's side of its mean.
bool ink_looks_dark(const cv::Mat& crop_rgb, const GlyphZone& zone) {
    const cv::Rect box = zone.ink & cv::Rect(0, 0, crop_rgb.cols, crop_rgb.rows);
    if (box.empty()) return true;
    cv::Mat grey;
    cv::cvtColor(crop_rgb(box), grey, cv::COLOR_RGB2GRAY);
    int histogram[256] = {};
    long sum = 0;
    for (int y = 0; y < grey.rows; ++y) {
        const auto* row = grey.ptr<std::uint8_t>(y);
        for (int x = 0; x < grey.cols; ++x) {
            ++histogram[row[x]];
            sum += row[x];
        }
    }
    const long count = static_cast<long>(grey.total());
    long seen = 0;
    int median = 0;
    while (median < 255 && (seen += histogram[median]) * 2 < count) ++median;
    return median * count >= sum;
}

double inklike_share_of(const cv::Mat& crop_rgb, const cv::Mat& marked, const Rgb& ink, const Rgb& around) {
    int inklike = 0, count = 0;
    for (int y = 0; y < crop_rgb.rows; ++y) {
        const auto* pixel = crop_rgb.ptr<cv::Vec3b>(y);
        const auto* mark = marked.ptr<std::uint8_t>(y);
        for (int x = 0; x < crop_rgb.cols; ++x) {
            if (mark[x] == 0) continue;
            const Rgb colour{pixel[x][0], pixel[x][1], pixel[x][2]};
            if (color_distance(colour, ink) < color_distance(colour, around)) ++inklike;
            ++count;
        }
    }
    return count == 0 ? 1.0 : static_cast<double>(inklike) / count;
}

// The mean distance from the ground of the given share of the marked pixels farthest from it.
double strongest_distance(const cv::Mat& marked, const cv::Mat& distance, double share) {
    std::vector<float> distances;
    for (int y = 0; y < marked.rows; ++y) {
        const auto* mark = marked.ptr<std::uint8_t>(y);
        const auto* far = distance.ptr<float>(y);
        for (int x = 0; x < marked.cols; ++x) {
            if (mark[x] != 0) distances.push_back(far[x]);
        }
    }
    if (distances.empty()) return 0;
    const auto count =
        std::max<std::size_t>(1, static_cast<std::size_t>(share * static_cast<double>(distances.size())));
    std::nth_element(distances.begin(), distances.begin() + static_cast<std::ptrdiff_t>(count - 1), distances.end(),
                     std::greater<>());
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += distances[i];
    return sum / static_cast<double>(count);
}

}  // namespace

cv::Mat distance_from(const cv::Mat& crop_rgb, const cv::Mat& ground) {
    // Pixel by pixel, without float copies of the crop: the sum of squares is a whole number that
    // a float holds exactly, so only the square root rounds.
    cv::Mat distance(crop_rgb.size(), CV_32FC1);
    for (int y = 0; y < crop_rgb.rows; ++y) {
        const auto* pixel = crop_rgb.ptr<cv::Vec3b>(y);
        const auto* under = ground.ptr<cv::Vec3b>(y);
        auto* out = distance.ptr<float>(y);
        for (int x = 0; x < crop_rgb.cols; ++x) {
            const int red = pixel[x][0] - under[x][0], green = pixel[x][1] - under[x][1],
                      blue = pixel[x][2] - under[x][2];
            out[x] = std::sqrt(static_cast<float>(red * red + green * green + blue * blue));
        }
    }
    return distance;
}

cv::Mat ground_without(const cv::Mat& crop_rgb, const cv::Mat& fallback, const cv::Mat& excluded, int window) {
    cv::Mat weights;
    cv::Mat(~excluded).convertTo(weights, CV_32F, 1.0 / 255);
    const cv::Size size(window, window);
    cv::Mat weight_sum;
    cv::boxFilter(weights, weight_sum, -1, size, cv::Point(-1, -1), false);
    cv::Mat ground = fallback.clone();
    // A channel at a time, so that a large line holds one channel in floating point, not three.
    cv::Mat channel, sum;
    for (int c = 0; c < 3; ++c) {
        cv::extractChannel(crop_rgb, channel, c);
        channel.convertTo(channel, CV_32F);
        cv::multiply(channel, weights, channel);
        cv::boxFilter(channel, sum, -1, size, cv::Point(-1, -1), false);
        for (int y = 0; y < ground.rows; ++y) {
            const auto* weight = weight_sum.ptr<float>(y);
            const auto* total = sum.ptr<float>(y);
            auto* out = ground.ptr<cv::Vec3b>(y);
            for (int x = 0; x < ground.cols; ++x) {
                if (weight[x] >= MIN_GROUND_WEIGHT) out[x][c] = cv::saturate_cast<std::uint8_t>(total[x] / weight[x]);
            }
        }
    }
    return ground;
}

cv::Mat zone_mask(const GlyphZone& zone, cv::Size region, double reach) {
    cv::Mat mask(region, CV_8UC1, cv::Scalar(0));
    const cv::Rect area = grown_within(zone.ink, static_cast<int>(std::lround(reach * zone.tolerance)), region);
    if (!area.empty()) mask(area).setTo(255);
    return mask;
}

SurfaceReading read_surface(const cv::Mat& crop_rgb, const cv::Mat& near_line, const GlyphZone& zone,
                            bool dark_ink, int stroke_limit) {
    SurfaceReading reading;
    reading.dark_ink = dark_ink;
    reading.ground = local_ground(crop_rgb, dark_ink, stroke_limit);
    reading.distance = distance_from(crop_rgb, reading.ground);
    reading.standing_out = standing_out(crop_rgb, reading.ground, reading.distance, dark_ink);
    reading.candidates = reading.standing_out & near_line;
    const cv::Mat in_zone = zone_mask(zone, crop_rgb.size());
    const cv::Mat zone_candidates = reading.candidates & in_zone;
    if (cv::countNonZero(zone_candidates) < MIN_STROKE_PIXELS) return reading;
    const double ink_distance = strongest_distance(zone_candidates, reading.distance, INK_COLOUR_SHARE);
    reading.strong = reading.standing_out & (reading.distance >= STRONG_SHARE * ink_distance);
    const cv::Mat strokes = reading.strong & near_line & in_zone;
    if (cv::countNonZero(strokes) < MIN_STROKE_PIXELS) return reading;
    reading.ink = ink_of_pieces(crop_rgb, strokes, reading.distance);
    const cv::Mat around = right_around(strokes, zone);
    if (cv::countNonZero(around) < MIN_AROUND_PIXELS) return reading;
    reading.around = median_colour(crop_rgb, around);
    reading.inklike_share = inklike_share_of(crop_rgb, around, reading.ink, reading.around);
    reading.usable = color_distance(reading.ink, reading.around) >= MIN_INK_CONTRAST;
    return reading;
}

std::optional<SurfaceReading> read_line_surface(const cv::Mat& crop_rgb, const cv::Mat& near_line,
                                                const GlyphZone& zone, int stroke_limit) {
    const auto clear = [](const SurfaceReading& reading) {
        return reading.usable && reading.inklike_share <= MAX_INKLIKE_SHARE;
    };
    // The side the ink's minority of the pixels suggests is read first; the other only when the
    // first leaves any doubt.
    SurfaceReading first = read_surface(crop_rgb, near_line, zone, ink_looks_dark(crop_rgb, zone), stroke_limit);
    if (clear(first) && first.inklike_share <= UNDOUBTED_INKLIKE_SHARE) return first;
    SurfaceReading second = read_surface(crop_rgb, near_line, zone, !first.dark_ink, stroke_limit);
    if (clear(first) && (!clear(second) || first.inklike_share <= second.inklike_share)) return first;
    if (clear(second)) return second;
    return std::nullopt;
}

Rgb strongest_colour(const cv::Mat& crop, const cv::Mat& marked, const cv::Mat& distance, double share) {
    struct Sample {
        float distance;
        Rgb colour;
    };
    std::vector<Sample> samples;
    const int channels = crop.channels();
    for (int y = 0; y < crop.rows; ++y) {
        const auto* mark = marked.ptr<std::uint8_t>(y);
        const auto* pixel = crop.ptr<std::uint8_t>(y);
        const auto* far = distance.ptr<float>(y);
        for (int x = 0; x < crop.cols; ++x) {
            if (mark[x] == 0) continue;
            const std::uint8_t* p = pixel + static_cast<std::ptrdiff_t>(x) * channels;
            samples.push_back({far[x], {p[0], p[1], p[2]}});
        }
    }
    if (samples.empty()) return {};
    const auto count = std::max<std::size_t>(1, static_cast<std::size_t>(share * static_cast<double>(samples.size())));
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(count - 1), samples.end(),
                     [](const Sample& a, const Sample& b) { return a.distance > b.distance; });
    long red = 0, green = 0, blue = 0;
    for (std::size_t i = 0; i < count; ++i) {
        red += samples[i].colour.red;
        green += samples[i].colour.green;
        blue += samples[i].colour.blue;
    }
    const long n = static_cast<long>(count);
    return {static_cast<int>(red / n), static_cast<int>(green / n), static_cast<int>(blue / n)};
}

}  // namespace tolvane::file_handlers::detail

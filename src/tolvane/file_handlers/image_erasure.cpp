#include "tolvane/file_handlers/image_erasure.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "platform/imaging/image.h"
#include "tolvane/file_handlers/image_glyph_pieces.h"
#include "tolvane/file_handlers/image_glyph_surface.h"
#include "tolvane/text_utils.h"

namespace tolvane::file_handlers {
namespace {

constexpr double LIGHT_TEXT_BACKGROUND_LUMA = 150.0;  // dark text above, light text below
// The soft edge of a glyph: resampling spreads each edge over a few pixels whose colour lies
// between the ink's and the ground's. Left in place, or taken by the inpainting as ground, these
// pixels redraw the glyphs' outlines. They reach this far from the ink in pixels of the picture
// read (its own anti-aliasing and that of the enlarging); on a noisy ground, growing farther would
// smooth the noise away.
constexpr double GLYPH_EDGE_MIN_DISTANCE = 6.0;
constexpr double SOFT_EDGE_SOURCE_PIXELS = 2.0;
// A soft edge differs from the ground by more than this many times the ground's own noise (the
// median distance from the ground of the pixels away from anything that stands out).
constexpr double NOISE_EDGE_FACTOR = 3.0;
// Strokes are thinner than this share of the line's full height (about a third of the type's
// size): what is wider is ground.
constexpr double STROKE_LIMIT_SHARE = 0.25;
// Room around the line's box for the soft edges at its ends, as a share of the box's height.
constexpr double ERASE_MARGIN_SHARE = 0.12;
constexpr int MIN_ERASE_MARGIN = 2;
// The erased pixels stay within the ink that OCR read, grown by this many times the margin (the
// reach of whole glyph pieces past it, and their soft edges).
constexpr double ERASE_REACH_MARGINS = 2.0;
// Glyphs cover less of their line's box than this; a "glyph" mask that covers more is a texture.
constexpr double MAX_GLYPH_SHARE = 0.5;
// The inpainting fills each pixel from the ground this far around it.
constexpr double INPAINT_RADIUS = 3.0;
// Where every pixel that the inpainting would draw from lies this close to its ground, the fill
// would be the ground within as much: the ground is put there directly, at a fraction of the cost.
constexpr int FLAT_DETAIL_TOLERANCE = 2;
// The text colour is the mean of the glyph pixels that differ most from the ground: this share
// of them, the strokes' cores rather than their edges.
constexpr double TEXT_COLOUR_CORE_SHARE = 0.25;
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

// The pixels of the box inside the line's polygon, or its whole box when it has none.
cv::Mat inside_line(const OCRLine& line, const detail::PixelBox& box, const detail::PixelBox& region) {
    cv::Mat inside(region.height(), region.width(), CV_8UC1, cv::Scalar(0));
    if (line.polygon.empty()) {
        inside(cv::Rect(box.left - region.left, box.upper - region.upper, box.width(), box.height())).setTo(255);
        return inside;
    }
    std::vector<cv::Point> points;
    for (const OCRPoint& point : line.polygon) {
        points.emplace_back(cvRound(in_int_range(point.x - region.left)),
                            cvRound(in_int_range(point.y - region.upper)));
    }
    cv::fillPoly(inside, std::vector<std::vector<cv::Point>>{points}, cv::Scalar(255));
    return inside;
}

// Grows the glyphs over their soft edges: step by step into neighbours that still differ a
// little from the ground, but are no other piece that stands out, then one pixel more for the
// faintest rim.
cv::Mat grown_over_edges(const cv::Mat& core, const cv::Mat& foreign, const cv::Mat& distance, int steps,
                         double edge_distance) {
    const cv::Mat edge = (distance >= edge_distance) & ~foreign;
    const cv::Mat step = cv::Mat::ones(3, 3, CV_8UC1);
    cv::Mat grown = core.clone();
    for (int i = 0; i < steps; ++i) {
        cv::Mat wider;
        cv::dilate(grown, wider, step);
        wider &= edge;
        wider |= grown;
        if (cv::countNonZero(wider != grown) == 0) break;
        grown = wider;
    }
    cv::dilate(grown, grown, step);
    return grown;
}

// The median of the marked colour distances, to a whole level; 0 when none is marked.
double median_within(const cv::Mat& distances, const cv::Mat& marked) {
    constexpr int LEVELS = 443;  // a colour distance is below sqrt(3) * 255
    int histogram[LEVELS] = {};
    long count = 0;
    for (int y = 0; y < distances.rows; ++y) {
        const auto* distance = distances.ptr<float>(y);
        const auto* mark = marked.ptr<std::uint8_t>(y);
        for (int x = 0; x < distances.cols; ++x) {
            if (mark[x] == 0) continue;
            ++histogram[std::min(LEVELS - 1, static_cast<int>(distance[x]))];
            ++count;
        }
    }
    long seen = 0;
    for (int level = 0; level < LEVELS; ++level) {
        seen += histogram[level];
        if (2 * seen > count) return level;
    }
    return 0;
}

// The ground the glyphs go back to and the mask of what is replaced: the glyphs grown over their
// soft edges. Both are measured against what lies around the glyphs and whatever else stands out,
// past their soft edges; the edges are taken as far as they stand out from the noise there.
void put_ground_and_mask(GlyphMask& glyphs, const cv::Mat& crop_rgb, const detail::SurfaceReading& reading,
                         const cv::Mat& core, const cv::Mat& foreign, int edge_steps, int stroke_limit) {
    cv::Mat excluded;
    cv::dilate(reading.standing_out | core, excluded, cv::Mat::ones(2 * edge_steps + 3, 2 * edge_steps + 3, CV_8UC1));
    glyphs.ground = detail::ground_without(crop_rgb, reading.ground, excluded, stroke_limit);
    glyphs.distance = detail::distance_from(crop_rgb, glyphs.ground);
    const double edge_distance =
        std::max(GLYPH_EDGE_MIN_DISTANCE, NOISE_EDGE_FACTOR * median_within(glyphs.distance, ~excluded));
    glyphs.mask = grown_over_edges(core, foreign, glyphs.distance, edge_steps, edge_distance);
}

// Where in its region a line's glyphs lie: the ink that OCR read across the line's box.
detail::GlyphZone glyph_zone(const OCRLine& line, const detail::OCRBox& box, const detail::PixelBox& region,
                             double margin, int image_width, int image_height) {
    const double top = line.ink_top.value_or(box.top), bottom = line.ink_bottom.value_or(box.bottom);
    const detail::PixelBox ink = detail::clamp_image_box({box.x0, top, box.x1, bottom}, region.right, region.lower);
    detail::GlyphZone zone;
    zone.ink = cv::Rect(ink.left - region.left, ink.upper - region.upper, ink.width(), ink.height()) &
               cv::Rect(0, 0, region.width(), region.height());
    zone.tolerance = static_cast<int>(margin);
    zone.cut[0] = region.left > 0;
    zone.cut[1] = region.upper > 0;
    zone.cut[2] = region.right < image_width;
    zone.cut[3] = region.lower < image_height;
    return zone;
}

// Whether the glyph pixels cover more of the line's box than any text does.
bool covers_most_of_box(const cv::Mat& core, const detail::PixelBox& line_box, const detail::PixelBox& region) {
    const cv::Rect box = cv::Rect(line_box.left - region.left, line_box.upper - region.upper, line_box.width(),
                                  line_box.height()) &
                         cv::Rect(0, 0, core.cols, core.rows);
    return !box.empty() && cv::countNonZero(core(box)) > MAX_GLYPH_SHARE * box.area();
}

// The detail of the region over its ground, 128 meaning none: what the inpainting fills in.
cv::Mat detail_over(const cv::Mat& region_rgba, const cv::Mat& ground) {
    cv::Mat detail(region_rgba.size(), CV_8UC3);
    for (int y = 0; y < region_rgba.rows; ++y) {
        const auto* pixel = region_rgba.ptr<cv::Vec4b>(y);
        const auto* under = ground.ptr<cv::Vec3b>(y);
        auto* out = detail.ptr<cv::Vec3b>(y);
        for (int x = 0; x < region_rgba.cols; ++x) {
            for (int c = 0; c < 3; ++c)
                out[x][c] = cv::saturate_cast<std::uint8_t>(pixel[x][c] - under[x][c] + 128);
        }
    }
    return detail;
}

// Whether every unmasked pixel within the inpainting's reach of the mask lies within the tolerance
// of its ground: a flat or graded ground that carries no detail of its own near the glyphs.
bool ground_is_plain_near(const cv::Mat& region_rgba, const cv::Mat& ground, const cv::Mat& mask) {
    const int reach = static_cast<int>(std::ceil(INPAINT_RADIUS)) + 1;
    cv::Mat near;
    cv::dilate(mask, near, cv::Mat::ones(2 * reach + 1, 2 * reach + 1, CV_8UC1));
    for (int y = 0; y < region_rgba.rows; ++y) {
        const auto* pixel = region_rgba.ptr<cv::Vec4b>(y);
        const auto* under = ground.ptr<cv::Vec3b>(y);
        const auto* within = near.ptr<std::uint8_t>(y);
        const auto* marked = mask.ptr<std::uint8_t>(y);
        for (int x = 0; x < region_rgba.cols; ++x) {
            if (within[x] == 0 || marked[x] != 0) continue;
            for (int c = 0; c < 3; ++c) {
                if (std::abs(pixel[x][c] - under[x][c]) > FLAT_DETAIL_TOLERANCE) return false;
            }
        }
    }
    return true;
}

// The masked pixels of the region become the ground plus the filled-in detail.
void put_back_over(cv::Mat& region_rgba, const cv::Mat& detail, const cv::Mat& ground, const cv::Mat& mask) {
    for (int y = 0; y < region_rgba.rows; ++y) {
        auto* pixel = region_rgba.ptr<cv::Vec4b>(y);
        const auto* filled = detail.ptr<cv::Vec3b>(y);
        const auto* under = ground.ptr<cv::Vec3b>(y);
        const auto* marked = mask.ptr<std::uint8_t>(y);
        for (int x = 0; x < region_rgba.cols; ++x) {
            if (marked[x] == 0) continue;
            for (int c = 0; c < 3; ++c)
                pixel[x][c] = cv::saturate_cast<std::uint8_t>(filled[x][c] + under[x][c] - 128);
        }
    }
}

bool translation_keeps_source(const OCRLine& line) {
    const std::string source_text = line.source_text.value_or("");  // the view below must not dangle
    const std::string_view source = strip_whitespace(source_text);
    const std::string_view translation = strip_whitespace(line.text);
    return !source.empty() && !translation.empty() && casefold(source) == casefold(translation);
}

}  // namespace

GlyphMask find_glyphs(const cv::Mat& reference, const OCRLine& line, double scale) {
    require_rgba(reference, "reference");
    const detail::OCRBox box = detail::line_erase_box(line);
    GlyphMask glyphs;
    const detail::PixelBox line_box = detail::clamp_image_box(box, reference.cols, reference.rows);
    if (line_box.empty()) return glyphs;
    const double margin =
        std::max<double>(MIN_ERASE_MARGIN, std::round(ERASE_MARGIN_SHARE * (box.bottom - box.top)));
    glyphs.box = detail::clamp_image_box({box.x0 - margin, box.top - margin, box.x1 + margin, box.bottom + margin},
                                         reference.cols, reference.rows);
    glyphs.background = detail::average_background_color(reference, box);

    cv::Mat crop_rgb;
    cv::cvtColor(reference(rect_of(glyphs.box)), crop_rgb, cv::COLOR_RGBA2RGB);
    const int stroke_limit = 2 * static_cast<int>(STROKE_LIMIT_SHARE * (box.bottom - box.top) / 2) + 3;
    // The glyphs lie inside the line's polygon (or box), which the engine drew around the ink it
    // saw; resampling spreads them a little past it. What stands out farther off is not theirs.
    cv::Mat near_line;
    const int reach = static_cast<int>(std::ceil(margin / 2));
    cv::dilate(inside_line(line, line_box, glyphs.box), near_line, cv::Mat::ones(2 * reach + 1, 2 * reach + 1, CV_8UC1));
    const detail::GlyphZone zone = glyph_zone(line, box, glyphs.box, margin, reference.cols, reference.rows);
    const std::optional<detail::SurfaceReading> reading =
        detail::read_line_surface(crop_rgb, near_line, zone, stroke_limit);
    if (!reading) return glyphs;

    const cv::Mat pieces = detail::glyph_pieces(*reading, crop_rgb, zone);
    // Joins strokes broken by anti-aliasing.
    cv::Mat core;
    cv::morphologyEx(pieces & near_line, core, cv::MORPH_CLOSE, cv::Mat::ones(2, 2, CV_8UC1));
    if (cv::countNonZero(core) == 0 || covers_most_of_box(core, line_box, glyphs.box)) return glyphs;
    // Growing stops at whatever else stands out: pieces that are no glyphs, and what lies beyond
    // the line.
    const cv::Mat foreign = ((reading->strong & ~pieces) | (reading->standing_out & ~near_line)) & ~core;
    const int edge_steps = std::min(static_cast<int>(margin),
                                    static_cast<int>(std::ceil(SOFT_EDGE_SOURCE_PIXELS * std::max(1.0, scale))));
    put_ground_and_mask(glyphs, crop_rgb, *reading, core, foreign, edge_steps, stroke_limit);
    glyphs.mask &= detail::zone_mask(zone, core.size(), ERASE_REACH_MARGINS);
    glyphs.whole = core & (pieces == detail::WHOLE_PIECE);
    glyphs.core = std::move(core);
    glyphs.readable = true;
    return glyphs;
}

Rgb glyph_colour(const cv::Mat& reference, const GlyphMask& glyphs) {
    if (glyphs.core.empty() || cv::countNonZero(glyphs.core) == 0) return detail::estimate_text_color(glyphs.background);
    return detail::strongest_colour(reference(rect_of(glyphs.box)), glyphs.core, glyphs.distance,
                                    TEXT_COLOUR_CORE_SHARE);
}

bool erase_glyphs(cv::Mat& working, const GlyphMask& glyphs) {
    require_rgba(working, "working");
    if (glyphs.mask.empty() || cv::countNonZero(glyphs.mask) == 0) return false;
    const cv::Rect area = rect_of(glyphs.box);
    if ((area & cv::Rect(0, 0, working.cols, working.rows)) != area) {
        throw std::invalid_argument("The glyphs lie outside the working image.");
    }
    cv::Mat region = working(area);
    if (!platform::imaging::has_transparency(platform::imaging::Image(region, platform::imaging::Mode::RGBA))) {
        // What the glyphs cover is the ground under them plus the detail around them: on a flat or
        // graded ground the ground alone; inpainting fills in the detail of a busy one.
        cv::Mat filled;
        if (ground_is_plain_near(region, glyphs.ground, glyphs.mask)) {
            filled = cv::Mat(region.size(), CV_8UC3, cv::Scalar::all(128));  // no detail
        } else {
            cv::inpaint(detail_over(region, glyphs.ground), glyphs.mask, filled, INPAINT_RADIUS,
                        cv::INPAINT_TELEA);
        }
        put_back_over(region, filled, glyphs.ground, glyphs.mask);
        return true;
    }
    // Over a transparent ground the erased pixels take the ground's transparency: colour and
    // opacity are filled premultiplied, so that the colour of invisible pixels adds nothing.
    std::vector<cv::Mat> channels;
    cv::split(region, channels);
    cv::Mat rgb, filled;
    cv::merge(std::vector<cv::Mat>{channels[0], channels[1], channels[2]}, rgb);
    cv::Mat premultiplied, alpha3;
    cv::merge(std::vector<cv::Mat>{channels[3], channels[3], channels[3]}, alpha3);
    cv::multiply(rgb, alpha3, premultiplied, 1.0 / 255.0);
    cv::Mat filled_alpha;
    cv::inpaint(premultiplied, glyphs.mask, filled, INPAINT_RADIUS, cv::INPAINT_TELEA);
    cv::inpaint(channels[3], glyphs.mask, filled_alpha, INPAINT_RADIUS, cv::INPAINT_TELEA);
    for (int y = 0; y < region.rows; ++y) {
        const std::uint8_t* marked = glyphs.mask.ptr<std::uint8_t>(y);
        for (int x = 0; x < region.cols; ++x) {
            if (marked[x] == 0) continue;
            const int a = filled_alpha.at<std::uint8_t>(y, x);
            const cv::Vec3b& colour = filled.at<cv::Vec3b>(y, x);
            cv::Vec4b& pixel = region.at<cv::Vec4b>(y, x);
            for (int c = 0; c < 3; ++c) pixel[c] = a == 0 ? 0 : cv::saturate_cast<std::uint8_t>(colour[c] * 255.0 / a);
            pixel[3] = static_cast<std::uint8_t>(a);
        }
    }
    return true;
}

Rgb estimate_region_text_color(const cv::Mat& image, const detail::OCRBox& box) {
    const Rgb background = detail::average_background_color(image, box);
    OCRLine line;
    line.x0 = box.x0;
    line.top = box.top;
    line.x1 = box.x1;
    line.bottom = box.bottom;
    const GlyphMask glyphs = find_glyphs(image, line);
    return glyphs.core.empty() ? detail::estimate_text_color(background) : glyph_colour(image, glyphs);
}

bool erase_text_glyphs(cv::Mat& working, const cv::Mat& reference, const OCRLine& line, double scale) {
    require_rgba(working, "working");
    require_rgba(reference, "reference");
    if (working.size() != reference.size()) {
        throw std::invalid_argument("The working and the reference image must have the same size.");
    }
    if (translation_keeps_source(line)) return false;
    return erase_glyphs(working, find_glyphs(reference, line, scale));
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

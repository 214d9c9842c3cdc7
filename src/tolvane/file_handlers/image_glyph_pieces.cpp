#include "tolvane/file_handlers/image_glyph_pieces.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace tolvane::file_handlers::detail {
namespace {

// A glyph piece reaches at least this share of the way from the ground to the ink, and its
// strongest pixels lie no farther than this share of the contrast off the line between the two
// colours: specks of noise and the ground's own texture fall short, an icon of another colour
// lies off the line. Grey text beside white text on a dark ground reaches far enough.
constexpr double MIN_PIECE_REACH = 0.3;
constexpr double MAX_PIECE_COLOUR_OFFSET = 0.2;
// A glyph piece, a dot or a comma as well, is at least this share of the line's letters (the
// median height of its pieces, each weighed by its height) wide or high: specks of a photo's
// texture are smaller. No glyph begins this share of the letters' height below the baseline or
// lower; an underscore begins higher.
constexpr double MIN_PIECE_SIZE_SHARE = 0.1;
constexpr double BELOW_BASELINE_SHARE = 0.25;
// A piece's own colour is that of its pixels at least this share as far from the ground as its
// farthest.
constexpr double PIECE_INK_SHARE = 0.8;
// The pieces that tell the ink's colour are the letters: pieces this share of their median height
// or more, and no taller than this share.
constexpr double MIN_LETTER_HEIGHT_SHARE = 0.25;
constexpr double MAX_LETTER_HEIGHT_SHARE = 1.6;

// Whether the piece reaches a side of the region beyond which the picture goes on.
bool runs_on(const cv::Rect& piece, const GlyphZone& zone, cv::Size region) {
    return (zone.cut[0] && piece.x == 0) || (zone.cut[1] && piece.y == 0) ||
           (zone.cut[2] && piece.x + piece.width == region.width) ||
           (zone.cut[3] && piece.y + piece.height == region.height);
}

// The median of the values, each weighed by its weight.
double weighed_median(std::vector<std::pair<double, double>> weighed) {
    std::sort(weighed.begin(), weighed.end());
    double total = 0;
    for (const auto& entry : weighed) total += entry.second;
    double seen = 0;
    for (const auto& [value, weight] : weighed) {
        seen += weight;
        if (2 * seen >= total) return value;
    }
    return weighed.empty() ? 0 : weighed.back().first;
}

// Takes out of the pieces kept those that no letter of the line is: specks far smaller than its
// letters, and pieces wholly below its baseline by more than a descender's gap (an icon under the
// words, which OCR took in with the letters above it).
void drop_pieces_unlike_letters(std::vector<std::uint8_t>& kept, const cv::Mat& stats) {
    const auto stat = [&](std::size_t i, int which) { return double(stats.at<int>(static_cast<int>(i), which)); };
    std::vector<std::pair<double, double>> heights;
    for (std::size_t i = 1; i < kept.size(); ++i) {
        if (kept[i] != 0) heights.emplace_back(stat(i, cv::CC_STAT_HEIGHT), stat(i, cv::CC_STAT_HEIGHT));
    }
    if (heights.empty()) return;
    const double letters = weighed_median(heights);
    std::vector<std::pair<double, double>> bottoms;  // of the letters, each weighed by its width
    for (std::size_t i = 1; i < kept.size(); ++i) {
        const double height = stat(i, cv::CC_STAT_HEIGHT);
        if (kept[i] == 0 || height < MIN_LETTER_HEIGHT_SHARE * letters || height > MAX_LETTER_HEIGHT_SHARE * letters)
            continue;
        bottoms.emplace_back(stat(i, cv::CC_STAT_TOP) + height, stat(i, cv::CC_STAT_WIDTH));
    }
    const double baseline = weighed_median(bottoms);
    for (std::size_t i = 1; i < kept.size(); ++i) {
        const bool speck = std::max(stat(i, cv::CC_STAT_WIDTH), stat(i, cv::CC_STAT_HEIGHT)) < MIN_PIECE_SIZE_SHARE * letters;
        const bool under = !bottoms.empty() && stat(i, cv::CC_STAT_TOP) >= baseline + BELOW_BASELINE_SHARE * letters;
        if (speck || under) kept[i] = 0;
    }
}

struct PieceColour {
    double offset[3] = {0, 0, 0};  // summed offsets from the ground of the pixels that reach toward the ink
    int strong = 0;                // the number of those pixels
};

struct Pieces {
    cv::Mat labels, stats, centroids;
    int count = 0;
    [[nodiscard]] cv::Rect box(int i) const {
        return {stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP), stats.at<int>(i, cv::CC_STAT_WIDTH),
                stats.at<int>(i, cv::CC_STAT_HEIGHT)};
    }
};

// The way from the ground's colour to the ink's.
struct InkWay {
    double way[3];
    double length2;
    InkWay(const Rgb& ink, const Rgb& ground)
        : way{double(ink.red - ground.red), double(ink.green - ground.green), double(ink.blue - ground.blue)},
          length2(way[0] * way[0] + way[1] * way[1] + way[2] * way[2]) {}
    // How far along the way an offset from the ground goes (1 at the ink).
    [[nodiscard]] double along(const double offset[3]) const {
        return (offset[0] * way[0] + offset[1] * way[1] + offset[2] * way[2]) / length2;
    }
    // Whether a piece's mean offset lies close enough to the way.
    [[nodiscard]] bool has_ink_colour(const PieceColour& colour) const {
        double mean[3];
        for (int c = 0; c < 3; ++c) mean[c] = colour.offset[c] / colour.strong;
        const double t = along(mean);
        double off2 = 0;
        for (int c = 0; c < 3; ++c) off2 += (mean[c] - t * way[c]) * (mean[c] - t * way[c]);
        return off2 <= MAX_PIECE_COLOUR_OFFSET * MAX_PIECE_COLOUR_OFFSET * length2;
    }
};

// Per piece, the offsets from the ground of its pixels that reach far enough toward the ink.
std::vector<PieceColour> piece_colours(const Pieces& pieces, const cv::Mat& crop_rgb, const cv::Mat& ground,
                                       const InkWay& way) {
    std::vector<PieceColour> colours(static_cast<std::size_t>(pieces.count));
    for (int y = 0; y < pieces.labels.rows; ++y) {
        const auto* label = pieces.labels.ptr<int>(y);
        const auto* pixel = crop_rgb.ptr<cv::Vec3b>(y);
        const auto* under = ground.ptr<cv::Vec3b>(y);
        for (int x = 0; x < pieces.labels.cols; ++x) {
            if (label[x] == 0) continue;
            const double offset[3] = {double(pixel[x][0] - under[x][0]), double(pixel[x][1] - under[x][1]),
                                      double(pixel[x][2] - under[x][2])};
            if (way.along(offset) < MIN_PIECE_REACH) continue;
            PieceColour& colour = colours[static_cast<std::size_t>(label[x])];
            for (int c = 0; c < 3; ++c) colour.offset[c] += offset[c];
            ++colour.strong;
        }
    }
    return colours;
}

}  // namespace

cv::Rect grown_within(const cv::Rect& rect, int by, cv::Size region) {
    const cv::Rect wider(rect.x - by, rect.y - by, rect.width + 2 * by, rect.height + 2 * by);
    return wider & cv::Rect(cv::Point(0, 0), region);
}

Rgb ink_of_pieces(const cv::Mat& crop_rgb, const cv::Mat& strokes, const cv::Mat& distance) {
    cv::Mat labels, stats, centroids;
    const int count = cv::connectedComponentsWithStats(strokes, labels, stats, centroids, 8, CV_32S);
    std::vector<float> farthest(static_cast<std::size_t>(count), 0.0F);
    for (int y = 0; y < labels.rows; ++y) {
        const auto* label = labels.ptr<int>(y);
        const auto* far = distance.ptr<float>(y);
        for (int x = 0; x < labels.cols; ++x) {
            float& most = farthest[static_cast<std::size_t>(label[x])];
            if (label[x] != 0) most = std::max(most, far[x]);
        }
    }
    std::vector<std::array<double, 4>> sums(static_cast<std::size_t>(count), {0, 0, 0, 0});
    for (int y = 0; y < labels.rows; ++y) {
        const auto* label = labels.ptr<int>(y);
        const auto* far = distance.ptr<float>(y);
        const auto* pixel = crop_rgb.ptr<cv::Vec3b>(y);
        for (int x = 0; x < labels.cols; ++x) {
            const auto i = static_cast<std::size_t>(label[x]);
            if (i == 0 || far[x] < PIECE_INK_SHARE * farthest[i]) continue;
            for (int c = 0; c < 3; ++c) sums[i][static_cast<std::size_t>(c)] += pixel[x][c];
            sums[i][3] += 1;
        }
    }
    const auto height_of = [&](std::size_t i) { return double(stats.at<int>(static_cast<int>(i), cv::CC_STAT_HEIGHT)); };
    std::vector<std::pair<double, double>> heights;
    for (std::size_t i = 1; i < sums.size(); ++i) {
        if (sums[i][3] > 0) heights.emplace_back(height_of(i), height_of(i));
    }
    const double letters = weighed_median(heights);
    int ink[3] = {0, 0, 0};
    for (std::size_t c = 0; c < 3; ++c) {
        std::vector<std::pair<double, double>> colours;
        for (std::size_t i = 1; i < sums.size(); ++i) {
            const double height = height_of(i);
            if (sums[i][3] == 0 || height < MIN_LETTER_HEIGHT_SHARE * letters ||
                height > MAX_LETTER_HEIGHT_SHARE * letters) {
                continue;
            }
            colours.emplace_back(sums[i][c] / sums[i][3], height);
        }
        ink[c] = static_cast<int>(std::lround(weighed_median(std::move(colours))));
    }
    return {ink[0], ink[1], ink[2]};
}

cv::Mat glyph_pieces(const SurfaceReading& reading, const cv::Mat& crop_rgb, const GlyphZone& zone) {
    Pieces pieces;
    pieces.count = cv::connectedComponentsWithStats(reading.strong, pieces.labels, pieces.stats, pieces.centroids, 8,
                                                    CV_32S);
    const InkWay way(reading.ink, reading.around);
    const std::vector<PieceColour> colours = piece_colours(pieces, crop_rgb, reading.ground, way);
    const cv::Rect allowed = grown_within(zone.ink, zone.tolerance, crop_rgb.size());
    // Whole pieces, or the part within the ink of a piece that runs on past it.
    std::vector<std::uint8_t> whole(static_cast<std::size_t>(pieces.count), 0), cut(whole.size(), 0);
    for (int i = 1; i < pieces.count; ++i) {
        const PieceColour& colour = colours[static_cast<std::size_t>(i)];
        if (colour.strong == 0 || !way.has_ink_colour(colour)) continue;
        const cv::Rect piece = pieces.box(i);
        const bool within = (piece & allowed) == piece && !runs_on(piece, zone, crop_rgb.size());
        (within ? whole : cut)[static_cast<std::size_t>(i)] = 1;
    }
    drop_pieces_unlike_letters(whole, pieces.stats);
    cv::Mat marked(pieces.labels.size(), CV_8UC1);
    for (int y = 0; y < marked.rows; ++y) {
        const auto* label = pieces.labels.ptr<int>(y);
        auto* out = marked.ptr<std::uint8_t>(y);
        const bool ink_row = y >= zone.ink.y && y < zone.ink.y + zone.ink.height;
        for (int x = 0; x < marked.cols; ++x) {
            const auto i = static_cast<std::size_t>(label[x]);
            const bool in_ink = ink_row && x >= zone.ink.x && x < zone.ink.x + zone.ink.width;
            out[x] = whole[i] != 0 ? WHOLE_PIECE : (in_ink && cut[i] != 0 ? CUT_PIECE : 0);
        }
    }
    return marked;
}

}  // namespace tolvane::file_handlers::detail

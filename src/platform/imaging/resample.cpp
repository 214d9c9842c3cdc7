#include "platform/imaging/resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tolvane::platform::imaging {
namespace {

double sinc(double x) {
    if (std::abs(x) < 1e-9) return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

double lanczos3(double x) {
    return std::abs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

double bicubic(double x) {
    constexpr double a = -0.5;
    x = std::abs(x);
    if (x < 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
    if (x < 2.0) return (((x - 5.0) * x + 8.0) * x - 4.0) * a;
    return 0.0;
}

// For each output index, the first input index it reads and the normalised weights, and the
// input samples under its own footprint, whose range bounds the result.
struct Taps {
    std::vector<int> first;
    std::vector<std::vector<float>> weights;
    std::vector<int> near_low, near_high;  // input indices near_low..near_high-1
};

Taps filter_taps(int in_size, int out_size, Resample filter) {
    const double support_base = filter == Resample::Lanczos ? 3.0 : 2.0;
    const double scale = static_cast<double>(in_size) / out_size;
    const double stretch = std::max(1.0, scale);
    const double support = support_base * stretch;
    Taps taps;
    taps.first.resize(static_cast<std::size_t>(out_size));
    taps.weights.resize(static_cast<std::size_t>(out_size));
    taps.near_low.resize(static_cast<std::size_t>(out_size));
    taps.near_high.resize(static_cast<std::size_t>(out_size));
    for (int i = 0; i < out_size; ++i) {
        const double centre = (i + 0.5) * scale;
        const int low = std::max(0, static_cast<int>(std::floor(centre - support)));
        const int high = std::min(in_size, static_cast<int>(std::ceil(centre + support)));
        std::vector<float> weights;
        double total = 0;
        for (int j = low; j < high; ++j) {
            const double x = (j + 0.5 - centre) / stretch;
            const double w = filter == Resample::Lanczos ? lanczos3(x) : bicubic(x);
            weights.push_back(static_cast<float>(w));
            total += w;
        }
        if (total != 0.0) {
            for (float& w : weights) w = static_cast<float>(w / total);
        }
        taps.first[static_cast<std::size_t>(i)] = low;
        const int near_low = std::clamp(static_cast<int>(std::floor(centre - 0.5 * stretch)), 0, in_size - 1);
        const int near_high = std::clamp(static_cast<int>(std::ceil(centre + 0.5 * stretch)), near_low + 1, in_size);
        taps.near_low[static_cast<std::size_t>(i)] = near_low;
        taps.near_high[static_cast<std::size_t>(i)] = near_high;
        taps.weights[static_cast<std::size_t>(i)] = std::move(weights);
    }
    return taps;
}

// Filters along the rows (horizontal) of a float matrix of CHANNELS channels.
template <int CHANNELS>
cv::Mat filter_rows_of(const cv::Mat& in, int out_width, const Taps& taps) {
    cv::Mat out(in.rows, out_width, in.type());
    for (int y = 0; y < in.rows; ++y) {
        const float* src = in.ptr<float>(y);
        float* dst = out.ptr<float>(y);
        for (int x = 0; x < out_width; ++x) {
            const auto column = static_cast<std::size_t>(x);
            const std::vector<float>& weights = taps.weights[column];
            const float* base = src + static_cast<std::size_t>(taps.first[column]) * CHANNELS;
            float sum[CHANNELS] = {};
            for (std::size_t k = 0; k < weights.size(); ++k) {
                for (int c = 0; c < CHANNELS; ++c) sum[c] += weights[k] * base[k * CHANNELS + c];
            }
            const auto near_low = static_cast<std::size_t>(taps.near_low[column]);
            const auto near_high = static_cast<std::size_t>(taps.near_high[column]);
            for (int c = 0; c < CHANNELS; ++c) {
                float lowest = src[near_low * CHANNELS + c], highest = lowest;
                for (std::size_t j = near_low + 1; j < near_high; ++j) {
                    lowest = std::min(lowest, src[j * CHANNELS + c]);
                    highest = std::max(highest, src[j * CHANNELS + c]);
                }
                dst[column * CHANNELS + c] = std::clamp(sum[c], lowest, highest);
            }
        }
    }
    return out;
}

cv::Mat filter_rows(const cv::Mat& in, int out_width, Resample filter) {
    const Taps taps = filter_taps(in.cols, out_width, filter);
    switch (in.channels()) {
        case 4:
            return filter_rows_of<4>(in, out_width, taps);
        case 3:
            return filter_rows_of<3>(in, out_width, taps);
        default:
            return filter_rows_of<1>(in, out_width, taps);
    }
}

// Filters along the columns (vertical), a row of weights at a time to stay cache-friendly.
cv::Mat filter_columns(const cv::Mat& in, int out_height, Resample filter) {
    const Taps taps = filter_taps(in.rows, out_height, filter);
    const int row_values = in.cols * in.channels();
    cv::Mat out(out_height, in.cols, in.type(), cv::Scalar::all(0));
    std::vector<float> lowest, highest;
    for (int y = 0; y < out_height; ++y) {
        float* dst = out.ptr<float>(y);
        const auto& weights = taps.weights[static_cast<std::size_t>(y)];
        const int first = taps.first[static_cast<std::size_t>(y)];
        for (std::size_t k = 0; k < weights.size(); ++k) {
            const float* src = in.ptr<float>(first + static_cast<int>(k));
            const float w = weights[k];
            for (int i = 0; i < row_values; ++i) dst[i] += w * src[i];
        }
        const int near_low = taps.near_low[static_cast<std::size_t>(y)];
        const int near_high = taps.near_high[static_cast<std::size_t>(y)];
        lowest.assign(in.ptr<float>(near_low), in.ptr<float>(near_low) + row_values);
        highest = lowest;
        for (int j = near_low + 1; j < near_high; ++j) {
            const float* src = in.ptr<float>(j);
            for (int i = 0; i < row_values; ++i) {
                lowest[static_cast<std::size_t>(i)] = std::min(lowest[static_cast<std::size_t>(i)], src[i]);
                highest[static_cast<std::size_t>(i)] = std::max(highest[static_cast<std::size_t>(i)], src[i]);
            }
        }
        for (int i = 0; i < row_values; ++i) {
            dst[i] = std::clamp(dst[i], lowest[static_cast<std::size_t>(i)], highest[static_cast<std::size_t>(i)]);
        }
    }
    return out;
}

void premultiply(cv::Mat& rgba) {
    for (int y = 0; y < rgba.rows; ++y) {
        auto* p = rgba.ptr<cv::Vec4f>(y);
        for (int x = 0; x < rgba.cols; ++x) {
            const float a = p[x][3] / 255.0f;
            p[x][0] *= a;
            p[x][1] *= a;
            p[x][2] *= a;
        }
    }
}

void unpremultiply(cv::Mat& rgba) {
    for (int y = 0; y < rgba.rows; ++y) {
        auto* p = rgba.ptr<cv::Vec4f>(y);
        for (int x = 0; x < rgba.cols; ++x) {
            const float alpha = std::clamp(p[x][3], 0.0f, 255.0f);
            const float a = alpha / 255.0f;
            for (int c = 0; c < 3; ++c) p[x][c] = a > 0 ? p[x][c] / a : 0.0f;
            p[x][3] = alpha;
        }
    }
}

}  // namespace

Image resize(const Image& image, int width, int height, Resample filter) {
    if (width < 1 || height < 1) throw ImageError("An image cannot be resized to less than one pixel");
    if (image.empty()) throw ImageError("An empty image cannot be resized");
    if (width == image.width() && height == image.height()) return image;
    cv::Mat values;
    image.pixels().convertTo(values, CV_MAKETYPE(CV_32F, image.pixels().channels()));
    const bool with_alpha = image.mode() == Mode::RGBA;
    if (with_alpha) premultiply(values);
    // The pass along the rows is the slower one: it runs on whichever height is the smaller.
    if (image.height() < height) {
        values = filter_rows(values, width, filter);
        values = filter_columns(values, height, filter);
    } else {
        values = filter_columns(values, height, filter);
        values = filter_rows(values, width, filter);
    }
    if (with_alpha) unpremultiply(values);
    cv::Mat out;
    values.convertTo(out, image.pixels().type());  // rounds and saturates to 0..255
    return {std::move(out), image.mode()};
}

}  // namespace tolvane::platform::imaging

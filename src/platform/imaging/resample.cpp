#include "platform/imaging/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>

#include "platform/parallel/parallel.h"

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

// Filters one row of CHANNELS-channel samples horizontally.
template <int CHANNELS>
void filter_row_of(const float* src, float* dst, int out_width, const Taps& taps) {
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

void filter_row(const float* src, float* dst, int out_width, int channels, const Taps& taps) {
    switch (channels) {
        case 4:
            return filter_row_of<4>(src, dst, out_width, taps);
        case 3:
            return filter_row_of<3>(src, dst, out_width, taps);
        default:
            return filter_row_of<1>(src, dst, out_width, taps);
    }
}

// One input row as float samples, colour premultiplied by alpha when asked.
void load_row(const cv::Mat& image, int y, bool premultiplied, float* out) {
    const std::uint8_t* src = image.ptr<std::uint8_t>(y);
    const int values = image.cols * image.channels();
#pragma omp simd
    for (int i = 0; i < values; ++i) out[i] = static_cast<float>(src[i]);
    if (!premultiplied) return;
    for (int x = 0; x < image.cols; ++x) {
        float* p = out + 4 * x;
        const float a = p[3] / 255.0f;
        p[0] *= a;
        p[1] *= a;
        p[2] *= a;
    }
}

void unpremultiply_row(float* row, int width) {
    for (int x = 0; x < width; ++x) {
        float* p = row + 4 * x;
        const float alpha = std::clamp(p[3], 0.0f, 255.0f);
        const float a = alpha / 255.0f;
        for (int c = 0; c < 3; ++c) p[c] = a > 0 ? p[c] / a : 0.0f;
        p[3] = alpha;
    }
}

// The rows that the vertical filter reads, made on demand (loaded, or loaded and filtered along
// the row) and kept while later output rows still read them. Output rows are made in order, so
// the rows read only move forward and a ring of the filter's largest footprint holds them all.
class RowWindow {
public:
    using Maker = std::function<void(int row, float* out)>;

    RowWindow(int values, int capacity, Maker make)
        : values_(static_cast<std::size_t>(values)),
          rows_(static_cast<std::size_t>(capacity), -1),
          storage_(values_ * rows_.size()),
          make_(std::move(make)) {}

    const float* row(int index) {
        const std::size_t slot = static_cast<std::size_t>(index) % rows_.size();
        float* data = storage_.data() + slot * values_;
        if (rows_[slot] != index) {
            make_(index, data);
            rows_[slot] = index;
        }
        return data;
    }

private:
    std::size_t values_;
    std::vector<int> rows_;  // which row each slot holds
    std::vector<float> storage_;
    Maker make_;
};

int largest_footprint(const Taps& taps) {
    std::size_t largest = 1;
    for (const auto& weights : taps.weights) largest = std::max(largest, weights.size());
    return static_cast<int>(largest);
}

// Output row y of the vertical filter over the window's rows, kept within the range of the rows
// under its own footprint.
void combine_rows(RowWindow& window, const Taps& taps, int y, int values, float* dst,
                  std::vector<float>& lowest, std::vector<float>& highest) {
    std::fill(dst, dst + values, 0.0f);
    const auto& weights = taps.weights[static_cast<std::size_t>(y)];
    const int first = taps.first[static_cast<std::size_t>(y)];
    for (std::size_t k = 0; k < weights.size(); ++k) {
        const float* src = window.row(first + static_cast<int>(k));
        const float w = weights[k];
        // Each sample's sum keeps its order; only distinct samples are computed side by side.
#pragma omp simd
        for (int i = 0; i < values; ++i) dst[i] += w * src[i];
    }
    const int near_low = taps.near_low[static_cast<std::size_t>(y)];
    const int near_high = taps.near_high[static_cast<std::size_t>(y)];
    const float* near = window.row(near_low);
    lowest.assign(near, near + values);
    highest = lowest;
    for (int j = near_low + 1; j < near_high; ++j) {
        const float* src = window.row(j);
#pragma omp simd
        for (int i = 0; i < values; ++i) {
            lowest[static_cast<std::size_t>(i)] = std::min(lowest[static_cast<std::size_t>(i)], src[i]);
            highest[static_cast<std::size_t>(i)] = std::max(highest[static_cast<std::size_t>(i)], src[i]);
        }
    }
#pragma omp simd
    for (int i = 0; i < values; ++i) {
        dst[i] =
            std::clamp(dst[i], lowest[static_cast<std::size_t>(i)], highest[static_cast<std::size_t>(i)]);
    }
}

// Both passes of a resize, done output row by output row, so that only a few rows are ever held
// in floating point. The pass along the rows is the slower one: it runs on whichever height is
// the smaller, before the vertical pass when enlarging and after it when reducing.
class RowResizer {
public:
    RowResizer(const Image& image, int width, int height, Resample filter)
        : in_(image.pixels()),
          channels_(in_.channels()),
          width_(width),
          // Opaque colour needs no premultiplying: every alpha stays 255 exactly, since each result
          // is held within the range of the samples under it.
          premultiplied_(has_transparency(image)),
          rows_first_(image.height() < height),
          horizontal_(filter_taps(in_.cols, width, filter)),
          vertical_(filter_taps(in_.rows, height, filter)),
          out_(height, width, in_.type()) {}

    int height() const { return out_.rows; }

    // Output rows begin..end-1; distinct ranges may be made on separate threads.
    void make_rows(int begin, int end) {
        const int in_values = in_.cols * channels_, out_values = width_ * channels_;
        std::vector<float> loaded(static_cast<std::size_t>(in_values));
        std::vector<float> combined(static_cast<std::size_t>(rows_first_ ? out_values : in_values));
        std::vector<float> row(static_cast<std::size_t>(out_values));
        std::vector<float> lowest, highest;
        RowWindow window = rows_first_
                               ? RowWindow(out_values, largest_footprint(vertical_),
                                           [&](int y, float* out) {
                                               load_row(in_, y, premultiplied_, loaded.data());
                                               filter_row(loaded.data(), out, width_, channels_, horizontal_);
                                           })
                               : RowWindow(in_values, largest_footprint(vertical_),
                                           [&](int y, float* out) { load_row(in_, y, premultiplied_, out); });
        for (int y = begin; y < end; ++y) {
            if (rows_first_) {
                combine_rows(window, vertical_, y, out_values, row.data(), lowest, highest);
            } else {
                combine_rows(window, vertical_, y, in_values, combined.data(), lowest, highest);
                filter_row(combined.data(), row.data(), width_, channels_, horizontal_);
            }
            if (premultiplied_) unpremultiply_row(row.data(), width_);
            const cv::Mat samples(1, width_, CV_MAKETYPE(CV_32F, channels_), row.data());
            cv::Mat target = out_.row(y);
            samples.convertTo(target, out_.type());  // rounds and saturates to 0..255
        }
    }

    Image take(Mode mode) { return {std::move(out_), mode}; }

private:
    const cv::Mat& in_;
    int channels_;
    int width_;
    bool premultiplied_;
    bool rows_first_;
    Taps horizontal_, vertical_;
    cv::Mat out_;
};

// Output rows per band of work: enough that refilling a band's window costs little.
constexpr int MIN_BAND_ROWS = 32;
// Bands per thread, so that a thread slowed by other work on the machine leaves its share to
// the others.
constexpr int BANDS_PER_THREAD = 3;

}  // namespace

Image resize(const Image& image, int width, int height, Resample filter, int threads) {
    if (width < 1 || height < 1) throw ImageError("An image cannot be resized to less than one pixel");
    if (image.empty()) throw ImageError("An empty image cannot be resized");
    if (width == image.width() && height == image.height()) return image;
    RowResizer resizer(image, width, height, filter);
    const int bands = threads <= 1 ? 1 : std::clamp(height / MIN_BAND_ROWS, 1, threads * BANDS_PER_THREAD);
    parallel::for_each_index(static_cast<std::size_t>(bands), threads, [&](std::size_t band) {
        const auto index = static_cast<long long>(band);
        resizer.make_rows(static_cast<int>(index * height / bands),
                          static_cast<int>((index + 1) * height / bands));
    });
    return resizer.take(image.mode());
}

}  // namespace tolvane::platform::imaging

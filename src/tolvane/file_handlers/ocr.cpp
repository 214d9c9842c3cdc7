#include "tolvane/file_handlers/ocr.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <stdexcept>

#include "platform/ocr/reader.h"
#include "tolvane/file_handlers/ocr_image.h"
#include "tolvane/file_handlers/ocr_languages.h"
#include "tolvane/file_handlers/ocr_line_box.h"
#include "tolvane/file_handlers/ocr_readers.h"
#include "tolvane/text_utils.h"
#include "tolvane/utils.h"

namespace fs = std::filesystem;

namespace tolvane::file_handlers {
namespace detail {
namespace {

constexpr double UNIT_SCALE_TOLERANCE = 0.000001;
constexpr std::size_t MAX_LINE_SCORE = 24;

bool all_finite(const std::vector<OCRPoint>& points) {
    return std::all_of(points.begin(), points.end(),
                       [](const OCRPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

void scale_optional(std::optional<double>& value, double scale) {
    if (value) *value *= scale;
}

std::vector<OCRPoint> points_of(const platform::ocr::ReadItem& item) {
    std::vector<OCRPoint> points;
    points.reserve(item.box.size());
    for (const auto& point : item.box) points.push_back({point.x, point.y});
    return points;
}

std::string failure_text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown failure";
    }
}

bool is_text_line(const OCRLine& line) {
    return line.confidence.value_or(1.0) >= MIN_TEXT_LINE_CONFIDENCE;
}

[[noreturn]] void throw_engine_required(const std::string& reason) {
    throw std::runtime_error(std::string(OCR_ENGINE_REQUIRED_MESSAGE) + ": " + reason);
}

}  // namespace

int ocr_thread_count(const BatchSettings* settings) {
    return settings ? std::max(1, settings->threads) : 1;
}

std::vector<OCRPoint> normalize_ocr_polygon(const std::vector<OCRPoint>& points) {
    if (points.size() < 4) return {};
    return {points.begin(), points.begin() + 4};
}

OCRBox normalize_ocr_box(const std::vector<OCRPoint>& points) {
    OCRBox box{points.front().x, points.front().y, points.front().x, points.front().y};
    for (const OCRPoint& point : points) {
        box.x0 = std::min(box.x0, point.x);
        box.x1 = std::max(box.x1, point.x);
        box.top = std::min(box.top, point.y);
        box.bottom = std::max(box.bottom, point.y);
    }
    return box;
}

void append_ocr_line(std::vector<OCRLine>& lines, const std::vector<OCRPoint>& box, std::string_view text,
                     std::optional<double> confidence) {
    const std::string_view stripped = strip_whitespace(text);
    if (stripped.empty() || box.empty() || !all_finite(box)) return;
    const OCRBox bounds = normalize_ocr_box(box);
    OCRLine line;
    line.x0 = bounds.x0;
    line.top = bounds.top;
    line.x1 = bounds.x1;
    line.bottom = bounds.bottom;
    line.text = std::string(stripped);
    line.font_size = std::max(10.0, bounds.bottom - bounds.top);
    line.polygon = normalize_ocr_polygon(box);
    line.confidence = confidence;
    lines.push_back(std::move(line));
}

std::vector<OCRPoint> scale_polygon(const std::vector<OCRPoint>& polygon, double scale) {
    std::vector<OCRPoint> scaled;
    scaled.reserve(polygon.size());
    for (const OCRPoint& point : polygon) scaled.push_back({point.x * scale, point.y * scale});
    return scaled;
}

OCRLine scale_ocr_line(const OCRLine& line, double scale) {
    OCRLine scaled = line;
    scaled.x0 *= scale;
    scaled.top *= scale;
    scaled.x1 *= scale;
    scaled.bottom *= scale;
    scaled.font_size *= scale;
    scale_optional(scaled.block_x0, scale);
    scale_optional(scaled.block_x1, scale);
    scale_optional(scaled.block_top, scale);
    scale_optional(scaled.block_bottom, scale);
    scaled.polygon = scale_polygon(line.polygon, scale);
    return scaled;
}

double ocr_result_score(const std::vector<OCRLine>& lines) {
    double score = 0;
    for (const OCRLine& line : lines) {
        const auto characters =
            static_cast<double>(std::min(MAX_LINE_SCORE, non_space_character_count(line.text)));
        score += characters * line.confidence.value_or(1.0);
    }
    return score;
}

std::vector<OCRLine> extract_ocr_lines_direct(const std::string& image_path, std::string_view language,
                                              int threads) {
    const std::shared_ptr<OCRReader> reader = ocr_reader(ocr_languages(language), std::max(1, threads));
    std::vector<OCRLine> lines;
    for (const platform::ocr::ReadItem& item : reader->read_file(image_path)) {
        append_ocr_line(lines, points_of(item), item.text, item.confidence);
    }
    std::erase_if(lines, [](const OCRLine& line) { return !is_text_line(line); });
    if (lines.empty()) throw OCRNoTextError();
    for (OCRLine& line : lines) widen_to_line_band(line);
    std::stable_sort(lines.begin(), lines.end(), [](const OCRLine& a, const OCRLine& b) {
        return a.top != b.top ? a.top < b.top : a.x0 < b.x0;
    });
    return lines;
}

std::vector<OCRLine> best_ocr_result(const std::vector<OCRImageVariant>& variants,
                                     const std::vector<std::string>& languages, const OCRRun& run) {
    std::optional<std::vector<OCRLine>> best;
    double best_score = -1;
    std::exception_ptr last_failure;
    bool engine_read = false;  // some run worked, whether or not it found text
    for (const OCRImageVariant& variant : variants) {
        for (const std::string& language : languages) {
            try {
                std::vector<OCRLine> lines = scale_ocr_lines(run(variant.path, language), variant.scale);
                engine_read = true;
                const double score = ocr_result_score(lines);
                if (score > best_score) {
                    best_score = score;
                    best = std::move(lines);
                }
            } catch (const OCRNoTextError&) {
                engine_read = true;
            } catch (...) {
                last_failure = std::current_exception();
            }
        }
    }
    if (best) return std::move(*best);
    // A picture without text is not a missing engine.
    if (engine_read || !last_failure) throw OCRNoTextError();
    throw_engine_required(failure_text(last_failure));
}

}  // namespace detail

std::vector<OCRLine> scale_ocr_lines(const std::vector<OCRLine>& lines, double scale) {
    if (std::abs(scale - 1.0) < detail::UNIT_SCALE_TOLERANCE) return lines;
    std::vector<OCRLine> scaled;
    scaled.reserve(lines.size());
    for (const OCRLine& line : lines) scaled.push_back(detail::scale_ocr_line(line, scale));
    return scaled;
}

std::vector<OCRLine> extract_ocr_lines_from_image(const std::string& source_path,
                                                  std::string_view source_language,
                                                  const BatchSettings* settings) {
    std::optional<TemporaryDirectory> scratch;
    try {
        scratch.emplace("tolvane_ocr_");
    } catch (const std::exception& error) {
        detail::throw_engine_required(error.what());
    }
    std::vector<detail::OCRImageVariant> variants{{source_path, 1.0}};
    const fs::path prepared = fs::path(scratch->path()) / "preprocessed.png";
    try {
        detail::preprocess_ocr_image(source_path, prepared);
        variants.push_back({prepared.string(), 0.5});
    } catch (const std::exception&) {
        // The file itself is still read.
    }
    const int threads = detail::ocr_thread_count(settings);
    return detail::best_ocr_result(variants, detail::ocr_language_candidates(source_language),
                                   [threads](const std::string& path, const std::string& language) {
                                       return detail::extract_ocr_lines_direct(path, language, threads);
                                   });
}

}  // namespace tolvane::file_handlers

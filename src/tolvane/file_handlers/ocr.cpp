/*
 * Reads the text lines of an image by running the OCR engine on every pair of picture variant and
 * language candidate, and keeps the result that scores best. extract_ocr_lines_from_image decodes
 * the file. extract_ocr_lines_from_picture then builds the source variant at scale 1 and, when
 * preparation succeeds, a prepared variant at scale 0.5, readies each language's reader, and
 * passes a run function to best_ocr_result. run_all makes the runs, possibly side by side, and
 * stores each outcome at its own index, so the choice does not depend on which run finishes first.
 * Each run turns the engine's items into lines through text_lines_of and scales them back to
 * source pixels.
 */
#include "tolvane/file_handlers/ocr.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "platform/imaging/codecs.h"
#include "platform/ocr/reader.h"
#include "platform/parallel/parallel.h"
#include "tolvane/file_handlers/ocr_frame_marks.h"
#include "tolvane/file_handlers/ocr_image.h"
#include "tolvane/file_handlers/ocr_languages.h"
#include "tolvane/file_handlers/ocr_line_box.h"
#include "tolvane/file_handlers/ocr_readers.h"
#include "tolvane/text_utils.h"

namespace tolvane::file_handlers {
namespace detail {
namespace {

// Scales within this distance of 1 count as 1, so scale_ocr_lines returns the lines as they are
// instead of multiplying by a number close to one.
constexpr double UNIT_SCALE_TOLERANCE = 0.000001;
// Caps the characters one line adds to the score, so one long line cannot outweigh many short
// ones; a 40-character line at confidence 0.9 adds 24 * 0.9 = 21.6.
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

// Rethrows the captured failure to get its message; anything not derived from std::exception
// becomes "unknown failure". The pointer must be non-null, and best_ocr_result calls this only
// after some run has set last_failure.
std::string failure_text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown failure";
    }
}

// A line without a confidence counts as text, because the missing value is taken as 1.0.
bool is_text_line(const OCRLine& line) {
    return line.confidence.value_or(1.0) >= MIN_TEXT_LINE_CONFIDENCE;
}

[[noreturn]] void throw_engine_required(const std::string& reason) {
    throw std::runtime_error(std::string(OCR_ENGINE_REQUIRED_MESSAGE) + ": " + reason);
}

// Widens to long long before multiplying, so the product of two int dimensions cannot overflow
// int.
long long pixel_count(const platform::imaging::Image& picture) {
    return static_cast<long long>(picture.width()) * picture.height();
}

}  // namespace

int ocr_thread_count(const BatchSettings* settings) {
    return settings ? std::max(1, settings->threads) : 1;
}

std::vector<OCRPoint> normalize_ocr_polygon(const std::vector<OCRPoint>& points) {
    if (points.size() < 4) return {};
    return {points.begin(), points.begin() + 4};
}

// The points must not be empty, since front() is read before the loop; append_ocr_line rejects an
// empty box before it calls this.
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
    // The text is stripped before the empty check, so a text of only white space adds no line.
    const std::string_view stripped = strip_whitespace(text);
    if (stripped.empty() || box.empty() || !all_finite(box)) return;
    const OCRBox bounds = normalize_ocr_box(box);
    OCRLine line;
    line.x0 = bounds.x0;
    line.top = bounds.top;
    line.x1 = bounds.x1;
    line.bottom = bounds.bottom;
    line.text = std::string(stripped);
    // The font size is the box's height, at least 10: a box from y=100 to 106 gives 10, and one
    // from 100 to 130 gives 30.
    line.font_size = std::max(10.0, bounds.bottom - bounds.top);
    // The bounds above come from all the points, while the polygon keeps only the first four, or
    // stays empty for fewer than four.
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
    scale_optional(scaled.ink_top, scale);
    scale_optional(scaled.ink_bottom, scale);
    scaled.polygon = scale_polygon(line.polygon, scale);
    for (OCRWord& word : scaled.words) {
        word.x0 *= scale;
        word.top *= scale;
        word.x1 *= scale;
        word.bottom *= scale;
    }
    return scaled;
}

// A line "Hello world" (10 non-space characters) at 0.9 plus a 30-character line without a
// confidence scores 10 * 0.9 + 24 * 1 = 33.
double ocr_result_score(const std::vector<OCRLine>& lines) {
    double score = 0;
    for (const OCRLine& line : lines) {
        const auto characters =
            static_cast<double>(std::min(MAX_LINE_SCORE, non_space_character_count(line.text)));
        score += characters * line.confidence.value_or(1.0);
    }
    return score;
}

namespace {

// The engine's items as lines: those that are text, each widened to its full height, in order.
std::vector<OCRLine> text_lines_of(const std::vector<platform::ocr::ReadItem>& items) {
    std::vector<OCRLine> lines;
    for (const platform::ocr::ReadItem& item : items) {
        // The item is const, so the text, box and symbols are copied before drop_frame_marks edits
        // them.
        std::string text = item.text;
        std::vector<OCRPoint> box = points_of(item);
        std::vector<platform::ocr::ReadSymbol> symbols = item.symbols;
        drop_frame_marks(text, box, symbols);
        // Words are attached only when append_ocr_line really added a line, so an item that adds
        // nothing never puts its words on the previous item's line.
        const std::size_t before = lines.size();
        append_ocr_line(lines, box, text, item.confidence);
        if (lines.size() > before) lines.back().words = words_of(symbols);
    }
    // Because lines below the confidence threshold are dropped before the emptiness check, a
    // picture that yields only such lines throws OCRNoTextError, which counts as no text rather
    // than as a failure.
    std::erase_if(lines, [](const OCRLine& line) { return !is_text_line(line); });
    if (lines.empty()) throw OCRNoTextError();
    // Widening comes before sorting, so the order uses the widened tops.
    for (OCRLine& line : lines) widen_to_line_band(line);
    // The sort is stable, so lines with the same top and x0 keep the engine's order.
    std::stable_sort(lines.begin(), lines.end(), [](const OCRLine& a, const OCRLine& b) {
        return a.top != b.top ? a.top < b.top : a.x0 < b.x0;
    });
    return lines;
}

std::shared_ptr<OCRReader> reader_for(std::string_view language, int threads) {
    return ocr_reader(ocr_languages(language), std::max(1, threads));
}

// What one run gave: its lines (scaled to the source), or that it read no text, or its failure.
struct RunOutcome {
    std::optional<std::vector<OCRLine>> lines;
    bool read = false;  // the engine read the picture, whether or not it found text
    std::exception_ptr failure;
};

RunOutcome run_outcome(const OCRRun& run, const OCRImageVariant& variant, const std::string& language) {
    RunOutcome outcome;
    try {
        // Scaling happens inside the run, so each outcome already holds coordinates in the source
        // image's pixels.
        outcome.lines = scale_ocr_lines(run(variant.path, language), variant.scale);
        outcome.read = true;
    } catch (const OCRNoTextError&) {
        outcome.read = true;
    } catch (...) {
        // Every other exception is captured instead of propagated, so one failing run cannot stop
        // the runs on other threads.
        outcome.failure = std::current_exception();
    }
    return outcome;
}

// The runs' outcomes in the order variant by variant, language by language; side by side on
// several threads, the largest pictures first, as many at once as fit in the memory budget.
std::vector<RunOutcome> run_all(const std::vector<OCRImageVariant>& variants,
                                const std::vector<std::string>& languages, const OCRRun& run, int threads) {
    // Holds pointers into the caller's variants and languages, which outlive the parallel loop
    // below.
    struct Run {
        const OCRImageVariant* variant;
        const std::string* language;
    };
    std::vector<Run> runs;
    for (const OCRImageVariant& variant : variants) {
        for (const std::string& language : languages) runs.push_back({&variant, &language});
    }
    // Sized up front, and each run writes only its own slot, so threads never share an element and
    // the result order stays variant by variant, language by language.
    std::vector<RunOutcome> outcomes(runs.size());
    std::vector<std::size_t> order(runs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Only the order of starting changes; a stable sort keeps pictures of equal size in run order,
    // and with one thread the runs keep their built order.
    if (threads > 1) {
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return runs[a].variant->pixels > runs[b].variant->pixels;
        });
    }
    // costs[k] belongs to run order[k], the index the callback receives as k. A 1000x800 picture
    // costs 800000 * 10 = 8000000 bytes against the 768 MiB budget; a negative pixel count costs
    // 0.
    std::vector<std::size_t> costs;
    for (const std::size_t index : order) {
        costs.push_back(
            static_cast<std::size_t>(std::max(0LL, runs[index].variant->pixels) * OCR_RUN_BYTES_PER_PIXEL));
    }
    platform::parallel::for_each_index_within(
        costs, static_cast<std::size_t>(OCR_RUNS_MEMORY_BUDGET), threads, [&](std::size_t k) {
            const Run& chosen = runs[order[k]];
            outcomes[order[k]] = run_outcome(run, *chosen.variant, *chosen.language);
        });
    return outcomes;
}

}  // namespace

std::vector<OCRLine> extract_ocr_lines_direct(const std::string& image_path, std::string_view language,
                                              int threads) {
    return text_lines_of(reader_for(language, threads)->read_file(image_path));
}

std::vector<OCRLine> extract_ocr_lines_direct(const platform::imaging::Image& picture,
                                              std::string_view language, int threads) {
    return text_lines_of(reader_for(language, threads)->read_image(picture));
}

std::vector<OCRLine> best_ocr_result(const std::vector<OCRImageVariant>& variants,
                                     const std::vector<std::string>& languages, const OCRRun& run,
                                     int threads) {
    std::optional<std::vector<OCRLine>> best;
    // Starting below any possible score means the first run with lines is taken even when it
    // scores 0.
    double best_score = -1;
    std::exception_ptr last_failure;
    bool engine_read = false;  // some run worked, whether or not it found text
    for (RunOutcome& outcome : run_all(variants, languages, run, threads)) {
        // One run that read the picture is enough to turn a final "no lines" into OCRNoTextError
        // instead of the engine-required error.
        engine_read = engine_read || outcome.read;
        // This is the last failure in run order, not in finishing order, so the message does not
        // depend on thread timing.
        if (outcome.failure) last_failure = outcome.failure;
        if (!outcome.lines) continue;
        const double score = ocr_result_score(*outcome.lines);
        // Strictly greater, so on a tie the earlier run in variant-then-language order wins.
        if (score > best_score) {
            best_score = score;
            best = std::move(outcome.lines);
        }
    }
    if (best) return std::move(*best);
    // A picture without text is not a missing engine.
    if (engine_read || !last_failure) throw OCRNoTextError();
    throw_engine_required(failure_text(last_failure));
}

}  // namespace detail

std::vector<OCRLine> scale_ocr_lines(const std::vector<OCRLine>& lines, double scale) {
    // For a scale of 1.0 the lines come back as an unchanged copy.
    if (std::abs(scale - 1.0) < detail::UNIT_SCALE_TOLERANCE) return lines;
    std::vector<OCRLine> scaled;
    scaled.reserve(lines.size());
    for (const OCRLine& line : lines) scaled.push_back(detail::scale_ocr_line(line, scale));
    return scaled;
}

std::vector<OCRLine> extract_ocr_lines_from_picture(const platform::imaging::Image& picture,
                                                    const std::string& source_path,
                                                    std::string_view source_language,
                                                    const BatchSettings* settings) {
    const int threads = detail::ocr_thread_count(settings);
    // Both pictures are made once and shared by the runs, which only read them; a grey or colour
    // picture is read as it is.
    const bool opaque = picture.mode() != platform::imaging::Mode::RGBA;
    const platform::imaging::Image converted =
        opaque ? platform::imaging::Image() : platform::ocr::reading_page(picture);
    const platform::imaging::Image& page = opaque ? picture : converted;
    // The source variant's pixel count is that of the picture actually read, so the memory cost in
    // run_all matches it.
    std::vector<detail::OCRImageVariant> variants{{source_path, 1.0, detail::pixel_count(page)}};
    platform::imaging::Image prepared;
    // When preparation throws, only the source variant is run for each language.
    try {
        prepared = detail::prepared_ocr_image(picture, threads);
        // The prepared copy is twice the size, so 0.5 maps its coordinates back to source pixels;
        // the path suffix only has to differ from source_path.
        variants.push_back({source_path + " (prepared)", 0.5, detail::pixel_count(prepared)});
    } catch (const std::exception&) {
        // The picture itself is still read.
    }
    // Every engine a run needs is loaded before any run reads.
    const std::vector<std::string> languages = detail::ocr_language_candidates(source_language);
    for (const std::string& language : languages) {
        try {
            detail::reader_for(language, threads)
                ->prepare_reads(std::min(threads, static_cast<int>(variants.size())));
        } catch (const std::exception&) {
            // The runs with this language fail on their own.
        }
    }
    return detail::best_ocr_result(
        variants, languages,
        [&](const std::string& path, const std::string& language) {
            // The run chooses its picture by path: source_path gives page, and any other path
            // gives prepared. Both are captured by reference and outlive best_ocr_result.
            const platform::imaging::Image& read = path == source_path ? page : prepared;
            return detail::extract_ocr_lines_direct(read, language, threads);
        },
        threads);
}

std::vector<OCRLine> extract_ocr_lines_from_image(const std::string& source_path,
                                                  std::string_view source_language,
                                                  const BatchSettings* settings) {
    platform::imaging::Image picture;
    try {
        // A file that cannot be decoded becomes the engine-required error, naming the file and the
        // decoder's message.
        picture = platform::imaging::open_image(source_path);
    } catch (const std::exception& error) {
        detail::throw_engine_required("The OCR engine could not read the image " + source_path + " (" +
                                      error.what() + ")");
    }
    return extract_ocr_lines_from_picture(picture, source_path, source_language, settings);
}

}  // namespace tolvane::file_handlers

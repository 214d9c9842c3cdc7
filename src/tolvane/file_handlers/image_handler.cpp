/*
 * Translates the text in a picture and writes the result beside the destination. The source is
 * read by OCR and enlarged by the render scale, either side by side (when there are spare threads
 * and the enlarged image is small) or one after the other, so the two never hold their memory at
 * once. The lines are then trimmed of inkless end words, grouped into blocks, translated and
 * erased. Each erased line gets its translation rendered in the colour its erasure returned,
 * blended in line order. The picture is shrunk back to its source size and saved.
 */
#include "tolvane/file_handlers/image_handler.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

#include "platform/imaging/codecs.h"
#include "platform/imaging/resample.h"
#include "platform/parallel/parallel.h"
#include "tolvane/file_handlers/base.h"
#include "tolvane/file_handlers/image_erasure.h"
#include "tolvane/file_handlers/image_fonts.h"
#include "tolvane/file_handlers/image_line_ends.h"
#include "tolvane/file_handlers/image_line_erasure.h"
#include "tolvane/file_handlers/image_rendering.h"
#include "tolvane/file_handlers/image_text.h"
#include "tolvane/file_handlers/ocr.h"
#include "tolvane/file_handlers/runtime.h"
#include "tolvane/text_utils.h"

namespace fs = std::filesystem;
namespace imaging = tolvane::platform::imaging;

namespace tolvane::file_handlers {
namespace {

// Used by image_render_scale when the setting is zero or not finite.
constexpr double DEFAULT_RENDER_SCALE = 3.0;
// OCR makes four runs; threads beyond them enlarge the image while they read, when the enlarged
// image is small enough to be held beside the reads.
constexpr int OCR_RUNS_AT_ONCE = 4;
// At 4 bytes a pixel, a 1000×1000 source at scale 3 needs 36 MB and is enlarged while reading; a
// 2000×2000 one needs 144 MB and is read first.
constexpr double ENLARGE_WHILE_READING_BYTES = 64.0 * (1 << 20);

// A line whose translation matches its source, ignoring case and surrounding whitespace, is not
// erased, so its original pixels stay; an empty source never matches.
bool translation_equals_source(const OCRLine& line) {
    const std::string source_text = line.source_text.value_or("");  // the view below must not dangle
    const std::string_view source = strip_whitespace(source_text);
    return !source.empty() && casefold(source) == casefold(strip_whitespace(line.text));
}

// The render box pulled in by 2 pixels at the sides and 1 at the top and bottom; edges that
// would cross meet in the middle.
detail::RenderBox inset(const detail::RenderBox& box) {
    // Each edge moves in by its step but never past the middle: x0=0, x1=20 gives 2 and 18, while
    // x0=10, x1=12 gives 11 and 11 rather than crossed edges.
    const double middle_x = (box.x0 + box.x1) / 2, middle_y = (box.top + box.bottom) / 2;
    return {std::min(box.x0 + 2, std::max(box.x0, middle_x)), std::max(box.x1 - 2, std::min(box.x1, middle_x)),
            std::min(box.top + 1, std::max(box.top, middle_y)), std::max(box.bottom - 1, std::min(box.bottom, middle_y))};
}

imaging::TextAlign text_align(const std::string& align) {
    if (align == "right") return imaging::TextAlign::Right;
    if (align == "center") return imaging::TextAlign::Center;
    return imaging::TextAlign::Left;
}

// The read-only state every line's rendering shares across threads; working supplies only the
// picture's size here.
struct Canvas {
    imaging::Image& working;
    double scale;
    std::string font_name;
    std::string overflow_mode;
    const std::vector<OCRBlock>& blocks;
};

// A line's translation fitted into its box and rendered where it goes, ready to be blended.
imaging::TextMask render_line(const Canvas& canvas, const OCRLine& line) {
    const double width = canvas.working.width();
    const detail::RenderBox box = inset(detail::expand_image_render_box(
        line, canvas.blocks, width, canvas.working.height(), canvas.overflow_mode));
    // Fitting is given at least 10 pixels each way, so a tiny box still yields a usable font.
    const double render_width = box.x1 - box.x0, render_height = box.bottom - box.top;
    const detail::FittedText fitted = detail::fit_image_font_mode(
        line.text, detail::font_for_text(canvas.font_name, line.text), std::max(10.0, render_width),
        std::max(10.0, render_height), canvas.overflow_mode);
    const imaging::TextBox ink = detail::text_bbox(fitted.text, fitted.font, fitted.spacing);
    // The ink box is at least a pixel each way, so an empty fitted text still has a positive size.
    const double text_width = std::max(1.0, ink.right - ink.left), text_height = std::max(1.0, ink.bottom - ink.top);

    const std::string align = detail::refine_render_alignment(line, width);
    // Right alignment puts the ink's right edge at x1, so a text wider than the box starts left of
    // x0; centring and the vertical placement never go above or left of the box.
    double x = box.x0;
    if (align == "right") {
        x = box.x1 - text_width;
    } else if (align == "center") {
        x = box.x0 + std::max(0.0, (render_width - text_width) / 2);
    }
    const double y = box.top + std::max(0.0, (render_height - text_height) / 2);
    // Subtracting the ink's offset puts the ink box itself, not the pen origin, at x, y.
    return imaging::render_text(canvas.working.width(), canvas.working.height(), x - ink.left, y - ink.top,
                                fitted.text, fitted.font, fitted.spacing, text_align(align),
                                canvas.scale >= 2.0 ? 1 : 0);
}

imaging::Colour opaque(const Rgb& colour) {
    return {static_cast<std::uint8_t>(colour.red), static_cast<std::uint8_t>(colour.green),
            static_cast<std::uint8_t>(colour.blue), 255};
}

// The lines of all blocks in block order; the same index then ties together render_lines,
// to_erase, colours and texts in handle_image.
std::vector<OCRLine> render_lines_of(const std::vector<OCRBlock>& blocks, const std::string& font_name) {
    std::vector<OCRLine> lines;
    for (const OCRBlock& block : blocks) {
        std::vector<OCRLine> prepared = detail::prepare_block_render_lines(font_name, block);
        lines.insert(lines.end(), std::make_move_iterator(prepared.begin()), std::make_move_iterator(prepared.end()));
    }
    return lines;
}

imaging::Image open_source_image(const std::string& path) {
    try {
        return imaging::open_image(path, MAX_IMAGE_PIXELS);
    } catch (const imaging::ImageTooLargeError& error) {
        throw std::runtime_error(detail::image_too_large_message(error.width(), error.height()));
    }
}

// The source frame in RGBA, enlarged by the render scale; the frame itself is let go first.
imaging::Image enlarged_image(imaging::Image frame, double scale, int threads) {
    // The target size is taken before the frame is moved or converted.
    const int width = std::max(1, static_cast<int>(std::lround(frame.width() * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(frame.height() * scale)));
    imaging::Image rgba =
        frame.mode() == imaging::Mode::RGBA ? std::move(frame) : frame.convert(imaging::Mode::RGBA);
    // Frees the source pixels before the resize allocates the enlarged image.
    frame = imaging::Image();
    if (scale <= 1.0) return rgba;
    return imaging::resize(rgba, width, height, imaging::Resample::Lanczos, threads);
}

}  // namespace

namespace detail {

double image_render_scale(const BatchSettings& settings) {
    const double scale = settings.image_render_scale;
    // Zero or NaN falls back to 3; otherwise 0.5 becomes 1 and 6 becomes 4, so the scale stays
    // between 1 and 4.
    if (!std::isfinite(scale) || scale == 0.0) return DEFAULT_RENDER_SCALE;
    return std::clamp(scale, 1.0, 4.0);
}

std::string image_too_large_message(long long width, long long height) {
    return "The image is too large to translate: " + std::to_string(width) + " \u00d7 " + std::to_string(height) +
           " pixels (at most " + std::to_string(MAX_IMAGE_PIXELS / 1'000'000) + " million).";
}

std::string image_output_path(const std::string& source_path, const std::string& destination_path) {
    const std::string suffix = path_suffix(source_path);
    // The destination takes the source's extension, or .png when the source has none: a source
    // x.jpg with destination out/a.txt gives out/a.jpg.
    return fs::path(destination_path).replace_extension(suffix.empty() ? ".png" : suffix).string();
}

}  // namespace detail

std::string handle_image(const std::string& source_path, const std::string& destination_path,
                         translation::TranslationEngine& engine, const BatchSettings& settings) {
    const std::string output_path = detail::image_output_path(source_path, destination_path);
    const int threads = detail::ocr_thread_count(&settings);
    imaging::Image frame = open_source_image(source_path);
    const int source_width = frame.width(), source_height = frame.height();
    const double scale = detail::image_render_scale(settings);

    const std::string language = settings.source_language.empty() ? std::string("en") : settings.source_language;
    std::vector<OCRLine> lines;
    imaging::Image working;
    const double enlarged_bytes = 4.0 * source_width * source_height * scale * scale;
    // Both conditions must hold: more threads than the OCR runs use, and an enlarged RGBA image of
    // at most 64 MiB.
    if (threads > OCR_RUNS_AT_ONCE && enlarged_bytes <= ENLARGE_WHILE_READING_BYTES) {
        // The reads leave threads free, which enlarge the image meanwhile.
        BatchSettings reading = settings;
        reading.threads = OCR_RUNS_AT_ONCE;
        // Two tasks on up to two threads: task 0 reads with four threads, task 1 enlarges with the
        // rest. Both only read frame, which is let go once both are done.
        platform::parallel::for_each_index(2, 2, [&](std::size_t task) {
            if (task == 0) {
                lines = extract_ocr_lines_from_picture(frame, source_path, language, &reading);
            } else {
                working = enlarged_image(frame, scale, threads - OCR_RUNS_AT_ONCE);
            }
        });
        frame = imaging::Image();
    } else {
        // The text is read before the image is enlarged, so that the two never hold their memory
        // at the same time.
        lines = extract_ocr_lines_from_picture(frame, source_path, language, &settings);
        platform::parallel::release_unused_memory();
        working = enlarged_image(std::move(frame), scale, threads);
    }
    // OCR coordinates are in source pixels; the later steps work on the enlarged picture.
    lines = scale_ocr_lines(lines, scale);
    platform::parallel::release_unused_memory();
    // Glyphs and colours are found as a viewer shows the picture on a page; the transparency stays
    // in the working image, where erased pixels take that of their ground. An opaque picture is its
    // own view, read before any line is erased.
    std::optional<imaging::Image> on_white =
        imaging::has_transparency(working) ? std::optional(imaging::on_white(working)) : std::nullopt;
    // For a transparent picture, glyphs and colours are judged on its white-backed view, while
    // erasure writes into working.
    const cv::Mat& reference = on_white ? on_white->pixels() : working.pixels();
    lines = drop_inkless_end_words(reference, std::move(lines), scale, threads);
    const std::string font_name = resolve_image_output_font_name(settings);
    const std::vector<OCRBlock> blocks = translate_blocks(merge_column_blocks(group_lines_into_blocks(lines)), engine);
    const std::vector<OCRLine> render_lines = render_lines_of(blocks, font_name);

    // Blank lines and lines whose translation equals their source are not erased.
    std::vector<bool> to_erase(render_lines.size());
    for (std::size_t i = 0; i < render_lines.size(); ++i) {
        to_erase[i] = !is_blank(render_lines[i].text) && !translation_equals_source(render_lines[i]);
    }
    // A colour comes back per line; only lines given one are rendered and blended.
    const std::vector<std::optional<Rgb>> colours = erase_lines(
        working.pixels(), reference, render_lines, to_erase, scale, threads, [&settings] { ensure_not_cancelled(settings); });
    on_white.reset();
    platform::parallel::release_unused_memory();

    const Canvas canvas{working, scale, font_name, settings.paged_overflow_mode, blocks};
    // Fitting a line tries many font sizes; the lines are fitted and rendered side by side, then
    // blended in order.
    std::vector<imaging::TextMask> texts(render_lines.size());
    // Each task writes its own slot of texts, so the renders need no locking; blending stays
    // sequential because later lines draw over earlier ones.
    platform::parallel::for_each_index(render_lines.size(), threads, [&](std::size_t i) {
        if (colours[i]) texts[i] = render_line(canvas, render_lines[i]);
    });
    // At least 1, so the progress fraction never divides by zero.
    const int total = std::max(static_cast<int>(render_lines.size()), 1);
    for (int index = 1; index <= static_cast<int>(render_lines.size()); ++index) {
        ensure_not_cancelled(settings);
        const auto i = static_cast<std::size_t>(index - 1);
        // Blank lines report no progress.
        if (is_blank(render_lines[i].text)) continue;
        if (colours[i]) imaging::blend_text(working, texts[i], opaque(*colours[i]));
        report_progress(settings, IMAGE_PROGRESS_STAGE, static_cast<double>(index) / total, index, total,
                        "Region " + std::to_string(index) + "/" + std::to_string(total));
    }

    // The result goes back to the source's size; at scale 1 working is kept as it is.
    imaging::Image result = scale > 1.0 ? imaging::resize(working, source_width, source_height,
                                                          imaging::Resample::Lanczos, threads)
                                        : std::move(working);
    working = imaging::Image();
    const std::string lowered = ascii_lower(fs::path(output_path).extension().string());
    // JPEG holds no alpha channel, so the result is saved as RGB.
    if (lowered == ".jpg" || lowered == ".jpeg") result = result.convert(imaging::Mode::RGB);
    imaging::save_image(result, output_path);
    platform::parallel::release_unused_memory();
    return output_path;
}

}  // namespace tolvane::file_handlers

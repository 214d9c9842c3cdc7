/*
 * Resolves a font name to a managed font file, loads it at a size through a chain of fall-backs
 * that ends in the built-in font, and steps down from a start size to the largest size at which a
 * text's ink box fits a box. font_path_for_name feeds load_font, and both feed the fitting through
 * a FontAtSize callable. font_for_text builds one such callable, swapping in a system font when
 * the named face lacks some of the text's characters. No state is kept between calls: the font
 * folder is listed again on every lookup.
 */
#include "tolvane/file_handlers/image_fonts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include "platform/text/font_coverage.h"
#include "tolvane/text_utils.h"
#include "tolvane/utils.h"

namespace fs = std::filesystem;

namespace tolvane::file_handlers {
namespace {

using platform::imaging::Font;
using platform::imaging::ImageError;

// Tried in this order only after the exact and partial stem matches fail; the first file whose
// lower-case stem contains a keyword wins.
constexpr std::array<const char*, 6> FAMILY_KEYWORDS = {"roboto",           "notosans",     "opensans",
                                                         "merriweathersans", "intervariable", "montserrat"};
// Tried in order by load_font when the requested font will not load; each goes through
// font_path_for_name, so it can also match by part of a stem.
constexpr std::array<const char*, 6> FALLBACK_FONT_NAMES = {"Roboto-Medium",           "NotoSans-Medium",
                                                            "OpenSans-Medium",         "MerriweatherSans-Medium",
                                                            "InterVariable",           "Montserrat-Medium"};

std::vector<std::string> managed_font_files() {
    try {
        // Any exception from listing the folder becomes an empty list, so callers fall through to
        // the default name or the built-in font instead of failing.
        return available_font_files();
    } catch (const std::exception&) {
        return {};  // no readable font folder: the built-in font serves
    }
}

// For example "/fonts/Roboto-Medium.ttf" gives "roboto-medium".
std::string lower_stem(const std::string& path) {
    return ascii_lower(fs::path(path).stem().string());
}

std::optional<std::string> first_stem_containing(const std::vector<std::string>& files, const std::string& part) {
    for (const std::string& file : files) {
        if (lower_stem(file).find(part) != std::string::npos) return file;
    }
    return std::nullopt;
}

// Absent for no path and for a file that Font::truetype rejects with ImageError; any other
// exception passes through.
std::optional<Font> try_truetype(const std::optional<std::string>& path, int size) {
    if (!path) return std::nullopt;
    try {
        return Font::truetype(*path, size);
    } catch (const ImageError&) {
        return std::nullopt;
    }
}

}  // namespace

std::string resolve_image_output_font_name(const BatchSettings& settings) {
    const std::string_view chosen = strip_whitespace(settings.output_font_name);
    if (!chosen.empty()) return std::string(chosen);
    const std::vector<std::string> files = managed_font_files();
    return files.empty() ? std::string(DEFAULT_IMAGE_OUTPUT_FONT) : fs::path(files.front()).stem().string();
}

namespace detail {

std::optional<std::string> font_path_for_name(const std::string& name) {
    const std::string wanted = ascii_lower(name);
    std::vector<std::string> files = managed_font_files();
    for (const std::string& file : files) {
        if (lower_stem(file) == wanted) return file;
    }
    // Skipped for an empty name, because every stem contains the empty string and the first file
    // would be returned before the family keywords are tried.
    if (!wanted.empty()) {
        files = managed_font_files();
        if (auto found = first_stem_containing(files, wanted)) return found;
    }
    files = managed_font_files();
    for (const char* keyword : FAMILY_KEYWORDS) {
        if (auto found = first_stem_containing(files, keyword)) return found;
    }
    files = managed_font_files();
    if (files.empty()) return std::nullopt;
    return files.front();
}

Font load_font(const std::string& name, int size) {
    // Sizes below 1 are raised to 1 before any load.
    size = std::max(1, size);
    if (auto font = try_truetype(font_path_for_name(name), size)) return *font;
    for (const char* fallback : FALLBACK_FONT_NAMES) {
        if (auto font = try_truetype(font_path_for_name(fallback), size)) return *font;
    }
    return Font::builtin(size);
}

FontAtSize font_for_text(const std::string& name, const std::string& text) {
    // Loaded at size 10 to test coverage and to capture the face; the returned callable reloads it
    // at each size asked for.
    const Font named = load_font(name, 10);
    if (!named.covers(text)) {
        if (const std::optional<std::string> system = platform::text::find_font_file_covering(text)) {
            // The system font must open at size 10; when it does not, the named font's callable is
            // returned.
            if (try_truetype(system, 10)) {
                return [path = *system](int size) { return Font::truetype(path, std::max(1, size)); };
            }
        }
    }
    // Resolved once: the fitting tries many sizes of the same face.
    return [named](int size) {
        // A built-in result, meaning every load in the chain failed, is rebuilt with
        // Font::builtin, not from a path.
        return named.is_builtin() ? Font::builtin(size) : Font::truetype(named.path(), std::max(1, size));
    };
}

platform::imaging::TextBox text_bbox(const std::string& text, const Font& font, double spacing) {
    return font.text_bbox(text, spacing);
}

TextSize measure_text(const std::string& text, const Font& font, double spacing) {
    const platform::imaging::TextBox box = text_bbox(text, font, spacing);
    return {std::max(1.0, box.right - box.left), std::max(1.0, box.bottom - box.top)};
}

FittedText fit_image_font_mode(const std::string& text, const std::string& font_name, double box_width,
                               double box_height, const std::string& overflow_mode) {
    return fit_image_font_mode(
        text, [&font_name](int size) { return load_font(font_name, size); }, box_width, box_height, overflow_mode);
}

FittedText fit_image_font_mode(const std::string& text, const FontAtSize& font, double box_width,
                               double box_height, const std::string& overflow_mode) {
    std::string mode = ascii_lower(strip_whitespace(overflow_mode));
    if (mode.empty()) mode = "fit";
    const bool grow = mode == "grow";
    // "fit" takes off the larger of 2 px and 3 % of the width, and of 1.5 px and 8 % of the
    // height: a 200 by 40 box gives 194 by 36.8. Each side stays at least 8.
    const double target_width = grow ? std::max(8.0, box_width)
                                     : std::max(8.0, box_width - std::max(2.0, 0.03 * box_width));
    const double target_height = grow ? std::max(8.0, box_height)
                                      : std::max(8.0, box_height - std::max(1.5, 0.08 * box_height));
    const double start_factor = grow ? 0.9 : 0.8;
    // For height 36.8: 36 times 0.8 is 28.8, cast to 28. Never below 10, so a small box still
    // starts at 10.
    const int start = std::max(10, static_cast<int>(std::trunc(target_height) * start_factor));
    // Each size is loaded and measured from the start downward, so the first fit is the largest
    // size at or below the start.
    for (int size = start; size >= 1; --size) {
        Font candidate = font(size);
        const TextSize measured = measure_text(text, candidate);
        if (measured.width <= target_width && measured.height <= target_height) {
            return {std::move(candidate), text, measured.width, measured.height, 0};
        }
    }
    // Size 1 is returned even when it still overflows.
    Font smallest = font(1);
    const TextSize measured = measure_text(text, smallest);
    return {std::move(smallest), text, measured.width, measured.height, 0};
}

}  // namespace detail
}  // namespace tolvane::file_handlers

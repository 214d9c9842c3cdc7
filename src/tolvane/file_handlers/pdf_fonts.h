#pragma once
// The font each translated PDF line is drawn in, and how it is fitted to the line's box: the
// source font matched by name against the managed fonts and the system's TrueType fonts (among
// several matches the file of the same style), then by family keyword, else the batch's output
// font; the size lowered until the text fits, a
// horizontal squeeze where that is not enough, and the baseline put where the source text stood.
//
// Font names are the PDF generator's: a font file's stem, registered on first use for the rest
// of the process, or "Helvetica". Sizes in points; the generator's y grows upward from the
// bottom of the page, the source metrics downward from its top.
//
// Threads: a FontResolver is one job's; the functions are safe on any thread (the generator's
// font registry takes its own lock).

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tolvane/file_handlers/pdf_extraction.h"

namespace tolvane::file_handlers {

inline constexpr const char* DEFAULT_PDF_OUTPUT_FONT = "Roboto-Medium";

// A text's width in points at a font size.
using TextWidthAt = std::function<double(double size)>;

// The generator's measure of the text in the named font: shaped once, linear in the size.
TextWidthAt generator_text_width(const std::string& font_name, const std::string& text);

// How far the font reaches above and below the baseline, as fractions of its size.
struct VerticalMetrics {
    double ascent = 0.82;
    double descent = 0.18;
};

// Resolves font families and source font names to generator fonts. The managed fonts and the
// system folders are read once per resolver, and each source font name is resolved once; the
// overlay renderer makes one per page, so fonts added between pages are seen.
class FontResolver {
public:
    FontResolver();
    // System folders other than the usual ones, in the order they are searched.
    explicit FontResolver(std::vector<std::string> system_folders);

    // The managed font whose name matches the family, else "Helvetica".
    std::string resolve_family(const std::string& family);
    // The font for text that the source drew in the named PDF font.
    std::string resolve_for_pdf_font(const std::string& pdf_font_name, const std::string& fallback_family);
    // The font itself when it can draw every character of the text; else a system font that can,
    // so that a translation into another script is not drawn as empty boxes; else the font.
    std::string covering_font(const std::string& font_name, const std::string& text);

private:
    const std::vector<std::string>& managed_fonts();
    const std::vector<std::string>& system_candidates();

    std::vector<std::string> system_folders_;
    std::optional<std::vector<std::string>> managed_fonts_;
    std::optional<std::vector<std::string>> system_candidates_;
    std::map<std::pair<std::string, std::string>, std::string> resolved_;
    std::vector<std::string> coverage_fallbacks_;  // tried before asking the system again
};

namespace detail {

// The system folders searched for TrueType fonts, in order.
const std::vector<std::string>& system_font_folders();

// The name's ASCII letters and digits, lower-cased: "ABCDEF+NotoSans-Medium" gives
// "abcdefnotosansmedium".
std::string normalized_font_name(std::string_view name);
// What a source font's name and a font file's stem are matched by: the normalised name without
// a subset's tag, and with "regular" where the name has no style part ("Family-Style" or
// "Family,Style"): "ABCDEF+LiberationSerif" and "LiberationSerif-Regular" give the same key.
std::string font_match_key(std::string_view name);

std::string resolve_generator_font_name(const std::string& family);
std::string resolve_generator_font_name_for_pdf_font(const std::string& pdf_font_name,
                                                     const std::string& fallback_family);
// Every .ttf file below the folders that exist, folder by folder, each folder's files in name
// order; a file below two of the folders appears twice.
std::vector<std::string> system_font_candidates(
    const std::vector<std::string>& folders = system_font_folders());
// Registers the file under its stem (unless that name is taken) and returns the stem. Throws
// platform::pdf::FontError when the file cannot be loaded as a font.
std::string register_font_path(const std::string& font_file);

// How much wider than its box a text may run at the start size and keep it (squeezed to the box).
inline constexpr double SIZE_KEEPING_OVERRUN = 0.04;

// The start size (at least 4) when the text at that size runs at most SIZE_KEEPING_OVERRUN past
// the box (at least 8 pt wide); else the size, lowered in steps of 0.25, at which it fits the box;
// never below 4. The overflow mode does not change it.
double fit_font_size_to_width(const TextWidthAt& width_at, double start_size, double box_width,
                              const std::string& overflow_mode);
// The horizontal scale in percent (72 to 100) that fits the text at that size to the box (at
// least 8 pt).
double fit_horizontal_scale(const TextWidthAt& width_at, double font_size, double box_width);
// The drawing font's ascent and descent as fractions of its size; (0.82, 0.18) when the font
// gives none.
VerticalMetrics font_vertical_metrics(const std::string& font_name);
// The y of the text origin so that the drawn line's descent line lies on the source's, and so
// its baseline on the source's baseline where the fonts agree; a text drawn smaller than its
// source is raised by the ascent part of the lost size. The descent is the drawing font's, as a
// fraction of its size.
double baseline_y_for_source(double page_height, const PDFSegment& line, double descent, double font_size);

}  // namespace detail
}  // namespace tolvane::file_handlers

#include "tolvane/file_handlers/pdf_fonts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

#include "platform/text/font_coverage.h"
#include "platform/pdf/font_registry.h"
#include "tolvane/utils.h"

namespace fs = std::filesystem;

namespace tolvane::file_handlers {
namespace {

namespace pdf = platform::pdf;

// Family keywords of source font names and the managed font that stands for each, in order.
constexpr std::array<std::pair<const char*, const char*>, 5> FAMILY_KEYWORDS = {{
    {"roboto", "Roboto-Medium"},
    {"noto", "NotoSans-Medium"},
    {"montserrat", "Montserrat-Medium"},
    {"opensans", "OpenSans-Medium"},
    {"merriweather", "MerriweatherSans-Medium"},
}};

std::string normalized_stem(const std::string& file) {
    return detail::normalized_font_name(fs::path(file).stem().string());
}

bool names_match(const std::string& a, const std::string& b) {
    return a.find(b) != std::string::npos || b.find(a) != std::string::npos;
}

// Bold and italic, as a font's name tells them.
struct NamedStyle {
    bool bold = false;
    bool italic = false;
    bool operator==(const NamedStyle&) const = default;
};

NamedStyle style_named_in(const std::string& key) {
    const auto has = [&key](const char* word) { return key.find(word) != std::string::npos; };
    return {has("bold") || has("black") || has("heavy"), has("italic") || has("oblique")};
}

// Of the files whose name matches the source font's, the one of the same name, else the first
// of the same style, else the first: a bold heading stays bold where a bold file is there.
const std::string* best_match(const std::vector<const std::string*>& candidates, const std::string& source_key) {
    if (candidates.empty()) return nullptr;
    const auto same_name = std::find_if(candidates.begin(), candidates.end(), [&](const std::string* file) {
        return detail::font_match_key(fs::path(*file).stem().string()) == source_key;
    });
    if (same_name != candidates.end()) return *same_name;
    const NamedStyle wanted = style_named_in(source_key);
    const auto same_style = std::find_if(candidates.begin(), candidates.end(), [&](const std::string* file) {
        return style_named_in(detail::font_match_key(fs::path(*file).stem().string())) == wanted;
    });
    return same_style != candidates.end() ? *same_style : candidates.front();
}

}  // namespace

TextWidthAt generator_text_width(const std::string& font_name, const std::string& text) {
    const double em_width = pdf::registered_font(font_name).shape(text).width();
    return [em_width](double size) { return em_width * size; };
}

FontResolver::FontResolver() : FontResolver(detail::system_font_folders()) {}

FontResolver::FontResolver(std::vector<std::string> system_folders)
    : system_folders_(std::move(system_folders)) {}

const std::vector<std::string>& FontResolver::managed_fonts() {
    if (!managed_fonts_) managed_fonts_ = available_font_files();
    return *managed_fonts_;
}

const std::vector<std::string>& FontResolver::system_candidates() {
    if (!system_candidates_) system_candidates_ = detail::system_font_candidates(system_folders_);
    return *system_candidates_;
}

std::string FontResolver::resolve_family(const std::string& family) {
    const std::string wanted = detail::normalized_font_name(family);
    if (wanted.empty()) return pdf::STANDARD_FONT;
    for (const std::string& file : managed_fonts()) {
        if (names_match(normalized_stem(file), wanted)) return detail::register_font_path(file);
    }
    return pdf::STANDARD_FONT;
}

std::string FontResolver::resolve_for_pdf_font(const std::string& pdf_font_name,
                                               const std::string& fallback_family) {
    const auto key = std::make_pair(pdf_font_name, fallback_family);
    if (const auto found = resolved_.find(key); found != resolved_.end()) return found->second;

    const std::string source = detail::normalized_font_name(pdf_font_name);
    std::string result;
    if (source.empty()) {
        result = resolve_family(fallback_family);
    } else {
        const std::string source_key = detail::font_match_key(pdf_font_name);
        const auto matching = [&](const std::vector<std::string>& files) {
            std::vector<const std::string*> found;
            for (const std::string& file : files) {
                if (names_match(detail::font_match_key(fs::path(file).stem().string()), source_key))
                    found.push_back(&file);
            }
            return best_match(found, source_key);
        };
        const std::string* file = matching(managed_fonts());
        if (!file) file = matching(system_candidates());
        if (file) {
            result = detail::register_font_path(*file);
        } else {
            const auto keyword = std::find_if(
                FAMILY_KEYWORDS.begin(), FAMILY_KEYWORDS.end(),
                [&](const auto& entry) { return source.find(entry.first) != std::string::npos; });
            // A keyword names its family outright: without that family's file the standard font
            // draws, not the batch's output font.
            result = resolve_family(keyword != FAMILY_KEYWORDS.end() ? keyword->second : fallback_family);
        }
    }
    resolved_.emplace(key, result);
    return result;
}

std::string FontResolver::covering_font(const std::string& font_name, const std::string& text) {
    if (pdf::registered_font(font_name).covers(text)) return font_name;
    for (const std::string& fallback : coverage_fallbacks_) {
        if (pdf::registered_font(fallback).covers(text)) return fallback;
    }
    const std::optional<std::string> file = platform::text::find_font_file_covering(text);
    if (!file) return font_name;
    try {
        const std::string fallback = detail::register_font_path(*file);
        // The stem may have been taken by another file that lacks the characters.
        if (!pdf::registered_font(fallback).covers(text)) return font_name;
        coverage_fallbacks_.push_back(fallback);
        return fallback;
    } catch (const pdf::FontError&) {
        return font_name;
    }
}

namespace detail {

const std::vector<std::string>& system_font_folders() {
    static const std::vector<std::string> folders = {
        "/usr/share/fonts/truetype/dejavu",
        "/usr/share/fonts/truetype/liberation2",
        "/usr/share/fonts/truetype",
    };
    return folders;
}

std::string normalized_font_name(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += c;
        } else if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string font_match_key(std::string_view name) {
    // A subset's tag: capital letters and a plus sign before the font's own name.
    const std::size_t plus = name.find('+');
    if (plus != std::string_view::npos && plus > 0 &&
        std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(plus),
                    [](char c) { return c >= 'A' && c <= 'Z'; })) {
        name.remove_prefix(plus + 1);
    }
    std::string key = normalized_font_name(name);
    // "Family-Style" or "Family,Style"; a name without a style part is the family's regular face,
    // which font files name as such.
    if (!key.empty() && name.find_first_of("-,") == std::string_view::npos) key += "regular";
    return key;
}

std::string resolve_generator_font_name(const std::string& family) {
    return FontResolver().resolve_family(family);
}

std::string resolve_generator_font_name_for_pdf_font(const std::string& pdf_font_name,
                                                     const std::string& fallback_family) {
    return FontResolver().resolve_for_pdf_font(pdf_font_name, fallback_family);
}

std::vector<std::string> system_font_candidates(const std::vector<std::string>& folders) {
    std::vector<std::string> files;
    for (const std::string& folder : folders) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) continue;
        std::vector<std::string> found;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code status_ec;
            if (it->path().extension() == ".ttf" && it->is_regular_file(status_ec)) {
                found.push_back(it->path().string());
            }
        }
        // A walk's own order follows the file system; name order makes the first match the same
        // on every machine.
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

std::string register_font_path(const std::string& font_file) {
    const std::string name = fs::path(font_file).stem().string();
    pdf::register_font(name, font_file);
    return name;
}

double fit_font_size_to_width(const TextWidthAt& width_at, double start_size, double box_width,
                              const std::string& /*overflow_mode*/) {
    const double limit = std::max(8.0, box_width);
    const double start = std::max(4.0, start_size);
    // A text as long as its source keeps the source's size; where the drawing font runs a little
    // wider than the source's, the horizontal scale takes up the difference.
    if (width_at(start) <= limit * (1.0 + SIZE_KEEPING_OVERRUN)) return start;
    double size = start;
    while (size > 4.0 && width_at(size) > limit) size -= 0.25;
    return std::max(4.0, size);
}

double fit_horizontal_scale(const TextWidthAt& width_at, double font_size, double box_width) {
    const double width = width_at(font_size);
    const double available = std::max(8.0, box_width);
    if (width <= available) return 100.0;
    return std::clamp(available / std::max(1.0, width) * 100.0, 72.0, 100.0);
}

VerticalMetrics font_vertical_metrics(const std::string& font_name) {
    double ascent = 0;
    double descent = 0;
    try {
        const pdf::RegisteredFont& font = pdf::registered_font(font_name);
        ascent = std::max(0.0, font.ascent() / 1000.0);
        descent = std::max(0.0, std::abs(font.descent()) / 1000.0);
    } catch (const std::exception&) {
        return {};
    }
    if (ascent == 0 && descent == 0) return {};
    // Not scaled to sum to 1: the source's bottom edge lies the font's full descent below its
    // baseline, and a scaled share would put the translation that much off it (1.6 pt for a
    // 20 pt heading in Noto Sans, whose ascent and descent span 1.36 of its size).
    return {ascent, descent};
}

double baseline_y_for_source(double page_height, const PDFSegment& line, double descent, double font_size) {
    const double source_size = std::max(4.0, line.source_font_size);
    const double descent_lift = std::max(font_size * std::max(0.1, descent), 1.0);
    const double lost = std::abs(source_size - font_size);
    const double shift = lost > 1.0 ? lost * std::max(0.0, 1.0 - descent) : 0.0;
    return page_height - line.source_baseline + descent_lift + shift;
}

}  // namespace detail
}  // namespace tolvane::file_handlers

#include "tolvane/file_handlers/pdf_extraction.h"

#include <cmath>
#include <map>
#include <numeric>
#include <tuple>

#include "platform/pdf/text_document.h"
#include "tolvane/file_handlers/pdf_reading_order.h"
#include "tolvane/regex.h"
#include "tolvane/text_utils.h"

namespace tolvane::file_handlers {
namespace {

// Halves go to the even neighbour, as the default floating-point rounding mode does.
long long round_half_even(double value) {
    return static_cast<long long>(std::nearbyint(value));
}

double right_edge(const PDFChar& ch) {
    return ch.x1.value_or(ch.x0 + 2.0);
}
double bottom_edge(const PDFChar& ch) {
    return ch.bottom.value_or(ch.top + 10.0);
}
// The size that decides whether a character still belongs to a span.
double span_size(const PDFChar& ch) {
    return ch.size.value_or(std::max(8.0, bottom_edge(ch) - ch.top));
}
// The size that scales the gap rules of segments.
double gap_size(const PDFChar& ch) {
    return std::max(4.0, ch.size.value_or(bottom_edge(ch) - ch.top));
}

std::vector<PDFChar> non_blank_sorted_by_x0(std::vector<PDFChar> chars) {
    std::erase_if(chars, [](const PDFChar& ch) { return is_blank(ch.text); });
    std::stable_sort(chars.begin(), chars.end(),
                     [](const PDFChar& a, const PDFChar& b) { return a.x0 < b.x0; });
    return chars;
}

std::vector<const PDFChar*> non_blank_by_x0(const std::vector<PDFChar>& chars) {
    std::vector<const PDFChar*> sorted;
    sorted.reserve(chars.size());
    for (const PDFChar& ch : chars) {
        if (!is_blank(ch.text)) {
            sorted.push_back(&ch);
        }
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PDFChar* a, const PDFChar* b) { return a->x0 < b->x0; });
    return sorted;
}

PDFSpan open_span(const PDFChar& ch) {
    return {ch.top,     ch.x0,   right_edge(ch), span_size(ch), ch.fontname, ch.non_stroking_color,
            ch.opacity, ch.paint};
}

bool continues_span(const PDFSpan& span, const PDFChar& ch, double tolerance) {
    return std::abs(ch.top - span.top) <= tolerance && ch.fontname == span.pdf_fontname &&
           ch.non_stroking_color == span.pdf_color && ch.opacity == span.opacity && ch.paint == span.paint &&
           std::abs(span_size(ch) - span.font_size) <= 0.8;
}

std::vector<PDFSpan> chars_to_spans(const std::vector<PDFChar>& chars, double tolerance) {
    std::vector<std::size_t> order(chars.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::vector<long long> bucket(chars.size());
    for (std::size_t i = 0; i < chars.size(); ++i) {
        bucket[i] = round_half_even(chars[i].top / tolerance);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::tie(bucket[a], chars[a].x0) < std::tie(bucket[b], chars[b].x0);
    });
    std::vector<PDFSpan> spans;
    for (const std::size_t index : order) {
        const PDFChar& ch = chars[index];
        if (spans.empty() || !continues_span(spans.back(), ch, tolerance)) {
            spans.push_back(open_span(ch));
        } else {
            // A row whose tops straddle two buckets is walked bucket by bucket, so a later
            // character can stand left of the first; the span must still cover it, or the
            // collection below would lose it from the line.
            spans.back().x0 = std::min(spans.back().x0, ch.x0);
            spans.back().x1 = std::max(spans.back().x1, right_edge(ch));
        }
    }
    return spans;
}

// The characters that a span covers, looked up in a list ordered by top and appended in the
// order of the page list. Each character goes to the first span that covers it: spans of one row
// can overlap (a glyph of another style over a word) and rows can lie within the tolerance of each
// other, and a character taken twice would be translated and drawn twice.
class CharsByTop {
public:
    explicit CharsByTop(const std::vector<PDFChar>& chars)
        : chars_(chars), order_(chars.size()), taken_(chars.size(), false) {
        std::iota(order_.begin(), order_.end(), std::size_t{0});
        std::stable_sort(order_.begin(), order_.end(),
                         [&](std::size_t a, std::size_t b) { return chars_[a].top < chars_[b].top; });
    }

    void collect(const PDFSpan& span, double tolerance, std::vector<PDFChar>& into) {
        // A window a little wider than the tolerance, so that rounding never hides a character
        // from the exact test below.
        const auto first = std::lower_bound(order_.begin(), order_.end(), span.top - tolerance - 1.0,
                                            [&](std::size_t i, double top) { return chars_[i].top < top; });
        std::vector<std::size_t> hits;
        for (auto it = first; it != order_.end() && chars_[*it].top <= span.top + tolerance + 1.0; ++it) {
            const PDFChar& ch = chars_[*it];
            if (!taken_[*it] && std::abs(ch.top - span.top) <= tolerance && ch.x0 >= span.x0 - 0.5 &&
                ch.x1.value_or(0.0) <= span.x1 + 0.5) {
                hits.push_back(*it);
            }
        }
        std::sort(hits.begin(), hits.end());
        for (const std::size_t i : hits) {
            taken_[i] = true;
            into.push_back(chars_[i]);
        }
    }

private:
    const std::vector<PDFChar>& chars_;
    std::vector<std::size_t> order_;
    std::vector<bool> taken_;
};

struct SegmentRun {
    std::vector<const PDFChar*> chars;
};

bool same_style(const PDFChar& a, const PDFChar& b) {
    return a.fontname == b.fontname && a.non_stroking_color == b.non_stroking_color &&
           a.opacity == b.opacity && a.paint == b.paint;
}

bool is_invisible(const PDFChar& ch) {
    return ch.opacity <= 0;
}

// The run's glyphs word by word, left to right: a word ends where the gap to the next glyph is
// wide enough for a space.
std::vector<std::vector<const PDFChar*>> words_of(const SegmentRun& run) {
    std::vector<std::vector<const PDFChar*>> words;
    const PDFChar* previous = nullptr;
    for (const PDFChar* ch : run.chars) {
        if (!previous || ch->x0 - right_edge(*previous) > std::max(1.2, 0.14 * gap_size(*previous))) {
            words.emplace_back();
        }
        words.back().push_back(ch);
        previous = ch;
    }
    return words;
}

std::string joined_text(const SegmentRun& run) {
    std::vector<std::vector<const PDFChar*>> words = words_of(run);
    if (detail::needs_reading_order(run.chars)) return detail::text_in_reading_order(std::move(words));
    std::string text;
    for (const auto& word : words) {
        if (!text.empty()) text += ' ';
        for (const PDFChar* ch : word) text += ch->text;
    }
    return text;
}

// A run that its clip hides wholly is not seen, and is kept unpainted as a scan's text is; one
// that it cuts is drawn under the clip, the clips of its characters taken together.
void note_clip(const SegmentRun& run, PDFSegment& segment) {
    const bool hidden =
        std::all_of(run.chars.begin(), run.chars.end(), [](const PDFChar* ch) { return ch->clipped_out; });
    if (hidden) {
        segment.opacity = 0;
        return;
    }
    for (const PDFChar* ch : run.chars) {
        if (!ch->clip) continue;
        if (!segment.clip) {
            segment.clip = ch->clip;
            continue;
        }
        PDFPageBox& box = *segment.clip;
        const PDFPageBox& more = *ch->clip;
        box = {std::min(box[0], more[0]), std::min(box[1], more[1]), std::max(box[2], more[2]),
               std::max(box[3], more[3])};
    }
}

PDFSegment make_segment(const SegmentRun& run, std::string text) {
    PDFSegment segment;
    segment.text = std::move(text);
    std::vector<double> sizes;
    std::vector<double> bottoms;
    std::vector<std::string> names;
    std::vector<PDFColor> colours;
    std::vector<double> opacities;
    bool first = true;
    for (const PDFChar* ch : run.chars) {
        const double bottom = bottom_edge(*ch);
        const double size = ch->size.value_or(10.0);
        segment.top = first ? ch->top : std::min(segment.top, ch->top);
        segment.bottom = first ? bottom : std::max(segment.bottom, bottom);
        segment.x0 = first ? ch->x0 : std::min(segment.x0, ch->x0);
        segment.x1 = first ? right_edge(*ch) : std::max(segment.x1, right_edge(*ch));
        segment.font_size = first ? size : std::max(segment.font_size, size);
        first = false;
        sizes.push_back(size);
        bottoms.push_back(ch->bottom.value_or(0.0));
        if (!ch->fontname.empty()) {
            names.push_back(ch->fontname);
        }
        if (ch->non_stroking_color) {
            colours.push_back(*ch->non_stroking_color);
        }
        opacities.push_back(ch->opacity);
    }
    segment.source_x0 = segment.x0;
    segment.source_font_size = detail::median(sizes);
    segment.source_baseline = detail::median(bottoms);
    segment.pdf_fontname = detail::dominant_value(names).value_or(std::string());
    segment.pdf_color = detail::dominant_value(colours);
    segment.opacity = detail::dominant_value(opacities).value_or(1.0);
    segment.angle = run.chars.front()->angle;
    segment.paint = run.chars.front()->paint;
    note_clip(run, segment);
    return segment;
}

const Regex& single_date_pattern() {
    static const Regex pattern(R"(\d{1,2}[./-]\d{1,2}[./-]\d{2,4})");
    return pattern;
}
const Regex& date_range_pattern() {
    static const Regex pattern(R"(\d{1,2}[./-]\d{1,2}[./-]\d{2,4}\s*[-–]\s*\d{1,2}[./-]\d{1,2}[./-]\d{2,4})");
    return pattern;
}
bool reads_as_date(std::string_view text) {
    return single_date_pattern().matches_whole(text) || date_range_pattern().matches_whole(text);
}

bool has_letter(std::string_view text) {
    static const Regex letter(R"(\p{L})");
    return letter.contains(text);
}
std::size_t digit_count(std::string_view text) {
    static const Regex digit(R"(\d)");
    return digit.find_all(text).size();
}
std::size_t separator_count(std::string_view text) {
    static const Regex separator(R"([./\- ])");
    return separator.find_all(text).size();
}

bool has_single_separator(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i;
        while (end < text.size() && text[end] == text[i]) {
            ++end;
        }
        if ((text[i] == '.' || text[i] == '/' || text[i] == '-') && (end - i) % 2 == 1) {
            return true;
        }
        i = end;
    }
    return false;
}

std::string collapse_doubled_characters(std::string_view text) {
    static const Regex doubled(R"((.)\1)", RegexOption::dot_all);
    static const Regex spaces(R"(\s+)");
    const std::string halved =
        doubled.replace(text, [](const RegexMatch& m) { return std::string(m.str(1)); });
    return std::string(strip_whitespace(spaces.replace_literal(halved, " ")));
}

}  // namespace

std::vector<PDFChar> pdf_chars_from_extractor(const std::vector<platform::pdf::TextChar>& chars) {
    std::vector<PDFChar> result;
    result.reserve(chars.size());
    for (const platform::pdf::TextChar& ch : chars) {
        PDFChar out{ch.text,    ch.x0,        ch.x1,       ch.top,
                    ch.bottom,  ch.size,      ch.fontname, PDFColor(ch.fill_rgb.begin(), ch.fill_rgb.end()),
                    ch.opacity, result.size()};
        out.angle = {ch.frame.angle, ch.frame.mirrored};
        out.paint.filled = ch.filled;
        out.paint.stroked = ch.stroked;
        if (ch.stroked) {
            out.paint.stroke_rgb = ch.stroke_rgb;
            out.paint.stroke_width = ch.stroke_width;
        }
        out.clip = ch.clip;
        out.clipped_out = ch.clipped_out;
        out.font_object = ch.font_object;
        result.push_back(std::move(out));
    }
    return result;
}

namespace detail {

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

std::vector<PDFChar> dedupe_native_chars(std::vector<PDFChar> chars) {
    // Sorted by position as indices: a character record is large, and a page has thousands.
    std::vector<std::size_t> order(chars.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::tie(chars[a].top, chars[a].x0) < std::tie(chars[b].top, chars[b].x0);
    });
    // The keys view the texts in place; the kept characters move out only once all are known.
    using Key = std::tuple<std::string_view, long long, long long, long long, long long>;
    std::map<Key, std::size_t> kept_at;  // index into keep
    std::vector<std::size_t> keep;
    keep.reserve(chars.size());
    for (const std::size_t i : order) {
        const PDFChar& ch = chars[i];
        if (is_blank(ch.text)) {
            continue;
        }
        const Key key{ch.text, round_half_even(ch.x0 * 10), round_half_even(right_edge(ch) * 10),
                      round_half_even(ch.top * 10), round_half_even(bottom_edge(ch) * 10)};
        const auto [found, added] = kept_at.emplace(key, keep.size());
        if (added) {
            keep.push_back(i);
        } else if (ch.opacity > chars[keep[found->second]].opacity) {
            keep[found->second] = i;
        }
    }
    std::vector<PDFChar> kept;
    kept.reserve(keep.size());
    for (const std::size_t i : keep) {
        kept.push_back(std::move(chars[i]));
    }
    return kept;
}

std::vector<PDFTextLine> group_chars_into_lines(const std::vector<PDFChar>& chars, double tolerance) {
    CharsByTop by_top(chars);
    std::vector<PDFTextLine> lines;
    double line_top = 0.0;
    for (PDFSpan& span : chars_to_spans(chars, tolerance)) {
        if (lines.empty() || std::abs(span.top - line_top) > tolerance) {
            lines.emplace_back();
            line_top = span.top;
        }
        by_top.collect(span, tolerance, lines.back().chars);
        lines.back().spans.push_back(std::move(span));
    }
    for (PDFTextLine& line : lines) {
        line.chars = non_blank_sorted_by_x0(std::move(line.chars));
    }
    return lines;
}

std::vector<PDFSegment> chars_to_segments(const PDFTextLine& line, double gap_threshold) {
    std::vector<SegmentRun> runs;
    for (const PDFChar* current : non_blank_by_x0(line.chars)) {
        const PDFChar& ch = *current;
        if (runs.empty()) {
            runs.push_back({{&ch}});
            continue;
        }
        const PDFChar& previous = *runs.back().chars.back();
        const double size = gap_size(previous);
        const double gap = ch.x0 - right_edge(previous);
        // Invisible text and the text a reader sees are never drawn as one.
        const bool splits = gap > std::max(gap_threshold, 0.35 * size) ||
                            (gap > std::max(2.0, 0.18 * size) && !same_style(previous, ch)) ||
                            is_invisible(previous) != is_invisible(ch);
        if (splits) {
            runs.push_back({{&ch}});
        } else {
            runs.back().chars.push_back(&ch);
        }
    }
    std::vector<PDFSegment> segments;
    for (const SegmentRun& run : runs) {
        std::string text = normalize_numeric_date_artifact(std::string(strip_whitespace(joined_text(run))));
        if (!text.empty()) {
            segments.push_back(make_segment(run, std::move(text)));
        }
    }
    return segments;
}

std::string normalize_numeric_date_artifact(const std::string& text) {
    const std::string_view trimmed = strip_whitespace(text);
    if (trimmed.empty() || has_letter(trimmed) || digit_count(trimmed) < 6 || separator_count(trimmed) < 2) {
        return text;
    }
    // A real date would lose its own doubled digits (11.11.2011 would become 1.1.201).
    if (reads_as_date(trimmed)) {
        return text;
    }
    // Text painted twice doubles its separators too; one that stands single marks a number of
    // its own, which halving would corrupt (1.000.000 would become the "date" 1.00.00).
    if (has_single_separator(trimmed)) {
        return text;
    }
    std::string candidate = collapse_doubled_characters(trimmed);
    return reads_as_date(candidate) ? candidate : text;
}

}  // namespace detail
}  // namespace tolvane::file_handlers

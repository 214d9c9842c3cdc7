/*
 * Splits a page's extracted glyphs into those read as translatable lines and those left drawn in
 * the page. tally_fonts counts each font's glyphs and its glyphs with unknown text.
 * page_text_lines then drops the glyphs of fonts that stay and the unknown glyphs of the other
 * fonts, and records the staying fonts in kept. It hands the rest to group_by_angle, which moves
 * each turned glyph into the frame of its angle group, and runs the line and segment builders on
 * each group. A turned group whose segments all have fewer than two non-space characters is
 * dropped and its angle is not recorded, so its glyphs stay drawn. lines_by_angle keeps block
 * grouping apart per angle, with upright lines first.
 */
#include "tolvane/file_handlers/pdf_page_text.h"

#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

#include "platform/pdf/text_frame.h"
#include "tolvane/file_handlers/pdf_fonts.h"
#include "tolvane/text_utils.h"

namespace tolvane::file_handlers::detail {
namespace {

namespace pdf = platform::pdf;

// The glyphs of one font on the page, and how many of them carry no known text.
struct FontTally {
    // The font's object number and generation, when the glyph has them; a tally with no object
    // matches by name alone.
    std::optional<std::array<int, 2>> object;
    std::string name;
    std::size_t glyphs = 0;
    std::size_t unknown = 0;
    bool stays = false;  // once all are counted
    [[nodiscard]] bool is_font_of(const PDFChar& ch) const {
        // A tally with an object matches only glyphs of that object. One without matches only
        // glyphs that have no object and the same name, so an object font and a font given in
        // place stay apart even when their names agree.
        return object ? ch.font_object == object : !ch.font_object && ch.fontname == name;
    }
};

std::vector<FontTally> tally_fonts(const std::vector<PDFChar>& chars) {
    std::vector<FontTally> fonts;
    for (const PDFChar& ch : chars) {
        auto found =
            std::find_if(fonts.begin(), fonts.end(), [&](const FontTally& f) { return f.is_font_of(ch); });
        if (found == fonts.end()) {
            fonts.push_back({ch.font_object, ch.fontname});
            // found held end(), which the push_back invalidates; it is pointed at the new last
            // tally instead.
            found = std::prev(fonts.end());
        }
        ++found->glyphs;
        if (has_unknown_text(ch.text)) ++found->unknown;
    }
    for (FontTally& font : fonts)
        font.stays = is_symbol_font_name(font.name) || font.unknown * 2 >= font.glyphs;
    return fonts;
}

// The glyphs of one angle, in the frame of the first of them.
struct AngleGroup {
    PDFTextAngle angle;
    std::vector<PDFChar> chars;
};

bool is_upright(const PDFTextAngle& angle) {
    return angle.upright();
}

// A glyph measured in its own frame, moved into the group's: its lower left corner carried over,
// its size kept. The frames differ by a fraction of a degree, which at a page's distance from its
// corner is still a few points.
PDFChar in_frame(PDFChar ch, const PDFTextAngle& angle) {
    // Only glyphs whose angle and mirroring equal the group's exactly pass through unchanged; this
    // always holds for the glyph that opened the group.
    if (ch.angle.angle == angle.angle && ch.angle.mirrored == angle.mirrored) return ch;
    const pdf::TextFrame own{ch.angle.angle, ch.angle.mirrored};
    const pdf::TextFrame group{angle.angle, angle.mirrored};
    // A glyph missing its bottom or right edge gets fixed offsets from its top and left edge, so
    // it can still be carried over.
    const double bottom = ch.bottom.value_or(ch.top + 10.0);
    const double width = ch.x1.value_or(ch.x0 + 2.0) - ch.x0;
    const std::array<double, 2> page = own.to_page(ch.x0, bottom);
    const std::array<double, 2> moved = group.to_frame(page[0], page[1]);
    // The height is kept: a glyph with top 100 and bottom 110 whose bottom moves to 300 gets top
    // 290.
    ch.top = moved[1] - (bottom - ch.top);
    ch.bottom = moved[1];
    ch.x0 = moved[0];
    ch.x1 = moved[0] + width;
    ch.angle = angle;
    return ch;
}

std::vector<AngleGroup> group_by_angle(std::vector<PDFChar> chars) {
    // The upright group is always present, even when empty, and is never searched for turned
    // glyphs.
    std::vector<AngleGroup> groups{{PDFTextAngle{}, {}}};  // upright first
    // Most pages hold upright text only: their glyphs stay where they are.
    if (std::all_of(chars.begin(), chars.end(), [](const PDFChar& ch) { return is_upright(ch.angle); })) {
        groups.front().chars = std::move(chars);
        return groups;
    }
    // The stable partition keeps the upright glyphs in their order; the turned ones are moved out
    // into rest.
    const auto turned = std::stable_partition(chars.begin(), chars.end(),
                                              [](const PDFChar& ch) { return is_upright(ch.angle); });
    std::vector<PDFChar> rest(std::make_move_iterator(turned), std::make_move_iterator(chars.end()));
    chars.erase(turned, chars.end());
    groups.front().chars = std::move(chars);
    for (PDFChar& ch : rest) {
        // The search starts after the upright group, so a glyph near upright that upright()
        // rejects still gets a turned group of its own.
        auto found = std::find_if(std::next(groups.begin()), groups.end(),
                                  [&](const AngleGroup& g) { return same_text_angle(g.angle, ch.angle); });
        if (found == groups.end()) {
            // A group's angle is that of its first glyph; each later glyph is compared with that
            // angle, not with the previous glyph, and moved into its frame.
            groups.push_back({ch.angle, {}});
            found = std::prev(groups.end());
        }
        found->chars.push_back(in_frame(std::move(ch), found->angle));
    }
    return groups;
}

}  // namespace

bool is_symbol_font_name(const std::string& pdf_font_name) {
    // Symbols, dingbats and pictures; TeX's math symbol and extension fonts, whose glyphs are
    // formulas' signs and list bullets.
    static const char* const names[] = {
        "symbol", "dingbat", "wingding", "webding", "marlett",  "fontawesome", "materialicons", "cmsy",
        "cmex",   "msam",    "msbm",     "wasy",    "marvosym", "bbding",      "mtextra",       "d050000l"};
    // The match is by substring of the normalized name, so a name containing any entry anywhere
    // counts.
    const std::string key = normalized_font_name(pdf_font_name);
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char* name) { return key.find(name) != std::string::npos; });
}

bool has_unknown_text(const std::string& text) {
    const icu::UnicodeString points = icu::UnicodeString::fromUTF8(text);
    // Text that is empty, or that ICU gives as empty, counts as unknown.
    if (points.isEmpty()) return true;
    for (int32_t i = 0; i < points.length(); i = points.moveIndex32(i, 1)) {
        const UChar32 c = points.char32At(i);
        // One code point that is not U+FFFD, not in the private-use range U+E000 to U+F8FF and
        // below U+F0000 makes the text known. For example, a letter followed by U+E001 is known.
        if (c != 0xFFFD && !(c >= 0xE000 && c <= 0xF8FF) && c < 0xF0000) return false;
    }
    return true;
}

bool same_text_angle(const PDFTextAngle& a, const PDFTextAngle& b) {
    if (a.mirrored != b.mirrored) return false;
    // remainder brings the difference into -180 to 180, so angles 359.5 and 0.5 are 1 apart and
    // count as the same.
    const double apart = std::abs(std::remainder(a.angle - b.angle, 360.0));
    return apart <= 1.5;
}

PDFPageText page_text_lines(std::vector<PDFChar> chars) {
    PDFPageText page;
    const std::vector<FontTally> fonts = tally_fonts(chars);
    // The erase only runs when some font stays or has unknown glyphs, which spares most pages the
    // per-glyph lookup.
    if (std::any_of(fonts.begin(), fonts.end(),
                    [](const FontTally& f) { return f.stays || f.unknown > 0; })) {
        std::erase_if(chars, [&](const PDFChar& ch) {
            const auto font = std::find_if(fonts.begin(), fonts.end(),
                                           [&](const FontTally& f) { return f.is_font_of(ch); });
            // The font is always found, since the tallies were made from these glyphs. A glyph
            // goes when its font stays, or when its own text is unknown.
            return font->stays || (font->unknown > 0 && has_unknown_text(ch.text));
        });
    }
    for (const FontTally& font : fonts) {
        if (!font.stays) continue;
        // Fonts with an object are kept by object and the others by name, the two ways the
        // stripping looks a font up.
        if (font.object) {
            page.kept.font_objects.push_back(*font.object);
        } else {
            page.kept.font_names.push_back(font.name);
        }
    }

    for (const AngleGroup& group : group_by_angle(std::move(chars))) {
        std::vector<std::vector<PDFSegment>> lines;
        // The upright group always forms lines. A turned group forms them only once some segment
        // has two or more non-space characters.
        bool forms_a_line = is_upright(group.angle);
        for (const PDFTextLine& line : group_chars_into_lines(dedupe_native_chars(group.chars))) {
            std::vector<PDFSegment> segments = chars_to_segments(line);
            if (segments.empty()) continue;
            for (PDFSegment& segment : segments) {
                // Each segment carries its group's exact angle, which lines_by_angle later groups
                // by.
                segment.angle = group.angle;
                forms_a_line = forms_a_line || non_space_character_count(segment.text) >= 2;
            }
            lines.push_back(std::move(segments));
        }
        // Glyphs that stand alone at their angle, as text set along a curve does, stay as drawn.
        if (!forms_a_line) continue;
        // Only turned angles are recorded; text at an angle not in this list stays in the page
        // when the rest is removed.
        if (!is_upright(group.angle)) page.kept.drawn_angles.push_back(group.angle);
        for (auto& line : lines) page.lines.push_back(std::move(line));
    }
    return page;
}

std::vector<std::vector<PDFSegment>> lines_by_angle(const std::vector<PDFSegment>& lines) {
    std::vector<std::vector<PDFSegment>> by_angle;
    for (const PDFSegment& line : lines) {
        auto found =
            std::find_if(by_angle.begin(), by_angle.end(), [&](const std::vector<PDFSegment>& group) {
                // Exact equality is enough here, since page_text_lines gives every segment of a
                // group the same angle value.
                return group.front().angle.angle == line.angle.angle &&
                       group.front().angle.mirrored == line.angle.mirrored;
            });
        if (found == by_angle.end()) {
            by_angle.emplace_back();
            found = std::prev(by_angle.end());
        }
        found->push_back(line);
    }
    // The upright groups move to the front; the turned ones keep the order their angles first came
    // in.
    std::stable_partition(by_angle.begin(), by_angle.end(), [](const std::vector<PDFSegment>& group) {
        return is_upright(group.front().angle);
    });
    return by_angle;
}

std::vector<PDFBlock> group_lines_into_blocks_by_angle(const std::vector<PDFSegment>& lines) {
    std::vector<PDFBlock> blocks;
    for (const std::vector<PDFSegment>& group : lines_by_angle(lines)) {
        // Each angle's lines are blocked alone, so no block mixes angles.
        std::vector<PDFBlock> more = group_lines_into_blocks(group);
        blocks.insert(blocks.end(), std::make_move_iterator(more.begin()),
                      std::make_move_iterator(more.end()));
    }
    return blocks;
}

}  // namespace tolvane::file_handlers::detail

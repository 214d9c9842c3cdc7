/*
 * Shapes UTF-8 lines with HarfBuzz. shape takes the ordered runs of line_runs, shapes each with
 * its direction and script against the whole line, and appends the glyphs, in em, to one list
 * while each ShapedRun records its glyph and byte ranges. A ShapingFace builds one immutable font,
 * from a file or from memory, scaled to its units per em, so dividing positions by units_per_em_
 * gives em. visible_code_points gives the rule of which characters need a glyph, used by covers
 * and by the font search.
 */
#include "platform/text/text_shaping.h"

#include <hb.h>

#include <memory>
#include <stdexcept>

#include "platform/text/line_runs.h"

namespace tolvane::platform::text {

double ShapedText::width() const {
    double total = 0;
    // Offsets move glyphs without taking room, so only advances count, across all runs.
    for (const ShapedGlyph& glyph : glyphs) total += glyph.x_advance;
    return total;
}

std::vector<char32_t> visible_code_points(std::string_view text) {
    hb_buffer_t* buffer = hb_buffer_create();
    // The buffer is only filled, never shaped, so its infos are the text's code points in order.
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    std::vector<char32_t> visible;
    for (unsigned i = 0; i < count; ++i) {
        switch (hb_unicode_general_category(unicode, infos[i].codepoint)) {
            case HB_UNICODE_GENERAL_CATEGORY_CONTROL:
            case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
            case HB_UNICODE_GENERAL_CATEGORY_SPACE_SEPARATOR:
            case HB_UNICODE_GENERAL_CATEGORY_LINE_SEPARATOR:
            case HB_UNICODE_GENERAL_CATEGORY_PARAGRAPH_SEPARATOR:
                // For example a space or a zero-width joiner (a format character) is dropped,
                // while a combining mark is kept.
                break;
            default:
                visible.push_back(infos[i].codepoint);
        }
    }
    hb_buffer_destroy(buffer);
    return visible;
}

ShapingFace::ShapingFace(const std::string& font_path) {
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(font_path.c_str());
    // The _or_fail variant returns null instead of an empty blob, so an unreadable file is told
    // apart here.
    if (!blob) throw std::runtime_error("The font file cannot be read: " + font_path);
    adopt(blob, font_path);
}

ShapingFace::ShapingFace(const unsigned char* data, std::size_t size) {
    // Read-only with no destroy callback: HarfBuzz refers to the memory without copying it, so it
    // must outlive the face.
    hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(data), static_cast<unsigned>(size),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    adopt(blob, "the built-in font");
}

void ShapingFace::adopt(hb_blob_t* blob, const std::string& description) {
    hb_face_t* face = hb_face_create(blob, 0);
    // The face keeps its own reference to the blob, so this one can be released.
    hb_blob_destroy(blob);
    const unsigned glyph_count = hb_face_get_glyph_count(face);
    const unsigned units_per_em = hb_face_get_upem(face);
    // Zero glyphs or a zero em size mark data that is no usable font; throwing here spares every
    // later division by units_per_em_ from zero.
    if (glyph_count == 0 || units_per_em == 0) {
        hb_face_destroy(face);
        throw std::runtime_error("The font file holds no usable font: " + description);
    }
    font_ = hb_font_create(face);
    hb_face_destroy(face);
    // Positions in design units; the caller scales them to the size it draws at.
    hb_font_set_scale(font_, static_cast<int>(units_per_em), static_cast<int>(units_per_em));
    // Made immutable so the const methods may share the font across threads.
    hb_font_make_immutable(font_);
    units_per_em_ = units_per_em;
}

ShapingFace::~ShapingFace() {
    hb_font_destroy(font_);
}

bool ShapingFace::covers(std::string_view text) const {
    for (const char32_t code_point : visible_code_points(text)) {
        hb_codepoint_t glyph = 0;
        // Only the character map is asked, one code point at a time; the first missing one answers
        // false, and a text with nothing visible counts as covered.
        if (!hb_font_get_nominal_glyph(font_, code_point, &glyph)) return false;
    }
    return true;
}

ShapedText ShapingFace::shape(std::string_view text) const {
    const detail::LineRuns line = detail::line_runs(text);
    ShapedText shaped;
    shaped.right_to_left = line.right_to_left;
    const std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buffer(hb_buffer_create(),
                                                                            hb_buffer_destroy);
    for (const detail::LineRun& run : line.runs) {
        hb_buffer_clear_contents(buffer.get());
        // The whole line is the context of the run, so that letters join across its ends as they
        // would without them; clusters stay byte offsets in the whole line.
        hb_buffer_add_utf8(buffer.get(), text.data(), static_cast<int>(text.size()),
                           static_cast<unsigned>(run.begin), static_cast<int>(run.end - run.begin));
        hb_buffer_set_direction(buffer.get(), run.right_to_left ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer.get(), static_cast<hb_script_t>(run.script));
        // The language, and a script where the run has none.
        hb_buffer_guess_segment_properties(buffer.get());
        hb_shape(font_, buffer.get(), nullptr, 0);

        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
        // Both calls store the same glyph count.
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);
        ShapedRun& shaped_run = shaped.runs.emplace_back();
        shaped_run.first_glyph = shaped.glyphs.size();
        shaped_run.text_begin = run.begin;
        shaped_run.text_end = run.end;
        shaped_run.right_to_left = run.right_to_left;
        for (unsigned i = 0; i < count; ++i) {
            shaped.glyphs.push_back(
                {infos[i].codepoint, infos[i].cluster, positions[i].x_advance / units_per_em_,
                 positions[i].x_offset / units_per_em_, positions[i].y_offset / units_per_em_});
        }
        // Set after the loop, so a run that gave no glyphs has first_glyph equal to end_glyph.
        shaped_run.end_glyph = shaped.glyphs.size();
    }
    return shaped;
}

}  // namespace tolvane::platform::text

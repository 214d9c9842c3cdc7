// Shaping whole lines: one direction and script as HarfBuzz shapes them, and lines that mix
// directions or scripts laid out run by run in the order a reader sees them.

#include "platform/text/text_shaping.h"

#include <gtest/gtest.h>
#include <hb.h>

#include <string>
#include <vector>

#include "platform/text/font_coverage.h"

namespace tolvane::platform::text {
namespace {

// A system font that draws the text; empty when there is none.
std::string font_for(const std::string& text) {
    return find_font_file_covering(text).value_or(std::string());
}

// The text shaped as one HarfBuzz buffer whose script, direction and language HarfBuzz guesses:
// what a line of one direction and one script must still give.
ShapedText shaped_as_one_buffer(const std::string& font_path, const std::string& text) {
    hb_blob_t* blob = hb_blob_create_from_file(font_path.c_str());
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    const double upem = hb_face_get_upem(face);
    hb_font_set_scale(font, static_cast<int>(upem), static_cast<int>(upem));
    hb_buffer_t* buffer = hb_buffer_create();
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(font, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
    ShapedText shaped;
    shaped.right_to_left = hb_buffer_get_direction(buffer) == HB_DIRECTION_RTL;
    for (unsigned i = 0; i < count; ++i) {
        shaped.glyphs.push_back({infos[i].codepoint, infos[i].cluster, positions[i].x_advance / upem,
                                 positions[i].x_offset / upem, positions[i].y_offset / upem});
    }
    hb_buffer_destroy(buffer);
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    return shaped;
}

// The first character of each glyph's cluster, glyph by glyph from left to right: the line as a
// reader sees it, where no letters merge.
std::string characters_as_seen(const ShapedText& shaped, const std::string& text) {
    std::string seen;
    for (const ShapedGlyph& glyph : shaped.glyphs) {
        std::size_t end = glyph.cluster + 1;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        seen += text.substr(glyph.cluster, end - glyph.cluster);
    }
    return seen;
}

// The runs hold every glyph once and every byte of the text once, and each run's glyphs stand for
// its own bytes.
void expect_runs_cover(const ShapedText& shaped, const std::string& text) {
    std::vector<int> bytes(text.size(), 0);
    std::size_t next_glyph = 0;
    for (const ShapedRun& run : shaped.runs) {
        EXPECT_EQ(run.first_glyph, next_glyph);
        next_glyph = run.end_glyph;
        for (std::size_t b = run.text_begin; b < run.text_end; ++b) ++bytes[b];
        for (std::size_t g = run.first_glyph; g < run.end_glyph; ++g) {
            EXPECT_GE(shaped.glyphs[g].cluster, run.text_begin);
            EXPECT_LT(shaped.glyphs[g].cluster, run.text_end);
        }
    }
    EXPECT_EQ(next_glyph, shaped.glyphs.size());
    EXPECT_EQ(bytes, std::vector<int>(text.size(), 1));
}

TEST(TextShaping, ALineOfOneDirectionAndScriptIsShapedAsOneBuffer) {
    const std::string lines[] = {
        "Hello, world (2024)",
        "\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645.",              // Arabic
        "\u05e9\u05b8\u05c1\u05dc\u05d5\u05b9\u05dd (\u05e2\u05d5\u05b9\u05dc\u05b8\u05dd)",       // pointed
                                                                                                   // Hebrew
        "\u0939\u093f\u0928\u094d\u0926\u0940 \u092e\u0947\u0902 \u0915\u093f\u0924\u093e\u092c",  // Devanagari
        "\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e04\u0e23\u0e31\u0e1a",                            // Thai
    };
    for (const std::string& text : lines) {
        SCOPED_TRACE(text);
        const std::string font = font_for(text);
        if (font.empty()) GTEST_SKIP() << "no system font draws " << text;
        const ShapedText shaped = ShapingFace(font).shape(text);
        const ShapedText expected = shaped_as_one_buffer(font, text);
        EXPECT_EQ(shaped.right_to_left, expected.right_to_left);
        ASSERT_EQ(shaped.glyphs.size(), expected.glyphs.size());
        for (std::size_t i = 0; i < shaped.glyphs.size(); ++i) {
            EXPECT_EQ(shaped.glyphs[i].glyph_id, expected.glyphs[i].glyph_id) << i;
            EXPECT_EQ(shaped.glyphs[i].cluster, expected.glyphs[i].cluster) << i;
            EXPECT_EQ(shaped.glyphs[i].x_advance, expected.glyphs[i].x_advance) << i;
            EXPECT_EQ(shaped.glyphs[i].x_offset, expected.glyphs[i].x_offset) << i;
            EXPECT_EQ(shaped.glyphs[i].y_offset, expected.glyphs[i].y_offset) << i;
        }
        ASSERT_EQ(shaped.runs.size(), 1u);
        EXPECT_EQ(shaped.runs[0].right_to_left, expected.right_to_left);
        expect_runs_cover(shaped, text);
    }
}

TEST(TextShaping, MixedLinesStandInTheOrderAReaderSeesThem) {
    struct Case {
        const char* name;
        std::string text;
        bool right_to_left;  // the line's direction
        std::string seen;    // its characters from left to right
    };
    const Case cases[] = {
        {"a Hebrew line with a number and a Latin name", "\u05de\u05d7\u05d9\u05e8 123 ABC", true,
         "ABC 123 \u05e8\u05d9\u05d7\u05de"},
        {"an Arabic line with a version number", "\u0625\u0635\u062f\u0627\u0631 2.5", true,
         "2.5 \u0631\u0627\u062f\u0635\u0625"},
        {"a Latin line with a Hebrew word", "Say \u05e9\u05dc\u05d5\u05dd twice", false,
         "Say \u05dd\u05d5\u05dc\u05e9 twice"},
        {"a broken byte sequence among them", "\u05de\u05d7\u05d9\u05e8 \xd7 123", true,
         "123 \xd7 \u05e8\u05d9\u05d7\u05de"},
        {"a line of digits only", "12 34", false, "12 34"},
        {"an empty line", "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string font = c.text.empty() ? font_for("A") : font_for(c.text);
        if (font.empty()) GTEST_SKIP() << "no system font draws " << c.text;
        const ShapedText shaped = ShapingFace(font).shape(c.text);
        EXPECT_EQ(shaped.right_to_left, c.right_to_left);
        EXPECT_EQ(characters_as_seen(shaped, c.text), c.seen);
        expect_runs_cover(shaped, c.text);
    }
}

TEST(TextShaping, EachRunIsShapedInItsOwnScript) {
    // An Arabic word in a Hebrew line keeps its joined letters, as shaped on its own, and stands
    // left of the Hebrew word that comes first.
    const std::string hebrew = "\u05e9\u05dc\u05d5\u05dd";
    const std::string arabic = "\u0645\u0631\u062d\u0628\u0627";
    const std::string text = hebrew + " " + arabic;
    const std::string font = font_for(text);
    if (font.empty()) GTEST_SKIP() << "no system font draws " << text;
    const ShapingFace face(font);
    const ShapedText shaped = face.shape(text);
    expect_runs_cover(shaped, text);
    std::vector<unsigned> seen;
    for (const ShapedGlyph& glyph : shaped.glyphs) seen.push_back(glyph.glyph_id);
    std::vector<unsigned> expected;
    for (const std::string& part : {arabic, hebrew + " "}) {
        for (const ShapedGlyph& glyph : face.shape(part).glyphs) expected.push_back(glyph.glyph_id);
    }
    EXPECT_EQ(seen, expected);
}

}  // namespace
}  // namespace tolvane::platform::text

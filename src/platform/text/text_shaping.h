#pragma once
// Text shaping with HarfBuzz: a UTF-8 text turned into the glyphs a font draws for it, with their
// advances and offsets, so that scripts that join or reorder their letters (Arabic, Devanagari,
// Thai) come out right and a text's width is the width it is drawn with. A line that mixes
// directions (a Hebrew sentence with a number or a Latin name in it) is laid out by the Unicode
// bidirectional algorithm: each run of one direction and script is shaped on its own and the runs
// stand in the order they are seen. Nothing here depends on the output format; the PDF canvas and
// any other text drawing can share it.
//
// Units: advances and offsets are in em (1.0 is the font size), unhinted, as the design units give
// them. Threads: a shaping face is immutable once made and may be used from any thread.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct hb_font_t;
struct hb_blob_t;

namespace tolvane::platform::text {

// The characters of the text that show: neither white space nor invisible controls and format
// characters.
std::vector<char32_t> visible_code_points(std::string_view text);

struct ShapedGlyph {
    unsigned glyph_id = 0;
    unsigned cluster = 0;  // byte offset in the text of the first character the glyph stands for
    double x_advance = 0;
    double x_offset = 0;
    double y_offset = 0;  // upward
};

// Glyphs shaped together in one direction, standing for one stretch of the text's bytes.
struct ShapedRun {
    std::size_t first_glyph = 0;  // the run's glyphs: [first_glyph, end_glyph) of ShapedText::glyphs
    std::size_t end_glyph = 0;
    std::size_t text_begin = 0;  // the bytes of the text they stand for: [text_begin, text_end)
    std::size_t text_end = 0;
    bool right_to_left = false;  // the run's clusters then fall from left to right
};

struct ShapedText {
    std::vector<ShapedGlyph> glyphs;     // in visual order, left to right
    std::vector<ShapedRun> runs;         // in visual order, left to right; together they hold every glyph
    bool right_to_left = false;          // the line reads from the right: its first strong character does
    [[nodiscard]] double width() const;  // the sum of the advances, in em
};

// One font file's face as HarfBuzz shapes with it (face index 0 of a collection).
class ShapingFace {
public:
    // Throws std::runtime_error when the file cannot be read or holds no glyphs.
    explicit ShapingFace(const std::string& font_path);
    // A font file held in memory that outlives the face (built into the program).
    ShapingFace(const unsigned char* data, std::size_t size);
    ~ShapingFace();
    ShapingFace(const ShapingFace&) = delete;
    ShapingFace& operator=(const ShapingFace&) = delete;

    // One line: directions and scripts are found in the text, the language is the process's.
    [[nodiscard]] ShapedText shape(std::string_view text) const;
    // True when the face has a glyph for every character of the text that shows (spaces, line
    // separators and invisible format characters aside).
    [[nodiscard]] bool covers(std::string_view text) const;

private:
    void adopt(hb_blob_t* blob, const std::string& description);

    hb_font_t* font_ = nullptr;
    double units_per_em_ = 1000;
};

}  // namespace tolvane::platform::text

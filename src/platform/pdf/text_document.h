#pragma once
// The PDF text extractor: opens a PDF file and gives, per page, its size in points, the glyphs
// that the page paints as character records, and the page's text laid out as on the page.
//
// Page space: points, x to the right and y downward from the top-left corner of the page as it
// is displayed (its crop box, with the page's rotation applied), the frame in which poppler lays
// out text. Characters come from poppler's text layout, every glyph the page paints (also one
// that lies partly outside the page box), invisible ones included; white space is never among
// them, as poppler drops the PDF's own spaces and only puts its own between words.
//
// Ownership and threads: a TextDocument owns its parsed file and may be moved, not copied. It is
// not safe to use one document from two threads at once; separate documents may be used on
// separate threads.

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/pdf/text_frame.h"

namespace tolvane::platform::pdf {

// A file that cannot be read as a PDF: missing, damaged, not a PDF at all, or locked by a password.
class PdfOpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A box in page space: x0, top, x1, bottom.
using PageBox = std::array<double, 4>;

// One painted glyph (one character of text; a ligature glyph gives one record per character).
struct TextChar {
    // UTF-8, one code point; U+FFFD for a glyph whose font gives no text for it.
    std::string text;
    // The box, in the glyph's frame: for upright text, in page space.
    double x0 = 0;      // left edge
    double x1 = 0;      // right edge (x0 plus the glyph's advance)
    double top = 0;     // the font's ascent line
    double bottom = 0;  // the font's descent line
    double size = 0;    // font size in points, text matrix applied
    // Text turned by more than a hair, or mirrored; poppler's own word layout serves upright text
    // only, so such glyphs come in content order after the upright ones.
    TextFrame frame;
    // The font's name as the PDF names it, subset prefix ("ABCDEF+") included; empty when the
    // font has no name.
    std::string fontname;
    std::array<double, 3> fill_rgb{0, 0, 0};  // fill colour as red, green, blue in 0..1
    // How strongly the glyph is painted: 0 for text drawn invisibly (render mode 3, as the text
    // layer over a scanned page is, or at an opacity of 0, or mode 7 with nothing painted through
    // it), else the opacity of its paint, that of the transparency groups it is in included.
    double opacity = 1;
    // Filled (render modes 0, 2, 4, 6, and 7, whose glyphs only clip what is painted next), and
    // outlined (modes 1, 2, 5, 6) in the stroke colour at the stroke width in points. A glyph
    // filled with a pattern, or clipping a later painting, has fill_rgb a colour of that paint.
    bool filled = true;
    bool stroked = false;
    std::array<double, 3> stroke_rgb{0, 0, 0};
    double stroke_width = 1;
    // The box of the clip in force where the glyph is drawn, when the glyph reaches out of it;
    // clipped_out when the middle of the glyph lies outside it, so that a reader does not see it.
    std::optional<PageBox> clip;
    bool clipped_out = false;
    // The font's object (number and generation) in the file; absent for a font given in place.
    std::optional<std::array<int, 2>> font_object;
};

struct PageSize {
    double width = 0;
    double height = 0;
};

class TextDocument {
public:
    // Throws PdfOpenError with a message that names the file and the reason.
    static TextDocument open(const std::string& path);

    TextDocument(TextDocument&&) noexcept;
    TextDocument& operator=(TextDocument&&) noexcept;
    ~TextDocument();

    [[nodiscard]] int page_count() const;
    // Pages are counted from 0; an index out of range throws std::out_of_range.
    [[nodiscard]] PageSize page_size(int page_index) const;
    // The page's characters: first its upright text in poppler's reading order, words as poppler
    // reads them and the characters of a word in the order the content stream gives them (a
    // replacement text's order where the PDF gives one), which is the order they are written in;
    // then the glyphs at an angle and those without a text, in the order the content draws them.
    [[nodiscard]] std::vector<TextChar> page_chars(int page_index) const;
    // The page's text with its spacing and line breaks following the page: columns side by side,
    // rows one per line, no line end after the last row.
    [[nodiscard]] std::string page_layout_text(int page_index) const;

private:
    struct Impl;
    explicit TextDocument(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tolvane::platform::pdf

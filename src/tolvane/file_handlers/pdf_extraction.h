#pragma once
// From the characters that the PDF text extractor reports for one page to visual text lines, and
// from each line to segments: gap-separated runs of characters that are translated together and
// redrawn at their source place.
//
// Positions are points in the extractor's page space: x to the right, `top` and `bottom` downward
// from the top of the page. Everything here is a pure function of its arguments; safe on any thread.

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvane::platform::pdf {
struct TextChar;
}

namespace tolvane::file_handlers {

// A fill colour as its components: one for grey, three for RGB, four for CMYK.
using PDFColor = std::vector<double>;

// A box in the extractor's page space: x0, top, x1, bottom.
using PDFPageBox = std::array<double, 4>;

// The frame a line of text reads level in: its angle in degrees counter-clockwise, as the page is
// displayed, and whether it is drawn mirrored (platform::pdf::TextFrame). Upright text has the
// page space as its frame, and the positions of text at an angle are in its own frame.
struct PDFTextAngle {
    double angle = 0;
    bool mirrored = false;
    [[nodiscard]] bool upright() const { return angle == 0 && !mirrored; }
};

// How the source painted a run of glyphs besides its fill colour: filled or not, outlined in a
// colour at a width, and the clip it was drawn under where that cut it.
struct PDFPaint {
    bool filled = true;
    bool stroked = false;
    std::array<double, 3> stroke_rgb{0, 0, 0};  // red, green, blue in 0..1
    double stroke_width = 1;
    friend bool operator==(const PDFPaint&, const PDFPaint&) = default;
};

// One glyph as the extractor reports it. Missing values take the stand-ins of each rule below.
struct PDFChar {
    std::string text;
    double x0 = 0;
    std::optional<double> x1;
    double top = 0;
    std::optional<double> bottom;
    std::optional<double> size;
    std::string fontname;  // subset prefix included
    std::optional<PDFColor> non_stroking_color;
    double opacity = 1;  // 0 for a glyph painted invisibly (a scan's text layer)
    // The glyph's place in the extractor's order: for the characters of a word, the order in
    // which they are written.
    std::size_t order = 0;
    PDFTextAngle angle;
    PDFPaint paint;
    std::optional<PDFPageBox> clip;                 // the clip it was drawn under, where that cuts it
    bool clipped_out = false;                       // its middle lies outside that clip
    std::optional<std::array<int, 2>> font_object;  // the font's object number and generation
};

// A run of characters of one row with the same font name and colour and nearly the same size.
struct PDFSpan {
    double top = 0;        // of its first character
    double x0 = 0;         // the smallest left edge of its characters
    double x1 = 0;         // the largest right edge of its characters
    double font_size = 0;  // of its first character
    std::string pdf_fontname;
    std::optional<PDFColor> pdf_color;
    double opacity = 1;
    PDFPaint paint;
};

// One visual row of text.
struct PDFTextLine {
    std::vector<PDFSpan> spans;
    // Collected by geometry from the spans (each character by the first span that covers it),
    // non-blank, ordered by x0.
    std::vector<PDFChar> chars;
};

// One gap-separated run of a line's characters: the unit of translation and of drawing. The page
// pipeline later puts the translation into `text`; the block layout adds the block_* box.
struct PDFSegment {
    std::string text;
    double top = 0;
    double bottom = 0;
    double x0 = 0;
    double x1 = 0;
    double source_x0 = 0;  // x0 as made; never widened
    double font_size = 10;
    double source_font_size = 10;
    double source_baseline = 0;
    std::string pdf_fontname;
    std::optional<PDFColor> pdf_color;
    double opacity = 1;  // of its characters; 0 for text drawn invisibly
    PDFTextAngle angle;  // positions are in its frame
    PDFPaint paint;
    // The clip its characters were drawn under, in page space, where that cut some of them: the
    // translation is drawn under it.
    std::optional<PDFPageBox> clip;
    std::optional<double> block_x0;
    std::optional<double> block_x1;
    std::optional<double> block_top;
    std::optional<double> block_bottom;
};

// The extractor's records of one page as the rules here take them (colours as RGB).
std::vector<PDFChar> pdf_chars_from_extractor(const std::vector<platform::pdf::TextChar>& chars);

namespace detail {

inline constexpr double LINE_TOLERANCE = 2.5;
inline constexpr double SEGMENT_GAP = 6.0;

// The characters without blank ones and without exact repeats (same text and box to 0.1 pt),
// ordered by (top, x0). Of repeats, the one painted most strongly stays: text under an invisible
// copy of itself (a text layer laid over a page that has one) stays visible.
std::vector<PDFChar> dedupe_native_chars(std::vector<PDFChar> chars);
std::vector<PDFTextLine> group_chars_into_lines(const std::vector<PDFChar>& chars,
                                                double tolerance = LINE_TOLERANCE);
std::vector<PDFSegment> chars_to_segments(const PDFTextLine& line, double gap_threshold = SEGMENT_GAP);

// A run of doubled digits and separators ("1111..1111..22001111", as some producers paint every
// glyph twice) turned back into the date it shows; every other text unchanged, a text that
// already reads as a date or whose separators stand single included.
std::string normalize_numeric_date_artifact(const std::string& text);

// The most common value; among equal counts the one seen first. Absent for an empty list.
template <typename T>
std::optional<T> dominant_value(const std::vector<T>& values) {
    // Distinct values in the order first seen, with their counts; a page's runs hold few of them.
    std::vector<std::pair<const T*, std::size_t>> counts;
    for (const T& value : values) {
        auto found = std::find_if(counts.begin(), counts.end(),
                                  [&](const auto& entry) { return *entry.first == value; });
        if (found == counts.end()) {
            counts.emplace_back(&value, 1);
        } else {
            ++found->second;
        }
    }
    const std::pair<const T*, std::size_t>* best = nullptr;
    for (const auto& entry : counts) {
        if (!best || entry.second > best->second) {
            best = &entry;
        }
    }
    return best ? std::optional<T>(*best->first) : std::nullopt;
}

// The middle value of the sorted values; for an even count the mean of the two middle ones.
double median(std::vector<double> values);

}  // namespace detail
}  // namespace tolvane::file_handlers

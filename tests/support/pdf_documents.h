#pragma once
// Small PDF files for the tests: text runs drawn with cairo in the shipped fonts at known places,
// sizes and colours, so that every glyph's position is known; pages written object by object with
// QPDF, for content that a drawing library never writes; and an encrypted copy of a PDF.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::testing {

struct PdfTextRun {
    std::string text;
    double x = 0;         // left end of the baseline, from the left edge of the page
    double baseline = 0;  // from the top edge of the page
    double size = 10;
    std::string font = "Roboto-Medium";  // stem of a font file in assets/fonts
    std::array<double, 3> rgb{0, 0, 0};
};

struct PdfTestPage {
    double width = 595;
    double height = 842;
    std::vector<PdfTextRun> runs;
};

// Writes one PDF page per entry; each run is shown as one string, without kerning.
void write_text_pdf(const std::filesystem::path& path, const std::vector<PdfTestPage>& pages);

// A document of text pages as a report has them: per page a blue 18 pt heading, two columns of
// 52 rows of 10 pt body text and a grey footer; for benchmarks.
std::vector<PdfTestPage> two_column_document(int pages);

// Where the PDF places the run's glyphs: element i is the left edge of character i, the last one
// the run's end (each advance as the file's glyph widths give it).
std::vector<double> glyph_edges(const PdfTextRun& run);
// The font's ascent and descent at the run's size, from its horizontal header.
std::array<double, 2> font_ascent_descent(const PdfTextRun& run);

// A page written object by object: text operators of every kind, form XObjects, annotation
// appearances, page boxes away from the origin and rotations. Content may use the fonts /F1 (the
// standard Helvetica, not embedded) and /F2 (the standard ZapfDingbats), the graphics states
// /Faint (opacity 0.3) and /Clear (opacity 0), the shading /Sh0 and the pattern /P0 (both dark
// red to dark blue from left to right) and, when form_content is set, the form XObject /Fm0.
struct RawPdfPage {
    std::string content;
    std::string form_content;        // the content of /Fm0, which may use /F1 as well
    std::string annotation_content;  // when set, an annotation whose normal appearance shows it
    std::array<double, 4> media_box{0, 0, 595, 842};
    std::optional<std::array<double, 4>> crop_box;
    int rotate = 0;
    bool annotation_is_field = false;  // the annotation is a text field's widget, not a stamp
    bool form_is_group = false;        // /Fm0 is a transparency group
};
void write_raw_pdf(const std::filesystem::path& path, const std::vector<RawPdfPage>& pages);

// The text pages with what a manual has beside them: an outline (an item leading to page 2
// directly, one to page 3 by the name "chapter-3", a child of the first leading to page 1 by
// the old-style name "intro"), links on page 1 to page 3 (directly, by name and by a go-to
// action naming "intro") and to a web address, page labels (i, ii, then 1 from page 3),
// document information (title, author), the language "en-GB" and an outline shown on opening.
// Needs three pages at least.
void write_navigation_pdf(const std::filesystem::path& path, const std::vector<PdfTestPage>& pages);

// A document as presentation programs write one: all its pages name one resource list that holds
// every image of the document, each image with a soft mask (all masks alike), a form, a colour
// space and the font. Page i (720 x 540) shows the text "Slide i" and draws image i % images in
// SLIDE_IMAGE_BOX; page 0 also draws the form in SLIDE_FORM_BOX, a form without resources of its
// own that draws one more image, which no page draws directly; page 1 also fills a box in the
// colour space. Image k is image_side pixels square: its upper left quarter is black, its upper
// right quarter black for even k and white for odd k, its lower half dark grey noise of k's own.
inline constexpr std::array<double, 4> SLIDE_IMAGE_BOX{300, 200, 500, 400};  // x0, top, x1, bottom
inline constexpr std::array<double, 4> SLIDE_FORM_BOX{50, 300, 150, 400};
void write_slide_deck_pdf(const std::filesystem::path& path, int pages, int images, int image_side = 2);

// Whether the page draws a slide image in the box: its upper left quarter dark, and whether its
// upper right quarter is (for the even images).
struct DrawnImage {
    bool shown = false;
    bool even = false;
    // Spelt out: the fuzz build compiles the fixtures as C++17.
    friend bool operator==(const DrawnImage& a, const DrawnImage& b) {
        return a.shown == b.shown && a.even == b.even;
    }
};
DrawnImage drawn_slide_image(const std::filesystem::path& path, int page_index,
                             const std::array<double, 4>& box);

// The images a file holds (soft masks apart), its soft masks and its embedded TrueType fonts.
struct HeldObjects {
    int images = 0;
    int masks = 0;
    int font_programs = 0;
};
HeldObjects held_objects(const std::filesystem::path& path);

// How much of the box (points, from the page's top-left corner) is drawn dark when the page is
// rendered as a viewer shows it, annotations included: 0 for blank paper, up to 1.
double dark_share(const std::filesystem::path& path, int page_index, double x0, double top, double x1,
                  double bottom);

// The decoded data of every stream of the file (contents, form XObjects, appearances, fonts).
std::vector<std::string> decoded_streams(const std::filesystem::path& path);
// The decoded content streams of one page (from 0), joined.
std::string page_content(const std::filesystem::path& path, int page_index);

// The PDF encrypted with AES-256 under a user password, so that it does not open without it.
void write_encrypted_pdf(const std::filesystem::path& source, const std::filesystem::path& destination,
                         const std::string& user_password);

}  // namespace tolvane::testing

#pragma once
// Small PDF files drawn with cairo for the tests: text runs in the shipped fonts at known places,
// sizes and colours, so that every glyph's position is known; and an encrypted copy of a PDF.

#include <array>
#include <filesystem>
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

// Where the PDF places the run's glyphs: element i is the left edge of character i, the last one
// the run's end (each advance as the file's glyph widths give it).
std::vector<double> glyph_edges(const PdfTextRun& run);
// The font's ascent and descent at the run's size, from its horizontal header.
std::array<double, 2> font_ascent_descent(const PdfTextRun& run);

// The PDF encrypted with AES-256 under a user password, so that it does not open without it.
void write_encrypted_pdf(const std::filesystem::path& source, const std::filesystem::path& destination,
                         const std::string& user_password);

}  // namespace tolvane::testing

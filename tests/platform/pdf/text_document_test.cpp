/*
 * Tests for TextDocument. Each test writes small PDFs into its own temporary folder, opens them,
 * and checks what comes back for each page: every glyph's text, box, size, font, fill colour,
 * opacity and frame, plus the page sizes, the layout text and the errors for unreadable files. The
 * fixture creates the folder in SetUp and deletes it in TearDown, so tests that reuse a name such
 * as plain.pdf never see each other's files. Pages are built either as text runs placed by a
 * helper or as raw content streams, which a test uses when it needs operators such as render
 * modes, graphics states or text matrices.
 */
#include "platform/pdf/text_document.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/data_dir.h"
#include "support/pdf_documents.h"

namespace fs = std::filesystem;
using tolvane::platform::pdf::PdfOpenError;
using tolvane::platform::pdf::TextChar;
using tolvane::platform::pdf::TextDocument;
using tolvane::testing::PdfTestPage;
using tolvane::testing::PdfTextRun;

namespace {

class TextDocumentTest : public ::testing::Test {
protected:
    // A fresh folder per test means every path a test writes exists only for that test.
    void SetUp() override { folder_ = tolvane::testing::make_temp_folder("tolvane-pdf-text-"); }
    // Deletes the folder and everything written into it, including files made without write().
    void TearDown() override { fs::remove_all(folder_); }

    // Writes the pages as a text PDF under the given name and returns the path, ready for
    // TextDocument::open.
    fs::path write(const std::string& name, const std::vector<PdfTestPage>& pages) {
        const fs::path path = folder_ / name;
        tolvane::testing::write_text_pdf(path, pages);
        return path;
    }

    fs::path folder_;
};

// Keeps only each record's text, in the order page_chars returned them, so a whole page can be
// compared as one vector.
std::vector<std::string> texts_of(const std::vector<TextChar>& chars) {
    std::vector<std::string> texts;
    for (const TextChar& ch : chars) texts.push_back(ch.text);
    return texts;
}

TEST_F(TextDocumentTest, CharactersSitWhereTheGlyphsWereDrawn) {
    // Two runs that differ in size, font and fill colour, placed on one 595 by 842 pt page.
    const PdfTextRun regular{"Tolvane 42", 72, 100, 10, "Roboto-Medium", {1, 0, 0}};
    const PdfTextRun large{"Ökö", 300.5, 240.25, 20, "NotoSans-Medium", {0, 0, 1}};
    const TextDocument document =
        TextDocument::open(write("known.pdf", {{595, 842, {regular, large}}}).string());

    const std::vector<TextChar> chars = document.page_chars(0);
    // The space between the words is poppler's word break, not a glyph of the page.
    ASSERT_EQ(texts_of(chars),
              (std::vector<std::string>{"T", "o", "l", "v", "a", "n", "e", "4", "2", "Ö", "k", "ö"}));

    // Maps a slice of chars onto a slice of one run's glyph edges. The two start indices differ
    // because the run's space has an edge but no record.
    struct Expected {
        const PdfTextRun* run;
        std::size_t first_char;   // index into chars
        std::size_t first_glyph;  // index into the run's glyphs
        std::size_t count;
        std::string font;
    };
    // Worked example: "Tolvane 42" has ten glyphs. Chars 0 to 6 are glyphs 0 to 6. Glyph 7 is the
    // space, which has no record, so "4" and "2" (chars 7 and 8) are glyphs 8 and 9. The second
    // run starts at char 9 and glyph 0.
    const Expected expectations[] = {{&regular, 0, 0, 7, "Roboto-Medium"},
                                     {&regular, 7, 8, 2, "Roboto-Medium"},
                                     {&large, 9, 0, 3, "NotoSans-Medium"}};
    for (const Expected& expected : expectations) {
        // Glyph i spans edges[i] to edges[i + 1], so the list holds one edge past the run's last
        // glyph.
        const std::vector<double> edges = tolvane::testing::glyph_edges(*expected.run);
        const auto [ascent, descent] = tolvane::testing::font_ascent_descent(*expected.run);
        for (std::size_t i = 0; i < expected.count; ++i) {
            const TextChar& ch = chars[expected.first_char + i];
            SCOPED_TRACE(ch.text);
            EXPECT_NEAR(ch.x0, edges[expected.first_glyph + i], 0.01);
            EXPECT_NEAR(ch.x1, edges[expected.first_glyph + i + 1], 0.01);
            // y grows downward here. The box runs from the font's ascent above the baseline to its
            // descent below it, not from the glyph's ink, so every char of a run shares top and
            // bottom.
            EXPECT_NEAR(ch.top, expected.run->baseline - ascent, 0.05);
            EXPECT_NEAR(ch.bottom, expected.run->baseline + descent, 0.05);
            EXPECT_DOUBLE_EQ(ch.size, expected.run->size);
            // cairo embeds subsets under a six-letter tag, which the records keep.
            EXPECT_TRUE(std::regex_match(ch.fontname, std::regex("[A-Z]{6}\\+" + expected.font)))
                << ch.fontname;
            // The fill colour must equal the run's colour exactly, with no tolerance.
            EXPECT_EQ(ch.fill_rgb, expected.run->rgb);
        }
    }
}

TEST_F(TextDocumentTest, PagesKeepTheirOwnSizesAndPagesWithoutTextGiveNothing) {
    // The middle page is 842 by 595 with no runs at all, and the other two pages have different
    // sizes.
    const TextDocument document = TextDocument::open(
        write("sizes.pdf", {{300, 400, {{"A", 10, 20}}}, {842, 595, {}}, {595, 842, {{"B", 10, 20}}}})
            .string());
    ASSERT_EQ(document.page_count(), 3);
    EXPECT_DOUBLE_EQ(document.page_size(0).width, 300);
    EXPECT_DOUBLE_EQ(document.page_size(0).height, 400);
    EXPECT_DOUBLE_EQ(document.page_size(1).width, 842);
    EXPECT_TRUE(document.page_chars(1).empty());
    EXPECT_EQ(document.page_layout_text(1), "");
    EXPECT_EQ(texts_of(document.page_chars(2)), std::vector<std::string>{"B"});
    // Index 3 is one past the last page and -1 is below the first; both throw out_of_range instead
    // of giving an empty result.
    EXPECT_THROW((void)document.page_chars(3), std::out_of_range);
    EXPECT_THROW((void)document.page_size(-1), std::out_of_range);
}

TEST_F(TextDocumentTest, LayoutTextKeepsColumnsSideBySideAndRowsApart) {
    const TextDocument document = TextDocument::open(write("columns.pdf", {{595,
                                                                            842,
                                                                            {
                                                                                {"Left column", 72, 100},
                                                                                {"Right column", 320, 100},
                                                                                {"Second row", 72, 114},
                                                                            }}})
                                                         .string());
    const std::string text = document.page_layout_text(0);
    // Runs 248 pt apart on one baseline share a line, with at least two spaces between them. The
    // run 14 pt lower starts the next line after a single newline. regex_match covers the whole
    // string, so no leading or trailing whitespace is allowed.
    const std::regex expected("Left column {2,}Right column\nSecond row");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(TextDocumentTest, AGlyphReachingPastThePageEdgeHidesNoOtherText) {
    // A card laid out as a word processor exports one: a credit line whose glyphs start 0.1 pt
    // above the page, a field further down, and the contact lines at the left.
    PdfTextRun credit{"Designed by", 244, 0, 8, "Roboto-Medium"};
    // With y downward, top is baseline minus ascent, so this places the credit's glyph tops 0.1 pt
    // above the page's top edge.
    credit.baseline = tolvane::testing::font_ascent_descent(credit)[0] - 0.1;
    const TextDocument document = TextDocument::open(write("card.pdf", {{595,
                                                                         842,
                                                                         {credit,
                                                                          {"profession", 188, 67, 8},
                                                                          {"Work:", 80, 96, 8},
                                                                          {"GSM:", 121, 96, 8},
                                                                          {"phone:", 118, 111, 8}}}})
                                                         .string());

    // The chars are joined without separators, which is why the credit is searched for as
    // "Designedby".
    std::string text;
    for (const TextChar& ch : document.page_chars(0)) text += ch.text;
    for (const char* word : {"Designedby", "profession", "Work:", "GSM:", "phone:"}) {
        EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
    }
}

TEST_F(TextDocumentTest, EachGlyphTellsHowStronglyItIsPainted) {
    // The render mode is part of the graphics state: it outlives its text object until a "Q".
    tolvane::testing::RawPdfPage page;
    // "Hidden" and "Still" share one q...Q under render mode 3, so the mode must outlive the first
    // ET. "Outline" switches to mode 1 but keeps the Faint state's opacity. "Again" follows a Q
    // and is back at full strength. Mode 7 only adds to the clip path.
    page.content =
        "BT /F1 12 Tf 72 760 Td (Shown) Tj ET "
        "q 3 Tr BT /F1 12 Tf 72 740 Td (Hidden) Tj ET BT /F1 12 Tf 72 730 Td (Still) Tj ET Q "
        "q /Faint gs BT /F1 12 Tf 72 720 Td (Faint) Tj 1 Tr 0 -12 Td (Outline) Tj ET Q "
        "q /Clear gs BT /F1 12 Tf 72 690 Td (Clear) Tj ET Q "
        "BT /F1 12 Tf 72 680 Td (Again) Tj ET "
        "q 7 Tr BT /F1 12 Tf 72 670 Td (Clip) Tj ET Q";
    const fs::path path = folder_ / "paint.pdf";
    tolvane::testing::write_raw_pdf(path, {page});

    // Words by the opacity of their glyphs, in percent.
    std::map<std::string, std::set<long>> opacities;
    // Consecutive chars are grouped into one word while their rounded opacity stays the same.
    // percent starts at -1 and the word starts empty, so the first char never flushes anything.
    std::string word;
    long percent = -1;
    for (const TextChar& ch : TextDocument::open(path.string()).page_chars(0)) {
        if (std::lround(ch.opacity * 100) != percent && !word.empty())
            opacities[word].insert(percent), word.clear();
        word += ch.text;
        percent = std::lround(ch.opacity * 100);
    }
    // The last word is followed by no change of opacity, so it is flushed after the loop.
    opacities[word].insert(percent);
    // "HiddenStill" is one key because both words are at 0 percent and follow each other.
    const std::map<std::string, std::set<long>> expected = {{"Shown", {100}},       {"HiddenStill", {0}},
                                                            {"FaintOutline", {30}}, {"Clear", {0}},
                                                            {"Again", {100}},       {"Clip", {0}}};
    EXPECT_EQ(opacities, expected);
}

TEST_F(TextDocumentTest, GlyphsAtAnAngleComeInTheFrameTheirLineReadsLevelIn) {
    // The same word upright, read upward, upside down and mirrored, each starting at (100, 400).
    tolvane::testing::RawPdfPage page;
    // The text matrices are the identity, a quarter turn, a half turn and a horizontal flip, all
    // with the origin (100, 400).
    page.content =
        "BT /F1 20 Tf 1 0 0 1 100 400 Tm (Word) Tj ET BT /F1 20 Tf 0 1 -1 0 100 400 Tm (Word) Tj ET "
        "BT /F1 20 Tf -1 0 0 -1 100 400 Tm (Word) Tj ET BT /F1 20 Tf -1 0 0 1 100 400 Tm (Word) Tj ET";
    const fs::path path = folder_ / "angles.pdf";
    tolvane::testing::write_raw_pdf(path, {page});

    const std::vector<TextChar> chars = TextDocument::open(path.string()).page_chars(0);
    // Four words of four letters each.
    ASSERT_EQ(chars.size(), 16u);
    const TextChar& upright = chars[0];
    for (std::size_t word = 0; word < 4; ++word) {
        SCOPED_TRACE(word);
        const TextChar& first = chars[word * 4];
        // The flipped word is expected at 180 degrees with mirrored set, not at 0 degrees.
        const double angles[] = {0, 90, 180, 180};
        EXPECT_NEAR(first.frame.angle, angles[word], 1e-6);
        EXPECT_EQ(first.frame.mirrored, word == 3);
        // Each word reads left to right in its frame, its glyphs as wide and as tall as upright ones.
        std::string text;
        for (std::size_t i = 0; i < 4; ++i) {
            const TextChar& ch = chars[word * 4 + i];
            text += ch.text;
            // Each glyph's width is compared with the same letter in the upright word, chars[i].
            EXPECT_NEAR(ch.x1 - ch.x0, chars[i].x1 - chars[i].x0, 0.01);
            EXPECT_NEAR(ch.bottom - ch.top, upright.bottom - upright.top, 0.01);
            if (i > 0) {
                // Each glyph starts where the previous one ends, so x grows along the reading
                // direction in every frame.
                EXPECT_NEAR(ch.x0, chars[word * 4 + i - 1].x1, 0.01);
            }
        }
        EXPECT_EQ(text, "Word");
        // The word starts where it was drawn: its origin, taken back to the page, is (100, 442).
        const double descent = upright.bottom - 442.0;
        const std::array<double, 2> origin = first.frame.to_page(first.x0, first.bottom - descent);
        EXPECT_NEAR(origin[0], 100, 0.01);
        EXPECT_NEAR(origin[1], 442, 0.01);
    }
}

TEST_F(TextDocumentTest, FilesThatAreNoReadablePdfFailWithTheirReason) {
    // The plain file only serves as the source for the encrypted copy.
    const fs::path plain = write("plain.pdf", {{595, 842, {{"Secret text", 72, 100}}}});
    const fs::path locked = folder_ / "locked.pdf";
    tolvane::testing::write_encrypted_pdf(plain, locked, "user-password");
    const fs::path not_pdf = folder_ / "notes.pdf";
    tolvane::testing::write_file(not_pdf, "These are plain notes, not a PDF.\n");
    const fs::path header_only = folder_ / "header.pdf";
    tolvane::testing::write_file(header_only, "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Cat");

    struct Case {
        fs::path path;
        std::string reason;
    };
    // missing.pdf is never written. notes.pdf holds plain text, and header.pdf stops inside an
    // object.
    const Case cases[] = {
        {folder_ / "missing.pdf", "cannot be opened"},
        {not_pdf, "damaged or not a PDF"},
        {header_only, "damaged or not a PDF"},
        {locked, "encrypted and cannot be opened without a password"},
    };
    // If open succeeds, ADD_FAILURE records it and the loop goes on. An exception of any other
    // type leaves the try and fails the test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        try {
            (void)TextDocument::open(c.path.string());
            ADD_FAILURE() << "opened";
        } catch (const PdfOpenError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
            // The message must also contain the path, so the reader can tell which file failed.
            EXPECT_NE(message.find(c.path.string()), std::string::npos) << message;
        }
    }
}

TEST_F(TextDocumentTest, ARelativePathOpens) {
    write("relative.pdf", {{595, 842, {{"Here", 72, 100}}}});
    const fs::path previous = fs::current_path();
    // This changes the process's working directory. The old directory is restored before the
    // result is checked.
    fs::current_path(folder_);
    const auto chars = TextDocument::open("relative.pdf").page_chars(0);
    fs::current_path(previous);
    EXPECT_EQ(texts_of(chars), (std::vector<std::string>{"H", "e", "r", "e"}));
}

TEST_F(TextDocumentTest, AnEncryptedFileWithoutUserPasswordIsRead) {
    const fs::path plain = write("plain.pdf", {{595, 842, {{"Open", 72, 100}}}});
    const fs::path restricted = folder_ / "restricted.pdf";
    // The empty user password yields a file that is encrypted yet opens without asking for one.
    tolvane::testing::write_encrypted_pdf(plain, restricted, "");
    const TextDocument document = TextDocument::open(restricted.string());
    EXPECT_EQ(texts_of(document.page_chars(0)), (std::vector<std::string>{"O", "p", "e", "n"}));
    // The layout text of a single word is just that word, with no trailing newline.
    EXPECT_EQ(document.page_layout_text(0), "Open");
}

}  // namespace

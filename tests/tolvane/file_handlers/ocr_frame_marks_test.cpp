/*
 * Tests that bars read at either end of an OCR line are dropped together with their part of the
 * line's box, while bars between words and bar-like letters stay, and that the words rebuilt from
 * the remaining symbols follow suit. The first two tests build symbols with known geometry through
 * laid_out, so every expected box edge is a multiple of 10, and they call drop_frame_marks and
 * words_of directly. The third renders two buttons drawn the way a toolkit draws them and runs the
 * whole image extraction to see each button's dark right edge left out of its line.
 */
#include "tolvane/file_handlers/ocr_frame_marks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/data_dir.h"
#include "support/text_images.h"

namespace tolvane::file_handlers {
namespace {

using platform::ocr::ReadSymbol;

// Characters of 10 x 20 pixels side by side from x = 0, a blank between words taking 10 more.
std::vector<ReadSymbol> laid_out(const std::string& text) {
    std::vector<ReadSymbol> symbols;
    // Each character and each blank moves x on by 10, so in "OK |" the O spans 0–10, the K 10–20
    // and the bar 30–40.
    double x = 0;
    // True for the first symbol and for the first one after any blank; it is passed as each
    // symbol's last field.
    bool word_start = true;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            x += 10;
            word_start = true;
            ++i;
            continue;
        }
        // U+2502 takes three bytes in UTF-8, so it becomes one symbol of three bytes; every other
        // character in these cases is a single byte.
        const std::size_t length = text.compare(i, 3, "\u2502") == 0 ? 3 : 1;
        symbols.push_back({text.substr(i, length), x, 0, x + 10, 20, word_start});
        word_start = false;
        x += 10;
        i += length;
    }
    return symbols;
}

// A box's four corners clockwise from the top left, as tall (0 to 20) as every laid-out symbol.
std::vector<OCRPoint> box_of(double left, double right) {
    return {{left, 0}, {right, 0}, {right, 20}, {left, 20}};
}

// Worked case: in "| Exit |" the bars span 0–10 and 70–80 and the letters 20–60, so once both bars
// go the box is 20 to 60; "|Save|" has no blanks, so its letters run from 10 to 50.
TEST(OcrFrameMarks, BarsAtALinesEndsAreTakenOffWithTheirRoomAndTheWordsRemade) {
    struct Case {
        const char* name;
        std::string text;     // as read
        std::string kept;     // the text left
        double left, right;   // the box left
        std::vector<std::string> words;
    } cases[] = {
        {"a button's edge after its label", "OK |", "OK", 0, 20, {"OK"}},
        {"a frame before and after", "| Exit |", "Exit", 20, 60, {"Exit"}},
        {"bars joined to the word", "|Save|", "Save", 10, 50, {"Save"}},
        {"two bars and a box-drawing one", "Next || \u2502", "Next", 0, 40, {"Next"}},
        {"bars between words stay", "Yes | No", "Yes | No", 0, 80, {"Yes", "|", "No"}},
        {"letters that look like bars stay", "Il 1", "Il 1", 0, 40, {"Il", "1"}},
        {"nothing but a frame", "| |", "", 0, 30, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ReadSymbol> symbols = laid_out(c.text);
        std::string text = c.text;
        // The starting box spans the whole reading, from 0 to the last symbol's right edge.
        const double right = symbols.empty() ? 0 : symbols.back().right;
        std::vector<OCRPoint> box = box_of(0, right);
        detail::drop_frame_marks(text, box, symbols);
        EXPECT_EQ(text, c.kept);
        // When every character was a bar, no box is checked.
        if (!c.kept.empty()) {
            EXPECT_EQ(box, box_of(c.left, c.right));
        }
        std::vector<std::string> words;
        // Words are rebuilt from the symbols as drop_frame_marks left them, so it must remove the
        // dropped symbols as well.
        for (const OCRWord& word : detail::words_of(symbols)) words.push_back(word.text);
        EXPECT_EQ(words, c.words);
    }
}

TEST(OcrFrameMarks, AReadingWhoseCharactersDoNotMatchItsTextIsLeftAlone) {
    const std::vector<std::pair<std::string, std::vector<ReadSymbol>>> cases = {
        {"OK ]", laid_out("OK |")},  // the text ends otherwise than the characters
        {"OK |", {}},                // no characters known
    };
    for (const auto& [read, given] : cases) {
        SCOPED_TRACE(read);
        std::vector<ReadSymbol> symbols = given;
        std::string text = read;
        // Any box will do here; it must come back as given, and the text and the symbol count must
        // be unchanged too.
        std::vector<OCRPoint> box = box_of(0, 40);
        detail::drop_frame_marks(text, box, symbols);
        EXPECT_EQ(text, read);
        EXPECT_EQ(box, box_of(0, 40));
        EXPECT_EQ(symbols.size(), given.size());
    }
}

TEST(OcrFrameMarks, ButtonsReadWithTheirEdgesGiveTheirLabelsAlone) {
    // Buttons lit from the top left, as a toolkit draws them: OCR reads the dark right edge as a
    // bar after the label.
    using testing::Colour;
    const testing::ScopedDataDir data;
    testing::TextScene scene;
    scene.width = 420;
    scene.height = 90;
    scene.background = {0.94, 0.94, 0.94};
    scene.font = "NotoSans-Medium.ttf";
    const Colour dark{0.39, 0.39, 0.39}, light{1, 1, 1};
    // Each button is 125 by 36 pixels from y = 30 and is framed by 2-pixel strips: light along the
    // top and left, dark along the right side at x + 123 and along the bottom at y = 64.
    for (const double x : {30.0, 230.0}) {
        scene.panels.push_back({x, 30, 125, 2, light});
        scene.panels.push_back({x, 30, 2, 34, light});
        scene.panels.push_back({x + 123, 30, 2, 36, dark});
        scene.panels.push_back({x, 64, 125, 2, dark});
    }
    scene.texts = {{"OK", 83, 52.4, 15, {0.05, 0.05, 0.05}}, {"Cancel", 270, 52.4, 15, {0.05, 0.05, 0.05}}};
    const std::vector<testing::InkBox> ink = testing::render_text_scene(scene, data.path() / "buttons.png");
    std::vector<OCRLine> lines = extract_ocr_lines_from_image((data.path() / "buttons.png").string());
    // Sorting left to right pairs the lines with the ink boxes, which follow the scene's texts: OK
    // first, then Cancel.
    std::sort(lines.begin(), lines.end(), [](const OCRLine& a, const OCRLine& b) { return a.x0 < b.x0; });
    ASSERT_EQ(lines.size(), 2U);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(ink[i].text);
        EXPECT_EQ(lines[i].text, ink[i].text);
        // The dark edges begin at x = 153 and x = 353.
        EXPECT_LT(lines[i].x1, ink[i].x1 + 3) << "the box ends with the label, short of the edge";
        ASSERT_EQ(lines[i].words.size(), 1U);
        EXPECT_EQ(lines[i].words[0].text, ink[i].text);
    }
}

}  // namespace
}  // namespace tolvane::file_handlers

#include "tolvane/file_handlers/image_line_ends.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tolvane/file_handlers/ocr_line_box.h"

namespace tolvane::file_handlers {
namespace {

// A line of words 20 pixels high laid out as given, its box theirs widened to its band.
OCRLine line_of(const std::vector<OCRWord>& words) {
    OCRLine line;
    for (const OCRWord& word : words) line.text += (line.text.empty() ? "" : " ") + word.text;
    line.words = words;
    line.x0 = words.front().x0;
    line.x1 = words.back().x1;
    line.top = words.front().top;
    line.bottom = words.front().bottom;
    for (const OCRWord& word : words) {
        line.top = std::min(line.top, word.top);
        line.bottom = std::max(line.bottom, word.bottom);
    }
    line.polygon = {{line.x0, line.top}, {line.x1, line.top}, {line.x1, line.bottom}, {line.x0, line.bottom}};
    detail::widen_to_line_band(line);
    return line;
}

TEST(ImageLineEnds, AnEndWordTakenOffLeavesTheOtherWordsTextBoxAndBand) {
    // An icon read as "@", taller than the letters, before two words.
    const OCRWord icon{"@", 0, 0, 40, 40}, fresh{"Fresh", 50, 10, 120, 30}, eggs{"eggs", 130, 14, 190, 34};
    const OCRLine line = line_of({icon, fresh, eggs});
    const OCRLine words_alone = line_of({fresh, eggs});

    const OCRLine without_icon = detail::without_end_word(line, 0);
    EXPECT_EQ(without_icon.text, "Fresh eggs");
    EXPECT_EQ(without_icon.words, (std::vector<OCRWord>{fresh, eggs}));
    EXPECT_DOUBLE_EQ(without_icon.x0, 50);
    EXPECT_DOUBLE_EQ(without_icon.x1, 190);
    EXPECT_DOUBLE_EQ(without_icon.top, words_alone.top) << "the band of the letters, not of the icon";
    EXPECT_DOUBLE_EQ(without_icon.bottom, words_alone.bottom);
    EXPECT_EQ(without_icon.ink_top, words_alone.ink_top);
    EXPECT_DOUBLE_EQ(without_icon.font_size, words_alone.font_size);
    EXPECT_EQ(without_icon.polygon, words_alone.polygon);

    EXPECT_EQ(detail::without_end_word(line, 2).text, "@ Fresh");
    EXPECT_DOUBLE_EQ(detail::without_end_word(line, 2).x1, 120);
    // Only an end word goes, and only one whose text the line's text begins or ends with.
    EXPECT_EQ(detail::without_end_word(line, 1), line);
    OCRLine misread = line;
    misread.text = "(@ Fresh eggs";
    EXPECT_EQ(detail::without_end_word(misread, 0), misread);
    const OCRLine alone = line_of({fresh});
    EXPECT_EQ(detail::without_end_word(alone, 0), alone);
}

}  // namespace
}  // namespace tolvane::file_handlers

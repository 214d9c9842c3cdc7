#include "tolvane/file_handlers/text_handler.h"

#include "handler_fixture.h"
#include "tolvane/file_handlers/text_io.h"

namespace tolvane::file_handlers::testing {
namespace {

// The expected output with every LF in the platform's line separator.
std::string platform_text(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out += PLATFORM_LINE_SEPARATOR;
        else
            out.push_back(c);
    }
    return out;
}

using TextHandler = HandlerTest;

TEST_F(TextHandler, TranslatesEachLineAndKeepsBlankLinesIndentationAndEndings) {
    const std::string path = source("a.txt", "Hello world\n\n   \n  - item one\nlast line");
    run(path);
    EXPECT_EQ(read(destination("a.txt")), platform_text("HELLO WORLD\n\n   \n  - ITEM ONE\nLAST LINE"));
    EXPECT_EQ(details(),
              (std::vector<std::string>{"Line 1/5", "Line 2/5", "Line 3/5", "Line 4/5", "Line 5/5"}));
    EXPECT_EQ(events_.front().stage, "Translating text");
    EXPECT_DOUBLE_EQ(events_[1].progress, 0.4);
    // Blank lines never reach the model; indentation goes with the line and comes back in front.
    EXPECT_EQ(fake_.texts(), (std::vector<std::string>{"Hello world", "  - item one", "last line"}));
}

TEST_F(TextHandler, LineEndingsComeOutUniform) {
    run(source("crlf.txt", "one\r\ntwo\rthree\nfour\r\n"));
    EXPECT_EQ(read(destination("crlf.txt")), platform_text("ONE\nTWO\nTHREE\nFOUR\n"));
    EXPECT_EQ(events_.size(), 4u);
}

TEST_F(TextHandler, OtherLineBoundariesStayAtTheEndOfTheirLine) {
    // Form feed, vertical tab, NEL, line separator and a group separator each end a unit.
    run(source("b.txt",
               "page one\fpage two\x0bnext\xC2\x85more\xE2\x80\xA8then\x1D"
               "end\n"));
    EXPECT_EQ(read(destination("b.txt")),
              platform_text("PAGE ONE\fPAGE TWO\x0bNEXT\xC2\x85MORE\xE2\x80\xA8THEN\x1D"
                            "END\n"));
    EXPECT_EQ(fake_.texts(), (std::vector<std::string>{"page one\f", "page two\x0b", "next\xC2\x85",
                                                       "more\xE2\x80\xA8", "then\x1D", "end"}));
    EXPECT_EQ(events_.back().detail, "Line 6/6");
}

TEST_F(TextHandler, EmptyFileGivesEmptyOutputAndNoProgress) {
    EXPECT_EQ(run(source("empty.md", "")), destination("empty.md"));
    EXPECT_EQ(read(destination("empty.md")), "");
    EXPECT_TRUE(events_.empty());
}

TEST_F(TextHandler, InvalidBytesAreReplacedAndAByteOrderMarkTravelsWithTheFirstLine) {
    run(source("c.txt", "\xEF\xBB\xBFhi \xFF there\n"));
    EXPECT_EQ(fake_.texts(), std::vector<std::string>{"\xEF\xBB\xBFhi \xEF\xBF\xBD there"});
    EXPECT_EQ(read(destination("c.txt")), platform_text("\xEF\xBB\xBFHI \xEF\xBF\xBD THERE\n"));
}

TEST_F(TextHandler, UntranslatableLinesStayAsWritten) {
    run(source("d.txt", "  12.5 %  \n----\nPage 3 of 12\n"));
    EXPECT_EQ(read(destination("d.txt")), platform_text("  12.5 %  \n----\nPage 3 of 12\n"));
    EXPECT_EQ(fake_.call_count(), 0u);
    EXPECT_EQ(events_.size(), 3u);
}

}  // namespace
}  // namespace tolvane::file_handlers::testing

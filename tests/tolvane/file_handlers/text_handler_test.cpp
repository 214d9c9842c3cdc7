/*
 * Tests the handler for plain text and Markdown files through the HandlerTest fixture. source
 * writes an input file and run translates it; destination and read fetch the output. fake_,
 * events_ and details() hold what reached the engine and what progress was reported. The fake
 * upper-cases ASCII letters, and every expected output goes through platform_text because the
 * handler writes its line ends as PLATFORM_LINE_SEPARATOR. The fixture's fake is shared by all
 * runs in a test, so tests that run twice call clear_calls in between.
 */
#include "tolvane/file_handlers/text_handler.h"

#include "handler_fixture.h"
#include "tolvane/file_handlers/text_encoding.h"
#include "tolvane/file_handlers/text_io.h"

namespace tolvane::file_handlers::testing {
namespace {

// The expected output with every LF in the platform's line separator.
std::string platform_text(const std::string& text) {
    // Only LF is swapped; CR and the other line boundaries pass through, so expectations holding
    // them stay as written.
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
    // Blank lines still count in details, so five lines give "Line n/5" even though only three
    // reach the engine.
    EXPECT_EQ(details(),
              (std::vector<std::string>{"Line 1/5", "Line 2/5", "Line 3/5", "Line 4/5", "Line 5/5"}));
    EXPECT_EQ(events_.front().stage, "Translating text");
    // There is one event per line, so events_[1] reports the second of five lines: 2/5 = 0.4.
    EXPECT_DOUBLE_EQ(events_[1].progress, 0.4);
    // Blank lines never reach the model; indentation goes with the line and comes back in front.
    EXPECT_EQ(fake_.texts(), (std::vector<std::string>{"Hello world", "  - item one", "last line"}));
}

TEST_F(TextHandler, LineEndingsComeOutUniform) {
    run(source("crlf.txt", "one\r\ntwo\rthree\nfour\r\n"));
    // CRLF, a lone CR and LF all become one line end. The final CRLF ends the fourth line rather
    // than adding an empty fifth, which is why four events are expected.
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
    // Unlike LF, these boundaries are sent attached to their unit; only the final "end" loses its
    // LF before sending.
    EXPECT_EQ(fake_.texts(), (std::vector<std::string>{"page one\f", "page two\x0b", "next\xC2\x85",
                                                       "more\xE2\x80\xA8", "then\x1D", "end"}));
    // Six units give six progress steps, even though only one LF appears in the file.
    EXPECT_EQ(events_.back().detail, "Line 6/6");
}

TEST_F(TextHandler, EmptyFileGivesEmptyOutputAndNoProgress) {
    EXPECT_EQ(run(source("empty.md", "")), destination("empty.md"));
    EXPECT_EQ(read(destination("empty.md")), "");
    // With no lines there are no progress events at all, not even the stage event.
    EXPECT_TRUE(events_.empty());
}

TEST_F(TextHandler, InvalidBytesAreReplacedAndAByteOrderMarkTravelsWithTheFirstLine) {
    run(source("c.txt", "\xEF\xBB\xBFhi \xFF there\n"));
    // The byte-order mark stays at the start of the first sent text, and the stray 0xFF becomes
    // U+FFFD (EF BF BD).
    EXPECT_EQ(fake_.texts(), std::vector<std::string>{"\xEF\xBB\xBFhi \xEF\xBF\xBD there"});
    EXPECT_EQ(read(destination("c.txt")), platform_text("\xEF\xBB\xBFHI \xEF\xBF\xBD THERE\n"));
}

TEST_F(TextHandler, UntranslatableLinesStayAsWritten) {
    run(source("d.txt", "  12.5 %  \n----\nPage 3 of 12\n"));
    EXPECT_EQ(read(destination("d.txt")), platform_text("  12.5 %  \n----\nPage 3 of 12\n"));
    // Numbers, rules and page counters are never sent, yet each of the three lines still reports
    // progress.
    EXPECT_EQ(fake_.call_count(), 0u);
    EXPECT_EQ(events_.size(), 3u);
}

TEST_F(TextHandler, FilesInOtherCharacterSetsAreTranslatedAndWrittenAsUtf8) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string sent;    // what reaches the model
        std::string output;  // before the platform's line separators
    };
    const std::string cyrillic = "Привет, мир! Это простой текстовый файл в старой кодировке, ok";
    const std::string french = "Le café de la gare est fermé à cause de la grève générale, ok";
    const std::string japanese = "これは日本語のテキストファイルです。古い形式で保存されています ok";
    // Dereferenced without a check: every sample here is text the named set can encode.
    const auto in = [](const std::string& text, const char* charset) {
        return *convert_charset(text, "UTF-8", charset);
    };
    // é, à and è stay lower-case because the fake changes only ASCII letters.
    const std::string upper_french = "LE CAFé DE LA GARE EST FERMé à CAUSE DE LA GRèVE GéNéRALE, OK";
    const Case cases[] = {
        // Read as UTF-8, such a file used to reach the model as one line of markup-like garbage.
        {"utf16.txt", "\xFF\xFE" + in("Hello\r\nWorld\r\n", "UTF-16LE"), "\xEF\xBB\xBFHello",
         "\xEF\xBB\xBFHELLO\nWORLD\n"},
        {"cp1251.txt", in(cyrillic + "\n", "WINDOWS-1251"), cyrillic,
         cyrillic.substr(0, cyrillic.size() - 2) + "OK\n"},
        {"cp1252.txt", in(french, "WINDOWS-1252"), french, upper_french},
        {"sjis.txt", in(japanese, "SHIFT_JIS"), japanese, japanese.substr(0, japanese.size() - 2) + "OK"},
    };
    for (const auto& c : cases) {
        // Clearing first makes front() this file's first text, not one left over from the previous
        // case.
        fake_.clear_calls();
        const std::string path = source(c.name, c.bytes);
        run(path);
        ASSERT_FALSE(fake_.texts().empty()) << c.name;
        EXPECT_EQ(fake_.texts().front(), c.sent) << c.name;
        EXPECT_EQ(read(destination(c.name)), platform_text(c.output)) << c.name;
        // The source file keeps its original bytes; only the destination is written as UTF-8.
        EXPECT_EQ(read(path), c.bytes) << c.name;
    }
}

TEST_F(TextHandler, MarkdownKeepsCodeAndLinkTargetsAndTranslatesTheProseAroundThem) {
    const std::string readme =
        "# Install\n"
        "\n"
        "Run `npm install react react-dom` and read [the guide](https://example.com/guide_(v2)).\n"
        "[![Build status](https://ci.example.com/badge.svg)](https://ci.example.com) <https://example.com>\n"
        "```bash\n"
        "npm install react react-dom\n"
        "\n"
        "echo \"hello world\"\n"
        "```\n"
        "~~~\n"
        "tilde code\n"
        "~~~\n"
        "See [the docs][docs].\n"
        "[docs]: https://example.com/docs \"Docs\"\n";
    run(source("README.md", readme));
    EXPECT_EQ(read(destination("README.md")),
              platform_text("# INSTALL\n"
                            "\n"
                            "RUN `npm install react react-dom` AND READ "
                            "[THE GUIDE](https://example.com/guide_(v2)).\n"
                            "[![BUILD STATUS](https://ci.example.com/badge.svg)](https://ci.example.com) "
                            "<https://example.com>\n"
                            "```bash\n"
                            "npm install react react-dom\n"
                            "\n"
                            "echo \"hello world\"\n"
                            "```\n"
                            "~~~\n"
                            "tilde code\n"
                            "~~~\n"
                            "SEE [THE DOCS][docs].\n"
                            "[docs]: https://example.com/docs \"Docs\"\n"));
    // Only prose reaches the engine. Inline code, URLs, autolinks, fenced blocks and reference
    // definitions are skipped. Link and image labels go separately from the text around them, and
    // the reference label [docs] stays as written.
    EXPECT_EQ(fake_.texts(), (std::vector<std::string>{"# Install", "Run ", " and read ", "the guide",
                                                       "Build status", "See ", "the docs"}));
    // Lines inside fences still count, so fourteen lines give 14 steps.
    EXPECT_EQ(events_.back().detail, "Line 14/14");

    // Plain text has no such syntax: every line is prose.
    fake_.clear_calls();
    run(source("notes.txt", "```\nnpm install\n```\n"));
    // A .txt file has no Markdown rules, so the fenced command is translated like any other line.
    EXPECT_EQ(read(destination("notes.txt")), platform_text("```\nNPM INSTALL\n```\n"));
}

}  // namespace
}  // namespace tolvane::file_handlers::testing

// Content streams read as operations and written back.

#include "platform/pdf/content_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane::platform::pdf {
namespace {

// Arrays, strings with escaped parentheses and dictionaries each stay one operand; e.g. the TJ
// array with its -20 kerning is a single string.
TEST(ContentStream, OperationsKeepTheirOperandsWhole) {
    const auto operations = parse_content(
        "q 1 0 0 1 72 700 cm BT /F1 12 Tf [(Hel) -20 (lo)] TJ (a\\)b) Tj ET /OC << /MCID 3 >> BDC EMC Q 5");
    std::vector<std::pair<std::vector<std::string>, std::string>> got;
    // Pairs operands with their operator so the whole sequence compares and prints in one
    // EXPECT_EQ.
    for (const auto& operation : operations) got.emplace_back(operation.operands, operation.op);
    const std::vector<std::pair<std::vector<std::string>, std::string>> expected = {
        {{}, "q"},
        {{"1", "0", "0", "1", "72", "700"}, "cm"},
        {{}, "BT"},
        {{"/F1", "12"}, "Tf"},
        {{"[(Hel) -20 (lo)]"}, "TJ"},
        {{"(a\\)b)"}, "Tj"},
        {{}, "ET"},
        {{"/OC", "<< /MCID 3 >>"}, "BDC"},
        {{}, "EMC"},
        {{}, "Q"},
        {{"5"}, ""},  // operands without an operator at the end stay as they were
    };
    EXPECT_EQ(got, expected);
}

TEST(ContentStream, AnUnchangedStreamIsWrittenBackByteForByte) {
    const std::string streams[] = {
        "% a comment\nq\r\n0.5 g 10 10 m 20 20 l f\nBT/F1 9 Tf(x)Tj ET Q",
        // Inline image data may hold any bytes, an "EI" inside a word among them.
        std::string("BI /W 2 /H 1 /BPC 8 /CS /G ID \x01\xff") + "EIx" + "\x00 EI\nQ Q",
        "[(unclosed) 3",
        ") stray ( bytes",
        "",
    };
    for (const std::string& data : streams) {
        SCOPED_TRACE(data);
        // Parsing and then writing unchanged operations must reproduce comments, \r\n, missing
        // spaces, inline image bytes and unbalanced delimiters exactly.
        EXPECT_EQ(serialize_content(parse_content(data)), data);
    }
}

TEST(ContentStream, AChangedOperationIsWrittenFromItsOperands) {
    auto operations = parse_content("BT\n(Hello) Tj\n0 -12 Td\nET");
    ASSERT_EQ(operations[1].op, "Tj");
    operations[1].operands = {"()"};
    // Clearing source marks this operation as changed: it is expected back as its operands, a
    // space and Tj, while its neighbours keep their original bytes.
    operations[1].source.clear();
    const std::string written = serialize_content(operations);
    EXPECT_EQ(written, "BT\n() Tj\n0 -12 Td\nET");
    // The rewritten text parses back into the same four operations.
    EXPECT_EQ(parse_content(written).size(), operations.size());
}

TEST(ContentStream, SaveDepthCountsPushesAndPopsThatFindNothing) {
    struct Case {
        const char* content;
        // lowest is the least depth reached, and it goes negative when Q pops with nothing saved;
        // final is the depth at the end, e.g. Q then q gives -1 and 0.
        int lowest;
        int final;
    };
    const Case cases[] = {
        {"q q Q Q", 0, 0},
        {"q 2 0 0 2 0 0 cm", 0, 1},
        {"Q 1 0 0 1 5 5 cm q", -1, 0},
        {"BT (q) Tj ET", 0, 0},  // a string that reads "q" is no operator
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const SaveDepth depth = graphics_save_depth(parse_content(c.content));
        EXPECT_EQ(depth.lowest, c.lowest);
        EXPECT_EQ(depth.final, c.final);
    }
}

}  // namespace
}  // namespace tolvane::platform::pdf

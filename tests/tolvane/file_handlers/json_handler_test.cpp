/*
 * Checks the JSON handler end to end through the HandlerTest fixture, which writes a source file,
 * runs the handler, and exposes the output file, the progress events and the fake model's calls.
 * It then checks the JSON document reader and writer on their own. Only string values are
 * translated. Keys, numbers and literals are rewritten in a fixed canonical form with two-space
 * indentation.
 */
#include "tolvane/file_handlers/json_handler.h"

#include <filesystem>

#include "handler_fixture.h"
#include "tolvane/file_handlers/json_document.h"

namespace tolvane::file_handlers::testing {
namespace {

namespace fs = std::filesystem;

using JsonHandler = HandlerTest;

TEST_F(JsonHandler, TranslatesStringValuesOnlyAndWritesTheDocumentBack) {
    // CRLF line endings are accepted, and the output is re-indented with two spaces and no final
    // newline.
    const std::string path = source("app.json",
                                    "{\"title\": \"Hello\", \"count\": 3, \"ratio\": 1.50,\r\n"
                                    " \"nested\": {\"items\": [\"open file\", true, null, \"123\", \"   \"],"
                                    " \"none\": [], \"nothing\": {}}, \"Hello\": \"Hello\"}");
    run(path);
    EXPECT_EQ(read(destination("app.json")),
              "{\n"
              "  \"title\": \"HELLO\",\n"
              "  \"count\": 3,\n"
              "  \"ratio\": 1.5,\n"
              "  \"nested\": {\n"
              "    \"items\": [\n"
              "      \"OPEN FILE\",\n"
              "      true,\n"
              "      null,\n"
              "      \"123\",\n"
              "      \"   \"\n"
              "    ],\n"
              "    \"none\": [],\n"
              "    \"nothing\": {}\n"
              "  },\n"
              "  \"Hello\": \"HELLO\"\n"
              "}");
    // Five string values are counted, including '123' and the blank one, so progress runs to 5
    // even though only two texts are sent.
    EXPECT_EQ(details(), (std::vector<std::string>{"String 1/5", "String 2/5", "String 3/5", "String 4/5",
                                                   "String 5/5"}));
    EXPECT_EQ(events_.front().stage, "Translating JSON");
    // Keys never reach the model; the repeated "Hello" value is served by the engine's cache.
    EXPECT_EQ(fake_.texts(), (std::vector<std::string>{"Hello", "open file"}));
}

TEST_F(JsonHandler, WhiteSpaceAroundAStringStaysAroundItsTranslation) {
    // Leading and trailing spaces, escaped newlines and tabs are kept outside the translated core.
    // The blank string is written back as it was, and the inner space of 'in side' stays.
    run(source("edges.json",
               "[\" This will result in loss of work \", \"\\nnew line\\n\", \"\\tTab\", \"  \","
               " \"in side\"]"));
    EXPECT_EQ(read(destination("edges.json")),
              "[\n  \" THIS WILL RESULT IN LOSS OF WORK \",\n  \"\\nNEW LINE\\n\",\n  \"\\tTAB\",\n"
              "  \"  \",\n  \"IN SIDE\"\n]");
}

TEST_F(JsonHandler, ReportsEachStringBeforeTranslatingIt) {
    // Records the fake's call count at each progress report.
    std::vector<std::size_t> calls_at_event;
    settings_.progress_callback = [&](const std::string&, double, std::optional<int>, std::optional<int>,
                                      const std::string&) { calls_at_event.push_back(fake_.call_count()); };
    run(source("two.json", "[\"one\", \"two\"]"));
    // Nothing is translated before the first report; the first string's batch carries the second.
    EXPECT_EQ(calls_at_event, (std::vector<std::size_t>{0, 2}));
}

TEST_F(JsonHandler, TopLevelValues) {
    run(source("s.json", "\"Good morning\""));
    EXPECT_EQ(read(destination("s.json")), "\"GOOD MORNING\"");
    EXPECT_EQ(details(), std::vector<std::string>{"String 1/1"});

    events_.clear();
    // A document with no strings produces no progress events, yet '-0' is still rewritten as 0.
    run(source("n.json", " -0 \n"));
    EXPECT_EQ(read(destination("n.json")), "0");
    EXPECT_TRUE(events_.empty());
}

TEST_F(JsonHandler, BadInputFailsWithAClearErrorAndNoOutput) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* message_part;
    };
    // Each bad input must throw with a message containing message_part, create no destination
    // file, leave the source bytes as they were, and make no model call. The deep case nests one
    // level past MAX_JSON_DEPTH.
    const Case cases[] = {
        {"empty.json", "", "Invalid JSON"},
        {"blank.json", " \n", "Invalid JSON"},
        {"bom.json", "\xEF\xBB\xBF{\"a\": \"b\"}", "byte-order mark"},
        {"latin1.json", "{\"a\": \"caf\xE9\"}", "utf-8"},
        {"text.json", "hello", "Invalid JSON"},
        {"trailing.json", "{\"a\": 1} x", "Invalid JSON"},
        {"comma.json", "[1, 2,]", "Invalid JSON"},
        {"word.json", "[NaNa]", "Invalid JSON"},
        {"deep.json", std::string(MAX_JSON_DEPTH + 1, '[') + std::string(MAX_JSON_DEPTH + 1, ']'), "nesting"},
    };
    for (const auto& c : cases) {
        const std::string path = source(c.name, c.bytes);
        try {
            run(path);
            // Reached only if run returned without throwing.
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos)
                << c.name << ": " << error.what();
        }
        EXPECT_FALSE(fs::exists(destination(c.name))) << c.name;
        EXPECT_EQ(read(path), c.bytes);
    }
    EXPECT_EQ(fake_.call_count(), 0u);
}

TEST(JsonDocument, NumbersAndLiteralsAreWrittenInTheirCanonicalForm) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Integers print without a fraction at any size, and -0 prints as 0, while the float -0.0
    // keeps its sign. Floats print with a fraction up to 1e15 and in exponent form from 1e16. An
    // overflowing 1e400 becomes Infinity, and NaN and Infinity are read and written as bare
    // literals.
    const Case cases[] = {
        {"-0", "0"},
        {"1.50", "1.5"},
        {"1E2", "100.0"},
        {"-0.0", "-0.0"},
        {"0.0001", "0.0001"},
        {"1e-5", "1e-05"},
        {"123456789012345.6", "123456789012345.6"},
        {"1e15", "1000000000000000.0"},
        {"1e16", "1e+16"},
        {"2.5e-300", "2.5e-300"},
        {"0.1", "0.1"},
        {"1e400", "Infinity"},
        {"18446744073709551615", "18446744073709551615"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"123456789012345678901234567890", "123456789012345678901234567890"},
        {"-123456789012345678901234567890", "-123456789012345678901234567890"},
        {"NaN", "NaN"},
        {"[Infinity,-Infinity, \"NaN\", 2]", "[\n  Infinity,\n  -Infinity,\n  \"NaN\",\n  2\n]"},
        {"{\"a\": NaN, \"b\": [ -Infinity ]}", "{\n  \"a\": NaN,\n  \"b\": [\n    -Infinity\n  ]\n}"},
    };
    for (const auto& c : cases) EXPECT_EQ(dump_json_document(parse_json_document(c.in)), c.out) << c.in;
}

TEST(JsonDocument, StringsEscapeOnlyWhatJsonRequires) {
    // Only the quote, the backslash and control characters below 0x20 are escaped. '\/' is written
    // as '/', U+2028 and DEL stay raw, and a surrogate pair becomes one four-byte UTF-8 character.
    const Json value = parse_json_document(
        R"(["quote \" back \\ slash \/ \b\t\n\f\r \u0001\u001f", "ü é 日本 \u00e9 \u2028 \u007f", "\ud83d\ude00"])");
    EXPECT_EQ(dump_json_document(value),
              "[\n"
              "  \"quote \\\" back \\\\ slash / \\b\\t\\n\\f\\r \\u0001\\u001f\",\n"
              "  \"ü é 日本 é \xE2\x80\xA8 \x7f\",\n"
              "  \"\xF0\x9F\x98\x80\"\n"
              "]");
}

TEST(JsonDocument, RepeatedKeyKeepsItsFirstPlaceAndLastValue) {
    // 'a' and 'b' stay in their first positions but take their last values.
    EXPECT_EQ(dump_json_document(parse_json_document(R"({"a": 1, "b": {"x": 0}, "a": [3], "b": "two"})")),
              "{\n  \"a\": [\n    3\n  ],\n  \"b\": \"two\"\n}");
}

TEST(JsonDocument, CountsStringsAnywhereButInKeys) {
    // The values 'a', 'b' and 'd' are counted but the keys 'k', 'k2' and 'c' are not, giving 3.
    EXPECT_EQ(detail::count_strings(parse_json_document(R"({"k": ["a", {"k2": "b"}, 1, null], "c": "d"})")),
              3);
    EXPECT_EQ(detail::count_strings(parse_json_document("42")), 0);
}

}  // namespace
}  // namespace tolvane::file_handlers::testing

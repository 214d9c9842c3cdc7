/*
 * Checks how a Glossary built from a JSON map of term to per-language values rewrites translated
 * text through apply_post, and that it hands its entries back unchanged. Each case builds a fresh
 * Glossary, applies it to a text for one target language and compares the result.
 */
#include "tolvane/translation/glossary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane::translation {
namespace {

// In the first case "Cloud Server" (12 characters) goes first and becomes "Cloud-Server", then
// "Cloud" is replaced everywhere, even inside that value, giving "Wolke-Server and Wolke".
TEST(Glossary, AppliesRulesLongestFirstWithLanguageFallBack) {
    struct Case {
        const char* name;
        Json entries;
        std::string text;
        std::string target;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"longer term first, then the shorter one inside its value",
         Json::parse(R"({"Cloud": {"": "Wolke"}, "Cloud Server": {"de": "Cloud-Server"}})"),
         "Cloud Server and Cloud", "de", "Wolke-Server and Wolke"},
        {"a rule for the target language only", Json::parse(R"({"Cloud Server": {"de": "Cloud-Server"}})"),
         "Cloud Server", "fr", "Cloud Server"},
        {"an empty value for the target falls back to all languages",
         Json::parse(R"({"Hi": {"de": "", "": "Hallo"}})"), "Hi there", "de", "Hallo there"},
        {"neither a target nor an all-languages value", Json::parse(R"({"Hi": {"de": ""}})"), "Hi", "de",
         "Hi"},
        {"a target value that is no text falls back", Json::parse(R"({"Hi": {"de": 5, "": "Moin"}})"), "Hi",
         "de", "Moin"},
        {"an all-languages value that is no text", Json::parse(R"({"Hi": {"": ["x"]}})"), "Hi", "de", "Hi"},
        {"an entry that is no map", Json::parse(R"({"Hi": "Hallo", "there": {"": "da"}})"), "Hi there", "de",
         "Hi da"},
        {"an empty value removes the term", Json::parse(R"({" bitte": {"": ""}})"), "Danke bitte", "de",
         "Danke"},
        {"an empty term does nothing", Json::parse(R"({"": {"": "x"}})"), "abc", "de", "abc"},
        {"case-sensitive, every occurrence, left to right", Json::parse(R"({"aa": {"": "b"}})"), "aaa AA aa",
         "de", "ba AA b"},
        // Length counts characters: "ééé" (six bytes) is shorter than "abcd".
        {"length in characters, not bytes", Json::parse(R"({"ééé": {"": "abcd"}, "abcd": {"": "Z"}})"), "ééé",
         "de", "abcd"},
        {"equal lengths keep the map's order", Json::parse(R"({"ab": {"": "X"}, "bc": {"": "Y"}})"), "abc",
         "de", "Xc"},
        {"equal lengths keep the map's order (reversed)",
         Json::parse(R"({"bc": {"": "Y"}, "ab": {"": "X"}})"), "abc", "de", "aY"},
        {"entries that are no object", Json(nullptr), "abc", "de", "abc"},
    };
    // c.name is streamed into each failure message so a failing row can be told apart from the
    // rest of the table.
    for (const Case& c : cases) {
        EXPECT_EQ(Glossary(c.entries).apply_post(c.text, c.target), c.expected) << c.name;
    }
    // A default-constructed Glossary has no rules, so the text comes back as given.
    EXPECT_EQ(Glossary().apply_post("text", "de"), "text");
}

TEST(Glossary, KeepsItsEntriesAsGiven) {
    const Json entries = Json::parse(R"({"b": 1, "a": {"de": "x"}})");
    // Equality holds for the whole map, including the entry "b" whose value is no map.
    EXPECT_EQ(Glossary(entries).entries(), entries);
}

}  // namespace
}  // namespace tolvane::translation

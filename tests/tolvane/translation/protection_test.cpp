#include "tolvane/translation/protection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvane::translation {
namespace {

struct PatternSetup {
    std::string raw_patterns;
    std::vector<std::string> keywords;
    bool include_defaults = true;
};

std::vector<std::string> values_of(const ReplacementMap& map) {
    std::vector<std::string> values;
    for (std::size_t i = 0; i < map.size(); ++i) {
        EXPECT_EQ(map[i].first, make_token(i));
        values.push_back(map[i].second);
    }
    return values;
}

TEST(BuildPatterns, OrderAndSkippedLines) {
    EXPECT_TRUE(build_patterns("", {}, false).empty());
    EXPECT_EQ(build_patterns("", {}).size(), 8u);

    // Blank lines and a line that does not compile are dropped; the lines after it still count.
    const std::vector<Regex> patterns =
        build_patterns("  \n([a-z\r\n  \\d+  \r\n\n[A-Z]{3}", {"  API ", "", "   ", "v1.2"}, false);
    std::vector<std::string> sources;
    for (const Regex& pattern : patterns) sources.push_back(pattern.pattern());
    EXPECT_EQ(sources, (std::vector<std::string>{"\\d+", "[A-Z]{3}", "API", "v1.2"}));

    const std::vector<Regex> with_defaults = build_patterns("x+", {"k"});
    ASSERT_EQ(with_defaults.size(), 10u);
    for (std::size_t i = 0; i < DEFAULT_PROTECTION_PATTERNS.size(); ++i) {
        EXPECT_EQ(with_defaults[i].pattern(), DEFAULT_PROTECTION_PATTERNS[i]);
    }
    EXPECT_EQ(with_defaults[8].pattern(), "x+");
    EXPECT_EQ(with_defaults[9].pattern(), "k");
}

TEST(ProtectText, MaskingOrderAndNumbering) {
    struct Case {
        const char* name;
        PatternSetup setup;
        std::string input;
        std::string masked;
        std::vector<std::string> replaced;
    };
    const std::vector<Case> cases = {
        {"nothing to protect", {"", {}, false}, "Just text {x}", "Just text {x}", {}},
        {"numbers follow the pattern order, not the position",
         {},
         "Go to www.site.com or mail a@b.io, value %(count)d and %s {x}",
         "Go to [[VQTOKEN0]] or mail [[VQTOKEN1]], value [[VQTOKEN3]] and [[VQTOKEN4]] [[VQTOKEN2]]",
         {"www.site.com", "a@b.io", "{x}", "%(count)d", "%s"}},
        {"web address in round brackets stops before the bracket",
         {},
         "(see https://x.org/a?b=1)",
         "(see [[VQTOKEN0]])",
         {"https://x.org/a?b=1"}},
        {"web address in any case", {}, "HTTPS://X.ORG/a b", "[[VQTOKEN0]] b", {"HTTPS://X.ORG/a"}},
        {"bare domain names",
         {},
         "See example.de and Sub.Host.COM.",
         "See [[VQTOKEN0]] and [[VQTOKEN1]].",
         {"example.de", "Sub.Host.COM"}},
        {"doubled braces lose their inner placeholder only",
         {},
         "Hi {{name}}!",
         "Hi {[[VQTOKEN0]]}!",
         {"{name}"}},
        {"equal strings get tokens of their own",
         {},
         "{a} and {a}",
         "[[VQTOKEN0]] and [[VQTOKEN1]]",
         {"{a}", "{a}"}},
        {"keywords are case-sensitive and match inside words",
         {"", {"API"}, false},
         "RAPID api API",
         "R[[VQTOKEN0]]D api [[VQTOKEN1]]",
         {"API", "API"}},
        {"a user pattern masks inside an earlier token",
         {"\\d+", {}, true},
         "Call {x} now",
         "Call [[VQTOKEN[[VQTOKEN1]]]] now",
         {"{x}", "0"}},
        {"a keyword masks inside an earlier token",
         {"", {"TOKEN"}, true},
         "a {b}",
         "a [[VQ[[VQTOKEN1]]0]]",
         {"{b}", "TOKEN"}},
        {"empty matches get tokens that stand for nothing",
         {"x*", {}, false},
         "ab",
         "[[VQTOKEN0]]a[[VQTOKEN1]]b[[VQTOKEN2]]",
         {"", "", ""}},
        {"an invalid line is skipped, the next one still masks",
         {"(unclosed\n[0-9]+", {}, false},
         "room 101",
         "room [[VQTOKEN0]]",
         {"101"}},
    };
    for (const Case& c : cases) {
        const std::vector<Regex> patterns =
            build_patterns(c.setup.raw_patterns, c.setup.keywords, c.setup.include_defaults);
        const ProtectedText result = protect_text(c.input, patterns);
        EXPECT_EQ(result.text, c.masked) << c.name;
        EXPECT_EQ(values_of(result.replacements), c.replaced) << c.name;
        // What comes back unchanged from the model restores to the input exactly.
        EXPECT_EQ(restore_text(result.text, result.replacements), c.input) << c.name;
    }
}

TEST(ProtectText, UnicodeWordsAndAddresses) {
    struct Case {
        PatternSetup setup;
        std::string input;
        std::string masked;
    };
    const std::vector<Case> cases = {
        // Letters outside ASCII belong to the address, so the whole local part is kept.
        {{}, "Mail jörg.müller@beispiel.de or σοφία@example.gr.", "Mail [[VQTOKEN0]] or [[VQTOKEN1]]."},
        {{}, "Пишите: иван.петров@почта.com", "Пишите: [[VQTOKEN0]]"},
        // A domain glued to a Greek or Cyrillic word has no word boundary before it.
        {{}, "λέξηexample.com и example.com", "λέξηexample.com и [[VQTOKEN0]]"},
        {{"\\bмир\\b", {}, false}, "миролюбие мир", "миролюбие [[VQTOKEN0]]"},
        {{"(?i)\\bλόγος\\b", {}, false}, "διάλογος ΛΌΓΟΣ", "διάλογος [[VQTOKEN0]]"},
        // Keywords are plain text and match inside words of any script.
        {{"", {"мир"}, false}, "миролюбие", "[[VQTOKEN0]]олюбие"},
    };
    for (const Case& c : cases) {
        const std::vector<Regex> patterns =
            build_patterns(c.setup.raw_patterns, c.setup.keywords, c.setup.include_defaults);
        const ProtectedText result = protect_text(c.input, patterns);
        EXPECT_EQ(result.text, c.masked) << c.input;
        EXPECT_EQ(restore_text(result.text, result.replacements), c.input) << c.input;
    }
}

ReplacementMap sample_map() {
    return {{make_token(1), "ONE"}, {make_token(3), "https://x.io"}, {make_token(12), "TWELVE"}};
}

TEST(RestoreText, ExactAndDamagedForms) {
    struct Case {
        std::string model_output;
        std::string restored;
    };
    const std::string v3 = "https://x.io";
    const std::vector<Case> cases = {
        {"[[VQTOKEN3]]", v3},
        {"[VQTOKEN3]", v3},
        {"[[ VQTOKEN 3 ]]", v3},
        {"[\n VQTOKEN\t3\n]", v3},
        {"(VQTOKEN3)", v3},
        {"[[VQTOKEN3]", v3},
        {"[[VQXTOKEN3]]", v3},
        {"[[VQQTOKEN3]]", v3},
        {"[[VXQTOKEN3]]", v3},
        {"[VQTOKEN3", v3},
        {"[VQTOKEN3 Haus", v3 + "Haus"},
        {"[VQTOKEN3 .", v3 + " ."},
        {"Siehe [VQTOKEN3], bitte", "Siehe " + v3 + ", bitte"},
        {"[VQTOKEN12]", "TWELVE"},
        {"[[VQTOKEN3]] und [VQTOKEN1]", v3 + " und ONE"},
        // Not recognised: no opener, lower case, glued to a word, a longer number, unknown number.
        {"VQTOKEN3", "VQTOKEN3"},
        {"[[vqtoken3]]", "[[vqtoken3]]"},
        {"Haus[VQTOKEN3]", "Haus[VQTOKEN3]"},
        {"Дом[VQTOKEN3]", "Дом[VQTOKEN3]"},
        {"[VQTOKEN3x", "[VQTOKEN3x"},
        {"[VQTOKEN12x", "[VQTOKEN12x"},
        {"[[VQTOKEN7]]", "[[VQTOKEN7]]"},
        {"[[VTOKEN3]]", "[[VTOKEN3]]"},
    };
    const ReplacementMap map = sample_map();
    for (const Case& c : cases) {
        EXPECT_EQ(restore_text(c.model_output, map), c.restored) << c.model_output;
    }
}

TEST(RestoreText, EmptyMapLeavesAnyTextAlone) {
    for (const char* text : {"", "plain", "[[VQTOKEN0]]", "[VQTOKEN0 x"}) {
        EXPECT_EQ(restore_text(text, {}), text);
    }
}

TEST(RestoreText, BackslashesComeBackUnchanged) {
    const std::string path = R"(C:\Users\new\1\$0 \g<0>)";
    const std::vector<Regex> patterns = build_patterns(R"([A-Z]:\\\S+(?: \\\S+)?)", {}, false);
    const ProtectedText masked = protect_text("Open " + path + " now", patterns);
    ASSERT_EQ(masked.text, "Open [[VQTOKEN0]] now");
    EXPECT_EQ(values_of(masked.replacements), std::vector<std::string>{path});
    for (const std::string output :
         {"OPEN [[VQTOKEN0]] NOW", "OPEN [VQTOKEN0] NOW", "OPEN ( VQTOKEN0 ) NOW"}) {
        EXPECT_EQ(restore_text(output, masked.replacements), "OPEN " + path + " NOW") << output;
    }
}

TEST(RestoreText, NestedTokensComeApartOverPasses) {
    // Token 1 hides inside token 0; the model has also damaged the outer one.
    const ReplacementMap map = {{make_token(0), "{x}"}, {make_token(1), "0"}};
    EXPECT_EQ(restore_text("CALL [VQTOKEN[[VQTOKEN1]]] NOW", map), "CALL {x} NOW");
    // A token number the model changed to another one of the map takes that token's string.
    EXPECT_EQ(restore_text("[[VQTOKEN1]] [[VQTOKEN0]]", map), "0 {x}");
}

}  // namespace
}  // namespace tolvane::translation

#include "tolvane/translation/protection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tolvane/text_utils.h"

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

TEST(ProtectText, AnAddressEndsBeforeAPlaceholderAndGoesOnAfterIt) {
    struct Case {
        std::string input;
        std::string masked;
        std::vector<std::string> replaced;
    };
    const std::vector<Case> cases = {
        {"View <a href=\"https://docs.djangoproject.com/en/%(version)s/releases/\" target=x>notes</a>",
         "View <a href=\"[[VQTOKEN0]][[VQTOKEN2]][[VQTOKEN1]] target=x>notes</a>",
         {"https://docs.djangoproject.com/en/", "/releases/\"", "%(version)s"}},
        {"Search http://example.com/?q=%s&lang=%d or www.example.org/%s/",
         "Search [[VQTOKEN0]][[VQTOKEN4]][[VQTOKEN1]][[VQTOKEN5]] or [[VQTOKEN2]][[VQTOKEN6]][[VQTOKEN3]]",
         {"http://example.com/?q=", "&lang=", "www.example.org/", "/", "%s", "%d", "%s"}},
        // As after any address, a full stop that follows without a space goes with it.
        {"Open https://example.com/%s. Then",
         "Open [[VQTOKEN0]][[VQTOKEN2]][[VQTOKEN1]] Then",
         {"https://example.com/", ".", "%s"}},
        {"Open https://example.com/%s then",
         "Open [[VQTOKEN0]][[VQTOKEN1]] then",
         {"https://example.com/", "%s"}},
        // Escaped bytes, %d before a hexadecimal digit among them, and percent forms that no
        // pattern masks stay in the address.
        {"https://example.com/a%20b%2Fc%d2%de?x=%S&y=%1$s",
         "[[VQTOKEN0]]",
         {"https://example.com/a%20b%2Fc%d2%de?x=%S&y=%1$s"}},
        // Without an address before it, what follows a placeholder is no address.
        {"%s/path and %(name)s/x", "[[VQTOKEN1]]/path and [[VQTOKEN0]]/x", {"%(name)s", "%s"}},
    };
    const std::vector<Regex> patterns = build_patterns("", {});
    for (const Case& c : cases) {
        const ProtectedText result = protect_text(c.input, patterns);
        EXPECT_EQ(result.text, c.masked) << c.input;
        EXPECT_EQ(values_of(result.replacements), c.replaced) << c.input;
        EXPECT_EQ(restore_text(result.text, result.replacements), c.input) << c.input;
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

TEST(ProtectText, APatternBeyondTheSearchLimitsMasksNothingInThatText) {
    // Nested repetition before an end that never comes backtracks past any limit on a sentence;
    // the comment only makes the pattern this test's own, as each pattern is reported once.
    const std::string costly = R"((\w+\s?)+$(?#search limits))";
    std::string sentence;
    for (int i = 1; i <= 40; ++i) sentence += "word" + std::to_string(i) + " ";
    sentence += "!";
    const std::vector<Regex> patterns = build_patterns("word7\n" + costly, {"!"}, false);
    ASSERT_EQ(patterns.size(), 3u);

    ::testing::internal::CaptureStderr();
    ProtectedText first, second;
    ASSERT_NO_THROW(first = protect_text(sentence, patterns));
    ASSERT_NO_THROW(second = protect_text(sentence + " ", patterns));
    const std::string log = ::testing::internal::GetCapturedStderr();

    // The patterns before and after it still mask, and their tokens are numbered without a gap.
    EXPECT_EQ(first.text, replace_all(replace_all(sentence, "word7 ", "[[VQTOKEN0]] "), "!", "[[VQTOKEN1]]"));
    EXPECT_EQ(values_of(first.replacements), (std::vector<std::string>{"word7", "!"}));
    EXPECT_EQ(second.replacements.size(), 2u);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find(costly), std::string::npos) << log;
    EXPECT_NE(log.find("limit"), std::string::npos) << log;
    // On a text within the limits it masks as usual.
    EXPECT_EQ(protect_text("two words", patterns).text, "[[VQTOKEN0]]");
}

// Every match of a pattern as (start, end), left to right.
std::vector<std::pair<std::size_t, std::size_t>> spans_of(const Regex& regex, std::string_view subject) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    for (const RegexMatch& match : regex.find_all(subject)) spans.emplace_back(match.position(), match.end());
    return spans;
}

// Random texts made of the given pieces.
std::vector<std::string> texts_of(const std::vector<std::string>& pieces, int count, int max_pieces,
                                  unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        std::string text;
        const int length = static_cast<int>(random() % static_cast<unsigned>(max_pieces + 1));
        for (int k = 0; k < length; ++k) text += pieces[random() % pieces.size()];
        texts.push_back(text);
    }
    return texts;
}

TEST(DefaultPatterns, DomainNamesAreFoundWhereThePlainFormFindsThem) {
    // The pattern as plainly written; it only runs on short texts here.
    const Regex plain(
        R"((?i)\b(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+(?:de|com|org|net|eu|info|io|co|ai|app|dev)\b)");
    const Regex domain(DEFAULT_PROTECTION_PATTERNS[3]);
    // Every text of up to five characters over an alphabet that spells labels, endings, inner
    // hyphens, a word character that no label holds and a separator.
    const std::string alphabet = "ade.-o_ ";
    std::vector<std::string> texts = {""};
    for (std::size_t first = 0, length = 1; length <= 5; ++length) {
        const std::size_t end = texts.size();
        for (std::size_t i = first; i < end; ++i) {
            for (char c : alphabet) texts.push_back(texts[i] + c);
        }
        first = end;
    }
    // Longer runs of labels, with labels at and past the length limit, capitals, letters that
    // fold to Latin ones (the Kelvin sign, the long s) and letters of other scripts.
    const std::vector<std::string> pieces = {"a",
                                             "b2",
                                             ".",
                                             ".",
                                             "-",
                                             "com",
                                             "de",
                                             "co",
                                             "io",
                                             "dev",
                                             "COM",
                                             "_",
                                             " ",
                                             "é",
                                             "\u212A",
                                             "\u017F",
                                             "x.",
                                             std::string(62, 'a'),
                                             std::string(63, 'b'),
                                             "..",
                                             "-."};
    for (std::string& text : texts_of(pieces, 20000, 24, 25)) texts.push_back(std::move(text));
    for (const std::string& text : texts) {
        ASSERT_EQ(spans_of(domain, text), spans_of(plain, text)) << text;
    }
}

// The damaged forms of one token number, compiled once per number for the whole test program.
const Regex& damaged_pattern(unsigned long long number) {
    static std::map<unsigned long long, Regex> compiled;
    auto found = compiled.find(number);
    if (found == compiled.end()) {
        const std::string pattern = R"((?<!\w)(?:\[\[|\[|\()\s*V[A-Z]*Q[A-Z]*TOKEN\s*)" +
                                    std::to_string(number) + R"(\s*(?:\]\]|\]|\)|\b))";
        found = compiled.emplace(number, Regex(pattern)).first;
    }
    return found->second;
}

std::size_t count_of(std::string_view text, std::string_view word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + word.size())) ++count;
    return count;
}

// Restoration as first written: for every token of the map in order, its exact occurrences and
// then its damaged forms through a pattern made for its number, over the whole text.
std::string plain_restore(std::string_view text, const ReplacementMap& map) {
    const std::size_t passes = std::max<std::size_t>(map.size(), 1) + 2;
    std::size_t values = 0;
    for (const auto& entry : map) values += entry.second.size();
    const std::size_t limit = text.size() + (count_of(text, "TOKEN") + 1) * values;
    std::string current(text);
    bool over_limit = false;
    for (std::size_t pass = 0; pass < passes && !over_limit; ++pass) {
        std::string next = current;
        for (const auto& [token, value] : map) {
            if (next.size() > limit) {
                over_limit = true;
                break;
            }
            next = replace_all(next, token, value);
            const std::string_view digits =
                std::string_view(token).substr(std::min(token.size(), TOKEN_PREFIX.size()),
                                               token.size() > TOKEN_PREFIX.size() + TOKEN_SUFFIX.size()
                                                   ? token.size() - TOKEN_PREFIX.size() - TOKEN_SUFFIX.size()
                                                   : 0);
            if (!token.starts_with(TOKEN_PREFIX) || !token.ends_with(TOKEN_SUFFIX) || digits.empty() ||
                digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string_view::npos) {
                continue;
            }
            next = damaged_pattern(std::stoull(std::string(digits))).replace_literal(next, value);
        }
        over_limit = over_limit || next.size() > limit;
        const bool changed = next != current;
        current = std::move(next);
        if (!changed || current.find("VQTOKEN") == std::string::npos) break;
    }
    return current;
}

TEST(RestoreText, RestoresWhatThePlainFormRestores) {
    // Model outputs made of tokens, their damaged pieces and the text around them; values that
    // are digits, token pieces, brackets or nothing, so that replacements make, break and nest
    // tokens; now and then a key that is no token or spells its number with a leading zero.
    const std::vector<std::string> pieces = {
        make_token(0), make_token(1), make_token(2), make_token(3), make_token(12),
        "[[",          "[",           "(",           "]]",          "]",
        ")",           " ",           "\n",          "\u00a0",      "\u2028",
        "V",           "Q",           "X",           "VQ",          "TOKEN",
        "VQTOKEN",     "0",           "1",           "2",           "12",
        "a",           "Haus",        "é",           "_",           ".",
        "\xff"};
    const std::vector<std::string> values = {
        "",  "x",    "0", "1",     "2",           "12",  "TOKEN", "VQTOKEN", "[",    "]",        "(",
        " ", "Haus", "é", "\\1$0", make_token(1), "[VQ", "3]",    "TO",      "KEN2", "[VQTOKEN", " 1 ]"};
    std::mt19937 random(31);
    const std::vector<std::string> texts = texts_of(pieces, 30000, 14, 7);
    for (const std::string& text : texts) {
        ReplacementMap map;
        const std::size_t size = random() % 14;
        for (std::size_t i = 0; i < size; ++i) {
            std::string token = make_token(i);
            if (random() % 40 == 0) token = random() % 2 ? "[[VQTOKEN01]]" : "Haus";
            map.emplace_back(token, values[random() % values.size()]);
        }
        ASSERT_EQ(restore_text(text, map), plain_restore(text, map)) << text;
    }
}

TEST(RestoreText, RestoresMaskedTextsAsThePlainFormDoes) {
    // Texts masked with nesting patterns (digits inside tokens, a keyword inside the token word),
    // then bent as a model might bend them: characters dropped, doubled, spaced or lower-cased.
    const std::vector<Regex> patterns = build_patterns("\\d\nQ", {"TOKEN", "Haus"});
    const std::vector<std::string> pieces = {"Haus ",  "www.x.de ", "{n} ",   "%s",     "a@b.io ", "%(k)d ",
                                             "{{v}} ", "7 ",        "Text. ", "TOKEN ", "Q"};
    std::mt19937 random(5);
    for (const std::string& text : texts_of(pieces, 4000, 8, 3)) {
        const ProtectedText masked = protect_text(text, patterns);
        std::string output = masked.text;
        for (int edits = static_cast<int>(random() % 4); edits > 0 && !output.empty(); --edits) {
            const std::size_t at = random() % output.size();
            switch (random() % 4) {
                case 0:
                    output.erase(at, 1);
                    break;
                case 1:
                    output.insert(at, 1, output[at]);
                    break;
                case 2:
                    output.insert(at, 1, ' ');
                    break;
                default:
                    output[at] = static_cast<char>(std::tolower(static_cast<unsigned char>(output[at])));
            }
        }
        ASSERT_EQ(restore_text(output, masked.replacements), plain_restore(output, masked.replacements))
            << output;
        if (output == masked.text) {
            ASSERT_EQ(restore_text(output, masked.replacements), text);
        }
    }
}

TEST(RestoreText, AValueThatLeadsBackToItsOwnTokenDoesNotMultiplyTheText) {
    // Only a source that already spelled tokens gives such values; each pass doubled the text,
    // and thirty tokens made it grow past any memory.
    ReplacementMap map;
    for (std::size_t i = 0; i < 30; ++i) map.emplace_back(make_token(i), "x" + make_token(0) + make_token(0));
    const std::string restored = restore_text(make_token(0), map);
    EXPECT_LT(restored.size(), 4000u);
    EXPECT_TRUE(restored.starts_with("x")) << restored;
}

TEST(RestoreText, ThousandsOfTokensComeBack) {
    std::string text;
    for (int i = 0; i < 8000; ++i) text += "{p" + std::to_string(i) + "} ";
    const ProtectedText masked = protect_text(text, build_patterns("", {}));
    ASSERT_EQ(masked.replacements.size(), 8000u);
    EXPECT_EQ(restore_text(masked.text, masked.replacements), text);
    // The model bent every tenth token and the one after it; each still finds its way back.
    std::string bent = masked.text;
    bent = replace_all(bent, "0]] [[", "0] [ ");
    EXPECT_EQ(restore_text(bent, masked.replacements), text);
}

}  // namespace
}  // namespace tolvane::translation

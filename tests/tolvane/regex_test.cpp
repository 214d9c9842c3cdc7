/*
 * Checks the Regex wrapper across scripts: Unicode-aware \w, \b, \d and \s, case folding, and
 * matches that report byte offsets for the whole match and each group. It also covers matching the
 * whole subject, literal and callback replacement, splitting that keeps separators, the usual
 * stepping over empty matches, invalid patterns, and subjects that are not valid UTF-8. The last
 * two tests cover deep backtracking on a 50000-character subject and one compiled Regex searched
 * from four threads at once.
 */
#include "tolvane/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tolvane {
namespace {

// Collects the whole-match text of each match, in order, so a case can be compared with a plain
// list of strings.
std::vector<std::string> all_texts(const Regex& regex, std::string_view subject) {
    std::vector<std::string> out;
    for (const RegexMatch& match : regex.find_all(subject)) out.emplace_back(match.str());
    return out;
}

TEST(Regex, WordCharactersBoundariesAndDigitsKnowEveryScript) {
    struct Case {
        const char* pattern;
        const char* subject;
        std::vector<std::string> expected;
    };
    // Digits of any script match \d, so Arabic-Indic and Devanagari digits count. The no-break
    // space and the ideographic space end an \S run. The lookbehind counts Cyrillic я as a word
    // character, so x3 is rejected in the same way as ax2.
    const std::vector<Case> cases = {
        {R"(\w+)", "Привет, мир! Καλημέρα κόσμε", {"Привет", "мир", "Καλημέρα", "κόσμε"}},
        // The boundary sits between scripts' letters and punctuation, not inside a word.
        {R"(\bмир\b)", "миролюбие мир примир", {"мир"}},
        {R"(\bλόγος\b)", "διάλογος λόγος", {"λόγος"}},
        {R"(\d+)", "٣ apples, ४२ pears, 7", {"٣", "४२", "7"}},
        {R"(\S+)", "a\u00a0b\u3000c", {"a", "b", "c"}},
        {R"((?i)привет)", "ПРИВЕТ привет", {"ПРИВЕТ", "привет"}},
        {R"((?i)αθήνα)", "ΑΘΉΝΑ", {"ΑΘΉΝΑ"}},
        {R"((?<=\$)\d+)", "cost $42 or 17", {"42"}},
        {R"((?<!\w)x\d)", "x1 ax2 яx3 -x4", {"x1", "x4"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(all_texts(Regex(c.pattern), c.subject), c.expected) << c.pattern << " on " << c.subject;
    }
}

TEST(Regex, InvalidPatternsThrowOrGiveNothing) {
    // Each pattern is rejected in two ways: try_compile gives nothing, and the constructor throws
    // a RegexError whose message contains the pattern. The variable-length lookbehind is one of
    // these patterns.
    for (const char* pattern : {"([a-z", "(", "a{2,1}", "(?<=a+)b", "\\"}) {
        EXPECT_FALSE(Regex::try_compile(pattern).has_value()) << pattern;
        try {
            Regex regex(pattern);
            ADD_FAILURE() << "compiled: " << pattern;
        } catch (const RegexError& error) {
            EXPECT_NE(std::string(error.what()).find(pattern), std::string::npos) << error.what();
        }
    }
    EXPECT_TRUE(Regex::try_compile(R"(\d+)").has_value());
}

TEST(Regex, MatchesReportGroupsAndByteOffsets) {
    const Regex regex(R"((\w+)=(\d+)?)");
    const std::string subject = "ä=1 b=";
    const std::vector<RegexMatch> matches = regex.find_all(subject);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(regex.capture_count(), 2u);
    // group_count counts the whole match as group 0, so it is one more than capture_count.
    EXPECT_EQ(matches[0].group_count(), 3u);
    EXPECT_EQ(matches[0].str(1), "ä");
    EXPECT_EQ(matches[0].position(2), 3u);  // "ä" takes two bytes
    EXPECT_EQ(matches[0].end(), 4u);
    EXPECT_EQ(matches[1].position(), 5u);
    EXPECT_EQ(matches[1].str(1), "b");
    // An optional group that took no part reports npos as its position and an empty string, so
    // only matched() tells it apart from a group that matched empty text.
    EXPECT_FALSE(matches[1].matched(2));
    EXPECT_EQ(matches[1].position(2), RegexMatch::npos);
    EXPECT_EQ(matches[1].str(2), "");

    // search starts at a byte offset. Offset 4 lies past the first match, so "b=" is found. An
    // offset past the end gives nothing and does not throw.
    const std::optional<RegexMatch> later = regex.search(subject, 4);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->str(), "b=");
    EXPECT_FALSE(regex.search(subject, subject.size() + 1));
}

TEST(Regex, FullMatchBacktracksToSpanTheWholeSubject) {
    // The alternative a alone covers only a prefix, so the whole-subject check must go back and
    // try ab.
    EXPECT_TRUE(Regex("a|ab").matches_whole("ab"));
    EXPECT_FALSE(Regex("a|ab").matches_whole("abc"));
    EXPECT_TRUE(Regex(R"(page \d+ of \d+)", RegexOption::ignore_case).matches_whole("PAGE 3 of 12"));
    EXPECT_FALSE(Regex(R"(page \d+ of \d+)").matches_whole("page 3 of 12 pages"));
    EXPECT_TRUE(Regex("").matches_whole(""));
}

TEST(Regex, ReplaceInsertsTextExactlyAsGiven) {
    const Regex digits(R"(\d+)");
    // Backslashes, $0, \g<0> and $$ all go into the result as plain text, and no group reference
    // is expanded.
    EXPECT_EQ(digits.replace_literal("a1b22", R"(C:\new\1$0\g<0>$$)"),
              R"(aC:\new\1$0\g<0>$$bC:\new\1$0\g<0>$$)");
    int counter = 0;
    // The callback runs once per match, in order, as the counter 0 then 1 shows.
    EXPECT_EQ(digits.replace("7 and 8",
                             [&](const RegexMatch& m) {
                                 return "<" + std::to_string(counter++) + ":" + std::string(m.str()) + ">";
                             }),
              "<0:7> and <1:8>");
    EXPECT_EQ(digits.replace_literal("none", "x"), "none");
    EXPECT_EQ(digits.replace_literal("", "x"), "");
}

TEST(Regex, EmptyMatchesFollowTheUsualScan) {
    struct Case {
        const char* pattern;
        const char* subject;
        const char* expected;
    };
    // An empty subject still has one empty match, and \b matches at both ends of each word in
    // Latin and in Cyrillic.
    const std::vector<Case> cases = {
        {"x*", "abxd", "-a-b--d-"},  // an empty match may directly follow a non-empty one
        {"", "äb", "-ä-b-"},         // steps are whole characters, never bytes
        {"", "", "-"},
        {R"(\b)", "hi там", "-hi- -там-"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Regex(c.pattern).replace_literal(c.subject, "-"), c.expected) << c.pattern;
    }
}

TEST(Regex, SplitKeepsSeparatorsAndJoinsBack) {
    // One capturing group holds all the separators. A lone \r is not among them, so "z\rw" stays
    // one piece.
    const Regex separators(R"((\r?\n|\t+| {2,}|\|))");
    const std::string subject = "Name\tValue  x|y\r\nz\rw\n";
    const std::vector<RegexPiece> pieces = separators.split_keeping_separators(subject);
    std::vector<std::string> texts;
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Pieces alternate between text and separator and begin and end with text. A trailing "\n"
        // therefore leaves an empty last piece, and joining all the pieces gives back the subject.
        EXPECT_EQ(pieces[i].is_separator, i % 2 == 1);
        texts.emplace_back(pieces[i].text);
        joined += pieces[i].text;
    }
    const std::vector<std::string> expected = {"Name", "\t",   "Value", "  ", "x", "|",
                                               "y",    "\r\n", "z\rw",  "\n", ""};
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(joined, subject);
    // An empty subject gives a single empty text piece.
    ASSERT_EQ(separators.split_keeping_separators("").size(), 1u);
}

TEST(Regex, LiteralPatternsTakeEveryCharacterAsItself) {
    const Regex literal = Regex::literal("a.b(*");
    EXPECT_EQ(all_texts(literal, "axb(* a.b(*"), std::vector<std::string>{"a.b(*"});
    // Inline option syntax inside a literal is plain text too. Case-insensitive matching comes
    // only from the RegexOption argument.
    EXPECT_EQ(all_texts(Regex::literal("(?i)X"), "x (?i)X"), std::vector<std::string>{"(?i)X"});
    EXPECT_EQ(all_texts(Regex::literal("straße", RegexOption::ignore_case), "STRAßE"),
              std::vector<std::string>{"STRAßE"});
}

TEST(Regex, OptionsAndInvalidSubjectBytes) {
    EXPECT_EQ(all_texts(Regex("^b", RegexOption::multiline), "a\nb"), std::vector<std::string>{"b"});
    EXPECT_EQ(all_texts(Regex("a.b", RegexOption::dot_all), "a\nb"), std::vector<std::string>{"a\nb"});
    EXPECT_TRUE(all_texts(Regex("a.b"), "a\nb").empty());
    // Bytes that are not UTF-8 never match, and never make a search fail.
    EXPECT_EQ(all_texts(Regex(R"(\w+)"),
                        "ab\xff\xfe"
                        "cd"),
              (std::vector<std::string>{"ab", "cd"}));
    // Empty matches step over the invalid byte as one unit, so "-" appears before it and again at
    // the end.
    EXPECT_EQ(Regex("").replace_literal("a\xff", "-"), "-a-\xff-");
}

TEST(Regex, LongSubjectsSurviveDeepBacktracking) {
    const std::string subject(50000, 'a');  // far beyond what the JIT stack holds
    // A successful full match and a search that has to backtrack through every a must both finish
    // without error.
    EXPECT_TRUE(Regex("^(a|b)*$").matches_whole(subject));
    EXPECT_EQ(Regex("(a|b)*c").find_all(subject + "c").size(), 1u);
}

TEST(Regex, OneCompiledPatternServesManyThreads) {
    // The pattern combines case folding, \b and non-ASCII \w. Every thread reads it from the same
    // compiled object.
    const Regex regex(R"((?i)\b[\w.+-]+@[\w.-]+\.[a-z]{2,}\b)");
    const std::string subject = "mail jörg@beispiel.de or ΑΝΝΑ@example.org now";
    std::vector<std::thread> threads;
    // Each thread counts only in its own slot, so the threads share no counter that would need a
    // lock.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if (all_texts(regex, subject) !=
                    std::vector<std::string>{"jörg@beispiel.de", "ΑΝΝΑ@example.org"}) {
                    ++failures[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace tolvane

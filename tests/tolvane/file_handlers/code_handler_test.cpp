/*
 * Tests the line-by-line translator for source and configuration files against a fake model that
 * returns most texts wrapped in brackets, so each expected output shows exactly which spans were
 * sent and where they went back. A table of single lines covers quoted literals after "=" or ":",
 * comments per file kind, bare values of key-value lines, all-text mode and line endings, and also
 * records the texts the model received. Further tests pin the quote-sanitising helpers, check the
 * regular expressions against slower plain forms over exhaustive and random subjects, and run
 * whole files through the handler fixture, checking output bytes, progress events and that the
 * source is left as it was.
 */
#include "tolvane/file_handlers/code_handler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "handler_fixture.h"
#include "support/fake_backend.h"
#include "tolvane/file_handlers/text_io.h"
#include "tolvane/text_utils.h"
#include "tolvane/translation/engine.h"

namespace tolvane::file_handlers {
namespace {

using tolvane::testing::FakeBackendCall;
using tolvane::testing::FakeBackendFactory;

// A few fixed answers for the cases that depend on what a model returns; every other text comes
// back in brackets, so each translated part of a line shows where it starts and ends.
tolvane::testing::FakeTranslator marking_translator() {
    // The fixed answers bring in typographic quotes, curly apostrophes, a newline and stray
    // quotes, which the handler must turn back into text that fits the literal's own quote.
    static const std::map<std::string, std::string> answers = {
        {"Greeting", "\u00AB Bonjour \u00BB"},  // wrapped in typographic quotes
        {"example", "l'exemple"},
        {"apostrophe", "l\u2019exemple"},
        {"C:\\data", "C:\\data"},  // left alone by the model
        {"Same", "Same"},
        {"Yes", "\u201COui\u201D"},
        {"Two lines", "first\nsecond"},
        {"Quoted", "\"Cit\u00E9\""},
        {"Stray", "'Perdu"},
    };
    return [](const FakeBackendCall& call) {
        const std::string text(strip_whitespace(call.text));  // a model never returns outer white space
        // The lookup uses the stripped text, so " Total: " finds no fixed answer and returns as
        // "[Total:]", while the handler puts the literal's outer spaces back around it.
        const auto known = answers.find(text);
        return known != answers.end() ? known->second : "[" + text + "]";
    };
}

// A fresh fixture per case keeps the fake's record of sent texts limited to that case.
struct Fixture {
    FakeBackendFactory fake{marking_translator()};
    // An engine for English to German whose backend calls all go to the fake.
    translation::TranslationEngine engine{tolvane::testing::fake_request("en", "de"), fake.factory()};
};

struct LineCase {
    const char* kind;  // the handler key without its dot; "other" for a kind the handler does not know
    std::string line;
    std::string expected;
    std::vector<std::string> sent;  // what reached the model, in order
    std::string mode = "auto";
};

// Keys of 120 and 121 characters sit on either side of the key length limit of the bare-value
// patterns.
const std::string KEY_120(120, 'k');
const std::string KEY_121(121, 'k');
std::string repeat(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

const std::vector<LineCase>& line_cases() {
    // Some traces: for ini "x = \"Same\"" the literal rule sends Same, gets it back unchanged and
    // so leaves the line to the bare-value rule, which sends the whole "\"Same\"" and wraps it;
    // for "answer = Yes" the curly-quoted answer is folded to straight quotes; in "$('[name=\"'
    // ...)" the quote after "=" closes the literal it stands in, so nothing is sent; and the rows
    // of 120 and 121 "é" show that the key limit counts characters, not bytes.
    static const std::vector<LineCase> cases = {
        // Quoted literals after "=" or ":".
        {"py", "title = 'Hello'", "title = '[Hello]'", {"Hello"}},
        {"py", "title = 'Hello'", "[title = 'Hello']", {"title = 'Hello'"}, "all_text"},
        {"py", "d = {'key': 'value'}", "d = {'key': '[value]'}", {"value"}},
        {"py", "print('Hello')", "print('Hello')", {}},
        {"py", "if a == 'yes':", "if a == '[yes]':", {"yes"}},
        {"py", "a = 'one'; b = 'two'", "a = '[one]'; b = '[two]'", {"one", "two"}},
        {"py", "def greet(name=\"World\"):", "def greet(name=\"[World]\"):", {"World"}},
        {"py",
         "parser.add_argument(\"--name\", help=\"Your name\")",
         "parser.add_argument(\"--name\", help=\"[Your name]\")",
         {"Your name"}},
        {"py", "    return \"Done\"", "    return \"Done\"", {}},
        {"py", "x = f\"Hello {name}\"", "x = f\"Hello {name}\"", {}},
        {"py", "sep = ' '", "sep = ' '", {}},  // white space only: neither sent nor rewritten
        {"py", "indent = '    '", "indent = '    '", {}},
        {"py", "empty = ''", "empty = ''", {}},
        {"py", "x =\u3000'Hi'", "x =\u3000'[Hi]'", {"Hi"}},                  // Unicode white space after "="
        {"py", "label = ' Total: '", "label = ' [Total:] '", {" Total: "}},  // the literal keeps its edges
        // A quote after an "=" or ":" inside another literal closes that literal.
        {"py",
         "PASSWD = getpass(\"password for %s on %s: \" % (USER, host or \"localhost\"))",
         "PASSWD = getpass(\"password for %s on %s: \" % (USER, host or \"localhost\"))",
         {}},
        {"py", "f(\"a: \", x='Hi', y=\"b='c'\")", "f(\"a: \", x='[Hi]', y=\"[b='c']\")", {"Hi", "b='c'"}},
        {"js", "$('[name=\"' + id + '\"]').val()", "$('[name=\"' + id + '\"]').val()", {}},
        // What the model returns, made fit for the literal's quote again.
        {"py", "greeting = 'Greeting'", "greeting = 'Bonjour'", {"Greeting"}},
        {"py", "x = 'Quoted'", "x = 'Cit\u00E9'", {"Quoted"}},
        {"py", "x = 'Stray'", "x = 'Perdu'", {"Stray"}},
        {"py", "label = 'example'", "label = 'l\\'exemple'", {"example"}},
        {"py", "label = 'apostrophe'", "label = 'l\\'exemple'", {"apostrophe"}},
        {"py", "label = \"example\"", "label = \"l'exemple\"", {"example"}},
        // A YAML single-quoted scalar writes its quote twice and has no backslash escapes.
        {"yaml", "label: 'example'", "label: 'l''exemple'", {"example"}},
        {"yaml", "label: 'apostrophe'", "label: 'l''exemple'", {"apostrophe"}},
        {"yaml", "path: 'Copy to C:\\data'", "path: '[Copy to C:\\data]'", {"Copy to C:\\data"}},
        {"yaml", "label: \"example\"", "label: \"l'exemple\"", {"example"}},
        // A literal the model leaves alone is written as it was, escapes and all.
        {"py", "path = 'C:\\data'", "path = 'C:\\data'", {"C:\\data"}},
        {"py", "p = '\\1'", "p = '\\1'", {}},
        {"py", "d = {'q': '\"', 'w': 'Hi'}", "d = {'q': '\"', 'w': '[Hi]'}", {"Hi"}},
        {"py", "d = {'q': 'C:\\data', 'w': 'Hi'}", "d = {'q': 'C:\\data', 'w': '[Hi]'}", {"C:\\data", "Hi"}},
        // Escape sequences are no text: the model gets what stands between them.
        {"py",
         "s = 'Line\\none\\t\\\"q\\\"\\\\x \\u00e9s\\x1b\\N{DASH}\\u{1F600}\\101'",
         "s = '[Line]\\n[one]\\t[\\\"q\\\"\\\\x] \\u00e9[s]\\x1b\\N{DASH}\\u{1F600}\\101'",
         {"Line", "one", "\\\"q\\\"\\\\x ", "s"}},
        {"py", "msg = \"Saved.\\n\"", "msg = \"[Saved.]\\n\"", {"Saved."}},
        {"py", "msg = \"Name\tValue\"", "msg = \"[Name]\\t[Value]\"", {"Name", "Value"}},
        {"py", "hint = 'Two lines'", "hint = 'first\\nsecond'", {"Two lines"}},
        {"js", "msg: 'It\\'s here',", "msg: '[It\\'s here]',", {"It\\'s here"}},
        {"js", "const msg = \"Don't stop\";", "const msg = \"[Don't stop]\";", {"Don't stop"}},
        {"js", "  title: \"Hello\",", "  title: \"[Hello]\",", {"Hello"}},
        {"js", "console.log(\"Hi\")", "console.log(\"Hi\")", {}},
        {"jsx", "<Button label=\"Save\" />", "<Button label=\"[Save]\" />", {"Save"}},
        {"ts", "import x from 'module'", "import x from 'module'", {}},
        {"ts", "return a ? 'yes' : 'no'", "return a ? 'yes' : '[no]'", {"no"}},
        // Comments.
        {"py", "#comment", "# [comment]", {"comment"}},
        {"js", "//   note   ", "// [note]", {"note"}},
        {"py", "#", "#", {}},
        {"js", "//", "//", {}},
        {"py", "    #   ", "    #   ", {}},
        {"py", "#  Same  ", "#  Same  ", {"Same"}},  // nothing translated: the line as it was read
        {"py", "    # indented note", "    # [indented note]", {"indented note"}},
        {"js", " */", " */", {}},
        {"js", "/**", "/**", {}},
        {"js", " * Returns the value.", " * [Returns the value.]", {"Returns the value."}},
        {"js", "/* Start */", "/* [Start] */", {"Start"}},
        {"ts",
         "  /** @deprecated */ readonly x: X;",
         "  /* [* @deprecated] */ readonly x: X;",
         {"* @deprecated"}},
        {"js", " * end */ }", " * [end] */ }", {"end"}},
        {"js", "/**/ f();", "/**/ f();", {}},
        {"other", "<!-- note -->", "<!-- [note -->]", {"note -->"}},
        // A marker counts only in the kinds it opens a comment in.
        {"py", "    **adapter_kwargs: Any,", "    **adapter_kwargs: Any,", {}},
        {"js", "#!/usr/bin/env node", "#!/usr/bin/env node", {}},
        {"ts", "  #count = 0;", "  #count = 0;", {}},
        {"js", "<!-- note -->", "<!-- note -->", {}},
        {"ini", "; comment here", "; [comment here]", {"comment here"}},
        {"cfg", ";key = value", "; [key = value]", {"key = value"}},
        {"properties", "; key = value", "; key = [value]", {"value"}},
        {"py", "#!/usr/bin/env python3", "# [!/usr/bin/env python3]", {"!/usr/bin/env python3"}},
        {"py", "# -*- coding: utf-8 -*-", "# [-*- coding: utf-8 -*-]", {"-*- coding: utf-8 -*-"}},
        {"py", "# keep  these  runs", "# [keep]  [these]  [runs]", {"keep", "these", "runs"}},
        // Bare values of key-value lines.
        {"yaml", "  name: John Smith", "  name: [John Smith]", {"John Smith"}},
        {"yaml", "title: Hello # greeting", "title: [Hello] # greeting", {"Hello"}},
        {"yaml", "tags: [a, b]", "tags: [a, b]", {}},
        {"yaml", "homepage: file://cache # c", "homepage: [file://cache] # c", {"file://cache"}},
        {"other", "homepage: file://cache", "homepage: [file:]//cache", {"file:"}},
        {"yaml", "base: &base", "base: &base", {}},  // anchors, tags and aliases are names
        {"yaml", "  <<: *base", "  <<: *base", {}},
        {"yaml", "key: &a  Hello there", "key: &a  [Hello there]", {"Hello there"}},
        {"yaml", "key: !!str &a Hello", "key: !!str &a [Hello]", {"Hello"}},
        {"yaml", "key: !tag &a", "key: !tag &a", {}},
        {"yaml", "key: 'quoted value'", "key: '[quoted value]'", {"quoted value"}},
        {"yaml", "'count': 5", "'count': 5", {}},
        {"yaml", "'name': John", "'name': John", {}},
        {"yaml", "- item", "- item", {}},
        {"py", "fn = compute(x)", "fn = compute(x)", {}},
        {"ini", "x = some_name", "x = [some_name]", {"some_name"}},
        {"ini", "x = 5", "x = 5", {}},
        {"ini", "name = John   ", "name = [John]", {"John"}},
        {"ini", "name = John   # note", "name = [John]   # note", {"John"}},
        {"other", "ratio = half // two # c", "ratio = [half] // two # c", {"half"}},
        {"ini", "ratio = half // two # c", "ratio = [half // two] # c", {"half // two"}},
        {"ini", "key = value#x", "key = [value]#x", {"value"}},
        {"ini", "x = \"Same\"", "x = [\"Same\"]", {"Same", "\"Same\""}},  // unchanged literal, second call
        {"ini", "answer = Yes", "answer = \"Oui\"", {"Yes"}},
        {"ini", "x = \u201CHello\u201D", "x = [\"Hello\"]", {"\u201CHello\u201D"}},
        {"ini", KEY_120 + " = value", KEY_120 + " = [value]", {"value"}},
        {"ini", KEY_121 + " = value", KEY_121 + " = value", {}},
        // In code a bare value is an expression, in TOML a number, a boolean or a date.
        {"py", "x = some_name", "x = some_name", {}},
        {"py", "x = a if b else c", "x = a if b else c", {}},
        {"ts", "  value: string | null;", "  value: string | null;", {}},
        {"js", "case 'a': return next;", "case 'a': return next;", {}},
        {"toml", "enabled = true", "enabled = true", {}},
        {"yaml", repeat("\u00E9", 120) + ": value", repeat("\u00E9", 120) + ": [value]", {"value"}},
        {"yaml", repeat("\u00E9", 121) + ": value", repeat("\u00E9", 121) + ": value", {}},
        // Skip prefixes stop rule 3, not rule 2.
        {"js", "const label = 'Save'", "const label = '[Save]'", {"Save"}},
        {"js", "const answer = yes", "const answer = yes", {}},
        {"py", "import os", "import os", {}},
        {"py", "    return total", "    return total", {}},
        {"properties", "importer = loader", "importer = [loader]", {"loader"}},
        // TOML, INI, .env, .properties.
        {"toml", "[section]", "[section]", {}},
        {"toml", "name = \"Tolvane\"", "name = \"[Tolvane]\"", {"Tolvane"}},
        {"toml", "version = \"1.2.3\"", "version = \"1.2.3\"", {}},
        {"toml", "ports = [80, 443]", "ports = [80, 443]", {}},
        {"ini", "host = localhost", "host = [localhost]", {"localhost"}},
        {"env", "CACHE_URL=file://cache", "CACHE_URL=[file://cache]", {"file://cache"}},
        {"env", "GREETING=\"Hello there\"", "GREETING=\"[Hello there]\"", {"Hello there"}},
        {"env", "export NAME=value", "export NAME=value", {}},
        {"env", "export TITLE=\"Hello\"", "export TITLE=\"[Hello]\"", {"Hello"}},
        {"properties", "app.title=My Application", "app.title=[My Application]", {"My Application"}},
        {"properties",
         "error.message : File not found",
         "error.message : [File not found]",
         {"File not found"}},
        {"properties", "greeting = Hello, {0}", "greeting = Hello, {0}", {}},
        {"properties", "! comment", "! comment", {}},
        // All-text mode: everything but blank lines, indentation kept.
        {"py", "\tHello world", "\t[Hello world]", {"Hello world"}, "all_text"},
        {"py", "    Indented text", "    [Indented text]", {"Indented text"}, "all_text"},
        {"py", " single space", " [single space]", {" single space"}, "all_text"},
        {"py", "# note", "[# note]", {"# note"}, "all_text"},
        {"py", "   ", "   ", {}, "all_text"},
        {"py", "#  Same", "#  Same", {"Same"}, "all_text"},
        {"ini", "key = value", "key = [value]", {"value"}, "key_values"},
        {"ini", "key = value", "key = [value]", {"value"}, ""},
        // Line endings travel with the line.
        {"py", "title = 'Hello'\n", "title = '[Hello]'\n", {"Hello"}},
        {"py", "# note\r\n", "# [note]\r\n", {"note"}},
        {"py", "  \n", "  \n", {}},
    };
    return cases;
}

TEST(CodeHandler, LinesAsTheyStandInFiles) {
    // Each case runs with a fresh fixture; "other" becomes a suffix the syntax lookup does not
    // know, so generic markers apply, which is why "<!--" and "//" count there but not in js or
    // ini.
    for (const LineCase& c : line_cases()) {
        SCOPED_TRACE(std::string(c.kind) + " [" + c.mode + "] " + c.line);
        Fixture f;
        EXPECT_EQ(
            detail::translate_line(c.line, f.engine, c.mode, code_syntax_for("." + std::string(c.kind))),
            c.expected);
        // Comparing the sent texts in order checks both which spans reached the model and how many
        // calls were made.
        EXPECT_EQ(f.fake.texts(), c.sent);
    }
}

// The content is trimmed and its smart quotes folded, an outer pair of matching quotes is dropped,
// inner quotes of the literal's kind and tabs and newlines are escaped, and a backslash that
// starts no lower-case escape is doubled; for example, "\"a\" and \"b\"" loses its outer pair and
// escapes the two quotes left inside.
TEST(CodeHandler, SanitisingSteps) {
    struct Case {
        std::string text;
        char quote;
        std::string expected;
    };
    const Case cases[] = {
        {"  \u201EWrapped\u201C  ", '"', "Wrapped"},
        {"'both'", '"', "both"},
        {"\"", '"', ""},                              // a lone quote is dropped, not kept as an escape
        {"\"a\" and \"b\"", '"', "a\\\" and \\\"b"},  // outer pair dropped, inner quotes escaped
        {"it's", '\'', "it\\'s"},
        {"tab\there\r\n", '\'', "tab\\there"},  // trimmed first, inner tab escaped
        {"a\tb\nc", '\'', "a\\tb\\nc"},
        {"end\\", '\'', "end\\\\"},
        {"\\q \\b \\f \\r \\x \\u", '\'', "\\\\q \\b \\f \\r \\x \\u"},
        {"\\B", '\'', "\\\\B"},  // the escape set is lower case only
        {"say \\'hi\\' 'now'", '\'', "say \\'hi\\' \\'now\\'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(detail::sanitize_quoted_string_content(c.text, c.quote), c.expected);
    }
    // Double guillemets and double curly and low quotes become '"', the single curly and low
    // quotes become '\'', and the single guillemet U+2039 is left as it is.
    EXPECT_EQ(detail::fold_smart_quotes("\u00AB\u00BB\u201C\u201D\u201E\u201F\u2018\u2019\u201A\u201B\u2039"),
              "\"\"\"\"\"\"''''\u2039");
}

TEST(CodeHandler, PatternsMatchAsWritten) {
    // The literal runs to the first quote that no backslash escapes, on one line only.
    auto literal = ASSIGNMENT_STRING_RE.search("x = 'it\\'s' + 'more'");
    // Group 3 is the literal's body; the backslash-quote stays inside it and the next unescaped
    // quote ends it.
    ASSERT_TRUE(literal);
    EXPECT_EQ(literal->str(3), "it\\'s");
    EXPECT_FALSE(ASSIGNMENT_STRING_RE.search("x = 'open\nclosed'"));
    // With (*LF) only a line feed ends ".", so U+2028 and U+0085 stay inside the literal.
    literal = ASSIGNMENT_STRING_RE.search("x = 'a\u2028b\u0085c'");  // only LF ends "."
    ASSERT_TRUE(literal);
    EXPECT_EQ(literal->str(3), "a\u2028b\u0085c");
    // A double-quoted literal may hold single quotes, since only its own quote closes it.
    literal = ASSIGNMENT_STRING_RE.search("k: \"say 'hi'\"");
    ASSERT_TRUE(literal);
    EXPECT_EQ(literal->str(3), "say 'hi'");

    // The separator is the first ":" or "=", the value the shortest run before a comment.
    auto pair = BARE_ASSIGNMENT_RE.search("  a b  = c:d # e // f");
    // The key class excludes ":" and "=", so the first of them is the separator; the value stops
    // lazily before the first "#" or "//", which group 3 takes up to the end.
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->str(1), "  a b  = ");
    EXPECT_EQ(pair->str(2), "c:d");
    EXPECT_EQ(pair->str(3), " # e // f");
    // With no comment marker group 3 stays unmatched and the trailing spaces stay in the value;
    // the line table shows they are trimmed before sending.
    pair = BARE_ASSIGNMENT_RE.search("key = value  ");
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->str(2), "value  ");
    EXPECT_FALSE(pair->matched(3));
    // "#" cannot appear in the key, so a commented-out pair never matches.
    EXPECT_FALSE(BARE_ASSIGNMENT_RE.search("# key = value"));
    // In the hash-only form only "#" starts a comment, so the "//" of the URL stays in the value.
    pair = HASH_BARE_ASSIGNMENT_RE.search("url = https://x.org/a # c // d");
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->str(2), "https://x.org/a");
    EXPECT_EQ(pair->str(3), " # c // d");

    // A quoted key must open the line, apart from leading white space; one after other text does
    // not match.
    EXPECT_TRUE(QUOTED_KEY_RE.search("  \"a\" : 1"));
    EXPECT_TRUE(QUOTED_KEY_RE.search("'a':"));
    EXPECT_FALSE(QUOTED_KEY_RE.search("x = 'a': 1"));
}

// Every match, as the spans of all its groups.
std::vector<std::vector<std::pair<std::size_t, std::size_t>>> all_matches(const Regex& regex,
                                                                          std::string_view subject) {
    // Comparing spans rather than matched strings also catches a match found at a different place
    // with the same text.
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> found;
    for (const RegexMatch& match : regex.find_all(subject)) {
        auto& spans = found.emplace_back();
        for (std::size_t group = 0; group < match.group_count(); ++group) {
            spans.emplace_back(match.position(group), match.end(group));
        }
    }
    return found;
}

// Every text up to max_length characters over the alphabet, and random longer ones built from
// the given start.
std::vector<std::string> subjects_over(const std::string& alphabet, std::size_t max_length,
                                       const std::string& start, int random_count, int random_length) {
    std::vector<std::string> subjects = {""};
    // Each pass extends only the strings added by the previous pass, so all lengths up to
    // max_length appear once; the seven-character alphabet below with length 6 gives 137,257
    // subjects, and the eight-character one gives 299,593.
    for (std::size_t first = 0, length = 1; length <= max_length; ++length) {
        const std::size_t end = subjects.size();
        for (std::size_t i = first; i < end; ++i) {
            for (char c : alphabet) subjects.push_back(subjects[i] + c);
        }
        first = end;
    }
    // A fixed seed makes every run test the same random subjects.
    std::mt19937 random(9);
    for (int i = 0; i < random_count; ++i) {
        std::string subject = start;
        // The length falls in [random_length / 2, random_length / 2 + random_length - 1], which is
        // 10 to 29 when random_length is 20.
        const int length = random_length / 2 + static_cast<int>(random() % random_length);
        for (int k = 0; k < length; ++k) subject += alphabet[random() % alphabet.size()];
        subjects.push_back(subject);
    }
    return subjects;
}

// The patterns as plainly written backtrack badly on some lines; the forms in use must find
// exactly what the plain forms find. The plain forms only run on short subjects.
TEST(CodeHandler, PatternsFindWhatTheirPlainFormsFind) {
    // Group 2 is the opening quote and the body takes escapes or any character but that quote;
    // this is the form whose backtracking the rewritten pattern must avoid while matching the same
    // spans.
    const Regex plain_literal("(*LF)([=:]\\s*)([\"'])((?:\\\\.|(?!\\2).)*)(\\2)");
    for (const std::string& subject : subjects_over("='\"\\a \n", 6, "x = ", 20000, 20)) {
        ASSERT_EQ(all_matches(ASSIGNMENT_STRING_RE, subject), all_matches(plain_literal, subject)) << subject;
    }
    // Both plain pair forms cap the key at 120 characters with {1,120}, the limit the random keys
    // below are built around.
    const Regex plain_pair("(*LF)^(\\s*[^#=\n:]{1,120}\\s*[:=]\\s*)([^#\\n]+?)(\\s*(#|//).*)?$");
    const Regex plain_hash_pair("(*LF)^(\\s*[^#=\n:]{1,120}\\s*[:=]\\s*)([^#\\n]+?)(\\s*(#).*)?$");
    for (const std::string& subject : subjects_over("k =:#/\t\n", 6, "", 20000, 16)) {
        ASSERT_EQ(all_matches(BARE_ASSIGNMENT_RE, subject), all_matches(plain_pair, subject)) << subject;
        ASSERT_EQ(all_matches(HASH_BARE_ASSIGNMENT_RE, subject), all_matches(plain_hash_pair, subject))
            << subject;
    }
    // Keys around the length limit, with white space around and inside them.
    std::mt19937 random(12);
    for (int i = 0; i < 3000; ++i) {
        std::string subject(random() % 4, ' ');
        // Keys are 114 to 125 characters long, about one in five of them spaces, after up to three
        // leading spaces, so the limit is crossed from both sides.
        const int key_length = 114 + static_cast<int>(random() % 12);
        for (int k = 0; k < key_length; ++k) subject += random() % 5 == 0 ? ' ' : 'k';
        subject +=
            std::string(random() % 3, ' ') + (random() % 2 ? "=" : ":") + " v" + (random() % 2 ? " # c" : "");
        ASSERT_EQ(all_matches(BARE_ASSIGNMENT_RE, subject), all_matches(plain_pair, subject)) << subject;
    }
}

TEST(CodeHandler, LongBackslashRunsAfterTheLastQuoteStayCheap) {
    // Run as plainly written, the literal pattern gives up on such lines after exceeding the
    // regular-expression library's match limit, failing the whole file.
    const std::string run(2000, '\\');
    Fixture f;
    // The escaped quote closes the literal "1\", which has no letter and stays as it was.
    EXPECT_EQ(detail::translate_line("x = '1\\'" + run, f.engine, "auto"), "x = '1\\'" + run);
    // Here the body is Hello followed by a backslash; the fake returns it bracketed, and the
    // backslash before "]" starts no escape, so sanitising doubles it.
    EXPECT_EQ(detail::translate_line("x = 'Hello\\' " + run, f.engine, "auto"), "x = '[Hello\\\\]' " + run);
}

// Joins the lines with the platform separator, adding one after the last line only when asked.
std::string platform_lines(const std::vector<std::string>& lines, bool final_separator) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += lines[i];
        if (i + 1 < lines.size() || final_separator) out += PLATFORM_LINE_SEPARATOR;
    }
    return out;
}

class CodeHandlerFile : public testing::HandlerTest {
protected:
    // File runs use the same bracketing answers as the line table.
    CodeHandlerFile() { fake_.set_translator(marking_translator()); }
};

TEST_F(CodeHandlerFile, WritesPlatformSeparatorsAndUntouchedLinesAsTheyWere) {
    // The lines end in CRLF, a lone CR and LF, and the last has no ending, so the output shows
    // each one turned into the platform separator with none after the last line.
    const std::string original =
        "#!/usr/bin/env python3\r\n"
        "import os\r\n"
        "\r\n"
        "TITLE = 'Hello'  \r"
        "    \n"
        "value = compute(x)\n"
        "\tprint(\"Done\")  # not at the start\n"
        "caf\xC3\xA9 = compute(\xE2\x80\x9Cx\xE2\x80\x9D)\n"
        "msg: Bye";
    const std::string path = source("settings.py", original);

    EXPECT_EQ(run(path), destination("settings.py"));

    // Only the shebang comment and the literal after "=" change; the other lines are written byte
    // for byte, trailing spaces and non-ASCII text included.
    EXPECT_EQ(read(destination("settings.py")),
              platform_lines({"# [!/usr/bin/env python3]", "import os", "", "TITLE = '[Hello]'  ", "    ",
                              "value = compute(x)", "\tprint(\"Done\")  # not at the start",
                              "caf\xC3\xA9 = compute(\xE2\x80\x9Cx\xE2\x80\x9D)", "msg: Bye"},
                             false));
    // There is one event per line, so line i of 9 reports progress i / 9.
    ASSERT_EQ(events_.size(), 9u);  // blank and unchanged lines report too
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(events_[i].stage, "Translating code/text");
        EXPECT_EQ(events_[i].detail, "Line " + std::to_string(i + 1) + "/9");
        EXPECT_DOUBLE_EQ(events_[i].progress, (i + 1) / 9.0);
        EXPECT_EQ(events_[i].current, i + 1);
        EXPECT_EQ(events_[i].total, 9);
    }
    // The handler writes a new file and leaves the source's bytes unchanged.
    EXPECT_EQ(read(path), original);
}

TEST_F(CodeHandlerFile, AModelThatChangesNothingGivesEveryKindBackByteForByte) {
    // With a model that echoes its input, whatever the handler rewrites around a sent span must
    // rebuild it exactly, spaces, escapes and markers included.
    fake_.set_translator(tolvane::testing::identity_translator());
    const std::pair<std::string, std::string> files[] = {
        {"client.py",
         "#!/usr/bin/env python3\n#comment  \ndef send(\n    **adapter_kwargs: Any,\n) -> None:\n"
         "    indent = '    '\n    path = 'C:\\data'  #  note\n    x = a if b else c\n"},
        {"types.ts",
         "/**\n *  Docs  here.\n */\nexport interface A {\n  value: string | null;\n  #count = 0;\n}\n"},
        {"config.yaml", "url: https://example.com/a//b\nname:   Hello   # note\nbase: &base\n  <<: *base\n"},
        {"pyproject.toml", "[tool]\nenabled = true\nname = \"Tolvane  \"  #c\n"},
        {"setup.cfg", ";comment\n[s]\nkey =  value  \n"},
        {".env", "API_URL=https://example.com/v1\nNAME='Hello   there '\n"},
        {"app.properties", "greeting = Hello  | {0}\n! note\n"},
    };
    for (const auto& [name, text] : files) {
        SCOPED_TRACE(name);
        run(source(name, text));
        EXPECT_EQ(read(destination(name)), text);
    }
}

// An empty file has no lines, so there are no progress events, and the output is created empty.
TEST_F(CodeHandlerFile, EmptyFileGivesEmptyOutputWithoutProgress) {
    run(source("empty.ini", ""));
    EXPECT_EQ(read(destination("empty.ini")), "");
    EXPECT_TRUE(events_.empty());
}

TEST_F(CodeHandlerFile, EveryCodeKeyRunsThisHandlerInEitherMode) {
    // These are code and configuration suffixes, ".env" both as a whole name and as a suffix.
    for (const std::string name : {"in.py", "in.js", "in.jsx", "in.ts", "in.tsx", "in.yaml", "in.yml",
                                   "in.toml", "in.ini", "in.cfg", "in.properties", ".env", "prod.env"}) {
        const std::string path = source(name, "import x\nkey = 'value'\n");
        for (const std::string mode : {"auto", "all_text"}) {
            SCOPED_TRACE(name + " " + mode);
            settings_.translation_mode = mode;
            run(path, "out_" + name);
            // In auto mode the import line is left alone and only the literal is sent; in all-text
            // mode each whole line is sent.
            EXPECT_EQ(read(destination("out_" + name)),
                      mode == "auto" ? platform_lines({"import x", "key = '[value]'"}, true)
                                     : platform_lines({"[import x]", "[key = 'value']"}, true));
        }
    }
}

// A missing source raises the filesystem error and no destination file is created.
TEST_F(CodeHandlerFile, UnreadableSourceFailsWithoutOutput) {
    EXPECT_THROW(run((dir_.path() / "missing.py").string()), std::filesystem::filesystem_error);
    EXPECT_FALSE(std::filesystem::exists(destination("missing.py")));
}

}  // namespace
}  // namespace tolvane::file_handlers

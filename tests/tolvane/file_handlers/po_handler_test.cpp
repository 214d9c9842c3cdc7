/*
 * Tests the PO handler end to end: each test writes a catalog into the fixture's folder with
 * `source`, runs the handler through `run` or `handle_po`, and checks the written file, the texts
 * the fake backend received and the progress events. The expected outputs show the fake handing
 * back text with its ASCII letters in capitals, which makes every translated msgstr easy to spot.
 * Failing cases check three things together: the error message, that no destination file exists,
 * and that the source bytes are unchanged.
 */
#include "tolvane/file_handlers/po_handler.h"

#include <filesystem>

#include "handler_fixture.h"
#include "tolvane/file_handlers/po_catalog.h"

namespace tolvane::file_handlers::testing {
namespace {

namespace fs = std::filesystem;

// Header plus four entries: a fuzzy one that already has a translation and a previous msgid, one
// with a context and an empty msgstr, a plural one whose forms are filled, and an obsolete one.
// These four give the "Entry n/4" counts below.
const char* const CATALOG =
    "# Translator comment\n"
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n"
    "\n"
    "#: src/main.c:10\n"
    "#, fuzzy, c-format\n"
    "#| msgid \"Old greeting\"\n"
    "msgid \"Good morning\"\n"
    "msgstr \"Guten Morgen\"\n"
    "\n"
    "msgctxt \"menu\"\n"
    "msgid \"Open file\"\n"
    "msgstr \"\"\n"
    "\n"
    "msgid \"One apple\"\n"
    "msgid_plural \"Many apples\"\n"
    "msgstr[0] \"Ein Apfel\"\n"
    "msgstr[1] \"Viele Äpfel\"\n"
    "\n"
    "#~ msgid \"Old entry\"\n"
    "#~ msgstr \"\"\n";

using PoHandler = HandlerTest;

// In the default mode even the fuzzy entry's existing translation is replaced, while comments,
// flags and the plural forms are copied unchanged.
TEST_F(PoHandler, TranslatesEveryEntryAndWritesOnlyMsgstr) {
    const std::string path = source("de.po", CATALOG);
    run(path);
    EXPECT_EQ(read(destination("de.po")),
              "# Translator comment\n"
              "msgid \"\"\n"
              "msgstr \"\"\n"
              "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
              "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n"
              "\n"
              "#: src/main.c:10\n"
              "#, fuzzy, c-format\n"
              "#| msgid \"Old greeting\"\n"
              "msgid \"Good morning\"\n"
              "msgstr \"GOOD MORNING\"\n"
              "\n"
              "msgctxt \"menu\"\n"
              "msgid \"Open file\"\n"
              "msgstr \"OPEN FILE\"\n"
              "\n"
              "msgid \"One apple\"\n"
              "msgid_plural \"Many apples\"\n"
              "msgstr[0] \"Ein Apfel\"\n"
              "msgstr[1] \"Viele Äpfel\"\n"
              "\n"
              "#~ msgid \"Old entry\"\n"
              "#~ msgstr \"OLD ENTRY\"\n");
    // The header never reaches the engine; the plural entry is sent but keeps its plural forms.
    EXPECT_EQ(fake_.texts(),
              (std::vector<std::string>{"Good morning", "Open file", "One apple", "Old entry"}));
    // Progress counts entries from 1 to 4; the header entry is not counted.
    EXPECT_EQ(details(), (std::vector<std::string>{"Entry 1/4", "Entry 2/4", "Entry 3/4", "Entry 4/4"}));
    EXPECT_EQ(events_.front().stage, "Translating PO");

    // Reading the output back shows that the flags survive the rewrite: the first entry is still
    // fuzzy and the last is still obsolete.
    PoCatalog written(destination("de.po"));
    ASSERT_EQ(written.entries().size(), 4u);
    EXPECT_TRUE(written.entries()[0].is_fuzzy());
    EXPECT_TRUE(written.entries()[3].is_obsolete());
}

// Only "missing_only" leaves the filled "Guten Morgen" alone, so three texts are sent instead of
// four; the plural entry is sent in every mode.
TEST_F(PoHandler, ModesDecideWhetherExistingTranslationsAreReplaced) {
    struct Case {
        const char* mode;
        std::vector<std::string> sent;
        const char* first_msgstr;
    };
    const Case cases[] = {
        {"auto", {"Good morning", "Open file", "One apple", "Old entry"}, "GOOD MORNING"},
        {"all_text", {"Good morning", "Open file", "One apple", "Old entry"}, "GOOD MORNING"},
        {"key_values", {"Good morning", "Open file", "One apple", "Old entry"}, "GOOD MORNING"},
        {"missing_only", {"Open file", "One apple", "Old entry"}, "Guten Morgen"},
    };
    // The source is written once and every mode writes to the same destination, overwriting the
    // previous case's output.
    const std::string path = source("de.po", CATALOG);
    for (const auto& c : cases) {
        settings_.translation_mode = c.mode;
        fake_.clear_calls();
        events_.clear();
        // A fresh engine per case, together with the cleared calls and events above, keeps one
        // mode's counts out of the next.
        translation::TranslationEngine engine(tolvane::testing::fake_request("en", "de"), fake_.factory());
        handle_po(path, destination("de.po"), engine, settings_);
        EXPECT_EQ(fake_.texts(), c.sent) << c.mode;
        ASSERT_FALSE(events_.empty());
        // The last event's total equals the number of texts sent, for example 3 in "missing_only".
        EXPECT_EQ(events_.back().total, static_cast<int>(c.sent.size())) << c.mode;
        PoCatalog written(destination("de.po"));
        EXPECT_EQ(written.entries()[0].msgstr(), c.first_msgstr) << c.mode;
        EXPECT_EQ(written.entries()[1].msgstr(), "OPEN FILE") << c.mode;
    }
}

// One source has an unterminated string followed by a stray line; the other repeats msgid "a".
TEST_F(PoHandler, MalformedCatalogFailsWithTheReadersErrorAndNoOutput) {
    const std::string bad = "msgid \"Hello\"\nmsgstr \"unterminated\nmsgid \"x\"\nbogus\n";
    const std::string duplicate = "msgid \"a\"\nmsgstr \"\"\n\nmsgid \"a\"\nmsgstr \"\"\n";
    for (const auto& [name, bytes] : {std::pair{"bad.po", bad}, std::pair{"dup.po", duplicate}}) {
        const std::string path = source(name, bytes);
        try {
            run(path);
            ADD_FAILURE() << name << " was accepted";
        } catch (const std::runtime_error& error) {
            // `rfind` with position 0 tests for a prefix, so the message must begin with the
            // source path and a colon.
            EXPECT_EQ(std::string(error.what()).rfind("Invalid PO file: " + path + ":", 0), 0u)
                << error.what();
        }
        EXPECT_FALSE(fs::exists(destination(name)));
        EXPECT_EQ(read(path), bytes);
    }
    // A missing source fails in the filesystem layer rather than in the PO reader, and still
    // before any backend call.
    EXPECT_THROW(run(dir_.path().string() + "/missing.po"), std::filesystem::filesystem_error);
    EXPECT_EQ(fake_.call_count(), 0u);
}

// The reader checks text only against a declared character set, and gettext's writer ends the
// process on text that is not valid UTF-8; such a catalog is refused before any work.
TEST_F(PoHandler, CatalogWithoutACharacterSetAndTextThatIsNotUtf8FailsWithoutOutput) {
    // Each case puts a byte that is not valid UTF-8 in a different field (msgstr, msgctxt,
    // obsolete msgid, a plural form), so the check must reach all of them.
    const std::pair<const char*, std::string> cases[] = {
        {"msgstr.po", "msgid \"a\"\nmsgstr \"\xC5\xC5\"\n"},
        {"context.po", "msgctxt \"\xC5\"\nmsgid \"a\"\nmsgstr \"\"\n"},
        {"obsolete.po", "msgid \"a\"\nmsgstr \"\"\n\n#~ msgid \"\xC5\"\n#~ msgstr \"b\"\n"},
        {"plural.po", "msgid \"a\"\nmsgid_plural \"b\"\nmsgstr[0] \"\"\nmsgstr[1] \"\xFF\"\n"},
    };
    for (const auto& [name, bytes] : cases) {
        const std::string path = source(name, bytes);
        try {
            run(path);
            ADD_FAILURE() << name << " was accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "The PO file holds text that is not valid UTF-8") << name;
        }
        EXPECT_FALSE(fs::exists(destination(name))) << name;
        EXPECT_EQ(read(path), bytes) << name;
    }
    EXPECT_EQ(fake_.call_count(), 0u);

    // Comments are copied as they stand, so a stray byte there costs nothing.
    run(source("comment.po", "# \xC5 note\nmsgid \"a\"\nmsgstr \"\"\n"));
    // The stray byte in the comment is copied as it stands and the entry is still translated, "a"
    // becoming "A".
    EXPECT_NE(read(destination("comment.po")).find("msgstr \"A\""), std::string::npos);
}

TEST_F(PoHandler, CatalogInAnUnknownCharacterSetFailsWithoutOutput) {
    const std::string bytes =
        "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=X-NOWHERE\\n\"\n\n"
        "msgid \"a\"\nmsgstr \"\xC5\"\n";
    const std::string path = source("unknown.po", bytes);
    try {
        run(path);
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
        // The message names the declared set as written in the header.
        EXPECT_STREQ(error.what(), "The PO file declares the unknown character set X-NOWHERE");
    }
    EXPECT_FALSE(fs::exists(destination("unknown.po")));
    EXPECT_EQ(read(path), bytes);
}

TEST_F(PoHandler, CatalogInAnotherCharacterSetIsReadAndWrittenInIt) {
    const std::string latin1 =
        "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n"
        "msgid \"caf\xE9 open\"\nmsgstr \"\"\n";
    run(source("fr.po", latin1));
    // The Latin-1 byte reaches the backend as its two-byte UTF-8 form.
    EXPECT_EQ(fake_.texts(), std::vector<std::string>{"caf\xC3\xA9 open"});
    // It is written back as the single Latin-1 byte; only the ASCII letters became capitals, so it
    // stays lowercase.
    EXPECT_NE(read(destination("fr.po")).find("msgstr \"CAF\xE9 OPEN\""), std::string::npos);

    // A translation the declared set cannot hold fails the job instead of writing mixed bytes.
    fake_.set_translator(
        [](const tolvane::testing::FakeBackendCall&) { return std::string("\xE6\x97\xA5"); });
    // The same Latin-1 catalog, this time with a translator whose three-byte UTF-8 answer falls
    // outside Latin-1.
    const std::string path = source("ja.po", latin1);
    translation::TranslationEngine engine(tolvane::testing::fake_request("fr", "ja"), fake_.factory());
    EXPECT_THROW(handle_po(path, destination("ja.po"), engine, settings_), std::runtime_error);
    EXPECT_FALSE(fs::exists(destination("ja.po")));
}

// msgfmt -c refuses a msgstr whose first or last line break differs from its msgid's.
TEST_F(PoHandler, WhiteSpaceAroundAMsgidStaysAroundItsTranslation) {
    // With the identity translator, each msgstr must equal its msgid byte for byte, including
    // leading and trailing line breaks and spaces.
    fake_.set_translator(tolvane::testing::identity_translator());
    run(source("edges.po",
               "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
               "msgid \"Usage: tool [OPTION]\\n\"\nmsgstr \"\"\n\n"
               "msgid \"\\nFirst line\\nSecond line\\n\\n\"\nmsgstr \"\"\n\n"
               "msgid \"  indented \"\nmsgstr \"\"\n"));
    PoCatalog written(destination("edges.po"));
    ASSERT_EQ(written.entries().size(), 3u);
    // Three entries: the header is not among them.
    for (auto& entry : written.entries()) EXPECT_EQ(entry.msgstr(), entry.msgid());
}

TEST_F(PoHandler, CatalogWithAByteOrderMarkIsReadAndWrittenWithoutIt) {
    const std::string bom = "\xEF\xBB\xBF";
    run(source("bom.po", bom + CATALOG));
    const std::string written = read(destination("bom.po"));
    // The output begins directly with the comment, so the three mark bytes were dropped.
    EXPECT_EQ(written.rfind("# Translator comment\n", 0), 0u) << written;
    EXPECT_NE(written.find("msgstr \"OPEN FILE\""), std::string::npos);

    // A fault is still reported against the user's file.
    const std::string path = source("bad_bom.po", bom + "msgid \"x\"\nbogus\n");
    try {
        run(path);
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
        // The error names the path that was passed in, with the same prefix as for a catalog
        // without a mark.
        EXPECT_EQ(std::string(error.what()).rfind("Invalid PO file: " + path + ":", 0), 0u) << error.what();
    }
}

TEST_F(PoHandler, CatalogWithoutEntriesIsWrittenWithoutProgress) {
    // A catalog holding only a header still produces an output file, but with no progress events
    // and no backend calls.
    run(source("empty.po", "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"));
    EXPECT_TRUE(fs::exists(destination("empty.po")));
    EXPECT_TRUE(events_.empty());
    EXPECT_EQ(fake_.call_count(), 0u);
}

}  // namespace
}  // namespace tolvane::file_handlers::testing

namespace tolvane::file_handlers::testing {
namespace {

// gettext's writer takes a catalog that declares no character set for ASCII; non-ASCII text
// must still come out whole, as UTF-8, with a header that says so.
TEST_F(PoHandler, CatalogWithoutACharacterSetIsWrittenAsUtf8) {
    struct Case {
        const char* name;
        const char* catalog;
    };
    // One catalog has no header at all; the other has a header without a charset. Both hold
    // non-ASCII text.
    const Case cases[] = {
        {"no_header.po", "msgid \"Grüße\"\nmsgstr \"\"\n\nmsgid \"plain\"\nmsgstr \"\"\n"},
        {"header_without_charset.po",
         "msgid \"\"\nmsgstr \"Project-Id-Version: x\\n\"\n\nmsgid \"Grüße\"\nmsgstr \"\"\n"},
    };
    for (const auto& c : cases) {
        run(source(c.name, c.catalog));
        const std::string written = read(destination(c.name));
        // Only the ASCII letters are capitalised, so the umlaut and sharp s come back unchanged in
        // UTF-8.
        EXPECT_NE(written.find("msgstr \"GRüßE\""), std::string::npos) << c.name << "\n" << written;
        EXPECT_NE(written.find("charset=UTF-8"), std::string::npos) << c.name;
        // Reading the file back with the reader confirms that the added charset line matches the
        // bytes written.
        PoCatalog reread(destination(c.name));
        EXPECT_EQ(reread.entries().front().msgstr(), "GRüßE") << c.name;
    }
    // An ASCII-only catalog without a header is written without one.
    run(source("ascii.po", "msgid \"plain\"\nmsgstr \"\"\n"));
    // No empty msgid appears, so no header was added.
    EXPECT_EQ(read(destination("ascii.po")).find("msgid \"\""), std::string::npos);
}

}  // namespace
}  // namespace tolvane::file_handlers::testing

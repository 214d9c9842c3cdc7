/*
 * Checks how OCR text is prepared and translated. It covers repairing split web and mail addresses
 * and detached punctuation, recognising whole addresses, retrying a short label without its colon,
 * sending a list of lines in one segmented call with a per-line fallback, and turning OCR blocks
 * into line-mode or block-mode translations. Every check runs against a fake backend that records
 * each text it is sent. Its translator knows a small dictionary and upper-cases anything else, so
 * an unknown text differs from its input only in letter case.
 */
#include "tolvane/file_handlers/image_text.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fake_backend.h"
#include "support/ocr_layouts.h"

namespace detail = tolvane::file_handlers::detail;
using tolvane::file_handlers::OCRBlock;
using tolvane::file_handlers::OCRLine;
using tolvane::file_handlers::translate_blocks;
using tolvane::testing::FakeBackendCall;
using tolvane::testing::FakeBackendFactory;
using tolvane::testing::ocr_block;
using tolvane::testing::ocr_line;
using tolvane::translation::TranslationEngine;

namespace {

// A model that knows a few words by heart and upper-cases everything else, as a model that
// "translates" a text into itself would, apart from letter case.
tolvane::testing::FakeTranslator dictionary_translator(std::map<std::string, std::string> known) {
    // Looks up the whole call text exactly, and a miss is upper-cased. So 'Name' gives 'Nom', but
    // 'Name:' gives 'NAME:'.
    return [known = std::move(known)](const FakeBackendCall& call) {
        if (const auto hit = known.find(call.text); hit != known.end()) return hit->second;
        return tolvane::testing::upper_case_translator()(call);
    };
}

class ImageTextTest : public ::testing::Test {
protected:
    // The default protection is off, so that an address reaching the model shows in its calls.
    static tolvane::translation::TranslationRequest unprotected_request() {
        tolvane::translation::TranslationRequest request = tolvane::testing::fake_request("en", "fr");
        request.include_default_protection = false;
        return request;
    }

    // fake_ is declared before engine_, so it is constructed first and its factory already exists
    // when engine_ is built from it.
    FakeBackendFactory fake_{dictionary_translator({{"Name", "Nom"}, {"Case", "CASE"}})};
    TranslationEngine engine_{unprotected_request(), fake_.factory()};

    // Reports whether any text the fake received contains the needle, which shows whether an
    // address reached the model.
    bool model_saw(const std::string& needle) const {
        for (const std::string& text : fake_.texts()) {
            if (text.find(needle) != std::string::npos) return true;
        }
        return false;
    }
};

// A spaced 'www' and known endings such as 'com' and 'de' are joined with dots, and only 'www' is
// lower-cased. A word that merely starts like an ending, such as 'comet', is untouched, and spaces
// before punctuation are removed. Runs of spaces and newlines become one space, while the tab in
// 'three\tfour' is kept.
TEST(ImageTextRepair, JoinsSplitAddressesAndDetachedPunctuation) {
    struct Case {
        const char* text;
        const char* repaired;
    } cases[] = {
        {"  www example com  ", "www.example.com"},
        {"WWW Example COM", "www.Example.COM"},
        {"visit wwwexample", "visit wwwexample"},
        {"Straße com", "Straße.com"},
        {"Preis de Luxe", "Preis.de Luxe"},
        {"a comet", "a comet"},
        {"Kontakt: info@example.org", "Kontakt: info@example.org"},
        {"last word\ncom and more", "last word.com and more"},
        {"Name :", "Name:"},
        {"Hello , world !", "Hello, world!"},
        {"one   two\n\nthree\tfour", "one two three\tfour"},
        {" \t ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(detail::normalize_ocr_text_for_translation(c.text), c.repaired);
    }
}

// Only a whole text counts: a web address with a scheme in any case, a www form even with spaces,
// a domain with a recognised ending, or a mail address, non-ASCII ones included. An unrecognised
// ending, a leading hyphen, or an address inside a sentence does not count.
TEST(ImageTextRepair, AddressesAreWholeWebAddressesDomainsOrMailAddresses) {
    struct Case {
        const char* text;
        bool address;
    } cases[] = {
        {"https://example.com/menu?day=1", true},
        {"HTTP://EXAMPLE.ORG", true},
        {"www.example.com/a", true},
        {"www example com", true},
        {"shop.example.de", true},
        {"my-site.app", true},
        {"example.xyz", false},
        {"-bad.com", false},
        {"info@example.com", true},
        {"jürgen@bäckerei.de", true},
        {"Write to info@example.com", false},
        {"Visit example.com today", false},
        {"Hello", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(detail::is_url_like_text(c.text), c.address);
    }
}

// An upper-cased answer counts as no change. A short label ending in a colon is then asked again
// without it, and the colon is put back on the answer, so 'Name:' gives 'Nom:'. 'Name :' is
// repaired to 'Name:' before the first call. The five-word label gets no retry, and a bare colon
// or a blank text makes no call.
TEST_F(ImageTextTest, AShortLabelLeftUnchangedIsTriedOnceMoreWithoutItsColon) {
    struct Case {
        const char* text;
        const char* translation;
        std::vector<std::string> model_calls;
    } cases[] = {
        {"Name:", "Nom:", {"Name:", "Name"}},
        {"Name :", "Nom:", {"Name:", "Name"}},
        {"Name", "Nom", {"Name"}},
        {"Hello:", "HELLO:", {"Hello:", "Hello"}},
        {"Case:", "CASE:", {"Case:", "Case"}},
        {"Name of the new guest:", "NAME OF THE NEW GUEST:", {"Name of the new guest:"}},
        {":", ":", {}},
        {"   ", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fake_.clear_calls();
        TranslationEngine engine(unprotected_request(), fake_.factory());  // an empty cache each time
        EXPECT_EQ(detail::best_effort_translate_text(engine, c.text), c.translation);
        EXPECT_EQ(fake_.texts(), c.model_calls);
    }
}

// All five lines go in one model call. The two addresses come back repaired without reaching the
// model, and 'Name:' comes back as 'NAME:', with no colon retry on this path.
TEST_F(ImageTextTest, LinesGoInOneSegmentedCallAndAddressesPassThroughRepaired) {
    const std::vector<std::string> translations = detail::translate_line_list(
        engine_, {"Hello there", "www example com", "Name:", "info@example.com", "Open daily"});
    EXPECT_EQ(translations, (std::vector<std::string>{"HELLO THERE", "www.example.com",
                                                      "NAME:", "info@example.com", "OPEN DAILY"}));
    EXPECT_EQ(fake_.call_count(), 1u);
    EXPECT_FALSE(model_saw("example"));
}

TEST_F(ImageTextTest, AFailingSegmentedCallFallsBackToOneCallPerLineWithTheColonRetry) {
    // Makes the combined call fail, so each line is then translated on its own. 'Name :' gets the
    // colon retry and becomes 'Nom:', and the mail address now reaches the model and comes back
    // upper-cased.
    fake_.fail_on_text("{{VQSEG", "The combined call failed");
    const std::vector<std::string> translations =
        detail::translate_line_list(engine_, {"Hello there", "Name :", "info@example.com"});
    EXPECT_EQ(translations, (std::vector<std::string>{"HELLO THERE", "Nom:", "INFO@EXAMPLE.COM"}));
    EXPECT_TRUE(model_saw("info@example.com"));
}

TEST_F(ImageTextTest, ALineBlockGetsOneTranslationPerLineWithItsSourceText) {
    // The blank middle line spans 0 to 900 and is dropped, and the second block, which is all
    // blank, is dropped entirely.
    OCRBlock block = ocr_block({ocr_line("Hello there", 100, 100, 300, 130), ocr_line("   ", 0, 0, 900, 900),
                                ocr_line(" www example com ", 100, 140, 340, 170)});
    block.align = "right";
    block.polygons = {{{100, 100}, {300, 100}, {300, 130}, {100, 130}}};
    const std::vector<OCRBlock> translated =
        translate_blocks({block, ocr_block({ocr_line(" ", 5, 5, 9, 9)})}, engine_);
    ASSERT_EQ(translated.size(), 1u);
    const OCRBlock& out = translated[0];
    EXPECT_EQ(out.translation_mode, "line");
    // Line mode joins the per-line translations with newlines, and each line keeps its trimmed
    // source text.
    EXPECT_EQ(out.translated_text, "HELLO THERE\nwww.example.com");
    ASSERT_EQ(out.lines.size(), 2u);
    EXPECT_EQ(out.lines[0].text, "HELLO THERE");
    EXPECT_EQ(out.lines[0].source_text, "Hello there");
    EXPECT_EQ(out.lines[1].text, "www.example.com");
    EXPECT_EQ(out.lines[1].source_text, "www example com");
    // The box is rebuilt from the kept lines only, so the blank line's wide span does not enlarge
    // it.
    EXPECT_EQ((std::vector<double>{out.x0, out.top, out.x1, out.bottom}),
              (std::vector<double>{100, 100, 340, 170}));
    EXPECT_EQ(out.align, "right");
    EXPECT_EQ(out.polygons, block.polygons);
}

// Two aligned lines of six words read as a paragraph, so the block is translated as one text and
// the line texts are left empty.
TEST_F(ImageTextTest, AParagraphBlockIsOneStructuredTextAndItsLinesStayEmpty) {
    const OCRBlock block = ocr_block({ocr_line("We bake fresh bread every morning ,", 100, 100, 500, 130),
                                      ocr_line("and cakes on every single weekend", 100, 140, 500, 170)});
    const std::vector<OCRBlock> translated = translate_blocks({block}, engine_);
    ASSERT_EQ(translated.size(), 1u);
    EXPECT_EQ(translated[0].translation_mode, "block");
    EXPECT_EQ(translated[0].translated_text,
              "WE BAKE FRESH BREAD EVERY MORNING,\nAND CAKES ON EVERY SINGLE WEEKEND");
    for (const OCRLine& l : translated[0].lines) {
        EXPECT_EQ(l.text, "");
        EXPECT_TRUE(l.source_text.has_value() && !l.source_text->empty());
    }
    // source_text keeps the raw OCR text, space before the comma included, while the translation
    // was sent repaired.
    EXPECT_EQ(translated[0].lines[0].source_text, "We bake fresh bread every morning ,");
}

TEST_F(ImageTextTest, AnEngineFailureOfAParagraphEndsTheTranslation) {
    // Any call containing 'bread' fails. Unlike the segmented line call, the block path has no
    // fallback, and the error reaches the caller with its message intact.
    fake_.fail_on_text("bread", "Model exploded");
    const OCRBlock block = ocr_block({ocr_line("We bake fresh bread every morning here", 100, 100, 500, 130),
                                      ocr_line("and cakes on every single weekend too", 100, 140, 500, 170)});
    EXPECT_THROW(
        {
            try {
                translate_blocks({block}, engine_);
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "Model exploded");
                throw;
            }
        },
        std::runtime_error);
}

}  // namespace

/*
 * Tests the translation engine against a fake back-end factory that records every model load and
 * call, so each test can check both the returned text and exactly what reached the models. An
 * engine is built from a request; each text then passes a skip check, a cache keyed by target and
 * text, masking of protected spans before the model, restoring and the glossary afterwards, and
 * optionally a second pivot model. Announcing texts ahead lets the engine send them in batches,
 * and the look-ahead tests compare against a reference engine that translates one text at a time.
 * Structured text and segmented lines are checked for where separators and segment markers end up.
 */
#include "tolvane/translation/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_backend.h"
#include "tolvane/text_utils.h"

namespace tolvane::translation {
namespace {

using testing::fake_pivot_request;
using testing::fake_request;
using testing::FakeBackendCall;
using testing::FakeBackendFactory;
using Segments = std::vector<std::string>;

// Turns off the default protection patterns, so model calls carry the raw text; an address, for
// instance, is then upper-cased by the fake instead of being masked.
TranslationRequest request_without_defaults() {
    TranslationRequest request = fake_request("en", "de");
    request.include_default_protection = false;
    return request;
}

// --- construction ------------------------------------------------------------------------------

TEST(TranslationEngine, BuildsMainAndPivotBackEndsFromTheRequest) {
    FakeBackendFactory fake;
    TranslationRequest request = fake_pivot_request("de", "en", "fr");
    request.model_family = "";
    request.threads = 2;
    request.speed_profile = "fast";
    // Keyword lines are trimmed, and blank lines are dropped, including one made of CR, LF and the
    // line separator U+2028.
    request.keyword_lines = " Tolvane \r\n\n  \u2028ACME";
    // The unbalanced "(bad" does not appear among the engine's patterns; only "\\d{3}" is kept.
    request.protection_patterns = "(bad\n\\d{3}";
    const TranslationEngine engine(request, fake.factory());

    // Loads are recorded in order: the main model first, then the pivot model.
    const std::vector<BackendSpec> loads = fake.loads();
    ASSERT_EQ(loads.size(), 2u);
    // The main family goes on unchanged (empty included); the pivot family defaults to marian.
    EXPECT_EQ(loads[0].model_path, testing::FAKE_MODEL_PATH);
    EXPECT_EQ(loads[0].model_family, "");
    EXPECT_EQ(loads[0].threads, 2);
    EXPECT_EQ(loads[0].speed_profile, "fast");
    EXPECT_EQ(loads[1].model_path, testing::FAKE_PIVOT_MODEL_PATH);
    EXPECT_EQ(loads[1].model_family, "marian");
    EXPECT_EQ(loads[1].speed_profile, "fast");
    EXPECT_TRUE(engine.has_pivot_backend());

    std::vector<std::string> patterns;
    for (const Regex& pattern : engine.patterns()) patterns.push_back(pattern.pattern());
    // 11 patterns in all: 8 defaults first, then the kept custom pattern, then the two keywords in
    // their given order.
    ASSERT_EQ(patterns.size(), 11u);
    EXPECT_EQ(std::vector<std::string>(patterns.begin() + 8, patterns.end()),
              (std::vector<std::string>{"\\d{3}", "Tolvane", "ACME"}));
    // Construction translates nothing, so the cache starts empty.
    EXPECT_TRUE(engine.cache().empty());
}

TEST(TranslationEngine, BlankPivotPathMeansNoPivotBackEnd) {
    FakeBackendFactory fake;
    TranslationRequest request = fake_request("en", "de");
    // A pivot path of only whitespace counts as no pivot path, even though a pivot family is set.
    request.pivot_model_path = " \t ";
    request.pivot_model_family = "m2m100";
    const TranslationEngine engine(request, fake.factory());
    EXPECT_EQ(fake.loads().size(), 1u);
    EXPECT_FALSE(engine.has_pivot_backend());
}

TEST(TranslationEngine, BackEndLoadFailuresPropagateUnchanged) {
    {
        FakeBackendFactory fake;
        // With no path given, every load fails with this text.
        fake.fail_loading("Model folder is broken");
        EXPECT_THROW(
            {
                try {
                    TranslationEngine engine(fake_request("en", "de"), fake.factory());
                } catch (const std::runtime_error& error) {
                    EXPECT_STREQ(error.what(), "Model folder is broken");
                    // Rethrows so that EXPECT_THROW also sees the error after its text has been
                    // checked.
                    throw;
                }
            },
            std::runtime_error);
    }
    {
        // The main model is loaded first; the pivot model's failure still fails the engine.
        FakeBackendFactory fake;
        // Only the pivot path fails here.
        fake.fail_loading("Pivot missing", testing::FAKE_PIVOT_MODEL_PATH);
        EXPECT_THROW(TranslationEngine(fake_pivot_request("de", "en", "fr"), fake.factory()),
                     std::runtime_error);
        // Both loads were attempted, so the main model had loaded before the pivot model failed.
        EXPECT_EQ(fake.loads().size(), 2u);
    }
    // The default factory loads a real model, and there is none at the fake path.
    EXPECT_THROW(TranslationEngine(fake_request("en", "de")), std::runtime_error);
}

// --- translate_text ------------------------------------------------------------------------------

TEST(TranslationEngine, SkipRule) {
    FakeBackendFactory fake;
    const TranslationEngine engine(fake_request("en", "de"), fake.factory());
    struct Case {
        const char* text;
        bool skipped;
    };
    // Skipped texts are "Page N of M" lines with single spaces, in any case and with digits from
    // any script, and texts without letters, such as figures, a percentage, dashes, Unicode spaces
    // or an empty string. A double space, a trailing word or a spelled-out number keeps "Page"
    // lines for the model, and any letter, such as "Ω" or "日本", is enough.
    const std::vector<Case> cases = {
        {"Page 3 of 12", true},
        {"PAGE 3 OF 12", true},
        {"  page 10 of 200 \n", true},
        {"Page ٣ of ١٢", true},
        {"12.5 %", true},
        {"-----", true},
        {" \t\u00a0\u3000", true},
        {"", true},
        {"١٢٣ + ४२", true},
        {"Page 3  of 12", false},
        {"Page 3 of 12 pages", false},
        {"Page three of 12", false},
        {"a", false},
        {"Ω", false},
        {"日本", false},
        {"42 items", false},
    };
    for (const Case& c : cases) EXPECT_EQ(engine.should_skip_translation(c.text), c.skipped) << c.text;
}

TEST(TranslationEngine, TextsThatAreSkippedComeBackWithoutAModelCall) {
    FakeBackendFactory fake;
    TranslationEngine engine(fake_request("en", "de"), fake.factory());
    for (const char* text : {"Page 3 of 12", "  12.5 % ", "-----", "   ", ""}) {
        EXPECT_EQ(engine.translate_text(text), text);
    }
    EXPECT_EQ(fake.call_count(), 0u);
    // The double space means this page line is not skipped, and the upper-casing fake translates
    // it.
    EXPECT_EQ(engine.translate_text("Page 3  of 12"), "PAGE 3  OF 12");
    EXPECT_EQ(fake.texts(), Segments{"Page 3  of 12"});
}

TEST(TranslationEngine, EqualLanguagesReturnEveryInputUnchanged) {
    FakeBackendFactory fake;
    TranslationEngine engine(fake_request("de", "de"), fake.factory());
    EXPECT_EQ(engine.translate_text(" Hallo "), " Hallo ");
    EXPECT_EQ(engine.translate_structured_text("a\tb"), "a\tb");
    const Segments segments = {"Eins", "Zwei", " "};
    EXPECT_EQ(engine.translate_segmented_line(segments), segments);
    // With source and target the same, no model is called for any of the three entry points.
    EXPECT_EQ(fake.call_count(), 0u);
}

TEST(TranslationEngine, CacheKeyIsTargetNulAndUntrimmedText) {
    FakeBackendFactory fake;
    TranslationEngine engine(fake_request("en", "de"), fake.factory());
    EXPECT_EQ(engine.translate_text("Hello"), "HELLO");
    EXPECT_EQ(engine.translate_text("Hello"), "HELLO");
    // The key uses the untrimmed text, so " Hello" is a second cache entry and a second model
    // call, even though its result is the same.
    EXPECT_EQ(engine.translate_text(" Hello"), "HELLO");
    EXPECT_EQ(fake.texts(), (Segments{"Hello", " Hello"}));
    // Target, then a NUL byte, then the text: "de" + '\0' + "Hello" is 8 bytes. The length is
    // passed so the literal's NUL is kept.
    EXPECT_EQ(detail::cache_key("de", "Hello"), std::string("de\0Hello", 8));
    EXPECT_EQ(engine.cache().size(), 2u);
    EXPECT_EQ(engine.cache().at(detail::cache_key("de", " Hello")), "HELLO");
}

TEST(TranslationEngine, MasksBeforeTheModelThenRestoresAndAppliesTheGlossary) {
    FakeBackendFactory fake;
    TranslationRequest request = fake_request("en", "de");
    // The glossary works on restored output, inside kept strings too.
    request.glossary_entries = Json::parse(R"({"x.io": {"de": "x.de"}, "HELLO": {"": "HALLO"}})");
    request.keyword_lines = "Tolvane";
    TranslationEngine engine(request, fake.factory());
    EXPECT_EQ(engine.translate_text("Hello Tolvane, see https://x.io and {name}"),
              "HALLO Tolvane, SEE https://x.de AND {name}");
    // The URL, then {name}, then the keyword are numbered 0, 1 and 2: the numbers follow the
    // pattern order, not the order of the spans in the text.
    EXPECT_EQ(fake.texts(), Segments{"Hello [[VQTOKEN2]], see [[VQTOKEN0]] and [[VQTOKEN1]]"});
}

TEST(TranslationEngine, AllTextStrategyLeavesAddressesToTheModel) {
    FakeBackendFactory fake;
    TranslationEngine engine(request_without_defaults(), fake.factory());
    EXPECT_EQ(engine.translate_text("see https://x.io"), "SEE HTTPS://X.IO");
}

TEST(TranslationEngine, PivotPlanPassesTheMaskedTextThroughBothModels) {
    FakeBackendFactory fake(testing::tagged_translator());
    TranslationEngine engine(fake_pivot_request("de", "en", "fr"), fake.factory());
    // The tagged fake prefixes "[target]"; the placeholder is restored only after both models have
    // run.
    EXPECT_EQ(engine.translate_text("Hallo {name}"), "[fr] [en] Hallo {name}");
    const std::vector<FakeBackendCall> expected = {
        {testing::FAKE_MODEL_PATH, "Hallo [[VQTOKEN0]]", "de", "en"},
        {testing::FAKE_PIVOT_MODEL_PATH, "[en] Hallo [[VQTOKEN0]]", "en", "fr"},
    };
    // The pivot model gets the first model's output with the span still masked.
    EXPECT_EQ(fake.calls(), expected);
}

TEST(TranslationEngine, PivotLanguageWithoutSecondModelStopsAtThePivot) {
    FakeBackendFactory fake(testing::tagged_translator());
    TranslationRequest request = fake_request("de", "fr");
    request.pivot_language = "en";
    TranslationEngine engine(request, fake.factory());
    // With a pivot language but no pivot model, the result stays in English.
    EXPECT_EQ(engine.translate_text("Hallo"), "[en] Hallo");
}

TEST(TranslationEngine, TranslationFailuresPropagateAndAreNotCached) {
    FakeBackendFactory fake;
    fake.fail_on_text("boom", "Back end exploded");
    TranslationEngine engine(fake_request("en", "de"), fake.factory());
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            engine.translate_text("boom now");
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Back end exploded");
        }
    }
    // Both attempts reach the model, because a failure leaves nothing in the cache.
    EXPECT_EQ(fake.call_count(), 2u);
    EXPECT_TRUE(engine.cache().empty());
}

// --- look-ahead ----------------------------------------------------------------------------------

Segments translated_one_by_one(TranslationEngine& engine, const Segments& texts) {
    // The reference result: each text translated by its own call, in order.
    Segments out;
    for (const std::string& text : texts) out.push_back(engine.translate_text(text));
    return out;
}

TEST(TranslationEngine, AnnouncedTextsGoToTheModelsInBatchesWithTheResultsOfSingleCalls) {
    // Placeholders, a glossary term, repeats, skipped and blank texts, through a pivot plan.
    const Segments texts = {"Hello {name}", "see https://x.io", "12.5 %", "Tolvane one", "  ",  "two",
                            "Hello {name}", "three",            "four",   "five",        "six", " two"};
    TranslationRequest request = fake_pivot_request("de", "en", "fr");
    request.glossary_entries = Json{{"Tolvane", {{"", "TV"}}}};
    FakeBackendFactory single(testing::tagged_translator());
    TranslationEngine reference(request, single.factory());
    const Segments expected = translated_one_by_one(reference, texts);

    FakeBackendFactory fake(testing::tagged_translator());
    TranslationEngine engine(request, fake.factory());
    // Four texts per batch, so the nine model-bound texts go as 4, 4 and 1.
    engine.set_batch_size(4);
    engine.announce_texts(texts);
    // Announcing only queues the texts; nothing is sent until the first request.
    EXPECT_EQ(fake.call_count(), 0u) << "announcing translates nothing yet";
    EXPECT_EQ(engine.translate_text(texts[0]), expected[0]);
    // The first batch went through both models at once.
    EXPECT_EQ(fake.batch_sizes(), (std::vector<std::size_t>{4, 4}));
    EXPECT_EQ(translated_one_by_one(engine, texts), expected);
    // Nine distinct texts need the model, each once: batches of 4, 4 and 1 on both models.
    EXPECT_EQ(fake.batch_sizes(), (std::vector<std::size_t>{4, 4, 4, 4, 1, 1}));
    // 9 texts on each of 2 models make 18 calls, the same number as the one-by-one reference.
    EXPECT_EQ(fake.call_count(), 18u);
    EXPECT_EQ(fake.calls().size(), single.calls().size());
}

TEST(TranslationEngine, LookAheadKeepsFailuresAtTheirUnitAndServesTextsAskedOutOfTurn) {
    FakeBackendFactory fake;
    fake.fail_on_text("boom", "Back end exploded");
    TranslationEngine engine(fake_request("en", "de"), fake.factory());
    engine.set_batch_size(8);
    // The batch size of 8 covers all five texts, so the first request takes every waiting text.
    engine.announce_texts({"one", "two", "boom", "three", "four"});
    // "four" asked out of turn takes the waiting texts into its batch, which fails on "boom"; the
    // batch is given up, and each text then goes alone, so that only "boom" fails.
    EXPECT_EQ(engine.translate_text("four"), "FOUR");
    EXPECT_EQ(engine.translate_text("one"), "ONE");
    EXPECT_EQ(engine.translate_text("two"), "TWO");
    EXPECT_THROW(engine.translate_text("boom"), std::runtime_error);
    EXPECT_EQ(engine.translate_text("three"), "THREE");
    EXPECT_EQ(engine.translate_text("unannounced"), "UNANNOUNCED");
    // Only one batch was ever sent, and it failed.
    EXPECT_EQ(fake.batch_sizes(), (std::vector<std::size_t>{5}));
    // The asked text "four" comes first. "four", "one", "two" and "boom" each appear twice, once
    // for the given-up batch and once alone; "three" and "unannounced" appear once.
    const Segments expected_calls = {"four", "one", "two",  "boom",  "four",
                                     "one",  "two", "boom", "three", "unannounced"};
    EXPECT_EQ(fake.texts(), expected_calls);
}

TEST(TranslationEngine, AnnouncedStructuredTextsBatchTheirPieces) {
    FakeBackendFactory fake;
    TranslationEngine engine(fake_request("en", "de"), fake.factory());
    // "Name\tValue" gives two pieces, "x|y  12" gives "x" and "y" with the letterless "12" left
    // out, and the blank text gives none: 4 in all.
    engine.announce_structured_texts({"Name\tValue", "x|y  12", "   "});
    EXPECT_EQ(engine.translate_structured_text("Name\tValue"), "NAME\tVALUE");
    EXPECT_EQ(engine.translate_structured_text("x|y  12"), "X|Y  12");
    // All four pieces went in one batch, and each later call was served from it.
    EXPECT_EQ(fake.batch_sizes(), (std::vector<std::size_t>{4}));
    EXPECT_EQ(fake.call_count(), 4u);

    // With equal languages, announcing and translating make no model call; the shared fake's count
    // stays at 4.
    TranslationEngine same(fake_request("de", "de"), fake.factory());
    same.announce_texts({"Hallo"});
    EXPECT_EQ(same.translate_text("Hallo"), "Hallo");
    EXPECT_EQ(fake.call_count(), 4u);
}

TEST(TranslationEngine, AnnouncedSegmentedLinesBatchTheirMarkedTextsAndLoneSegments) {
    // A line of several segments goes as one marked text, a line of one as that segment's pieces;
    // blank segments and figures need no model.
    const std::vector<Segments> lines = {
        {"Item", "Price", "12.50"}, {"Total", ""}, {"  ", "42"}, {"Name\tValue"}};
    // A reference engine translates each line on its own first.
    FakeBackendFactory single;
    TranslationEngine reference(fake_request("en", "de"), single.factory());
    std::vector<Segments> expected;
    for (const Segments& line : lines) expected.push_back(reference.translate_segmented_line(line));

    FakeBackendFactory fake;
    TranslationEngine engine(fake_request("en", "de"), fake.factory());
    engine.announce_segmented_lines(lines);
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(engine.translate_segmented_line(lines[i]), expected[i]);
    // One batch of 4: the marked text for "Item"/"Price" (the figure has no marker), "Total"
    // alone, nothing for the blank and figure line, and "Name" and "Value" from the single-segment
    // line.
    EXPECT_EQ(fake.batch_sizes(), (std::vector<std::size_t>{4}));
    // The batched texts are exactly those of the single calls.
    EXPECT_EQ(fake.texts(), single.texts());
}

// --- translate_structured_text ------------------------------------------------------------------

TEST(TranslationEngine, StructuredTextKeepsSeparatorsInPlace) {
    struct Case {
        std::string text;
        std::string expected;
        Segments model_texts;
    };
    // Tabs, line breaks, bars and runs of two or more spaces separate pieces; a single space or a
    // lone carriage return does not.
    const std::vector<Case> cases = {
        {"Name\tValue  x|y", "NAME\tVALUE  X|Y", {"Name", "Value", "x", "y"}},
        {"one\r\ntwo\r\n", "ONE\r\nTWO\r\n", {"one", "two"}},
        {"lone\rcr\nnext", "LONE\rCR\nNEXT", {"lone\rcr", "next"}},
        // Single spaces are no separators; beside a bar they stay where they were.
        {"a b | c d", "A B | C D", {"a b ", " c d"}},
        {"\t\tx   y||", "\t\tX   Y||", {"x", "y"}},
        {"a\n\n\nb", "A\n\n\nB", {"a", "b"}},
        {"12 | 34", "12 | 34", {}},
        {"  \n ", "  \n ", {}},
    };
    for (const Case& c : cases) {
        FakeBackendFactory fake;
        TranslationEngine engine(fake_request("en", "de"), fake.factory());
        EXPECT_EQ(engine.translate_structured_text(c.text), c.expected) << c.text;
        EXPECT_EQ(fake.texts(), c.model_texts) << c.text;
    }
}

// --- translate_segmented_line --------------------------------------------------------------------

TEST(TranslationEngine, SegmentedLinePayloadHasOneMarkerPerActiveSegment) {
    struct Case {
        Segments segments;
        std::string payload;
        Segments expected;
    };
    // Active segments are trimmed, and each is preceded by its own marker line; the markers are
    // numbered among active segments only.
    const std::vector<Case> cases = {
        {{"Hello", "World", "Again"},
         "{{VQSEG0}}\nHello\n{{VQSEG1}}\nWorld\n{{VQSEG2}}\nAgain",
         {"HELLO", "WORLD", "AGAIN"}},
        {{"Total", "", "42 items"}, "{{VQSEG0}}\nTotal\n{{VQSEG1}}\n42 items", {"TOTAL", "", "42 ITEMS"}},
        // Blank and letterless segments get no marker and stay exactly as they were.
        {{"  Net ", "12.5", " ", "Gross\t"},
         "{{VQSEG0}}\nNet\n{{VQSEG1}}\nGross",
         {"NET", "12.5", " ", "GROSS"}},
    };
    for (const Case& c : cases) {
        FakeBackendFactory fake;
        TranslationEngine engine(request_without_defaults(), fake.factory());
        EXPECT_EQ(engine.translate_segmented_line(c.segments), c.expected) << c.payload;
        EXPECT_EQ(fake.texts(), Segments{c.payload});
    }
}

TEST(TranslationEngine, SegmentMarkersSurviveMaskingWhenTheModelKeepsTheBraces) {
    FakeBackendFactory fake;
    TranslationEngine engine(fake_request("en", "de"), fake.factory());
    EXPECT_EQ(engine.translate_segmented_line({"Hello", "World"}), (Segments{"HELLO", "WORLD"}));
    // Default protection masks the inner "{VQSEG…}" as a placeholder and leaves the outer braces
    // around the token.
    EXPECT_EQ(fake.texts(), Segments{"{[[VQTOKEN0]]}\nHello\n{[[VQTOKEN1]]}\nWorld"});

    // A space between a brace and its token already loses the marker: each segment goes alone.
    fake.clear_calls();
    // This fake returns the trimmed text unchanged, except that it puts a space after each
    // marker's opening brace.
    fake.set_translator([](const FakeBackendCall& call) {
        std::string out = std::string(strip_whitespace(call.text));
        return replace_all(out, "{[[", "{ [[");
    });
    EXPECT_EQ(engine.translate_segmented_line({"Good", "Day"}), (Segments{"Good", "Day"}));
    // The payload fails, so each segment goes alone and comes back as the fake returns it.
    EXPECT_EQ(fake.texts(), (Segments{"{[[VQTOKEN0]]}\nGood\n{[[VQTOKEN1]]}\nDay", "Good", "Day"}));
}

TEST(TranslationEngine, SegmentedLineCutsTheModelOutputAtTheMarkers) {
    struct Case {
        const char* name;
        std::string model_output;
        Segments expected;
        std::size_t model_calls;
    };
    const Segments segments = {"One", "Two", "Three"};
    // Pieces lose surrounding spaces, line feeds, tabs and bars, but the no-break space after
    // "tres" stays.
    const std::vector<Case> cases = {
        {"pieces trimmed of spaces, line feeds, tabs and bars",
         "{{VQSEG0}} | uno |\n{{VQSEG1}}\tdos\t\n{{VQSEG2}}\n tres \u00a0",
         {"uno", "dos", "tres \u00a0"},
         1},
        // Cut at markers out of order or repeated, some piece would keep marker text.
        {"markers in another order count as lost",
         "{{VQSEG2}} tres {{VQSEG0}} uno {{VQSEG1}} dos",
         {"ONE", "TWO", "THREE"},
         4},
        {"two markers swapped count as lost",
         "{{VQSEG0}}\nuno\n{{VQSEG2}}\ntres\n{{VQSEG1}}\ndos",
         {"ONE", "TWO", "THREE"},
         4},
        {"a repeated marker counts as lost",
         "{{VQSEG0}} uno {{VQSEG1}} dos {{VQSEG2}} tres {{VQSEG1}} dos",
         {"ONE", "TWO", "THREE"},
         4},
        {"an empty piece keeps the segment's own text",
         "{{VQSEG0}}\nuno\n{{VQSEG1}}\n{{VQSEG2}}\ntres",
         {"uno", "Two", "tres"},
         1},
        {"a lost marker sends every segment alone",
         "{{VQSEG0}}\nuno\n{{VQSEG2}}\ntres",
         {"ONE", "TWO", "THREE"},
         4},
        {"an empty result sends every segment alone", "", {"ONE", "TWO", "THREE"}, 4},
    };
    for (const Case& c : cases) {
        FakeBackendFactory fake;
        fake.set_translator([&c](const FakeBackendCall& call) {
            if (call.text.find("VQSEG") != std::string::npos) return c.model_output;
            return testing::upper_case_translator()(call);
        });
        TranslationEngine engine(request_without_defaults(), fake.factory());
        EXPECT_EQ(engine.translate_segmented_line(segments), c.expected) << c.name;
        EXPECT_EQ(fake.call_count(), c.model_calls) << c.name;
    }
}

TEST(TranslationEngine, SegmentedLineKeepsTheBarsThatOpenOrCloseItsSegments) {
    FakeBackendFactory fake;
    TranslationEngine engine(request_without_defaults(), fake.factory());
    // Bars at a segment's edges, and one inside it, are kept in place around the translated words,
    // all with a single model call.
    EXPECT_EQ(engine.translate_segmented_line({"| Name", "Value |", "a | b", "|x|"}),
              (Segments{"| NAME", "VALUE |", "A | B", "|X|"}));
    EXPECT_EQ(fake.call_count(), 1u);
}

TEST(TranslationEngine, SegmentedLineWithAtMostOneActiveSegmentSkipsThePayload) {
    FakeBackendFactory fake;
    TranslationEngine engine(fake_request("en", "de"), fake.factory());
    // Only one segment is active, so no marked text is sent: its tab pieces "Name" and "Value" go
    // alone.
    EXPECT_EQ(engine.translate_segmented_line({" ", "Name\tValue", ""}), (Segments{" ", "NAME\tVALUE", ""}));
    EXPECT_EQ(fake.texts(), (Segments{"Name", "Value"}));
    // No active segments and an empty line both give their input back without a call.
    EXPECT_EQ(engine.translate_segmented_line({"", "3", "  "}), (Segments{"", "3", "  "}));
    EXPECT_TRUE(engine.translate_segmented_line({}).empty());
    EXPECT_EQ(fake.call_count(), 2u);
}

TEST(TranslationEngine, GlossaryRuleInsideAMarkerFallsBackPerSegment) {
    FakeBackendFactory fake;
    TranslationRequest request = request_without_defaults();
    // The glossary works on restored output, so it rewrites "VQSEG" inside the markers, and the
    // markers are lost.
    request.glossary_entries = Json::parse(R"({"VQSEG": {"": "SEG"}})");
    TranslationEngine engine(request, fake.factory());
    EXPECT_EQ(engine.translate_segmented_line({"a b", "c"}), (Segments{"A B", "C"}));
    // One failed payload plus one call for each of the two segments makes 3 calls.
    EXPECT_EQ(fake.call_count(), 3u);
}

}  // namespace
}  // namespace tolvane::translation

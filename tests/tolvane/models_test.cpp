/*
 * Checks how the settings records AppSettings and BatchSettings convert to and from Json.
 * from_dict fills missing or wrongly typed keys with defaults and drops unknown keys. to_dict
 * writes every stored field in declaration order and leaves out the run-time slots, the cancel
 * flag and the progress callback. BatchSettings is compared with same_fields and AppSettings with
 * ==. The file also pins worker_threads_for, which keeps the worker count between one and four.
 */
#include "tolvane/models.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(Records, EmptyMapGivesFreshRecords) {
    EXPECT_TRUE(BatchSettings::from_dict(Json::object()).same_fields(BatchSettings{}));
    EXPECT_EQ(AppSettings::from_dict(Json::object()), AppSettings{});
}

TEST(Records, RoundTripKeepsEveryFieldInDeclarationOrder) {
    AppSettings app;
    app.ui_language = "de";
    app.target_languages = {"fr", "zh"};
    // The second entry has an empty language and a non-ASCII translation, and both must survive
    // the round trip unchanged.
    app.dictionary_entries = {{"Hallo", "fr", "Bonjour"}, {"x", "", "ÿ"}};
    app.keyword_entries = {"Tolvane"};
    app.image_render_scale = 2.5;
    app.threads = 3;
    app.last_output_path = "/tmp/out";
    const Json dict = app.to_dict();
    EXPECT_EQ(AppSettings::from_dict(dict), app);

    std::vector<std::string> keys;
    for (const auto& item : dict.items()) keys.push_back(item.key());
    // The key order of to_dict is fixed, so reordering the fields of the record makes this
    // comparison fail.
    const std::vector<std::string> expected = {
        "ui_language",      "output_mode",        "overwrite",       "model_name",
        "source_language",  "target_languages",   "translation_mode", "dictionary_entries",
        "keyword_entries",  "protection_patterns", "paged_overflow_mode", "output_font_name",
        "image_render_scale", "threads",          "speed_profile",   "last_output_path"};
    EXPECT_EQ(keys, expected);

    BatchSettings batch;
    batch.model_repo_id = "owner/name";
    batch.dictionary_entries = {{"a", "de", "b"}};
    EXPECT_TRUE(BatchSettings::from_dict(batch.to_dict()).same_fields(batch));
    // BatchSettings writes 26 keys, ten more than the 16 that AppSettings writes above.
    EXPECT_EQ(batch.to_dict().size(), 26u);
}

TEST(Records, UnknownKeysDropAndWrongKindsTakeDefaults) {
    const Json input = Json::parse(R"({
        "no_such_field": 1,
        "ui_language": "fr",
        "target_languages": 5,
        "keyword_entries": ["ok", 3, null],
        "threads": "many",
        "overwrite": "yes",
        "image_render_scale": 2,
        "dictionary_entries": [{"source": "a", "translation": 7}, "junk"]
    })");
    const AppSettings app = AppSettings::from_dict(input);
    EXPECT_EQ(app.ui_language, "fr");
    // A targets value that is not an array falls back to the default {"en"}. Inside an array only
    // the string items are kept, so 3 and null are dropped.
    EXPECT_EQ(app.target_languages, std::vector<std::string>{"en"});
    EXPECT_EQ(app.keyword_entries, std::vector<std::string>{"ok"});
    EXPECT_EQ(app.threads, default_worker_threads());
    // The string "yes" is not a bool, so overwrite keeps its default of false.
    EXPECT_FALSE(app.overwrite);
    // An integer is accepted where a double is expected: 2 reads as 2.0.
    EXPECT_DOUBLE_EQ(app.image_render_scale, 2.0);
    ASSERT_EQ(app.dictionary_entries.size(), 1u);
    // The object entry keeps its string source, and the wrong-typed translation becomes empty. The
    // string "junk" is not an object, so it is dropped.
    EXPECT_EQ(app.dictionary_entries[0], (DictionaryEntry{"a", "", ""}));
    EXPECT_FALSE(app.to_dict().contains("no_such_field"));
}

TEST(Records, ProtectionPatternsAreTrimmedText) {
    struct Case {
        Json value;
        std::string expected;
    };
    // Surrounding spaces and blank lines are removed and inner newlines are kept. null gives an
    // empty string and 42 gives "42". Both record types must agree on each case.
    const Case cases[] = {
        {" \n\\d+\nfoo \n ", "\\d+\nfoo"},
        {"", ""},
        {nullptr, ""},
        {42, "42"},
    };
    for (const auto& c : cases) {
        Json input = Json::object();
        input["protection_patterns"] = c.value;
        EXPECT_EQ(AppSettings::from_dict(input).protection_patterns, c.expected) << c.value.dump();
        EXPECT_EQ(BatchSettings::from_dict(input).protection_patterns, c.expected) << c.value.dump();
    }
}

TEST(Records, NonObjectIsRefused) {
    EXPECT_THROW(AppSettings::from_dict(Json::array()), std::invalid_argument);
    EXPECT_THROW(BatchSettings::from_dict(Json("text")), std::invalid_argument);
}

TEST(Records, WorkerThreadDefault) {
    // Counts up to four pass through unchanged. 16 is capped at 4, and 0 is raised to 1.
    EXPECT_EQ(worker_threads_for(16), 4);
    EXPECT_EQ(worker_threads_for(4), 4);
    EXPECT_EQ(worker_threads_for(2), 2);
    EXPECT_EQ(worker_threads_for(1), 1);
    EXPECT_EQ(worker_threads_for(0), 1);
    EXPECT_GE(default_worker_threads(), 1);
    EXPECT_LE(default_worker_threads(), 4);
}

TEST(Records, RunTimeSlotsTakeNoPartInConversions) {
    BatchSettings batch;
    batch.cancel_event = std::make_shared<CancelEvent>();
    batch.progress_callback = [](const std::string&, double, std::optional<int>, std::optional<int>,
                                 const std::string&) {};
    const Json dict = batch.to_dict();
    EXPECT_FALSE(dict.contains("cancel_event"));
    EXPECT_FALSE(dict.contains("progress_callback"));
    EXPECT_EQ(BatchSettings::from_dict(dict).cancel_event, nullptr);
}

}  // namespace
}  // namespace tolvane

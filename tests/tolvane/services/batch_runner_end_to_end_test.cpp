// A whole batch without a window: a folder of text, Markdown, JSON, PO and HTML files, validated
// and run on the real model back end with the word models of the test library, into one target
// served directly and one through the English pivot.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "batch_runner_fixture.h"
#include "support/test_library.h"
#include "tolvane/file_handlers/base.h"
#include "tolvane/services/batch_runner.h"

namespace fs = std::filesystem;
using tolvane::FileJobResult;
using tolvane::Json;
using tolvane::services::BatchRunner;
using tolvane::services::FileProgressPayload;
using tolvane::testing::read_file;
using Strings = std::vector<std::string>;

namespace {

// Adds a test library of word models to the batch fixture. The constructor writes the standard
// library into the fixture's data folder before the test body runs.
class EndToEndTest : public tolvane::services::testing::BatchRunnerTest {
protected:
    EndToEndTest() : library_(data_.path()) { library_.write_standard_library(); }

    // The queued folder, expanded as the window does.
    Strings queue_documents() const {
        // Each name is joined, by position, to the suffix the German test documents give it, and
        // each file gets that document's content.
        const Strings names = {"notes", "readme", "data", "messages", "page"};
        const auto documents = tolvane::testing::test_documents("de");
        for (std::size_t i = 0; i < documents.size(); ++i)
            (void)queue(names[i] + documents[i].first, documents[i].second);
        // The list comes from collect_supported_files over the input folder, so its order is that
        // function's order, not the queueing order.
        return tolvane::file_handlers::collect_supported_files({input_dir().string()});
    }

    tolvane::testing::TestLibrary library_;
};

// One pass of a handler over its units: its stage, the word of its detail and the unit count.
struct UnitPass {
    std::string stage;
    std::string word;
    int total;
};

TEST_F(EndToEndTest, AFolderOfDocumentsIsTranslatedDirectlyAndThroughThePivot) {
    const Strings files = queue_documents();
    ASSERT_EQ(files.size(), 5u);

    // The source is German. en and fr can be served, es still needs a download and ja is
    // unavailable, so validation passes with two warnings and only en and fr remain as targets.
    tolvane::BatchSettings settings = settings_for("de", {"en", "fr", "es", "ja"});
    BatchRunner runner(settings, files, output_dir().string());
    // An empty list from validate means no blocking errors. The warnings are reported separately.
    EXPECT_EQ(runner.validate(), Strings{});
    EXPECT_EQ(runner.effective_target_languages(), (Strings{"en", "fr"}));
    EXPECT_EQ(runner.validation_missing_downloads(), Strings{"es"});
    EXPECT_EQ(runner.validation_unavailable_targets(), Strings{"ja"});
    EXPECT_EQ(runner.validation_warnings().size(), 2u);

    std::vector<FileProgressPayload> events;
    std::vector<std::pair<int, int>> statuses;
    const auto results =
        runner.run([&](int done, int total, const FileJobResult&) { statuses.emplace_back(done, total); }, {},
                   [&](const FileProgressPayload& event) { events.push_back(event); });

    // Five files times two effective targets give ten jobs, and all of them must succeed.
    ASSERT_EQ(results.size(), 10u);
    for (const FileJobResult& result : results)
        EXPECT_TRUE(result.success) << result.source_path << ": " << result.message;
    // The last status reports ten jobs done out of ten planned.
    EXPECT_EQ(statuses.back(), std::make_pair(10, 10));

    const auto out = [&](const std::string& name) { return (output_dir() / name).string(); };
    // Sorted queue: data.json, messages.po, notes.txt, page.html, readme.md; en then fr for each.
    const Strings planned = {out("data_en.json"),   out("data_fr.json"), out("messages_en.po"),
                             out("messages_fr.po"), out("notes_en.txt"), out("notes_fr.txt"),
                             out("page_en.html"),   out("page_fr.html"), out("readme_en.md"),
                             out("readme_fr.md")};
    // Results come in job order, with files outermost and targets inside, so each result lines up
    // with its planned name.
    for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i].output_path, planned[i]);

    EXPECT_EQ(read_file(out("notes_en.txt")), "the cat sleeps\nhello world\n");
    EXPECT_EQ(read_file(out("notes_fr.txt")), "le chat dort\nsalut monde\n");
    EXPECT_EQ(read_file(out("readme_en.md")), "the house is small\n\nthe tree is green\n");
    // The word models translate word by word with no grammar, which gives outputs such as "le
    // maison" in French and "die Haus" in German.
    EXPECT_EQ(read_file(out("readme_fr.md")), "le maison est petite\n\nle arbre est vert\n");
    EXPECT_EQ(Json::parse(read_file(out("data_en.json"))),
              Json::parse(R"({"title": "hello world", "items": ["the cat sleeps", "the dog runs"]})"));
    EXPECT_EQ(Json::parse(read_file(out("data_fr.json"))),
              Json::parse(R"({"title": "salut monde", "items": ["le chat dort", "le chien court"]})"));
    const std::string po_fr = read_file(out("messages_fr.po"));
    // The PO output keeps each German msgid and fills its msgstr with the French text.
    EXPECT_NE(po_fr.find("msgid \"die Katze schläft\"\nmsgstr \"le chat dort\""), std::string::npos) << po_fr;
    EXPECT_NE(po_fr.find("msgid \"die Haus ist klein\"\nmsgstr \"le maison est petite\""), std::string::npos)
        << po_fr;
    // The HTML markup stays as it is and only the text nodes change.
    EXPECT_EQ(read_file(out("page_en.html")),
              "<html><body><h1>hello world</h1><p>the dog runs</p></body></html>\n");
    EXPECT_EQ(read_file(out("page_fr.html")),
              "<html><body><h1>salut monde</h1><p>le chien court</p></body></html>\n");

    // Every job: "Preparing", one event per unit of each pass of its handler, "Done" with the path.
    const std::vector<std::vector<UnitPass>> passes = {
        {{"Translating JSON", "String", 3}},
        {{"Translating PO", "Entry", 2}},
        {{"Translating text", "Line", 2}},
        {{"Translating HTML", "Node", 2}, {"Updating HTML attributes", "Tag", 4}},
        {{"Translating text", "Line", 3}}};
    // job_type is "Text" for both the .txt and the .md file.
    const Strings types = {"JSON", "PO", "Text", "HTML", "Text"};
    std::vector<FileProgressPayload> expected;
    for (int job = 1; job <= 10; ++job) {
        // Jobs come in pairs per file: jobs 1 and 2 are file 0 into en and fr, jobs 3 and 4 are
        // file 1, and job 10 is file 4 into fr.
        const std::size_t file = static_cast<std::size_t>(job - 1) / 2;
        const std::string target = job % 2 == 1 ? "en" : "fr";
        const auto event = [&](const std::string& stage, double progress, std::optional<int> current,
                               std::optional<int> total, const std::string& detail) {
            // The fields are, in order: path, 1-based file index, file count, job index, job
            // count, target, job type, stage, progress, current unit, unit total and detail.
            expected.push_back({files[file], static_cast<int>(file) + 1, 5, job, 10, target, types[file],
                                stage, progress, current, total, detail});
        };
        event("Preparing", 0.02, std::nullopt, std::nullopt, "Preparing translation job");
        // The HTML page runs two passes, first its two text nodes and then its four tags. The
        // events restart their count at each pass.
        for (const UnitPass& pass : passes[file]) {
            for (int i = 1; i <= pass.total; ++i) {
                // Progress is the unit's share of its own pass. For example, tag 3 of 4 gives 0.75
                // with the detail "Tag 3/4".
                event(pass.stage, static_cast<double>(i) / pass.total, i, pass.total,
                      pass.word + " " + std::to_string(i) + "/" + std::to_string(pass.total));
            }
        }
        // The Done event carries 1.0 and has the job's output path as its detail.
        event("Done", 1.0, std::nullopt, std::nullopt, planned[static_cast<std::size_t>(job - 1)]);
    }
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i], expected[i])
            << "event " << i << ": " << events[i].stage << " / " << events[i].detail;
    }
}

TEST_F(EndToEndTest, TheMultilingualModelServesAFixedModelBatch) {
    const std::string file = queue("note.txt", "the cat sleeps\nhello world\n");
    // With the fixed m2m100 model, one multilingual model serves en to de, so nothing is reported
    // as missing.
    BatchRunner runner(settings_for("en", {"de"}, "m2m100-418m-ctranslate2"), {file}, output_dir().string());
    EXPECT_EQ(runner.validate(), Strings{});
    EXPECT_TRUE(runner.validation_missing_downloads().empty());
    const auto results = runner.run([](int, int, const FileJobResult&) {});
    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].success) << results[0].message;
    // The test library's multilingual model gives this German output for both lines.
    EXPECT_EQ(read_file(results[0].output_path), "die Katze schläft\nhallo Welt\n");
}

}  // namespace

/*
 * Tests the validation step of BatchRunner. Each test builds a runner from settings, queued files
 * and the fixture's output folder, calls validate(), and checks the error list it returns. It also
 * checks the warning, missing-download, unavailable-target and effective-target lists the runner
 * keeps from that call. The fixture publishes language pairs on a fake hub and downloads chosen
 * ones into the library, so one batch can mix ready, not-downloaded and absent models. Some tests
 * call detail::file_errors or resolve_engine_plan directly. hub_.request_count() shows whether
 * validation reached the hub at all.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "batch_runner_fixture.h"
#include "support/model_library.h"
#include "tolvane/build_config.h"
#include "tolvane/services/batch_runner.h"
#include "tolvane/services/model_manager.h"

namespace fs = std::filesystem;
using tolvane::BatchSettings;
using tolvane::services::BatchRunner;
using tolvane::services::EnginePlan;
using tolvane::services::ModelManager;
using tolvane::testing::message_of;
using Strings = std::vector<std::string>;
namespace detail = tolvane::services::detail;

namespace {

// Repository id of the built-in 418M M2M100 model, used to show that validating that model creates
// no library folder for it.
const std::string M2M100_418M =
    std::string(tolvane::build_config::M2M100_CATALOG_ACCOUNT) + "/m2m100-418M-ctranslate2";

class ValidationTest : public tolvane::services::testing::BatchRunnerTest {
protected:
    // Always passes the fixture's output folder, so each test varies only the settings and the
    // queued files.
    BatchRunner runner(const BatchSettings& settings, const Strings& files) const {
        return BatchRunner(settings, files, output_dir().string());
    }
};

// Requested targets come back unchanged until validate() runs. Errors are then listed with the
// file error before the target error. Blank and whitespace-only targets are dropped, and so is a
// target equal to the source. For example, with source "en" and targets {"en", "", "de"}, there is
// no error and the effective list becomes {"de"}.
TEST_F(ValidationTest, QueueAndTargetTextsComeFirstInTheirOrder) {
    publish_pairs({"en-de"});
    (void)download_pair("en-de");
    const std::string text = queue("a.txt");
    struct Case {
        Strings files;
        Strings targets;
        Strings errors;
        Strings effective;
    };
    // Each case gives the queued files, the requested targets, the expected errors in order, and
    // the effective targets after validation. With no files but target "de", only the file error
    // appears and "de" still stays effective.
    const Case cases[] = {
        {{text}, {"de"}, {}, {"de"}},
        {{}, {"de"}, {"No files queued."}, {"de"}},
        {{}, {}, {"No files queued.", "Select at least one target language."}, {}},
        {{text}, {"en"}, {"Select at least one target language different from the source language."}, {}},
        {{text},
         {"", "  ", "en"},
         {"Select at least one target language different from the source language."},
         {}},
        {{text}, {"en", "", "de"}, {}, {"de"}},
    };
    // A fresh runner per case, so no list carries over from an earlier validation.
    for (const Case& c : cases) {
        BatchRunner batch = runner(settings_for("en", c.targets), c.files);
        EXPECT_EQ(batch.effective_target_languages(), c.targets)
            << "before validation, targets run as requested";
        EXPECT_EQ(batch.validate(), c.errors);
        EXPECT_EQ(batch.effective_target_languages(), c.effective);
        EXPECT_TRUE(batch.validation_warnings().empty());
    }
}

// Each queued file gets its own checks, reported in queue order. "data.xyz" and the extensionless
// "README" each yield both an unsupported-file error and a no-handler error. ".env" and the
// upper-case "Notes.TXT" yield none.
TEST_F(ValidationTest, EveryQueuedFileIsCheckedForItsKindAndHandler) {
    publish_pairs({"en-de"});
    (void)download_pair("en-de");
    const std::string unknown = queue("data.xyz");
    const std::string readme = queue("README");
    const std::string env = queue(".env");
    const std::string upper = queue("Notes.TXT");
    BatchRunner batch = runner(settings_for("en", {"de"}), {unknown, env, readme, upper});
    EXPECT_EQ(batch.validate(),
              (Strings{"Unsupported input file: " + unknown, "No file handler for: " + unknown,
                       "Unsupported input file: " + readme, "No file handler for: " + readme}));
}

// The handler lookup and the PDF prerequisite check are passed in. This lets the test count calls:
// the check runs once for each PDF, with the extension matched in any case as with "C.PDF", and
// its errors are appended per run. Two PDFs times two errors gives four entries, and checks ends
// at 2.
TEST_F(ValidationTest, ThePdfPrerequisitesAreCheckedOncePerPdf) {
    BatchSettings settings = settings_for("en", {"de"});
    const Strings files = {"/in/a.pdf", "/in/b.txt", "/in/C.PDF"};
    int checks = 0;
    const auto missing_renderer = [&checks](const BatchSettings&) {
        ++checks;
        return Strings{"PDF renderer missing", "PDF fonts missing"};
    };
    EXPECT_EQ(
        detail::file_errors(files, settings, tolvane::file_handlers::get_handler, missing_renderer),
        (Strings{"PDF renderer missing", "PDF fonts missing", "PDF renderer missing", "PDF fonts missing"}));
    EXPECT_EQ(checks, 2);
    // Every PDF component is part of the program, so the real check finds nothing.
    EXPECT_TRUE(detail::file_errors(files, settings).empty());
}

// "de" is downloaded, "fr" is published but not downloaded, and "ja" has no pair at all. Because
// one target is ready, the other two only produce warnings, and the runner keeps just {"de"}.
TEST_F(ValidationTest, OpusAutoKeepsReadyTargetsAndWarnsAboutTheOthers) {
    publish_pairs({"en-de", "en-fr"});
    (void)download_pair("en-de");
    BatchRunner batch = runner(settings_for("en", {"de", "fr", "ja"}), {queue("a.txt")});
    EXPECT_EQ(batch.validate(), Strings{});
    EXPECT_EQ(
        batch.validation_warnings(),
        (Strings{"OPUS auto models are not downloaded yet for 1 target languages: fr. Proceeding with the 1 "
                 "ready target languages only unless you download more models first.",
                 "OPUS auto has no direct or English-pivot model for 1 target languages: ja. Use M2M100 for "
                 "broad multilingual batches. Proceeding with the available OPUS target languages only."}));
    EXPECT_EQ(batch.effective_target_languages(), Strings{"de"});
    EXPECT_EQ(batch.validation_missing_downloads(), Strings{"fr"});
    EXPECT_EQ(batch.validation_unavailable_targets(), Strings{"ja"});
}

// Twelve published pairs with none downloaded leave no ready target, so the summaries become
// errors instead of warnings. The summary names the first ten languages and then says "and 2
// more".
TEST_F(ValidationTest, OpusAutoWithNothingReadyTurnsTheSummariesIntoErrors) {
    const Strings twelve = {"de", "fr", "es", "it", "nl", "sv", "da", "fi", "pl", "cs", "hu", "ro"};
    Strings pairs;
    for (const std::string& target : twelve) pairs.push_back("en-" + target);
    publish_pairs(pairs);
    const std::string file = queue("a.txt");

    // Every target is missing, so no target is effective and nothing is left to warn about.
    BatchRunner all_missing = runner(settings_for("en", twelve), {file});
    EXPECT_EQ(
        all_missing.validate(),
        Strings{
            "OPUS auto models are not downloaded yet for 12 target languages: de, fr, es, it, nl, sv, da, "
            "fi, pl, cs, and 2 more."});
    EXPECT_EQ(all_missing.validation_missing_downloads(), twelve);
    EXPECT_TRUE(all_missing.effective_target_languages().empty());
    EXPECT_TRUE(all_missing.validation_warnings().empty());

    // Neither "ja" nor "ko" is published, so the unavailable summary is the error, without the
    // "Proceeding" sentence.
    BatchRunner all_unavailable = runner(settings_for("en", {"ja", "ko"}), {file});
    EXPECT_EQ(
        all_unavailable.validate(),
        Strings{"OPUS auto has no direct or English-pivot model for 2 target languages: ja, ko. Use M2M100 "
                "for broad multilingual batches."});
    EXPECT_EQ(all_unavailable.validation_unavailable_targets(), (Strings{"ja", "ko"}));

    // A missing download still lets the unavailable targets pass as a warning.
    BatchRunner mixed = runner(settings_for("en", {"ja", "de"}), {file});
    // Only the missing-download summary is an error here, while "ja" stays a warning.
    EXPECT_EQ(mixed.validate(),
              Strings{"OPUS auto models are not downloaded yet for 1 target languages: de."});
    EXPECT_EQ(
        mixed.validation_warnings(),
        Strings{"OPUS auto has no direct or English-pivot model for 1 target languages: ja. Use M2M100 for "
                "broad multilingual batches. Proceeding with the available OPUS target languages only."});
}

// The pair listing is passed in through JobDependencies instead of being fetched from the hub.
// When the listing carries a failure text, the targets are reported as unknown, and that text is
// quoted inside the message. They are still recorded as unavailable. When the failure is empty,
// the empty list means that no model exists.
TEST_F(ValidationTest, WithoutAPairListTheTargetsAreUnknownNotUnavailable) {
    publish_pairs({"en-de"});
    (void)download_pair("en-de");
    const std::string file = queue("a.txt");
    // Builds dependencies whose OPUS listing has no pairs and the given failure text, or none.
    const auto handed = [](std::optional<std::string> failure) {
        tolvane::services::JobDependencies dependencies;
        dependencies.opus_pairs = std::make_shared<tolvane::services::OpusPairListing>(
            tolvane::services::OpusPairListing{{}, std::move(failure)});
        return dependencies;
    };
    const std::string unknown =
        "OPUS auto could not get its list of language pairs from the model hub (Could not reach the model "
        "hub (Couldn't resolve host name)), so it is not known which models exist for 2 target languages: "
        "de, ja. The list is unknown, not empty: check the network connection and try again.";
    // The failure text passed here reappears in brackets inside the expected message above.
    BatchRunner offline(settings_for("en", {"de", "ja"}), {file}, output_dir().string(),
                        handed("Could not reach the model hub (Couldn't resolve host name)"));
    EXPECT_EQ(offline.validate(), Strings{unknown});
    EXPECT_EQ(offline.validation_unavailable_targets(), (Strings{"de", "ja"}));

    // A list that the hub really left empty still says that there is no model.
    BatchRunner empty(settings_for("en", {"ja"}), {file}, output_dir().string(), handed(std::nullopt));
    EXPECT_EQ(empty.validate(),
              Strings{"OPUS auto has no direct or English-pivot model for 1 target languages: ja. Use M2M100 "
                      "for broad multilingual batches."});
    // No hub request happens, so the runner used only the listing it was given.
    EXPECT_EQ(hub_.request_count(), 0u) << "a handed list is never listed again";
}

// With source "fr", "de" runs on the direct fr-de model. "ja" runs through English on fr-en and
// then en-ja. Since all three are downloaded, both targets stay, with no warning and no hub
// request.
TEST_F(ValidationTest, OpusAutoWithEveryTargetReadyHasNoTextAndRunsPivotTargets) {
    publish_pairs({"fr-en", "en-ja", "fr-de"});
    (void)download_pair("fr-en");
    (void)download_pair("en-ja");
    (void)download_pair("fr-de");
    BatchRunner batch = runner(settings_for("fr", {"de", "ja"}), {queue("a.txt")});
    EXPECT_EQ(batch.validate(), Strings{});
    EXPECT_TRUE(batch.validation_warnings().empty());
    EXPECT_EQ(batch.effective_target_languages(), (Strings{"de", "ja"}));
    EXPECT_EQ(hub_.request_count(), 0u);
}

// A fixed catalog model that is not downloaded is no error. Every target is listed as a missing
// download and stays effective.
TEST_F(ValidationTest, AFixedModelThatIsNotDownloadedIsOnlyAMissingDownload) {
    const std::string file = queue("a.txt");
    BatchRunner batch = runner(settings_for("en", {"de", "fr"}, "m2m100-418m-ctranslate2"), {file});
    EXPECT_EQ(batch.validate(), Strings{});
    EXPECT_EQ(batch.validation_missing_downloads(), (Strings{"de", "fr"}));
    EXPECT_EQ(batch.effective_target_languages(), (Strings{"de", "fr"}));
    EXPECT_TRUE(batch.validation_warnings().empty());

    // With no target, the target error still appears even for a fixed model.
    BatchRunner no_target = runner(settings_for("en", {}, "m2m100-418m-ctranslate2"), {file});
    EXPECT_EQ(no_target.validate(), Strings{"Select at least one target language."});
    EXPECT_EQ(no_target.validation_missing_downloads(), Strings{""});

    // Validation leaves the hub untouched and creates no repository folder for the missing model.
    EXPECT_EQ(hub_.request_count(), 0u) << "validation downloads nothing";
    EXPECT_FALSE(fs::exists(ModelManager().model_repo_dir_from_repo_id(M2M100_418M)));
}

// A missing manual model path is repeated once per target, so two targets give two identical
// errors. It is not counted as a missing download.
TEST_F(ValidationTest, OtherFixedModelFailuresAreErrorsOncePerTarget) {
    const std::string file = queue("a.txt");
    BatchSettings manual = settings_for("en", {"de", "fr"}, "my-model");
    manual.model_source = "manual";
    manual.model_path = (data_.path() / "gone").string();
    BatchRunner batch = runner(manual, {file});
    const std::string gone = "Manual model path not found: " + manual.model_path;
    EXPECT_EQ(batch.validate(), (Strings{gone, gone}));
    EXPECT_TRUE(batch.validation_missing_downloads().empty());

    // An imported model whose folder has been deleted.
    const fs::path folder = tolvane::testing::write_model_folder(data_.path() / "imported" / "Mine",
                                                                 tolvane::testing::minimal_model_files());
    // Imported without copying, so the entry points at the folder itself, and deleting that folder
    // breaks the entry.
    const std::string name = ModelManager().add_custom_model(folder.string(), std::nullopt, false);
    fs::remove_all(folder);
    BatchRunner custom = runner(settings_for("en", {"de"}, name), {file});
    EXPECT_EQ(custom.validate(), Strings{"Model path not found: " + folder.string()});
}

// The first validation finds both models missing and nothing ready, giving the single summary
// error. After both downloads, a second validate() on the same runner reports nothing and clears
// the missing-download list.
TEST_F(ValidationTest, ValidatingAgainStartsTheListsAfresh) {
    publish_pairs({"en-de", "en-fr"});
    BatchRunner batch = runner(settings_for("en", {"de", "fr"}), {queue("a.txt")});
    EXPECT_EQ(batch.validate().size(), 1u);
    (void)download_pair("en-de");
    (void)download_pair("en-fr");
    EXPECT_EQ(batch.validate(), Strings{});
    EXPECT_TRUE(batch.validation_missing_downloads().empty());
    EXPECT_EQ(batch.effective_target_languages(), (Strings{"de", "fr"}));
}

TEST_F(ValidationTest, ALibraryThatCannotBeMadeIsAnErrorNotAnException) {
    const std::string file = queue("a.txt");
    // A plain file sits where the data folder should be, so the model library cannot be created
    // there.
    tolvane::testing::write_file(data_.path() / "blocker", "a file where the data folder should be");
    const tolvane::testing::ScopedEnvironmentVariable data_dir("TOLVANE_DATA_DIR",
                                                               (data_.path() / "blocker").string());
    BatchRunner batch = runner(settings_for("en", {"de"}), {file});
    Strings errors;
    // The failure comes back as exactly one non-empty error instead of an exception escaping
    // validate().
    EXPECT_NO_THROW(errors = batch.validate());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_FALSE(errors[0].empty());
}

// As these cases show, an EnginePlan holds a kind ("direct" or "pivot") and the first model's path
// and family. For a pivot plan it also holds the pivot language and the second model's path and
// family. Unlike validate(), a plan that cannot be made throws, with either a not-downloaded or a
// no-pair message.
TEST_F(ValidationTest, EnginePlansNameTheModelsOfEachTarget) {
    publish_pairs({"en-de", "de-en", "en-ja", "en-fr"});
    const std::string en_de = download_pair("en-de");
    const std::string de_en = download_pair("de-en");
    const std::string en_ja = download_pair("en-ja");
    ModelManager manager;

    BatchRunner from_english = runner(settings_for("en", {"de"}), {});
    EXPECT_EQ(from_english.resolve_engine_plan(manager, "de"),
              (EnginePlan{"direct", en_de, "marian", "", "", ""}));
    EXPECT_EQ(message_of([&] { from_english.resolve_engine_plan(manager, "fr"); }),
              "Model not downloaded locally: " + opus_repo("en-fr"));
    EXPECT_EQ(
        message_of([&] { from_english.resolve_engine_plan(manager, "ko"); }),
        "OPUS auto has no direct OPUS pair model for: en -> ko. Switch to M2M100 for multilingual coverage.");

    BatchRunner from_german = runner(settings_for("de", {"ja"}), {});
    // From German there is no de-ja pair, so the plan goes de-en and then en-ja through "en".
    EXPECT_EQ(from_german.resolve_engine_plan(manager, "ja"),
              (EnginePlan{"pivot", de_en, "marian", "en", en_ja, "marian"}));

    const std::string m2m =
        library_snapshot(M2M100_418M, "rev1", tolvane::testing::minimal_model_files("m2m_100"));
    BatchRunner fixed = runner(settings_for("de", {"ja"}, "m2m100-418m-ctranslate2"), {});
    // A new manager is made after the M2M100 snapshot is written, so that the snapshot is seen
    // when the plan resolves to it with family "m2m100".
    ModelManager fresh;
    EXPECT_EQ(fixed.resolve_engine_plan(fresh, "ja"), (EnginePlan{"direct", m2m, "m2m100", "", "", ""}));
}

}  // namespace

// Translation-model downloads from the window over a loopback hub: the automatic OPUS summary,
// the jobs of a batch record, the download question, the busy dialog with its worker, and Add
// Custom Model.

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <fstream>

#include "download_fixture.h"
#include "support/library_fixture.h"
#include "support/model_library.h"
#include "tolvane/services/model_manager.h"

namespace tolvane::app {
namespace {

namespace fs = std::filesystem;
using tolvane::testing::TestLibrary;

// Fixture for the model-download tests. It builds on DownloadWindowTest and fills the test library
// with OPUS pairs, so each test starts from a known mix of pairs that are downloaded, pairs that
// are only listed, and languages with no pair.
class ModelDownloadTest : public testing::DownloadWindowTest {
protected:
    // On disk: en->de, de->en, en->es. Listed only: en->fr, en->it. No pair reaches ja.
    void fill_library() override {
        library->add_opus_pair("en", "de", tolvane::testing::EN_DE_WORDS());
        library->add_opus_pair("de", "en", tolvane::testing::DE_EN_WORDS());
        library->add_opus_pair("en", "es", tolvane::testing::EN_FR_WORDS());
        library->list_opus_pair("en", "fr");
        library->list_opus_pair("en", "it");
    }

    // Writes a one-line text file under the data folder and appends it to the window's queue, so a
    // batch start has an input and gets past the queue check to the model checks.
    void queue_text_file() {
        const fs::path text = fs::path(data_dir.path()) / "in" / "a.txt";
        fs::create_directories(text.parent_path());
        std::ofstream(text) << "the cat sleeps\n";
        window->append_paths({QString::fromStdString(text.string())});
    }

    // Asks a new ModelManager, not the window's own, for the snapshot folder of the opus-auto
    // repository for this pair. It returns "(none)" when there is no snapshot, so EXPECT_NE
    // against "(none)" proves that the files reached the disk.
    std::string snapshot_of(const std::string& source, const std::string& target) const {
        const auto snapshot = services::ModelManager().model_snapshot_dir(
            "opus-auto", TestLibrary::opus_repo_id(source, target));
        return snapshot.value_or("(none)");
    }
};

// The summary reads "[supported/targets supported, downloaded/supported downloaded]", and the
// downloaded part is left out when nothing is supported. For example, en to {de, fr, ja}: de is on
// disk, fr is only listed and ja has no pair, giving 2/3 supported, and of those two only de is
// downloaded, giving 1/2.
TEST_F(ModelDownloadTest, TheOpusSummaryCountsSupportedAndDownloadedTargets) {
    struct Case {
        std::string source;
        std::vector<std::string> targets;
        QString summary;
    };
    const Case cases[] = {
        {"en", {}, "[0/0 supported]"},
        {"en", {"ja"}, "[0/1 supported]"},
        {"en", {"de", "fr", "ja"}, "[2/3 supported, 1/2 downloaded]"},
        {"de", {"es"}, "[1/1 supported, 1/1 downloaded]"},  // both pivot steps on disk
        {"de", {"fr"}, "[1/1 supported, 0/1 downloaded]"},  // en->fr missing
        {"en", {"en"}, "[1/1 supported, 1/1 downloaded]"},  // nothing to translate
    };
    // The same window is reused for every case, so the summary must follow each new choice. The
    // failure message names the source and the target count to tell the cases apart.
    for (const auto& c : cases) {
        choose("opus-auto", c.source, c.targets);
        EXPECT_EQ(opus_item_text(), "OPUS-MT Auto " + c.summary) << c.source << " " << c.targets.size();
    }
}

// de to {fr, it, ja, en}: fr and it each go through the pivot de->en, and en needs de->en
// directly. The step de->en is therefore listed once and first, and ja, which no pair reaches, is
// dropped.
TEST_F(ModelDownloadTest, JobsForABatchRecordShareThePivotStepAndKnowWhatIsOnDisk) {
    BatchSettings record;
    record.model_name = "opus-auto";
    record.source_language = "de";
    record.target_languages = {"fr", "it", "ja", "en"};
    const std::vector<ModelDownloadJob> jobs = window->download_jobs_for_batch_settings(record);
    const std::vector<ModelDownloadJob> expected = {
        {"opus-auto", "", "de", "en"}, {"opus-auto", "", "en", "fr"}, {"opus-auto", "", "en", "it"}};
    EXPECT_EQ(jobs, expected) << "de->en once, ja skipped";
    EXPECT_EQ(window->existing_download_paths_for_jobs(jobs),
              std::vector<std::string>{snapshot_of("de", "en")});
    // Only the first job has a snapshot on disk, so the missing list keeps the other two in their
    // original order.
    EXPECT_EQ(window->missing_download_jobs(jobs), (std::vector<ModelDownloadJob>{expected[1], expected[2]}));
    EXPECT_EQ(window->download_repository_lines(jobs),
              (std::vector<std::string>{TestLibrary::opus_repo_id("de", "en"),
                                        TestLibrary::opus_repo_id("en", "fr"),
                                        TestLibrary::opus_repo_id("en", "it")}));

    // When no listed target can be served (only ja here, and the blank entry is not named), the
    // call raises instead of returning an empty list, and the message names the unreachable pair.
    record.target_languages = {"", "ja"};
    EXPECT_EQ(
        tolvane::testing::message_of([&] { window->download_jobs_for_batch_settings(record); }),
        "OPUS auto has no direct OPUS pair model for: de -> ja. Switch to M2M100 for multilingual coverage.");

    // M2M100 is one multilingual repository, so the whole record becomes a single job whatever the
    // targets are. It is missing because the fixture never puts that model on disk.
    record.model_name = "m2m100-418m-ctranslate2";
    const auto m2m = window->download_jobs_for_batch_settings(record);
    ASSERT_EQ(m2m.size(), 1u);
    EXPECT_EQ(m2m[0].repo_id, TestLibrary::m2m100_repo_id());
    EXPECT_EQ(window->missing_download_jobs(m2m), m2m);

    // The fields are in the order model, repository, source, target. A job with a source and a
    // target is labelled by its pair; otherwise the repository is used, trimmed of spaces, and the
    // model name is the last fallback.
    EXPECT_EQ(ModelDownloadWorker::job_label({"opus-auto", "", "de", "en"}), "de -> en");
    EXPECT_EQ(ModelDownloadWorker::job_label({"m", " owner/repo ", "", ""}), "owner/repo");
    EXPECT_EQ(ModelDownloadWorker::job_label({"custom-x", "", "", ""}), "custom-x");
}

// publish_opus_pair serves en->fr from the loopback hub. By the time the click returns, the busy
// dialog has run its worker to the end, because its texts and the final report box are already
// recorded.
TEST_F(ModelDownloadTest, AFinishedDownloadDropsTheCachesRefillsTheListAndReports) {
    publish_opus_pair("en", "fr");
    choose("opus-auto", "en", {"fr"});
    ASSERT_EQ(opus_item_text(), "OPUS-MT Auto [1/1 supported, 0/1 downloaded]");
    ASSERT_TRUE(window->install_model_button->isEnabled());

    window->install_model_button->click();

    ASSERT_EQ(dialogs.size(), 1u);
    const testing::BusyDialogSeen& dialog = dialogs[0];
    EXPECT_EQ(dialog.title, "Downloading model");
    EXPECT_EQ(dialog.heading, "Downloading model: opus-auto");
    EXPECT_EQ(dialog.progress, "Preparing download...");
    EXPECT_EQ(dialog.repository, "Repository: AUTO candidate repos");
    EXPECT_EQ(dialog.cancel, "Cancel");
    // The busy dialog offers no way to cancel while the worker runs.
    EXPECT_FALSE(dialog.cancel_enabled);
    EXPECT_EQ(dialog.minimum_width, 520);
    EXPECT_EQ(dialog.bar_maximum, 0) << "a busy indicator without a range";

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.icon, QMessageBox::Information);
    EXPECT_EQ(boxes[0].request.text, "Model download complete.");
    EXPECT_EQ(boxes[0].request.title, "Tolvane");
    EXPECT_EQ(boxes[0].progress_line, "Repository 1/1: en -> fr") << "an OPUS step names its pair";
    // The summary is recomputed after the download, and the selected model stays opus-auto even
    // though the list was refilled.
    EXPECT_EQ(opus_item_text(), "OPUS-MT Auto [1/1 supported, 1/1 downloaded]");
    EXPECT_EQ(window->selected_model_name(), "opus-auto");
    EXPECT_NE(snapshot_of("en", "fr"), "(none)");
    EXPECT_TRUE(wait_for_downloads());

    // A second click finds no missing jobs, so it reports that the model is already there and
    // opens no busy dialog.
    boxes.clear();
    window->install_model_button->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.text, "Model already available.");
    EXPECT_EQ(dialogs.size(), 1u) << "nothing is missing, so no download starts";
}

// The M2M100 repository is never published on the hub, so the worker fails with "repository not
// found".
TEST_F(ModelDownloadTest, AFailedDownloadShowsItsErrorAndRefillsNothing) {
    choose("m2m100-418m-ctranslate2", "en", {"de"});
    // A marker stored in the first combo item's data survives only if the list is not rebuilt, and
    // this checks that a failed download does not rebuild it.
    window->model_name_combo->setItemData(0, "not refilled", Qt::UserRole + 7);

    window->install_model_button->click();

    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].repository, "Repository: " + QString::fromStdString(TestLibrary::m2m100_repo_id()));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.icon, QMessageBox::Critical);
    EXPECT_EQ(boxes[0].request.text,
              "Model repository not found: " + QString::fromStdString(TestLibrary::m2m100_repo_id()));
    EXPECT_EQ(boxes[0].progress_line,
              "Repository 1/1: " + QString::fromStdString(TestLibrary::m2m100_repo_id()));
    EXPECT_EQ(window->model_name_combo->itemData(0, Qt::UserRole + 7).toString(), "not refilled");
    EXPECT_TRUE(wait_for_downloads());
}

// Eight listed-only targets exceed the question's limit: it shows the first six repository ids in
// target order and then "... and 2 more".
TEST_F(ModelDownloadTest, TheQuestionShowsSixRepositoriesAndCountsTheRest) {
    for (const char* target : {"nl", "pt", "sv", "da", "fi", "pl"}) library->list_opus_pair("en", target);
    // The pairs are added after the window exists, so the manifest is rewritten and the window
    // gets a new ModelManager that reads it.
    library->write_manifest();
    window->model_manager = std::make_shared<services::ModelManager>();  // reads the new pair list
    // Answering No to the question makes maybe_download_missing_models return false and start no
    // download.
    answer = QMessageBox::No;

    BatchSettings record = window->current_batch_settings();
    record.model_name = "opus-auto";
    record.source_language = "en";
    record.target_languages = {"fr", "it", "nl", "pt", "sv", "da", "fi", "pl"};
    EXPECT_FALSE(window->maybe_download_missing_models(record));

    ASSERT_EQ(boxes.size(), 1u);
    const MessageBoxRequest& question = boxes[0].request;
    EXPECT_EQ(question.icon, QMessageBox::Question);
    QStringList lines;
    for (const char* target : {"fr", "it", "nl", "pt", "sv", "da"})
        lines << QString::fromStdString(TestLibrary::opus_repo_id("en", target));
    EXPECT_EQ(question.text, "The selected model is not downloaded yet.\n\nDownload now?\n\n" +
                                 lines.join('\n') + "\n... and 2 more");
    EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(question.default_button, QMessageBox::Yes);
    EXPECT_EQ(question.button_texts.at(QMessageBox::Yes), "Yes");
    EXPECT_EQ(question.button_texts.at(QMessageBox::No), "No");
    EXPECT_TRUE(dialogs.empty()) << "declined: nothing downloads";

    boxes.clear();
    record.target_languages = {"ja"};
    // With only an unreachable target there is nothing to ask about, so an information box with
    // the pair error replaces the question, and the call still returns false.
    EXPECT_FALSE(window->maybe_download_missing_models(record));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.icon, QMessageBox::Information);
    EXPECT_EQ(
        boxes[0].request.text,
        "OPUS auto has no direct OPUS pair model for: en -> ja. Switch to M2M100 for multilingual coverage.");
}

// press_escape closes the busy dialog while the download is still running. The batch start then
// runs its validation with the model still missing, fails, and never creates a batch worker, but
// the download thread carries on and reports later.
TEST_F(ModelDownloadTest, ClosingTheBusyDialogAbandonsTheStartWhileTheDownloadEnds) {
    publish_opus_pair("en", "fr");
    queue_text_file();
    choose("opus-auto", "en", {"fr"});
    run_busy = press_escape;

    window->batch_toggle_button->click();

    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].request.icon, QMessageBox::Question);
    EXPECT_TRUE(boxes[0].request.text.endsWith(
        "\n\n" + QString::fromStdString(TestLibrary::opus_repo_id("en", "fr"))));
    EXPECT_EQ(boxes[1].request.icon, QMessageBox::Critical) << "the first validation stands";
    EXPECT_TRUE(boxes[1].request.text.startsWith("OPUS auto models are not downloaded yet"))
        << boxes[1].request.text.toStdString();
    EXPECT_EQ(window->batch_worker, nullptr);

    ASSERT_TRUE(wait_for_downloads());
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2].request.text, "Model download complete.") << "the download went on to its end";
    EXPECT_NE(snapshot_of("en", "fr"), "(none)");
    EXPECT_EQ(opus_item_text(), "OPUS-MT Auto [1/1 supported, 1/1 downloaded]");
}

// Here the question keeps the fixture's default answer. The download finishes inside the dialog,
// the start is validated again with the model on disk, and the batch worker is created.
TEST_F(ModelDownloadTest, AcceptingTheQuestionDownloadsAndTheBatchRuns) {
    publish_opus_pair("en", "fr");
    queue_text_file();
    choose("opus-auto", "en", {"fr"});

    window->batch_toggle_button->click();

    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].request.icon, QMessageBox::Question);
    EXPECT_EQ(boxes[1].request.text, "Model download complete.");
    EXPECT_NE(window->batch_worker, nullptr) << "validated again with the model on disk, the batch starts";
    // The loop waits up to 6000 × 10 ms, which is 60 seconds, for the batch to finish, so the
    // worker is gone before the fixture tears the window down.
    for (int i = 0; i < 6000 && window->batch_worker != nullptr; ++i) QTest::qWait(10);
    EXPECT_TRUE(wait_for_downloads());
}

// ---- Add Custom Model ------------------------------------------------------------------------

class AddCustomModelTest : public ModelDownloadTest {
protected:
    // Replaces the folder chooser and the label prompt with hooks that record what the window asks
    // and return chosen_folder and typed_label.
    void SetUp() override {
        ModelDownloadTest::SetUp();
        // Each title the folder chooser is called with is recorded, and the hook answers with
        // chosen_folder.
        window->dialog_hooks.choose_folder = [this](const QString& title) {
            folder_titles << title;
            return chosen_folder;
        };
        // Each prompt is recorded as "title|prompt|default text", so a test can see both the
        // wording and the label offered.
        window->dialog_hooks.ask_text = [this](const QString& title, const QString& prompt,
                                               const QString& text) {
            label_prompts << title + "|" + prompt + "|" + text;
            return typed_label;
        };
    }

    QString chosen_folder;
    // An empty optional answers the label prompt as Cancel.
    std::optional<QString> typed_label;
    QStringList folder_titles, label_prompts;
};

// The label offered is the folder name, and the typed label is trimmed before use. The model is
// copied into the library, so the catalog entry's local path holds model.bin while the chosen
// folder keeps its own copy.
TEST_F(AddCustomModelTest, AnImportedModelJoinsTheListAndNeedsNoDownload) {
    const fs::path folder = fs::path(data_dir.path()) / "outside" / "my-marian";
    tolvane::testing::write_model_folder(folder, tolvane::testing::minimal_model_files());
    chosen_folder = QString::fromStdString(folder.string());
    typed_label = "  My Marian  ";

    window->add_custom_model_button->click();

    EXPECT_EQ(folder_titles, QStringList{"Choose local CTranslate2 model folder"});
    EXPECT_EQ(label_prompts, QStringList{"Custom model label|Label|my-marian"});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.text, "Added custom model: My Marian");
    EXPECT_EQ(window->model_name_combo->currentText(), "My Marian");
    const std::string name = window->selected_model_name();
    EXPECT_NE(name, "opus-auto");
    const auto entry = window->model_manager->catalog_entry(name);
    ASSERT_TRUE(entry.local_path);
    EXPECT_TRUE(fs::exists(fs::path(*entry.local_path) / "model.bin")) << "copied into the library";
    EXPECT_TRUE(fs::exists(folder / "model.bin")) << "the chosen folder stays";

    boxes.clear();
    // Calling install_model_package directly, even with the button disabled, must report "already
    // available" without touching the hub. The request count taken before the call shows that no
    // request was made.
    const std::size_t requests = data_dir.hub().request_count();
    EXPECT_FALSE(window->install_model_button->isEnabled()) << "no repository to download from";
    window->install_model_package();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.text, "Model already available.");
    EXPECT_TRUE(dialogs.empty());
    EXPECT_EQ(data_dir.hub().request_count(), requests);
}

// A label of only spaces falls back to the folder name. An empty folder is refused before any
// label is asked for, and cancelling the label prompt adds no item and shows no box.
TEST_F(AddCustomModelTest, ABlankLabelTakesTheFolderNameAndABadFolderIsRefused) {
    const fs::path folder = fs::path(data_dir.path()) / "outside" / "plain-model";
    tolvane::testing::write_model_folder(folder, tolvane::testing::minimal_model_files());
    chosen_folder = QString::fromStdString(folder.string());
    typed_label = "   ";
    window->add_custom_model_button->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.text, "Added custom model: plain-model");
    EXPECT_EQ(window->model_name_combo->currentText(), "plain-model");

    boxes.clear();
    const int items = window->model_name_combo->count();
    const fs::path empty = fs::path(data_dir.path()) / "outside" / "empty";
    fs::create_directories(empty);
    chosen_folder = QString::fromStdString(empty.string());
    window->add_custom_model_button->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.icon, QMessageBox::Critical);
    EXPECT_TRUE(
        boxes[0].request.text.startsWith("Folder does not look like a usable CTranslate2 translation model"));
    // One prompt in total: the one from the first, successful import.
    EXPECT_EQ(label_prompts.size(), 1) << "no label is asked for a refused folder";

    boxes.clear();
    chosen_folder = QString::fromStdString(folder.string());
    typed_label.reset();  // Cancel in the label dialog
    window->add_custom_model_button->click();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(window->model_name_combo->count(), items);
}

}  // namespace
}  // namespace tolvane::app

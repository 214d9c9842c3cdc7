// Batch control: the output folder of a start, the progress area and the queue rows for known
// events and results, the end-of-batch boxes, and whole batches run from the window on a worker
// thread, completed, stopped during a job and cut short by closing the window.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidgetItem>
#include <QTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "support/fake_backend.h"
#include "support/test_library.h"
#include "tolvane/app/queue_table_widget.h"
#include "tolvane/app/workers.h"
#include "tolvane/services/batch_runner.h"
#include "tolvane/utils.h"
#include "window_fixture.h"

namespace tolvane::app {
namespace {

namespace fs = std::filesystem;
using testing::WindowTest;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Changes the working folder for the life of the object.
class ScopedWorkingFolder {
public:
    // The previous folder is captured before the change, so the destructor can restore it and
    // relative fallbacks made by one test do not leak into later tests.
    explicit ScopedWorkingFolder(const fs::path& folder) : previous_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~ScopedWorkingFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

class BatchTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Each box is recorded with the bar value, the job line and whether the worker is still
        // held at the moment it is shown, since the window changes these after the box returns.
        // Answering Ok means no question is ever answered Yes.
        window->dialog_hooks.message_box = [this](const MessageBoxRequest& box) {
            boxes.push_back(box);
            bar_at_box.push_back(window->batch_progress_bar->value());
            job_line_at_box.push_back(window->current_job_label->text());
            worker_held_at_box.push_back(window->batch_worker != nullptr);
            return QMessageBox::Ok;
        };
    }

    fs::path in_dir() const { return fs::path(data_dir.path()) / "in"; }

    // Names may contain subfolders ("docs/a.txt"), so the parent folders are created first; the
    // content is written in binary mode, unchanged.
    std::string make_file(const std::string& name, const std::string& content) {
        const fs::path path = in_dir() / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    // Waits for the worker to be released, which happens only after its thread has ended.
    bool wait_for_batch_end(std::chrono::seconds limit = std::chrono::seconds(60)) {
        // qWait runs the event loop, so queued worker signals are delivered while polling. The
        // result is false if the worker is still held at the deadline.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (window->batch_worker != nullptr && std::chrono::steady_clock::now() < deadline)
            QTest::qWait(10);
        return window->batch_worker == nullptr;
    }

    // Column 1 holds "language: stage" and column 2 the detail and output lines, as the tests
    // below check.
    QString cell(int row, int column) const { return window->queue_table->item(row, column)->text(); }

    std::vector<MessageBoxRequest> boxes;
    std::vector<int> bar_at_box;
    std::vector<QString> job_line_at_box;
    std::vector<bool> worker_held_at_box;
};

// ---- output folder -------------------------------------------------------------------------

TEST_F(BatchTest, OutputFolderFollowsTheModeAndFallsBack) {
    const std::string first = make_file("docs/a.txt", "Hello\n");
    const fs::path work = fs::path(data_dir.path()) / "work";
    fs::create_directories(work);
    // Fallback folders are resolved against the working folder, so it is moved to a known empty
    // folder for this test.
    const ScopedWorkingFolder working(work);
    const fs::path blocker = fs::path(data_dir.path()) / "blocker";
    // A plain file whose path is later used as a parent folder, so that no folder can be created
    // below it.
    std::ofstream(blocker) << "a file where a folder is wanted";

    BatchSettings settings;
    // The lambda changes the shared settings in place before each call, so every case sets both
    // the mode and the custom path.
    const auto output_for = [&](const std::string& mode, const std::string& custom,
                                const std::vector<std::string>& paths) {
        settings.output_mode = mode;
        settings.output_path = custom;
        return window->resolve_output_dir_for_files(paths, settings);
    };
    const std::string custom = (fs::path(data_dir.path()) / "custom" / "out").string();
    // A custom folder is created even when its parent folders do not exist yet.
    EXPECT_EQ(output_for("custom", custom, {first}), custom);
    EXPECT_TRUE(fs::is_directory(custom));
    // Custom mode with an empty path falls back to the folder of the first source file.
    EXPECT_EQ(output_for("custom", "", {first}), in_dir() / "docs") << "custom without a folder";
    EXPECT_EQ(output_for("same_folder", "", {first}), in_dir() / "docs");

    const fs::path export_dir = output_for("new_folder", "", {first});
    EXPECT_EQ(export_dir.parent_path(), in_dir() / "docs");
    EXPECT_TRUE(export_dir.filename().string().starts_with("tolvane_export_"));
    // Only the length is compared, against a sample name with a date and time stamp, since the
    // actual stamp depends on the clock.
    EXPECT_EQ(export_dir.filename().string().size(),
              std::string("tolvane_export_2026-12-14_17_15_24").size());
    EXPECT_TRUE(fs::is_directory(export_dir));
    // With no source paths there is no folder beside them, so the working folder is returned.
    EXPECT_EQ(output_for("same_folder", "", {}), fs::current_path()) << "no path: the working folder";

    // Beside a file that is really a plain file, no folder can be made: the working folder serves.
    const fs::path fallback = output_for("new_folder", "", {(blocker / "a.txt").string()});
    EXPECT_EQ(fallback.parent_path(), fs::current_path());
    EXPECT_TRUE(fallback.filename().string().starts_with("tolvane_export_"));
    EXPECT_TRUE(fs::is_directory(fallback));

    // And when the working folder holds a file of that name, the session folder does.
    std::ofstream(work / "reports") << "taken";
    // The custom path cannot be made below the blocker, and work/reports is a file, so both
    // fallbacks fail and the session temp folder is used.
    const fs::path last = output_for("custom", (blocker / "reports").string(), {first});
    EXPECT_EQ(last, fs::path(session_temp_dir()) / "reports");
    EXPECT_TRUE(fs::is_directory(last));
}

TEST_F(BatchTest, AStartThatFailsValidationMakesNoOutputFolder) {
    const std::string first = make_file("a.txt", "Hello\n");
    const fs::path custom = fs::path(data_dir.path()) / "custom" / "out";
    window->append_paths({QString::fromStdString(first)});
    // With no target language selected, validation fails before any folder would be made.
    window->clear_target_language_selection();
    window->dialog_hooks.choose_folder = [&](const QString&) {
        return QString::fromStdString(custom.string());
    };
    // Only the two modes that create a folder are checked; same_folder creates nothing anyway.
    for (const char* mode : {"new_folder", "custom"}) {
        window->output_mode_combo->setCurrentIndex(window->output_mode_combo->findData(mode));
        boxes.clear();
        window->batch_toggle_button->click();

        ASSERT_EQ(boxes.size(), 1u) << mode;
        EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(boxes[0].title, "Tolvane");
        EXPECT_EQ(boxes[0].text, "Select at least one target language.");
        EXPECT_EQ(window->batch_worker, nullptr);
        EXPECT_TRUE(window->output_dirs_by_source.empty()) << "no run, no remembered folders";
    }
    std::vector<std::string> left_behind;
    // Only the source remains in the input folder afterwards, so no export folder was created
    // beside it.
    for (const auto& entry : fs::directory_iterator(in_dir()))
        left_behind.push_back(entry.path().filename().string());
    EXPECT_EQ(left_behind, std::vector<std::string>{"a.txt"});
    // The custom folder's parent is checked, so not even an intermediate folder was created.
    EXPECT_FALSE(fs::exists(custom.parent_path()));
}

TEST_F(BatchTest, AnEmptyQueueOnlyWarns) {
    window->batch_toggle_button->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes[0].text, "Add at least one supported file or folder first.");
    EXPECT_TRUE(window->output_dirs_by_source.empty());
}

// ---- progress, rows and the end of a batch -------------------------------------------------

services::FileProgressPayload event(std::string path, int job_index, int job_count, std::string stage,
                                    double progress, std::optional<int> current = std::nullopt,
                                    std::optional<int> total = std::nullopt, std::string detail = "") {
    // Target language "de" and job type "Text" are fixed, so each case varies only the path,
    // counts, stage, progress and line detail.
    services::FileProgressPayload payload;
    payload.file_path = std::move(path);
    payload.job_index = job_index;
    payload.job_count = job_count;
    payload.target_language = "de";
    payload.job_type = "Text";
    payload.stage = std::move(stage);
    payload.progress = progress;
    payload.current = current;
    payload.total = total;
    payload.detail = std::move(detail);
    return payload;
}

FileJobResult result(std::string source, std::string target, bool success, std::string output,
                     std::string message) {
    FileJobResult r;
    r.source_path = std::move(source);
    r.target_language = std::move(target);
    r.success = success;
    r.output_path = std::move(output);
    r.message = std::move(message);
    return r;
}

TEST_F(BatchTest, ProgressEventsSetTheBarAndTheFourLines) {
    const std::string a = make_file("notes.txt", "Hello\n");
    window->append_paths({QString::fromStdString(a)});
    struct Case {
        services::FileProgressPayload payload;
        int bar;
        QString job, status, progress, type;
    };
    // With an empty path, stage and type, the lines fall back to "-" and "Running".
    auto no_stage = event("", 0, 0, "", 0.3);
    no_stage.job_type = "";
    auto beyond = event(a, 7, 6, "Translating text", 1.7);
    // Bar = (job_index - 1 + clamped progress) / job_count. For 4/6 at 0.5: 3.5 / 6 gives 58. For
    // 1/3 at 0.9: 0.9 / 3 gives 30, because the bar uses the progress value, not current/total.
    // For 2/2 at -4: progress clamps to 0, giving 1 / 2 = 50. For 7/6 at 1.7 the result is capped
    // at 100. A job count of 0 gives 0.
    const Case cases[] = {
        {event(a, 4, 6, "Translating text", 0.5), 58, "Current job: 4/6  notes.txt -> de",
         "Status: Translating text", "Progress: 50%", "Type: Text"},
        {event(a, 1, 3, "Translating text", 0.9, 3, 10, "Line 3/10"), 30, "Current job: 1/3  notes.txt -> de",
         "Status: Translating text (Line 3/10)", "Progress: 3/10", "Type: Text"},
        {event(a, 1, 2, "Preparing", 0.02, std::nullopt, std::nullopt, "Preparing translation job"), 1,
         "Current job: 1/2  notes.txt -> de", "Status: Preparing (Preparing translation job)", "Progress: 2%",
         "Type: Text"},
        {no_stage, 0, "Current job: 0/0  - -> de", "Status: Running", "Progress: 30%", "Type: -"},
        {event(a, 2, 2, "Failed", -4.0), 50, "Current job: 2/2  notes.txt -> de", "Status: Failed",
         "Progress: 0%", "Type: Text"},
        {beyond, 100, "Current job: 7/6  notes.txt -> de", "Status: Translating text", "Progress: 100%",
         "Type: Text"},
    };
    for (const auto& c : cases) {
        // The cursor is moved away from the start before each event, to show that every update
        // puts it back at 0.
        window->current_stage_label->setCursorPosition(5);
        window->on_batch_progress(c.payload);
        EXPECT_EQ(window->batch_progress_bar->value(), c.bar) << c.status.toStdString();
        EXPECT_EQ(window->current_job_label->text(), c.job);
        EXPECT_EQ(window->current_stage_label->text(), c.status);
        EXPECT_EQ(window->current_stage_label->cursorPosition(), 0);
        EXPECT_EQ(window->current_page_label->text(), c.progress);
        EXPECT_EQ(window->current_type_label->text(), c.type);
    }
}

TEST_F(BatchTest, RowsShowTheLiveStageAndCollectTheResultLinesInJobOrder) {
    const std::string a = make_file("a.txt", "Hello\n");
    const std::string b = make_file("b.txt", "Hello\n");
    window->append_paths({QString::fromStdString(a), QString::fromStdString(b)});
    // Row 1 is given text from an earlier run, to show that it survives until b.txt's own first
    // event.
    window->queue_table->setItem(1, 2, TolvaneApp::make_table_item("from the last run"));

    auto first = event(a, 1, 4, "Translating text", 0.5, 1, 2, "Line 1/2");
    window->on_batch_progress(first);
    EXPECT_EQ(cell(0, 1), "de: Translating text");
    EXPECT_EQ(cell(0, 2), "Line 1/2");
    auto no_detail = event(a, 1, 4, "Translating text", 0.6);
    window->on_batch_progress(no_detail);
    // A detail-less event updates the stage in column 1 but leaves column 2 as it was.
    EXPECT_EQ(cell(0, 2), "Line 1/2") << "an event without a detail leaves the cell";
    window->on_batch_status(1, 4, result(a, "de", true, "/out/a_de.txt", "OK"));
    EXPECT_EQ(cell(0, 1), "de: OK");
    EXPECT_EQ(cell(0, 2), "/out/a_de.txt");

    auto second = event(a, 2, 4, "Translating text", 0.5, 1, 2, "Line 1/2");
    second.target_language = "fr";
    window->on_batch_progress(second);
    EXPECT_EQ(cell(0, 1), "fr: Translating text");
    // A new job of the same file shows its live detail first, then the outputs collected from the
    // file's earlier jobs.
    EXPECT_EQ(cell(0, 2), "Line 1/2\n/out/a_de.txt");
    window->on_batch_status(2, 4,
                            result(a, "fr", false, "/out/a_fr.txt",
                                   "Batch cancelled by user (kept partial output: "
                                   "/out/a_fr.txt)"));
    // A failure that still names an output file counts as "Partial"; its output joins the list,
    // and the message follows.
    EXPECT_EQ(cell(0, 1), "fr: Partial");
    EXPECT_EQ(cell(0, 2),
              "/out/a_de.txt\n/out/a_fr.txt\nBatch cancelled by user (kept partial output: /out/a_fr.txt)");

    EXPECT_EQ(cell(1, 2), "from the last run") << "a row keeps its texts until its own file's first event";
    window->on_batch_status(3, 4, result(b, "de", false, "", "Model not downloaded locally: x/y"));
    // A failure without an output shows "Failed", and column 2 holds only the message.
    EXPECT_EQ(cell(1, 1), "de: Failed");
    EXPECT_EQ(cell(1, 2), "Model not downloaded locally: x/y");

    // Both signals name a path that has no row, so they must be ignored without adding one.
    window->on_batch_progress(event("/not/queued.txt", 4, 4, "Done", 1.0));
    window->on_batch_status(4, 4, result("/not/queued.txt", "de", true, "/out/x.txt", "OK"));
    EXPECT_EQ(window->queue_table->rowCount(), 2) << "events of a file without a row change no row";
}

TEST_F(BatchTest, EndOfBatchBoxesAndLines) {
    // With partial set, only the first failure names an output file; the others have none.
    const auto failures = [](int count, bool partial) {
        std::vector<FileJobResult> results;
        for (int i = 1; i <= count; ++i)
            results.push_back(result("/in/f" + std::to_string(i) + ".txt", "de", false,
                                     partial && i == 1 ? "/out/f1_de.txt" : "",
                                     "failure " + std::to_string(i)));
        return results;
    };

    // Ten failures after two successes: the first eight are listed.
    std::vector<FileJobResult> results = {result("/in/ok.txt", "de", true, "/out/ok_de.txt", "OK"),
                                          result("/in/ok.txt", "fr", true, "/out/ok_fr.txt", "OK")};
    // Two successes plus ten failures make twelve results. The box lists only the first eight
    // failures, and "partial output for 1" counts the one failure that has an output path.
    for (auto& failure : failures(10, true)) results.push_back(failure);
    window->current_batch_total_jobs = 12;
    window->on_batch_finished(results);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(
        boxes[0].text,
        "Completed 2/12 jobs successfully.\nKept partial output for 1 failed job(s).\n\n"
        "f1.txt [de]: failure 1\nf2.txt [de]: failure 2\nf3.txt [de]: failure 3\nf4.txt [de]: failure 4\n"
        "f5.txt [de]: failure 5\nf6.txt [de]: failure 6\nf7.txt [de]: failure 7\nf8.txt [de]: failure 8");
    EXPECT_EQ(window->current_stage_label->text(), "Status: finished with partial errors");
    EXPECT_EQ(window->current_job_label->text(), "Current job: 12/12");
    EXPECT_EQ(window->batch_progress_bar->value(), 100);
    // The job total is cleared once the batch ends, ready for the next start.
    EXPECT_EQ(window->current_batch_total_jobs, 0);

    // The total is 1 but two results arrive, so the denominator rises to 2 ("0/2").
    window->current_batch_total_jobs = 1;
    window->on_batch_finished(failures(2, false));
    EXPECT_EQ(boxes[1].text,
              "Completed 0/2 jobs successfully.\n\nf1.txt [de]: failure 1\nf2.txt [de]: failure 2")
        << "the job total grows to the number of results";
    EXPECT_EQ(window->current_stage_label->text(), "Status: finished with errors");

    // This line is set beforehand, to show that a complete batch keeps the last event's progress
    // line.
    window->current_page_label->setText("Progress: 3/3");
    window->current_batch_total_jobs = 2;
    window->on_batch_finished({result("/in/a.txt", "de", true, "/out/a_de.txt", "OK"),
                               result("/in/a.txt", "fr", true, "/out/a_fr.txt", "OK")});
    EXPECT_EQ(boxes.size(), 2u) << "a complete batch shows no box";
    EXPECT_EQ(window->current_stage_label->text(), "Status: complete");
    EXPECT_EQ(window->current_job_label->text(), "Current job: 2/2 completed");
    EXPECT_EQ(window->current_page_label->text(), "Progress: 3/3") << "the last event's line stays";
    // No results with a total of 0 means no job ran, so the job line shows "idle".
    window->on_batch_finished({});
    EXPECT_EQ(window->current_job_label->text(), "Current job: idle");

    // Stopped during the first of three jobs, that job's partial output kept.
    window->cancel_event->set();
    window->current_batch_total_jobs = 3;
    window->on_batch_finished({result("/in/a.txt", "de", false, "/out/a_de.txt",
                                      "Batch cancelled by user (kept partial output: /out/a_de.txt)")});
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2].text,
              "Batch stopped.\n\nCompleted 0/3 job(s) before stop.\nKept partial output for 1 job(s).");
    EXPECT_EQ(bar_at_box[2], 33);
    EXPECT_EQ(job_line_at_box[2], "Current job: 1/3");
    EXPECT_EQ(window->batch_progress_bar->value(), 0);
    EXPECT_EQ(window->current_page_label->text(), "Progress: 0%");
    EXPECT_EQ(window->current_stage_label->text(), "Status: stopped");

    // The cancel flag is still set from above, and with no result there is no box, so the job line
    // shows "0/3".
    window->current_batch_total_jobs = 3;
    window->on_batch_finished({});
    EXPECT_EQ(boxes.size(), 3u) << "a stop before any result shows no box";
    EXPECT_EQ(window->current_stage_label->text(), "Status: stopped");
    EXPECT_EQ(window->current_job_label->text(), "Current job: 0/3");
}

TEST_F(BatchTest, StopSetsTheFlagAndTheStoppingLines) {
    // Values are set first so that stop_batch visibly resets the bar, the lines and the cursor.
    window->current_stage_label->setCursorPosition(3);
    window->batch_progress_bar->setValue(40);
    window->stop_batch();
    EXPECT_TRUE(window->cancel_event->is_set());
    EXPECT_EQ(window->batch_progress_bar->value(), 0);
    EXPECT_EQ(window->current_stage_label->text(), "Status: stopping...");
    EXPECT_EQ(window->current_stage_label->cursorPosition(), 0);
    EXPECT_EQ(window->current_page_label->text(), "Progress: 0%");
}

// ---- whole batches on the worker thread -----------------------------------------------------

class WholeBatchTest : public BatchTest {
protected:
    void SetUp() override {
        BatchTest::SetUp();
        library = std::make_unique<tolvane::testing::TestLibrary>(data_dir.path());
        // en-de and en-fr are installed; en-es is only listed, and no ja pair exists, which the
        // warning test relies on.
        en_de = library->add_opus_pair("en", "de", tolvane::testing::EN_DE_WORDS());
        en_fr = library->add_opus_pair("en", "fr", tolvane::testing::EN_FR_WORDS());
        library->list_opus_pair("en", "es");
        library->write_manifest();
    }

    void choose_targets(const std::vector<std::string>& codes) {
        // The targets are set through a settings record, and the assertion checks that the form
        // shows them in the same order.
        BatchSettings record = window->current_batch_settings();
        record.target_languages = codes;
        window->apply_settings_to_form(record);
        ASSERT_EQ(window->selected_target_languages(), codes);
    }

    // Jobs translate through a stand-in model that holds each text until the batch is stopped.
    void hold_translations_until_stopped() {
        // The lambda holds the cancel event by shared pointer, so it outlives the window in the
        // close test. The entered flag tells the test that a job has reached translation.
        std::shared_ptr<CancelEvent> cancel = window->cancel_event;
        held.set_translator([cancel, entered = entered](const tolvane::testing::FakeBackendCall& call) {
            entered->store(true);
            while (!cancel->is_set()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return call.text;
        });
        // Every runner built by the window uses the held backend instead of the installed models.
        window->batch_runner_factory = [this](const BatchSettings& settings,
                                              const std::vector<std::string>& files,
                                              const std::string& output_dir) {
            return std::make_unique<services::BatchRunner>(settings, files, output_dir,
                                                           services::JobDependencies{held.factory()});
        };
    }

    bool wait_until_translating() {
        // Polls for about 30 seconds (6000 rounds of 5 ms), running the event loop between checks.
        for (int i = 0; i < 6000 && !entered->load(); ++i) QTest::qWait(5);
        return entered->load();
    }

    std::unique_ptr<tolvane::testing::TestLibrary> library;
    tolvane::testing::WordModelFolder en_de, en_fr;
    tolvane::testing::FakeBackendFactory held;
    std::shared_ptr<std::atomic<bool>> entered = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(WholeBatchTest, TextAndJsonIntoTwoTargets) {
    const auto documents = tolvane::testing::test_documents("en");
    const std::string text = make_file("a.txt", documents[0].second);
    const std::string json = make_file("b.json", documents[2].second);
    // The folder is queued, so two files in two targets make four jobs.
    window->append_paths({QString::fromStdString(in_dir().string())});
    choose_targets({"de", "fr"});

    window->batch_toggle_button->click();
    // These lines are set synchronously by the click, before any worker event arrives.
    EXPECT_EQ(window->current_job_label->text(), "Current job: starting");
    EXPECT_EQ(window->current_stage_label->text(), "Status: preparing batch");
    EXPECT_EQ(window->current_page_label->text(), "Progress: -");
    EXPECT_EQ(window->current_type_label->text(), "Type: -");
    EXPECT_EQ(window->batch_toggle_button->toolTip(), "Stop");
    EXPECT_EQ(window->current_batch_total_jobs, 4);
    ASSERT_TRUE(wait_for_batch_end());

    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text.toStdString());
    // Both sources share one export folder, made beside them in the input folder.
    const fs::path out = window->output_dirs_by_source.at(text);
    EXPECT_EQ(out.parent_path(), in_dir());
    EXPECT_EQ(window->output_dirs_by_source.at(json), out.string());
    EXPECT_EQ(read_text(out / "a_de.txt"),
              en_de.translation("the cat sleeps") + "\n" + en_de.translation("hello world") + "\n");
    EXPECT_EQ(read_text(out / "a_fr.txt"),
              en_fr.translation("the cat sleeps") + "\n" + en_fr.translation("hello world") + "\n");
    const Json french = Json::parse(read_text(out / "b_fr.json"));
    EXPECT_EQ(french["title"], en_fr.translation("hello world"));
    EXPECT_EQ(french["items"][1], en_fr.translation("the dog runs"));
    EXPECT_TRUE(fs::exists(out / "b_de.json"));

    // The fr job runs after de for each file, so the row shows fr, and column 2 lists both outputs
    // in job order.
    EXPECT_EQ(cell(0, 1), "fr: OK");
    EXPECT_EQ(cell(0, 2),
              QString::fromStdString((out / "a_de.txt").string() + "\n" + (out / "a_fr.txt").string()));
    EXPECT_EQ(cell(1, 1), "fr: OK");
    EXPECT_EQ(cell(1, 2),
              QString::fromStdString((out / "b_de.json").string() + "\n" + (out / "b_fr.json").string()));
    EXPECT_EQ(window->batch_progress_bar->value(), 100);
    EXPECT_EQ(window->current_stage_label->text(), "Status: complete");
    EXPECT_EQ(window->current_job_label->text(), "Current job: 4/4 completed");
    EXPECT_EQ(window->current_page_label->text(), "Progress: 100%") << "the last event's line";
    // b.json's fr job is the last job, so the type line shows JSON.
    EXPECT_EQ(window->current_type_label->text(), "Type: JSON");
    EXPECT_EQ(window->batch_toggle_button->toolTip(), "Start Batch");
    EXPECT_EQ(window->current_batch_total_jobs, 0);
    EXPECT_EQ(window->findChildren<BatchWorker*>().size(), 0u)
        << "the worker is released once its thread ended";
    EXPECT_EQ(read_text(text), documents[0].second) << "the source is untouched";
}

TEST_F(WholeBatchTest, SameFolderModeRemembersEachSourcesOwnFolder) {
    const std::string a = make_file("one/a.txt", "the cat sleeps\n");
    const std::string b = make_file("two/b.txt", "hello world\n");
    const fs::path link = fs::path(data_dir.path()) / "linked";
    // The second file is queued through a symlinked folder; same_folder mode must record the
    // canonical folder it really lies in.
    fs::create_directory_symlink(in_dir() / "two", link);
    window->append_paths({QString::fromStdString(a), QString::fromStdString((link / "b.txt").string())});
    window->output_mode_combo->setCurrentIndex(window->output_mode_combo->findData("same_folder"));
    choose_targets({"de"});
    window->batch_toggle_button->click();
    ASSERT_TRUE(wait_for_batch_end());
    EXPECT_EQ(window->output_dirs_by_source.at(a), fs::canonical(in_dir() / "one").string());
    EXPECT_EQ(window->output_dirs_by_source.at((link / "b.txt").string()),
              fs::canonical(in_dir() / "two").string());
    EXPECT_TRUE(fs::exists(in_dir() / "one" / "a_de.txt"));
}

TEST_F(WholeBatchTest, TheRunGoesIntoTheFallbackFolderMadeAtItsStart) {
    // The custom folder lies below a plain file; the folder of that name in the working folder
    // takes the run, and the runner writes there.
    const std::string a = make_file("a.txt", "the cat sleeps\n");
    const fs::path work = fs::path(data_dir.path()) / "work";
    fs::create_directories(work);
    const ScopedWorkingFolder working(work);
    std::ofstream(fs::path(data_dir.path()) / "blocker") << "a file where a folder is wanted";
    window->append_paths({QString::fromStdString(a)});
    const QString custom =
        QString::fromStdString((fs::path(data_dir.path()) / "blocker" / "reports").string());
    window->dialog_hooks.choose_folder = [custom](const QString&) { return custom; };
    window->output_mode_combo->setCurrentIndex(window->output_mode_combo->findData("custom"));
    choose_targets({"de"});
    window->batch_toggle_button->click();
    ASSERT_TRUE(wait_for_batch_end());
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text.toStdString());
    // The run writes into the fallback folder chosen at the start (work/reports), not into the
    // unreachable custom path.
    EXPECT_EQ(window->output_dirs_by_source.at(a), (work / "reports").string());
    EXPECT_EQ(read_text(work / "reports" / "a_de.txt"), en_de.translation("the cat sleeps") + "\n");
}

TEST_F(WholeBatchTest, WarningsShowAndTheReadyTargetsRun) {
    make_file("a.txt", "the cat sleeps\n");
    window->append_paths({QString::fromStdString(in_dir().string())});
    choose_targets({"de", "es", "ja"});
    window->batch_toggle_button->click();
    // Two boxes appear: a download question for es, declined by the hook's Ok, then the notice
    // about the targets left out.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Question) << "es can be downloaded; the answer is not Yes";
    boxes.erase(boxes.begin());
    EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(
        boxes[0].text,
        "OPUS auto models are not downloaded yet for 1 target languages: es. Proceeding with the 1 ready "
        "target languages only unless you download more models first.\n"
        "OPUS auto has no direct or English-pivot model for 1 target languages: ja. Use M2M100 for broad "
        "multilingual batches. Proceeding with the available OPUS target languages only.");
    // es (not downloaded) and ja (no model) are dropped, leaving one job.
    EXPECT_EQ(window->current_batch_total_jobs, 1) << "one file times the one ready target";
    ASSERT_TRUE(wait_for_batch_end());
    // After the first box is erased only the notice remains; a successful run adds no further box.
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(cell(0, 1), "de: OK");
    EXPECT_EQ(window->current_job_label->text(), "Current job: 1/1 completed");
}

TEST_F(WholeBatchTest, AStopDuringAJobKeepsItsPartialOutput) {
    make_file("a.txt", "the cat sleeps\nhello world\n");
    make_file("b.txt", "the dog runs\n");
    window->append_paths({QString::fromStdString(in_dir().string())});
    choose_targets({"de", "fr"});
    const fs::path out = fs::path(data_dir.path()) / "custom";
    window->dialog_hooks.choose_folder = [&](const QString&) { return QString::fromStdString(out.string()); };
    window->output_mode_combo->setCurrentIndex(window->output_mode_combo->findData("custom"));
    fs::create_directories(out);
    // Where job 1 writes when outputs may replace files: what is there counts as its partial output.
    std::ofstream(out / "a_de.txt") << "from an earlier run";
    window->overwrite_check->setChecked(true);
    hold_translations_until_stopped();

    window->batch_toggle_button->click();
    ASSERT_TRUE(wait_until_translating());
    // The second click on the toggle button stops the batch instead of starting one, because a
    // worker is running.
    window->batch_toggle_button->click();  // the thread runs, so this stops
    EXPECT_TRUE(window->cancel_event->is_set());
    EXPECT_EQ(window->current_stage_label->text(), "Status: stopping...");
    EXPECT_EQ(window->current_page_label->text(), "Progress: 0%");
    ASSERT_TRUE(wait_for_batch_end());

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes[0].text,
              "Batch stopped.\n\nCompleted 0/4 job(s) before stop.\nKept partial output for 1 job(s).");
    // Bar 25 is one job of four, captured while the box was shown.
    EXPECT_EQ(bar_at_box[0], 25);
    EXPECT_EQ(job_line_at_box[0], "Current job: 1/4");
    EXPECT_TRUE(worker_held_at_box[0]) << "the worker outlives the slot of its last signal";
    EXPECT_EQ(window->batch_progress_bar->value(), 0);
    EXPECT_EQ(window->current_page_label->text(), "Progress: 0%");
    EXPECT_EQ(window->current_stage_label->text(), "Status: stopped");
    const QString partial = QString::fromStdString((out / "a_de.txt").string());
    EXPECT_EQ(cell(0, 1), "de: Partial");
    EXPECT_EQ(cell(0, 2), partial + "\nBatch cancelled by user (kept partial output: " + partial + ")");
    EXPECT_EQ(cell(1, 1), "Queued") << "the second file never started";
    // The stopped job never wrote, so the earlier content stays.
    EXPECT_EQ(read_text(out / "a_de.txt"), "from an earlier run");
    EXPECT_EQ(window->batch_toggle_button->toolTip(), "Start Batch");
}

TEST_F(WholeBatchTest, ClosingTheWindowDuringAJobStopsTheBatchAndWaitsForIt) {
    make_file("a.txt", "the cat sleeps\nhello world\n");
    window->append_paths({QString::fromStdString(in_dir().string())});
    choose_targets({"de"});
    hold_translations_until_stopped();
    window->batch_toggle_button->click();
    ASSERT_TRUE(wait_until_translating());
    const std::shared_ptr<CancelEvent> cancel = window->cancel_event;
    // The output folder is recorded at the start, before any job wrote.
    const fs::path out = window->output_dirs_by_source.begin()->second;

    window->close();
    // Destroying the window sets the cancel flag and waits for the worker thread.
    window.reset();  // returns only once the worker thread has ended
    EXPECT_TRUE(cancel->is_set());
    EXPECT_FALSE(fs::exists(out / "a_de.txt")) << "the job was stopped before it wrote";
    // The export folder stayed empty, so it is removed.
    EXPECT_FALSE(fs::exists(out)) << "the export folder that stayed empty is gone";
    QTest::qWait(20);  // signals the ended thread had queued find no window and change nothing
}

TEST_F(WholeBatchTest, RepeatedNamesGiveOneOutputEachAndTheNextRunQueuesNoneOfThem) {
    for (const auto& [name, text] : {std::pair{"one/__init__.py", "x = 1\n"},
                                     {"two/__init__.py", "y = 2\n"},
                                     {"one/README.md", "the cat sleeps\n"},
                                     {"two/README.md", "hello world\n"}})
        make_file(name, text);
    window->append_paths({QString::fromStdString(in_dir().string())});
    choose_targets({"de"});
    window->batch_toggle_button->click();
    ASSERT_TRUE(wait_for_batch_end());
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text.toStdString());

    // The export folder lies beside the first queued file, inside the queued folder.
    const fs::path out = window->output_dirs_by_source.at(window->queue_paths.front());
    EXPECT_EQ(out.parent_path(), in_dir() / "one");
    std::set<QString> written;
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(cell(row, 1), "de: OK");
        EXPECT_TRUE(fs::is_regular_file(cell(row, 2).toStdString())) << cell(row, 2).toStdString();
        written.insert(cell(row, 2));
    }
    // Repeated output names get a " (2)" suffix, and the leading and trailing underscores of
    // "__init__" are dropped.
    EXPECT_EQ(written, (std::set<QString>{QString::fromStdString((out / "init_de.py").string()),
                                          QString::fromStdString((out / "init_de (2).py").string()),
                                          QString::fromStdString((out / "README_de.md").string()),
                                          QString::fromStdString((out / "README_de (2).md").string())}));
    // The suffixed file holds "two"'s content, so "one"'s files ran first.
    EXPECT_EQ(read_text(out / "init_de (2).py"), "y = 2\n");

    const std::vector<std::string> queued = window->queue_paths;
    window->clear_queue();
    // The input folder is queued again after the run; the export folder inside it must add no
    // paths.
    window->append_paths({QString::fromStdString(in_dir().string())});
    EXPECT_EQ(window->queue_paths, queued) << "the first run's outputs are not sources of the next";
}

TEST_F(WholeBatchTest, ABatchWhoseJobsAllFailLeavesNoExportFolder) {
    // Invalid JSON makes both jobs fail.
    const std::string broken = make_file("broken.json", "{ not json");
    window->append_paths({QString::fromStdString(broken)});
    choose_targets({"de", "fr"});
    window->batch_toggle_button->click();
    ASSERT_TRUE(wait_for_batch_end());
    ASSERT_EQ(boxes.size(), 1u) << "the box that lists the failures";
    EXPECT_EQ(cell(0, 1), "fr: Failed");
    // The folder is still recorded for the source even though it no longer exists.
    const fs::path out = window->output_dirs_by_source.at(broken);
    EXPECT_EQ(out.parent_path(), in_dir());
    // No job wrote, so the export folder is removed at the end.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(read_text(broken), "{ not json");
}

}  // namespace
}  // namespace tolvane::app

#pragma once
// A window over a test model library for the download tests: every box is recorded (a question is
// answered with `answer`), and every busy dialog is recorded and then run by `run_busy`, which
// waits in it by default.

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "support/test_library.h"
#include "tolvane/app/download_dialog.h"
#include "tolvane/app/workers.h"
#include "window_fixture.h"

namespace tolvane::app::testing {

// What a busy dialog showed when it started to wait.
struct BusyDialogSeen {
    QString title, heading, progress, repository, cancel;
    bool cancel_enabled = true;
    int minimum_width = 0;
    int bar_maximum = -1;
};

// A box and the busy dialog's progress line at the moment it showed.
struct BoxSeen {
    MessageBoxRequest request;
    QString progress_line;
};

class DownloadWindowTest : public ::testing::Test {
protected:
    // Fills the library before the window is built; the window reads its pair list at once.
    virtual void fill_library() {}

    void SetUp() override {
        library = std::make_unique<tolvane::testing::TestLibrary>(data_dir.path());
        fill_library();
        library->write_manifest();
        window = std::make_unique<TolvaneApp>();
        window->dialog_hooks.message_box = [this](const MessageBoxRequest& request) {
            boxes.push_back({request, busy ? busy->progress_label->text() : QString()});
            return request.icon == QMessageBox::Question ? answer : QMessageBox::Ok;
        };
        window->dialog_hooks.run_busy_dialog = [this](QDialog& dialog) {
            auto& shown = dynamic_cast<DownloadBusyDialog&>(dialog);
            busy = &shown;
            dialogs.push_back({shown.windowTitle(), shown.heading_label->text(), shown.progress_label->text(),
                               shown.repository_label->text(), shown.cancel_button->text(),
                               shown.cancel_button->isEnabled(), shown.minimumWidth(),
                               shown.busy_bar->maximum()});
            return run_busy(shown);
        };
        window->show();
        QTest::qWait(10);  // the zero-delay timer of construction
    }

    void TearDown() override { window.reset(); }

    // Sets the form as a user would: model, source and targets.
    void choose(const std::string& model, const std::string& source,
                const std::vector<std::string>& targets) {
        BatchSettings record = window->current_batch_settings();
        record.model_name = model;
        record.source_language = source;
        record.target_languages = targets;
        window->apply_settings_to_form(record);
        ASSERT_EQ(window->selected_model_name(), model);
        ASSERT_EQ(window->selected_target_languages(), targets);
        // A manifest without these pairs has the hub listed; its answer is part of the choice.
        ASSERT_TRUE(wait_for_pair_listing(*window));
    }

    // Publishes the preferred OPUS repository of the pair on the fake hub.
    void publish_opus_pair(const std::string& source, const std::string& target) {
        tolvane::testing::FakeRepository repository;
        repository.files = tolvane::testing::minimal_model_files();
        data_dir.hub().add_repository(tolvane::testing::TestLibrary::opus_repo_id(source, target),
                                      std::move(repository));
    }

    // Waits until every download worker has been released, which follows the end of its thread.
    bool wait_for_downloads(std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        const auto running = [this] { return !window->findChildren<DownloadWorker*>().empty(); };
        while (running() && std::chrono::steady_clock::now() < deadline) QTest::qWait(10);
        return !running() && window->model_download_worker == nullptr &&
               window->ocr_download_worker == nullptr;
    }

    QString opus_item_text() const { return window->model_name_combo->itemText(0); }

    // Closes the dialog with Escape as soon as it shows, before the worker can report.
    static int press_escape(DownloadBusyDialog& dialog) {
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        return dialog.result();
    }

    ScopedDataDir data_dir;
    std::unique_ptr<tolvane::testing::TestLibrary> library;
    std::unique_ptr<TolvaneApp> window;
    QMessageBox::StandardButton answer = QMessageBox::Yes;
    std::function<int(DownloadBusyDialog&)> run_busy = [](DownloadBusyDialog& dialog) {
        return dialog.exec();
    };
    QPointer<DownloadBusyDialog> busy;
    std::vector<BoxSeen> boxes;
    std::vector<BusyDialogSeen> dialogs;
};

}  // namespace tolvane::app::testing

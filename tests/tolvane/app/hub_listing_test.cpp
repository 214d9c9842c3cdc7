// The window and a model hub that cannot be listed: a hub that takes the request and never
// answers leaves the event loop turning, and a hub that cannot be reached is named as such in the
// model summary and in Start's message, which both say that the language pairs are unknown.

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <fstream>

#include "support/fake_hub.h"
#include "support/test_library.h"
#include "tolvane/services/model_manager.h"
#include "window_fixture.h"

namespace tolvane::app {
namespace {

using tolvane::testing::HubFault;

// The longest time between two turns of the event loop while the object lives, measured by a
// timer that wants to run every few milliseconds.
class EventLoopWatch {
public:
    EventLoopWatch() {
        QObject::connect(&ticker_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, clock_.restart()); });
        clock_.start();
        ticker_.start(5);
    }
    [[nodiscard]] qint64 longest_gap_ms() const { return longest_; }

private:
    QTimer ticker_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

class HubListingTest : public ::testing::Test {
protected:
    void build_window() {
        window = std::make_unique<TolvaneApp>();
        window->dialog_hooks.message_box = [this](const MessageBoxRequest& request) {
            boxes.push_back(request);
            return QMessageBox::Ok;
        };
        window->show();
    }
    void TearDown() override { window.reset(); }

    void fail_every_account(HubFault fault) {
        for (const auto& account : services::OPUS_AUTO_MANIFEST_AUTHORS)
            data_dir.hub().set_listing_fault(account, fault);
    }

    // Clicks the target language as a user would.
    void click_target(const std::string& code) {
        for (int i = 0; i < window->target_languages_list->count(); ++i) {
            QListWidgetItem* item = window->target_languages_list->item(i);
            if (item->data(Qt::UserRole).toString().toStdString() == code)
                item->setSelected(!item->isSelected());
        }
    }

    std::string opus_item_text() const { return window->model_name_combo->itemText(0).toStdString(); }

    void queue_a_text_file() {
        const std::string path = data_dir.file("notes.txt");
        std::ofstream(path) << "Hello\n";
        window->append_paths({QString::fromStdString(path)});
    }

    testing::ScopedDataDir data_dir;
    std::unique_ptr<TolvaneApp> window;
    std::vector<MessageBoxRequest> boxes;
};

TEST_F(HubListingTest, AHubThatNeverAnswersLeavesTheWindowTurning) {
    fail_every_account(HubFault::no_answer);
    build_window();
    EventLoopWatch watch;

    click_target("de");
    QTest::keyClicks(window->target_language_filter_edit, "deut");
    QTest::keyClicks(window->source_language_filter_edit, "engl");
    QTest::keyClicks(window->target_language_filter_edit, "sch");
    ASSERT_TRUE(QTest::qWaitFor([this] { return data_dir.hub().request_count() > 0; }, 10000));
    QTest::qWait(300);

    RecordProperty("longest_gap_ms", static_cast<int>(watch.longest_gap_ms()));
    EXPECT_LT(watch.longest_gap_ms(), 1000) << "the event loop waited for the network";
    EXPECT_EQ(opus_item_text(), "OPUS-MT Auto [asking the model hub for language pairs...]");
    EXPECT_EQ(data_dir.hub().request_count(), 1u) << "one listing, whatever was typed";

    queue_a_text_file();
    window->batch_toggle_button->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(boxes[0].text.toStdString(),
              "OPUS auto is still waiting for the model hub's list of language pairs, so it is not yet known "
              "which models exist. Try again in a moment.");
    EXPECT_EQ(window->batch_worker, nullptr);
    EXPECT_LT(watch.longest_gap_ms(), 1000);
    // Closing the window ends the listing that is still waiting; the test ending shows it did.
}

TEST_F(HubListingTest, AHubThatCannotBeReachedIsNamedAndThePairsAreUnknown) {
    std::string closed;
    {
        tolvane::testing::FakeHub gone;
        closed = gone.endpoint();
    }
    tolvane::testing::ScopedEnvironmentVariable endpoint("HF_ENDPOINT", closed);
    build_window();
    click_target("de");
    ASSERT_TRUE(testing::wait_for_pair_listing(*window));
    EXPECT_EQ(opus_item_text(), "OPUS-MT Auto [model hub not reachable, language pairs unknown]");
    EXPECT_FALSE(window->install_model_button->isEnabled()) << "nothing known to download";

    queue_a_text_file();
    window->batch_toggle_button->click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    const std::string text = boxes[0].text.toStdString();
    EXPECT_EQ(text.rfind("OPUS auto could not get its list of language pairs from the model hub (Could not "
                         "reach the model hub (",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find(closed), std::string::npos) << "the address that failed: " << text;
    EXPECT_NE(text.find("for 1 target languages: de. The list is unknown, not empty"), std::string::npos)
        << text;

    // In German the same start speaks German and keeps the hub's own words.
    ASSERT_TRUE(testing::wait_for_pair_listing(*window));  // the start asked the hub again
    window->translations = lang::get_translations("de");
    boxes.clear();
    window->batch_toggle_button->click();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string german = boxes[0].text.toStdString();
    EXPECT_EQ(
        german.rfind("OPUS Auto konnte die Liste der Sprachpaare nicht vom Modell-Hub abrufen (Could not "
                     "reach the model hub (",
                     0),
        0u)
        << german;
    EXPECT_NE(german.find("für 1 Zielsprachen gibt: de."), std::string::npos) << german;
}

TEST_F(HubListingTest, AChoiceAsksAFailedHubAgainButTypingInAFilterDoesNot) {
    fail_every_account(HubFault::server_error);
    build_window();
    click_target("de");
    ASSERT_TRUE(testing::wait_for_pair_listing(*window));
    EXPECT_EQ(opus_item_text(), "OPUS-MT Auto [model hub not reachable, language pairs unknown]");
    const std::size_t listed = data_dir.hub().request_count();
    EXPECT_EQ(listed, services::OPUS_AUTO_MANIFEST_AUTHORS.size());

    QTest::keyClicks(window->target_language_filter_edit, "fra");
    QTest::keyClicks(window->source_language_filter_edit, "en");
    ASSERT_TRUE(testing::wait_for_pair_listing(*window));
    EXPECT_EQ(data_dir.hub().request_count(), listed) << "no listing per key";

    // The network is back: the next choice lists again and the summary counts again.
    data_dir.hub().clear_faults();
    data_dir.hub().add_listed_model(tolvane::testing::TestLibrary::opus_repo_id("en", "fr"));
    window->target_language_filter_edit->clear();
    click_target("fr");
    ASSERT_TRUE(testing::wait_for_pair_listing(*window));
    EXPECT_EQ(data_dir.hub().request_count(), 2 * listed);
    EXPECT_EQ(opus_item_text(), "OPUS-MT Auto [2/3 supported, 1/2 downloaded]") << "en, de and fr";
    EXPECT_TRUE(window->install_model_button->isEnabled());
}

}  // namespace
}  // namespace tolvane::app

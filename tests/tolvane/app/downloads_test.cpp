// The window's model list and Download button over the model library: the catalog seen through
// the window's model manager and the enabling of the button once the window runs.

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <fstream>

#include "support/test_library.h"
#include "tolvane/utils.h"
#include "window_fixture.h"

namespace tolvane::app {
namespace {

using testing::ScopedDataDir;

// Builds the library and the custom models file before the window, which reads both when
// constructed: only en to de is listed, and my-model has a blank repo_id and a local path.
class DownloadButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        tolvane::testing::TestLibrary library(data_dir.path());
        library.list_opus_pair("en", "de");  // no pair reaches ja, directly or through English
        library.write_manifest();
        std::ofstream(custom_models_path())
            << R"({"models": {"my-model": {"label": "Mine", "family": "marian",
            "repo_id": "  ", "local_path": "/nowhere"}}})";
        window = std::make_unique<TolvaneApp>();
        window->show();
        QTest::qWait(10);  // the zero-delay timer of construction
    }

    // Sets the model and targets through the form, then calls on_model_name_changed itself, so the
    // Download button is worked out again for every case.
    void select(const std::string& model, const std::vector<std::string>& targets) {
        BatchSettings record = window->current_batch_settings();
        record.model_name = model;
        record.target_languages = targets;
        window->apply_settings_to_form(record);
        window->on_model_name_changed();
    }

    ScopedDataDir data_dir;
    std::unique_ptr<TolvaneApp> window;
};

TEST_F(DownloadButtonTest, FollowsThePlansOfTheSelectedTargetsOrTheRepository) {
    QStringList names;
    for (int i = 0; i < window->model_name_combo->count(); ++i)
        names << window->model_name_combo->itemData(i).toString();
    EXPECT_EQ(names,
              (QStringList{"opus-auto", "m2m100-418m-ctranslate2", "m2m100-1.2b-ctranslate2", "my-model"}));

    struct Case {
        std::string model;
        std::vector<std::string> targets;
        bool enabled;
    };
    // For opus-auto, ja alone cannot be planned; adding de gives one target a plan and enables the
    // button, and no targets disables it. The m2m100 model takes ja, and my-model stays off even
    // with de.
    const Case cases[] = {
        {"opus-auto", {"ja"}, false}, {"opus-auto", {"ja", "de"}, true},
        {"opus-auto", {}, false},     {"m2m100-418m-ctranslate2", {"ja"}, true},
        {"my-model", {"de"}, false},
    };
    for (const auto& c : cases) {
        select(c.model, c.targets);
        EXPECT_EQ(window->selected_model_name(), c.model);
        EXPECT_EQ(window->install_model_button->isEnabled(), c.enabled) << c.model << " " << c.targets.size();
    }
}

TEST_F(DownloadButtonTest, AStoredModelTheCatalogLacksLoadsAsTheAutomaticChoice) {
    // my-model loads while its custom entry exists. Once the custom models file is emptied, the
    // same stored name comes back as opus-auto, so each load_app_settings call reads that file
    // again.
    std::ofstream(settings_path()) << R"({"model_name": "my-model"})";
    EXPECT_EQ(window->load_app_settings().model_name, "my-model");
    std::ofstream(custom_models_path()) << R"({"models": {}})";
    EXPECT_EQ(window->load_app_settings().model_name, "opus-auto") << "an imported model whose entry is gone";
}

}  // namespace
}  // namespace tolvane::app

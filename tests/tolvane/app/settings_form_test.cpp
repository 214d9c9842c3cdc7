// The settings file and the form: what a save writes and when, what reading a hostile file gives,
// the batch record built from the form, the output behaviour with its custom folder, and a
// settings file that cannot be written.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>

#include <filesystem>
#include <fstream>

#include "tolvane/utils.h"
#include "window_fixture.h"

namespace tolvane::app {
namespace {

namespace fs = std::filesystem;
using testing::ScopedDataDir;

// Binary mode writes the text byte for byte, including the leading bytes of one hostile case.
void write_settings_text(const std::string& text) {
    std::ofstream(settings_path(), std::ios::binary) << text;
}

// Reads the file back unchanged so tests can compare the exact text a save wrote.
std::string settings_text() {
    std::ifstream in(settings_path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Json stored_settings() {
    return load_json(settings_path(), nullptr);
}

// Selects the entry whose item data equals value. A missing value fails the test, but ASSERT
// returns only from this helper, so the caller goes on.
void select_value(QComboBox* combo, const QString& value) {
    const int index = combo->findData(value);
    ASSERT_GE(index, 0) << value.toStdString();
    combo->setCurrentIndex(index);
}

// Finds the target-language item whose UserRole data is code, or nullptr when no item has it.
QListWidgetItem* target_item(TolvaneApp& window, const std::string& code) {
    for (int i = 0; i < window.target_languages_list->count(); ++i) {
        QListWidgetItem* item = window.target_languages_list->item(i);
        if (item->data(Qt::UserRole).toString().toStdString() == code) return item;
    }
    return nullptr;
}

class SettingsFormTest : public ::testing::Test {
protected:
    // Builds the window over the stored settings text (none: no file).
    void open_window(const std::optional<std::string>& stored = std::nullopt) {
        // The text is written before the window is built, because the window reads its settings
        // while it is being constructed.
        if (stored) write_settings_text(*stored);
        window = std::make_unique<TolvaneApp>();
        // The folder chooser answers whatever chosen_folder holds at call time, so a test sets it
        // before choosing custom mode.
        window->dialog_hooks.choose_folder = [this](const QString&) { return chosen_folder; };
    }
    void TearDown() override { window.reset(); }

    ScopedDataDir data_dir;
    std::unique_ptr<TolvaneApp> window;
    QString chosen_folder;  // what the folder chooser answers; empty: cancelled
};

TEST_F(SettingsFormTest, ASaveWritesEveryKeyInOrderFromTheForm) {
    open_window(R"({"threads": 99, "image_render_scale": 1.5, "last_output_path": "  /data/out  ",
        "unknown": true, "target_languages": ["fr", "de"], "output_font_name": "NoSuchFont",
        "keyword_entries": ["Tolvane"], "protection_patterns": "a+\n\nb*",
        "dictionary_entries": [{"source": "Save", "target_language": "de", "translation": "Speichern"}]})");
    EXPECT_EQ(window->output_font_mode_combo->currentIndex(), 0) << "a font that is gone shows as automatic";
    // Changing the speed profile is the user change that triggers the save whose text is checked
    // below.
    select_value(window->speed_profile_combo, "balanced");

    // Traced from the stored text: the unknown key is dropped, the targets come out as de, fr, the
    // blank line between patterns goes, the missing font becomes "", a render scale of 1.5 is
    // written as 3.0, threads become default_worker_threads() instead of 99, and the output path
    // is trimmed.
    Json expected = Json::object();
    expected["ui_language"] = "en";
    expected["output_mode"] = "new_folder";
    expected["overwrite"] = false;
    expected["model_name"] = "opus-auto";
    expected["source_language"] = "en";
    expected["target_languages"] = {"de", "fr"};
    expected["translation_mode"] = "auto";
    expected["dictionary_entries"] = Json::array({DictionaryEntry{"Save", "de", "Speichern"}.to_dict()});
    expected["keyword_entries"] = {"Tolvane"};
    expected["protection_patterns"] = "a+\nb*";
    expected["paged_overflow_mode"] = "fit";
    expected["output_font_name"] = "";
    expected["image_render_scale"] = 3.0;
    expected["threads"] = default_worker_threads();
    expected["speed_profile"] = "balanced";
    expected["last_output_path"] = "/data/out";
    // The comparison is with json_file_text as text, so key order and formatting count as well as
    // the values.
    EXPECT_EQ(settings_text(), json_file_text(expected));
    // The settings held in memory equal what reading the written dictionary back gives.
    EXPECT_EQ(window->app_settings, AppSettings::from_dict(expected));
}

TEST_F(SettingsFormTest, EveryNamedChangeSavesAndNoLoadOrRefillDoes) {
    open_window();
    EXPECT_FALSE(fs::exists(settings_path())) << "building the window writes nothing";

    // Each entry fills the form from code rather than through a user change, so none of them may
    // save.
    const std::pair<const char*, std::function<void()>> loads[] = {
        {"loading a record",
         [&] {
             BatchSettings record;
             record.target_languages = {"de", "ja"};
             record.speed_profile = "fast";
             record.output_mode = "same_folder";
             record.overwrite = true;
             window->apply_settings_to_form(record);
         }},
        {"refilling the models", [&] { window->refresh_models("m2m100-418m-ctranslate2"); }},
        {"refilling the fonts", [&] { window->populate_output_font_choices("NotoSans-Medium"); }},
        {"refilling the language lists", [&] { window->retranslate_ui(); }},
        {"filtering the lists",
         [&] {
             window->source_language_filter_edit->setText("ger");
             window->target_language_filter_edit->setText("jap");
             window->source_language_filter_edit->clear();
             window->target_language_filter_edit->clear();
         }},
    };
    for (const auto& [name, load] : loads) {
        load();
        EXPECT_FALSE(fs::exists(settings_path())) << name;
    }
    // The speed profile applied from the record stays in the form even though nothing was saved.
    EXPECT_EQ(window->speed_profile_combo->currentData().toString(), "fast");

    // Each entry is one user change, and the file is removed before it, so finding the file again
    // proves that this change saved.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"overwrite box", [&] { window->overwrite_check->toggle(); }},
        {"source language", [&] { select_value(window->source_language_combo, "fr"); }},
        {"target item", [&] { target_item(*window, "it")->setSelected(true); }},
        {"select all", [&] { window->target_select_all_button->click(); }},
        {"invert", [&] { window->target_invert_selection_button->click(); }},
        {"clear",
         [&] {
             target_item(*window, "de")->setSelected(true);
             // The file is removed between selecting de, which saves, and clicking clear, so the
             // check sees the save made by clear itself.
             fs::remove(settings_path());
             window->target_clear_selection_button->click();
         }},
        {"processing strategy", [&] { select_value(window->translation_mode_combo, "key_values"); }},
        {"overflow", [&] { select_value(window->pdf_overflow_combo, "grow"); }},
        {"output font", [&] { select_value(window->output_font_mode_combo, "Roboto-Medium"); }},
        {"speed", [&] { select_value(window->speed_profile_combo, "accurate"); }},
        {"model", [&] { select_value(window->model_name_combo, "m2m100-1.2b-ctranslate2"); }},
        {"output mode", [&] { select_value(window->output_mode_combo, "new_folder"); }},
    };
    for (const auto& [name, change] : changes) {
        fs::remove(settings_path());
        change();
        EXPECT_TRUE(fs::exists(settings_path())) << name;
    }
    // The overwrite box was loaded as true and then toggled, which is why the file stores false.
    const Json stored = stored_settings();
    EXPECT_EQ(stored["overwrite"], false);
    EXPECT_EQ(stored["source_language"], "fr");
    EXPECT_EQ(stored["target_languages"], Json::array({"en"})) << "no target selected saves English";
    EXPECT_TRUE(window->current_batch_settings().target_languages.empty()) << "while the batch gets none";
    EXPECT_EQ(stored["translation_mode"], "key_values");
    EXPECT_EQ(stored["paged_overflow_mode"], "grow");
    EXPECT_EQ(stored["output_font_name"], "Roboto-Medium");
    EXPECT_EQ(stored["model_name"], "m2m100-1.2b-ctranslate2");
    EXPECT_EQ(stored["output_mode"], "new_folder");
}

TEST_F(SettingsFormTest, AHostileTopLevelGivesTheDefaultsAndStaysUntouched) {
    // Each text is either valid JSON whose top level is not an object or is not parseable JSON at
    // all; none of them yields settings.
    const std::string texts[] = {"[1, 2, 3]", "42", "\"text\"", "{not json", "\xEF\xBB\xBF{}"};
    for (const auto& text : texts) {
        open_window(text);
        EXPECT_EQ(window->app_settings, AppSettings{}) << text;
        // With nothing usable read, the target list falls back to English only.
        EXPECT_EQ(window->selected_target_languages(), std::vector<std::string>{"en"});
        EXPECT_EQ(settings_text(), text) << "reading never writes";
    }
}

TEST_F(SettingsFormTest, WrongKindsTakeTheirDefaultsAndRowsAreCleaned) {
    // Every key has a value of the wrong kind. Only protection_patterns survives, with the number
    // 12 taken as the text "12".
    open_window(R"({"ui_language": 7, "output_mode": ["custom"], "overwrite": "yes", "model_name": 3,
        "source_language": null, "target_languages": 5, "translation_mode": {"a": 1},
        "keyword_entries": {"a": 1}, "protection_patterns": 12, "paged_overflow_mode": false,
        "speed_profile": ["fast"], "threads": "many", "last_output_path": 9,
        "dictionary_entries": [
            {"source": " Save ", "target_language": " de ", "translation": " Speichern ", "note": "x"},
            {"source": "Open", "translation": "Öffnen"},
            {"source": "Close"},
            {"source": "", "translation": "leer"},
            {"source": 5, "translation": "five"},
            "plain text",
            ["Save", "de", "Sichern"]
        ]})");
    AppSettings expected;
    expected.protection_patterns = "12";
    // Of the dictionary rows, two remain: the first, trimmed and without its extra note, and the
    // second, with an empty target language. Rows without a translation, with an empty or non-text
    // source, and rows that are not objects are dropped.
    expected.dictionary_entries = {{"Save", "de", "Speichern"}, {"Open", "", "Öffnen"}};
    EXPECT_EQ(window->app_settings, expected);
    EXPECT_EQ(window->dictionary_summary_label->text(), "2 dictionary entries");

    // These texts are read directly through load_app_settings without rebuilding the window: an
    // empty target list gives English, a non-list dictionary gives defaults, an unknown model name
    // gives the default model, and non-text targets are dropped from a list.
    const auto cases = std::to_array<std::pair<const char*, AppSettings>>({
        {R"({"target_languages": []})",
         [] {
             AppSettings s;
             s.target_languages = {"en"};
             return s;
         }()},
        {R"({"dictionary_entries": "rows"})", AppSettings{}},
        {R"({"model_name": "downloaded-gone--model"})", AppSettings{}},
        {R"({"model_name": "m2m100-418m-ctranslate2", "target_languages": ["de", 4, "ja"]})",
         [] {
             AppSettings s;
             s.model_name = "m2m100-418m-ctranslate2";
             s.target_languages = {"de", "ja"};
             return s;
         }()},
    });
    for (const auto& [text, settings] : cases) {
        write_settings_text(text);
        EXPECT_EQ(window->load_app_settings(), settings) << text;
    }
}

TEST_F(SettingsFormTest, TheBatchRecordFollowsTheForm) {
    open_window(R"({"last_output_path": " /data/custom ", "keyword_entries": ["Tolvane", "API"],
        "protection_patterns": "\\d+\n[A-Z]+", "target_languages": ["ja", "de"],
        "dictionary_entries": [{"source": "Save", "translation": "Speichern"}]})");
    select_value(window->output_mode_combo, "same_folder");
    select_value(window->model_name_combo, "m2m100-418m-ctranslate2");
    select_value(window->output_font_mode_combo, "NotoSans-Medium");
    select_value(window->translation_mode_combo, "all_text");

    // Expected: the output path is trimmed, the targets come out as de, ja rather than the stored
    // ja, de, and the row without a target language keeps it empty. The keywords are also joined
    // with newlines into keyword_list, the named font gives manual mode, and the family is taken
    // from the m2m100 model name.
    BatchSettings expected;
    expected.output_mode = "same_folder";
    expected.output_path = "/data/custom";
    expected.source_language = "en";
    expected.target_languages = {"de", "ja"};
    expected.translation_mode = "all_text";
    expected.dictionary_entries = {{"Save", "", "Speichern"}};
    expected.keyword_entries = {"Tolvane", "API"};
    expected.keyword_list = "Tolvane\nAPI";
    expected.protection_patterns = "\\d+\n[A-Z]+";
    expected.output_font_mode = "manual";
    expected.output_font_name = "NotoSans-Medium";
    expected.model_name = "m2m100-418m-ctranslate2";
    expected.model_family = "m2m100";
    EXPECT_EQ(window->current_batch_settings().to_dict(), expected.to_dict());

    // opus-auto gives the marian family, the empty font data gives auto mode, and a filter that
    // matches no language empties the source list.
    select_value(window->model_name_combo, "opus-auto");
    select_value(window->output_font_mode_combo, "");
    window->source_language_filter_edit->setText("no language is called this");
    const BatchSettings record = window->current_batch_settings();
    EXPECT_EQ(record.model_family, "marian");
    EXPECT_EQ(record.output_font_mode, "auto");
    EXPECT_EQ(record.source_language, "") << "an empty source list gives no source";
}

TEST_F(SettingsFormTest, CustomModeNeedsAFolderAndFallsBackToTheLastOtherMode) {
    open_window();
    select_value(window->output_mode_combo, "custom");  // the chooser is cancelled
    // With the chooser cancelled, the combo returns to the mode held before custom, the initial
    // new_folder, and that mode is what gets saved.
    EXPECT_EQ(window->output_mode_combo->currentData().toString(), "new_folder");
    EXPECT_TRUE(window->output_path_summary_label->text().isEmpty());
    EXPECT_EQ(stored_settings()["output_mode"], "new_folder");

    select_value(window->output_mode_combo, "same_folder");
    // The second cancel falls back to same_folder, the last mode other than custom.
    select_value(window->output_mode_combo, "custom");
    EXPECT_EQ(window->output_mode_combo->currentData().toString(), "same_folder");
    EXPECT_EQ(stored_settings()["output_mode"], "same_folder");

    // Once a folder is chosen, custom mode stays, its path is shown, and it is saved as
    // last_output_path.
    chosen_folder = QString::fromStdString(data_dir.file("exports"));
    select_value(window->output_mode_combo, "custom");
    EXPECT_EQ(window->output_path_summary_label->text(), "Custom output path: " + chosen_folder);
    EXPECT_EQ(stored_settings()["output_mode"], "custom");
    EXPECT_EQ(stored_settings()["last_output_path"], chosen_folder.toStdString());

    select_value(window->output_mode_combo, "new_folder");
    EXPECT_TRUE(window->output_path_summary_label->text().isEmpty());
    // The chooser is cancelled again, but because a folder was chosen earlier, custom mode is kept
    // with that folder.
    chosen_folder.clear();
    select_value(window->output_mode_combo, "custom");
    EXPECT_EQ(window->output_mode_combo->currentData().toString(), "custom")
        << "the earlier folder stays in use";
    EXPECT_EQ(window->output_path_summary_label->text(),
              "Custom output path: " + QString::fromStdString(data_dir.file("exports")));
}

TEST_F(SettingsFormTest, AFailedWriteKeepsTheSettingsInMemoryAndSaysSoOnce) {
    fs::create_directories(settings_path());  // a folder where the file belongs cannot be replaced
    open_window();
    // This first save fails; the message goes to the status bar while the change stays in
    // app_settings.
    window->overwrite_check->setChecked(true);
    const QString message = window->status_bar->currentMessage();
    EXPECT_TRUE(message.startsWith("Settings could not be saved: ")) << message.toStdString();
    EXPECT_TRUE(window->app_settings.overwrite);

    window->status_bar->clearMessage();
    // A second failure in a row adds no message.
    select_value(window->speed_profile_combo, "fast");
    EXPECT_TRUE(window->status_bar->currentMessage().isEmpty()) << "told once";
    EXPECT_EQ(window->app_settings.speed_profile, "fast");

    // With the blocking folder gone, the next save succeeds and writes everything held in memory,
    // including the overwrite value from the failed save.
    fs::remove(settings_path());
    select_value(window->speed_profile_combo, "balanced");
    EXPECT_EQ(stored_settings()["overwrite"], true);
    EXPECT_EQ(stored_settings()["speed_profile"], "balanced");

    fs::remove(settings_path());
    // The settings path is blocked again, so the next save fails after a success.
    fs::create_directories(settings_path());
    window->overwrite_check->setChecked(false);
    EXPECT_FALSE(window->status_bar->currentMessage().isEmpty())
        << "a new failure after a success is told again";
}

}  // namespace
}  // namespace tolvane::app

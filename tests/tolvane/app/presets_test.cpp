// Presets from the header's Export and Import buttons: the file an export writes, a round trip of
// every setting, files that are refused with nothing changed, values of the wrong kind refused, a preset
// that brings another interface language, and an export that cannot be written.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <optional>

#include "support/data_dir.h"
#include "tolvane/lang/catalog_loader.h"
#include "tolvane/regex.h"
#include "tolvane/utils.h"
#include "window_fixture.h"

namespace tolvane::app {
namespace {

namespace fs = std::filesystem;
using testing::ScopedDataDir;

using tolvane::testing::read_file;
using tolvane::testing::write_file;

// Selects the combo item whose data, not its text, equals value. The ASSERT ends only this helper,
// so on a missing value the calling test goes on with the old selection.
void select_value(QComboBox* combo, const QString& value) {
    const int index = combo->findData(value);
    ASSERT_GE(index, 0) << value.toStdString();
    combo->setCurrentIndex(index);
}

// The arguments of one call to a save or open file chooser hook.
struct ChooserRequest {
    QString title;
    QString start;
    QString filter;
};

// Fixture with a real window whose dialogs are replaced by hooks. Message boxes are recorded and
// answered with Ok, the folder chooser returns custom_folder, and the file choosers record their
// request and return save_answer or open_answer. An empty answer acts as Cancel.
class PresetTest : public ::testing::Test {
protected:
    void SetUp() override { open_window(); }
    void TearDown() override { window.reset(); }

    void open_window() {
        window = std::make_unique<TolvaneApp>();
        window->dialog_hooks.message_box = [this](const MessageBoxRequest& box) {
            boxes.push_back(box);
            return QMessageBox::Ok;
        };
        window->dialog_hooks.choose_folder = [this](const QString&) { return custom_folder; };
        window->dialog_hooks.choose_save_file = [this](const QString& title, const QString& start,
                                                       const QString& filter) {
            save_requests.push_back({title, start, filter});
            return save_answer;
        };
        window->dialog_hooks.choose_open_file = [this](const QString& title, const QString& start,
                                                       const QString& filter) {
            open_requests.push_back({title, start, filter});
            return open_answer;
        };
    }

    // Sets the save chooser's answer first, because the Export button asks the hook for the file
    // name during the click.
    void export_to(const fs::path& path) {
        save_answer = QString::fromStdString(path.string());
        window->export_button->click();
    }
    void import_from(const fs::path& path) {
        open_answer = QString::fromStdString(path.string());
        window->import_button->click();
    }
    // Every inline preset is written to the same given.json, so the error and status texts that
    // the tests build expect that path.
    void import_text(const std::string& json) {
        const fs::path path = fs::path(data_dir.path()) / "given.json";
        write_file(path, json);
        import_from(path);
    }

    // Clears the selection, then selects each list item whose code matches. A code with no item is
    // skipped, and the list's own order, not this call order, decides how the targets come out.
    void choose_targets(std::initializer_list<const char*> codes) {
        window->clear_target_language_selection();
        for (const char* code : codes) {
            for (int i = 0; i < window->target_languages_list->count(); ++i) {
                QListWidgetItem* item = window->target_languages_list->item(i);
                if (item->data(Qt::UserRole).toString() == code) item->setSelected(true);
            }
        }
    }

    // Every setting of a preset away from its default, the custom output folder included.
    void fill_form() {
        // Set first, so the folder hook answers with this path whenever the custom mode asks for a
        // folder.
        custom_folder = QString::fromStdString(data_dir.file("custom-out"));
        select_value(window->output_mode_combo, "custom");
        window->overwrite_check->setChecked(true);
        select_value(window->source_language_combo, "de");
        choose_targets({"it", "fr"});
        select_value(window->translation_mode_combo, "key_values");
        // The second row has no target language and no translation, to show that such rows are
        // exported and survive a round trip.
        window->dictionary_entries = {{"Save", "de", "Speichern"}, {"Open", "", ""}};
        window->keyword_entries = {"Tolvane", "API"};
        window->pattern_entries = {"[A-Z]{3}-\\d+", "(?i)ticket"};
        select_value(window->pdf_overflow_combo, "grow");
        ASSERT_GT(window->output_font_mode_combo->count(), 1) << "the shipped fonts are offered";
        // Index 1 is the first shipped font after the default mode; it exports as mode "manual"
        // with that font's name.
        window->output_font_mode_combo->setCurrentIndex(1);
        select_value(window->speed_profile_combo, "fast");
        select_value(window->model_name_combo, "m2m100-418m-ctranslate2");
        // Stores the form in the settings file, so later checks can compare the file before and
        // after an import.
        window->save_settings();
    }

    std::string status() const { return window->status_bar->currentMessage().toStdString(); }
    // Reads the stored settings file itself, not the window's in-memory record.
    Json stored_settings() const { return load_json(settings_path(), nullptr); }

    ScopedDataDir data_dir;
    std::unique_ptr<TolvaneApp> window;
    QString custom_folder, save_answer, open_answer;
    std::vector<MessageBoxRequest> boxes;
    std::vector<ChooserRequest> save_requests, open_requests;
};

// The target's folders "elsewhere/new" do not exist, so the export must create them. The start
// path offered is a timestamped file in the presets folder, which exists by the time the chooser
// is asked.
TEST_F(PresetTest, ExportWritesTheFormAsAPresetInTheProposedPlace) {
    fill_form();
    const std::string font = window->output_font_mode_combo->currentData().toString().toStdString();
    const fs::path target = fs::path(data_dir.path()) / "elsewhere" / "new" / "mine.json";
    export_to(target);

    ASSERT_EQ(save_requests.size(), 1u);
    EXPECT_EQ(save_requests[0].title, "Export Preset");
    EXPECT_EQ(save_requests[0].filter, "JSON Files (*.json)");
    const fs::path proposed = save_requests[0].start.toStdString();
    EXPECT_EQ(proposed.parent_path(), fs::path(presets_dir()));
    EXPECT_TRUE(fs::is_directory(proposed.parent_path()));
    EXPECT_TRUE(Regex("tolvane_preset_[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}_[0-9]{2}_[0-9]{2}\\.json")
                    .matches_whole(proposed.filename().string()))
        << proposed;

    Json expected = Json::object();
    expected["format"] = "tolvane_preset_v2";
    expected["ui_language"] = "en";
    expected["output_mode"] = "custom";
    expected["overwrite"] = true;
    expected["source_language"] = "de";
    // The targets were chosen as it, fr but come out as fr, it, in the order of the list.
    expected["target_languages"] = {"fr", "it"};
    expected["translation_mode"] = "key_values";
    expected["dictionary_entries"] = Json::array({Json{{"source", "Save"}, {"target_language", "de"},
                                                       {"translation", "Speichern"}},
                                                  Json{{"source", "Open"}, {"target_language", ""},
                                                       {"translation", ""}}});
    expected["keyword_entries"] = {"Tolvane", "API"};
    // The pattern list is written as one text, joined with newlines.
    expected["protection_patterns"] = "[A-Z]{3}-\\d+\n(?i)ticket";
    expected["paged_overflow_mode"] = "grow";
    expected["output_font_mode"] = "manual";
    expected["output_font_name"] = font;
    expected["speed_profile"] = "fast";
    expected["model_name"] = "m2m100-418m-ctranslate2";
    EXPECT_EQ(read_file(target), json_file_text(expected)) << "keys in this order, the custom folder left out";
    EXPECT_EQ(status(), "Preset exported to " + target.string());
    EXPECT_TRUE(boxes.empty());

    // Cancelling the chooser writes nothing.
    const auto presets_before = std::distance(fs::directory_iterator(presets_dir()), fs::directory_iterator{});
    export_to("");
    EXPECT_EQ(std::distance(fs::directory_iterator(presets_dir()), fs::directory_iterator{}), presets_before);
}

// The form is changed and saved after the export, so an import that restored nothing would fail
// the comparison. Only output_path differs: the import clears it, clears last_output_path, and
// saves the result to the settings file.
TEST_F(PresetTest, ARoundTripRestoresEverySettingButTheCustomFolder) {
    fill_form();
    const Json form_before = window->current_batch_settings().to_dict();
    const auto dictionary_before = window->dictionary_entries;
    const fs::path preset = fs::path(presets_dir()) / "round.json";
    export_to(preset);

    // Another form, another custom folder.
    custom_folder = QString::fromStdString(data_dir.file("other-out"));
    window->choose_output_dir();
    window->overwrite_check->setChecked(false);
    choose_targets({"ja"});
    select_value(window->speed_profile_combo, "balanced");
    select_value(window->pdf_overflow_combo, "fit");
    window->output_font_mode_combo->setCurrentIndex(0);
    select_value(window->model_name_combo, "opus-auto");
    window->dictionary_entries.clear();
    window->keyword_entries.clear();
    window->pattern_entries.clear();
    window->save_settings();

    import_from(preset);
    ASSERT_EQ(open_requests.size(), 1u);
    EXPECT_EQ(open_requests[0].title, "Import Preset");
    EXPECT_EQ(open_requests[0].start.toStdString(), presets_dir());
    EXPECT_EQ(open_requests[0].filter, "JSON Files (*.json)");
    EXPECT_TRUE(boxes.empty());

    Json form_after = window->current_batch_settings().to_dict();
    EXPECT_EQ(form_after["output_path"], "");
    // The custom folder is not part of a preset, so the before value is copied in before the whole
    // form is compared.
    form_after["output_path"] = form_before["output_path"];
    EXPECT_EQ(form_after, form_before);
    EXPECT_EQ(window->dictionary_entries, dictionary_before) << "the row without a translation stays";
    EXPECT_EQ(window->app_settings.last_output_path, "");
    EXPECT_EQ(window->output_path_summary_label->text(), "Custom output path: -");
    EXPECT_EQ(stored_settings(), window->app_settings.to_dict());
    EXPECT_EQ(stored_settings()["speed_profile"], "fast");
    EXPECT_EQ(stored_settings()["dictionary_entries"].size(), 2u);
    EXPECT_EQ(status(), "Preset imported from " + preset.string());
}

// Each broken file must give one critical box naming the path and the reason, while the settings
// file, the in-memory record, the form and the status bar all stay as they were.
TEST_F(PresetTest, UnreadableFilesAreRefusedWithNothingChanged) {
    fill_form();
    const fs::path dir = data_dir.path();
    write_file(dir / "list.json", "[{\"speed_profile\": \"balanced\"}]");
    write_file(dir / "text.json", "speed_profile: balanced");
    write_file(dir / "cut.json", "{\"speed_profile\": \"bal");
    // A UTF-8 byte-order mark in front of otherwise valid JSON is refused with its own reason.
    write_file(dir / "bom.json", "\xEF\xBB\xBF{\"speed_profile\": \"balanced\"}");
    write_file(dir / "latin1.json", "{\"keyword_entries\": [\"K\xF6ln\"]}");
    write_file(dir / "number.json", "42");
    // A folder named like a JSON file can be opened by name but not read as a file.
    fs::create_directories(dir / "folder.json");
    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"list.json", "holds a JSON array, not an object"},
        {"text.json", "syntax error"},
        {"cut.json", "parse error"},
        {"bom.json", "byte-order mark"},
        {"latin1.json", "invalid UTF-8"},
        {"number.json", "holds a JSON number"},
        {"missing.json", "No such file or directory"},
        {"folder.json", "Cannot read"},
    };
    const std::string settings_before = read_file(settings_path());
    const AppSettings record_before = window->app_settings;
    const Json form_before = window->current_batch_settings().to_dict();
    for (const auto& c : cases) {
        boxes.clear();
        window->status_bar->clearMessage();
        const fs::path path = dir / c.file;
        import_from(path);
        ASSERT_EQ(boxes.size(), 1u) << c.file;
        EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(boxes[0].title, "Tolvane");
        EXPECT_NE(boxes[0].text.toStdString().find(path.string()), std::string::npos) << boxes[0].text.toStdString();
        EXPECT_NE(boxes[0].text.toStdString().find(c.reason), std::string::npos) << boxes[0].text.toStdString();
        EXPECT_EQ(read_file(settings_path()), settings_before) << c.file;
        EXPECT_EQ(window->app_settings, record_before) << c.file;
        EXPECT_EQ(window->current_batch_settings().to_dict(), form_before) << c.file;
        EXPECT_EQ(status(), "") << c.file;
    }

    // Cancelling the chooser changes nothing either.
    boxes.clear();
    import_from("");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(window->app_settings, record_before);
}

// The key-named refusal keeps everything as it was, including keyword_entries. The first case has
// two bad keys, and target_languages is the one named. A list with one wrong element is refused as
// a whole, so "kept" is not imported.
TEST_F(PresetTest, AValueOfTheWrongKindIsRefusedNamingItsKeyAndNothingChanges) {
    fill_form();
    struct Case {
        const char* preset;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {R"({"target_languages": "de", "keyword_entries": 5})", "target_languages", "a list of texts"},
        {R"({"keyword_entries": 5})", "keyword_entries", "a list of texts"},
        {R"({"keyword_entries": [1, "kept"]})", "keyword_entries", "a list of texts"},
        {R"({"dictionary_entries": {"source": "a"}})", "dictionary_entries", "a list of dictionary entries"},
        {R"({"dictionary_entries": [{"source": "a", "translation": 2}]})", "dictionary_entries",
         "a list of dictionary entries"},
        {R"({"ui_language": 7})", "ui_language", "a text"},
        {R"({"overwrite": "yes"})", "overwrite", "true or false"},
        {R"({"translation_mode": null})", "translation_mode", "a text"},
        {R"({"protection_patterns": ["x"]})", "protection_patterns", "a text"},
        {R"({"model_name": {"name": "m2m100-418m-ctranslate2"}})", "model_name", "a text"},
        {R"({"output_font_mode": false})", "output_font_mode", "a text"},
        {R"({"threads": 2.5})", "threads", "a whole number"},
    };
    const std::string settings_before = read_file(settings_path());
    const AppSettings record_before = window->app_settings;
    const Json form_before = window->current_batch_settings().to_dict();
    const auto keywords_before = window->keyword_entries;
    for (const auto& c : cases) {
        boxes.clear();
        import_text(c.preset);
        ASSERT_EQ(boxes.size(), 1u) << c.preset;
        EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
        const std::string path = (fs::path(data_dir.path()) / "given.json").string();
        EXPECT_EQ(boxes[0].text.toStdString(), "The preset was not imported: \"" + std::string(c.key) +
                                                   "\" in " + path + " does not hold " + c.expected + ".");
        EXPECT_EQ(read_file(settings_path()), settings_before) << c.preset;
        EXPECT_EQ(window->app_settings, record_before) << c.preset;
        EXPECT_EQ(window->current_batch_settings().to_dict(), form_before) << c.preset;
        EXPECT_EQ(window->keyword_entries, keywords_before) << c.preset;
        EXPECT_EQ(status(), "") << c.preset;
    }
}

// Only the kind of each value is checked. A value no combo item has leaves that choice as it was,
// and an unknown format tag, unknown keys and extra fields in a dictionary row are ignored. Keys
// the preset lacks go back to their defaults, so the targets become en.
TEST_F(PresetTest, OddButWellKindedValuesStillImport) {
    fill_form();
    select_value(window->output_mode_combo, "same_folder");
    import_text(R"({"format": "someone_elses_v9", "output_mode": "sideways", "protection_patterns": 12,
        "speed_profile": "fast", "dictionary_entries": [{"source": "a", "translation": "b", "note": 1}],
        "unknown_key": [1, 2]})");

    EXPECT_TRUE(boxes.empty());
    const BatchSettings form = window->current_batch_settings();
    EXPECT_EQ(form.output_mode, "same_folder") << "a value without an item leaves the choice as it was";
    EXPECT_EQ(form.protection_patterns, "12") << "a number is read as the text of a pattern";
    EXPECT_EQ(form.speed_profile, "fast") << "another format tag imports like any other";
    EXPECT_EQ(window->dictionary_entries, (std::vector<DictionaryEntry>{{"a", "", "b"}}));
    EXPECT_EQ(form.target_languages, std::vector<std::string>{"en"}) << "a missing key takes its default";
    EXPECT_EQ(stored_settings(), window->app_settings.to_dict());
}

// A plain file stands where the preset's parent folder would be created, so the write fails with
// "Not a directory". The file, the settings and the status bar stay unchanged, and the Export
// button stays usable.
TEST_F(PresetTest, AnExportThatCannotBeWrittenIsReportedAndChangesNothing) {
    fill_form();
    const fs::path blocker = fs::path(data_dir.path()) / "blocker";
    write_file(blocker, "a file where a folder is wanted");
    const std::string settings_before = read_file(settings_path());
    window->status_bar->clearMessage();

    export_to(blocker / "preset.json");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes[0].text.toStdString(),
              "The preset could not be saved to " + (blocker / "preset.json").string() + ": Not a directory");
    EXPECT_EQ(read_file(blocker), "a file where a folder is wanted");
    EXPECT_EQ(read_file(settings_path()), settings_before);
    EXPECT_EQ(status(), "");
    EXPECT_TRUE(window->export_button->isEnabled());
}

// ---- interface language ------------------------------------------------------------------------

// Serves the interface catalogs from a folder of the test's own for the life of the object.
class ScopedCatalogFolder {
public:
    // Replaces the process-wide catalog loader with one over the given folder; the destructor puts
    // back the loader over the shipped assets/lang folder.
    explicit ScopedCatalogFolder(const std::string& folder) {
        lang::detail::resource_catalog_loader() = lang::CatalogLoader(folder);
    }
    ~ScopedCatalogFolder() {
        lang::detail::resource_catalog_loader() = lang::CatalogLoader(resource_path({"assets", "lang"}));
    }
    // Copying is forbidden, so the shipped loader is restored exactly once.
    ScopedCatalogFolder(const ScopedCatalogFolder&) = delete;
    ScopedCatalogFolder& operator=(const ScopedCatalogFolder&) = delete;
};

// Gives the window a catalog folder of its own: the shipped English catalog and a German one with
// only three keys. The folder is installed before the window opens, so "de" is offered in the
// language combo, and TearDown closes the window before the loader is restored.
class PresetLanguageTest : public PresetTest {
protected:
    void SetUp() override {
        fs::copy_file(resource_path({"assets", "lang", "en.json"}), catalogs_.file("en.json"));
        std::ofstream(catalogs_.file("de.json")) << R"({
            "tab.options": "Übersetzungsoptionen",
            "header.import": "Importieren",
            "preset.imported_from": "Voreinstellung geladen: {path}"
        })";
        catalog_folder_.emplace(catalogs_.path());
        PresetTest::SetUp();
    }
    void TearDown() override {
        PresetTest::TearDown();
        catalog_folder_.reset();
    }

    QString options_tab_text() const { return window->tabs->tabText(window->tabs->indexOf(window->options_tab)); }

private:
    ScopedDataDir catalogs_;
    std::optional<ScopedCatalogFolder> catalog_folder_;
};

// A preset's interface language is applied only when a catalog exists for it. The German catalog's
// status template receives the preset path through {path}.
TEST_F(PresetLanguageTest, APresetBringsItsInterfaceLanguageWhenItHasACatalog) {
    ASSERT_GE(window->ui_language_combo->findData("de"), 0);
    const fs::path path = fs::path(data_dir.path()) / "given.json";

    import_text(R"({"ui_language": "de", "speed_profile": "fast"})");
    EXPECT_EQ(window->ui_language_combo->currentData().toString(), "de");
    EXPECT_EQ(options_tab_text(), "Übersetzungsoptionen");
    EXPECT_EQ(window->import_button->toolTip(), "Importieren");
    EXPECT_EQ(status(), "Voreinstellung geladen: " + path.string());
    EXPECT_EQ(stored_settings()["ui_language"], "de");

    // No catalog for French: the interface stays German, the other values are the preset's.
    import_text(R"({"ui_language": "fr"})");
    EXPECT_EQ(window->ui_language_combo->currentData().toString(), "de");
    EXPECT_EQ(options_tab_text(), "Übersetzungsoptionen");
    EXPECT_EQ(stored_settings()["ui_language"], "de");
    EXPECT_EQ(stored_settings()["speed_profile"], "accurate");

    // An empty object is the default settings, English interface included, and is saved.
    fill_form();
    import_text("{}");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(window->ui_language_combo->currentData().toString(), "en");
    EXPECT_EQ(options_tab_text(), "Translation Options");
    EXPECT_EQ(status(), "Preset imported from " + path.string());
    EXPECT_EQ(stored_settings(), AppSettings{}.to_dict());
}

}  // namespace
}  // namespace tolvane::app

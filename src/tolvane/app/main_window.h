#pragma once
// TolvaneApp, the one main window: a header with the product name and four tool buttons, the
// queue tab, the translation-options tab, the settings tab and a status bar.
//
// Ownership: the window owns its settings record, interface catalog, model manager, queue, cancel
// flag and worker objects; Qt's parent chain owns every widget below. The widget and state members
// are public so that the tests can reach them; the dialogs of the widgets package see only the
// window's text lookup, through widgets::TextSource.
//
// Threads: everything here runs on the GUI thread, which never waits for the network: the model
// hub's pair list is listed by a worker of its own. One member is shared with a worker thread:
// `cancel_event`, read by the batch worker. The other workers get what they use of their own.
//
// The member functions are defined by concern: main_window.cpp (construction, text lookup,
// header, main tab, drag and drop, retranslation), options_tab.cpp, settings_tab.cpp,
// language_lists.cpp, queue.cpp, settings_form.cpp, presets.cpp, batch_control.cpp, downloads.cpp,
// model_downloads.cpp, ocr_downloads.cpp, download_dialog.cpp, dialogs.cpp.

#include <QMainWindow>
#include <QMessageBox>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tolvane/cancel_event.h"
#include "tolvane/constants.h"
#include "tolvane/lang/catalog_loader.h"
#include "tolvane/lang/template_format.h"
#include "tolvane/lang/ui_texts.h"
#include "tolvane/models.h"
#include "tolvane/widgets/text_source.h"

class QCheckBox;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QComboBox;
class QDialog;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTableWidgetItem;
class QToolButton;
class QTranslator;
class QIcon;

namespace tolvane::services {
class ModelManager;
class BatchRunner;
struct FileProgressPayload;
}  // namespace tolvane::services

namespace tolvane::app {

using lang::ui_text;
using lang::UiText;

class QueueTableWidget;
class BatchWorker;
class DownloadWorker;
class ModelDownloadWorker;
class OCRDownloadWorker;
class PairListingWorker;
struct ModelDownloadJob;
class DownloadBusyDialog;

// (code, English name) of one language of the language table.
using LanguageItem = std::pair<std::string, std::string>;

// A message box as the window would show it.
struct MessageBoxRequest {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    // Captions that replace the toolkit's own for some buttons.
    std::map<QMessageBox::StandardButton, QString> button_texts;
};

// Every modal chooser and box of the window and every hand-over to the desktop goes through one
// of these when it is set, so that tests can answer them without a screen or a file manager.
struct DialogHooks {
    std::function<QMessageBox::StandardButton(const MessageBoxRequest&)> message_box;
    std::function<QStringList(const QString& title)> choose_files;
    std::function<QString(const QString& title)> choose_folder;
    // (title, starting path, name filter) -> the chosen file; empty when cancelled.
    std::function<QString(const QString& title, const QString& start, const QString& filter)> choose_open_file;
    std::function<QString(const QString& title, const QString& start, const QString& filter)> choose_save_file;
    std::function<void(const QString& folder)> open_folder;
    // Runs one of the window's own dialogs (editors, Help, About) in place of exec().
    std::function<int(QDialog& dialog)> run_dialog;
    // Runs the busy dialog of a download, whose worker has started, in place of exec().
    std::function<int(QDialog& dialog)> run_busy_dialog;
    // (title, prompt, prefilled text) -> the entered text; nullopt when cancelled.
    std::function<std::optional<QString>(const QString& title, const QString& prompt, const QString& text)>
        ask_text;
};

// The three parts of an editor row of the options tab.
struct EditorRow {
    QLabel* summary_label;
    QWidget* row;
    QPushButton* button;
};

class TolvaneApp : public QMainWindow, public widgets::TextSource {
    Q_OBJECT

public:
    TolvaneApp();
    ~TolvaneApp() override;

    // --- text lookup (main_window.cpp) ---
    // The catalog text of the key; the default only when the key is absent (an empty text stays empty).
    QString td(std::string_view key, std::string_view default_text) const override;
    QString td(const UiText& text) const { return td(text.key, text.english); }
    // The catalog template filled with the named values; a template that does not format gives
    // the English default filled with the same values.
    QString format_translation(std::string_view key, std::string_view english_default,
                               const lang::TemplateValues& values) const;
    QString format_translation(const UiText& text, const lang::TemplateValues& values) const {
        return format_translation(text.key, text.english, values);
    }
    QString language_label(const std::string& code, std::string_view english_name) const;
    QString window_title_base() const;
    QString dialog_title() const;
    void retranslate_ui();
    // Gives the toolkit the interface language: the layout right to left for the languages
    // written that way, and Qt's own translation, where Qt ships one, for its file choosers,
    // standard buttons and input dialogs.
    void apply_interface_language_to_toolkit();

    // The first size of the window: the built size, no larger than the screen's room beside its
    // panels, less an allowance for the window manager's frame (not known before it is shown).
    static QSize initial_window_size(const QSize& built, const QRect& available);

    static void set_form_label(QFormLayout* form, QWidget* field, const QString& text);
    static void set_combo_item_text_by_data(QComboBox* combo, const QString& value, const QString& text);
    static std::optional<std::string> resolve_app_icon_png();
    static std::optional<std::string> resolve_app_icon_ico();

    void set_batch_button_running(bool running);
    void toggle_batch();
    bool batch_thread_running() const;

    // --- options tab (options_tab.cpp) ---
    static std::vector<std::string> pattern_entries_from_text(const std::string& text);
    std::string patterns_text() const;
    // The lines joined with "\n".
    static std::string joined_lines(const std::vector<std::string>& lines);
    QString glossary_summary() const;
    QString keywords_summary() const;
    QString patterns_summary() const;
    void update_target_language_count();
    void update_editor_summaries();
    void edit_dictionary_entries();
    void edit_keyword_entries();
    void edit_pattern_entries();

    // --- language lists (language_lists.cpp) ---
    std::vector<LanguageItem> filtered_language_items(const QString& query) const;
    void populate_source_languages(const std::string& code_to_keep = {});
    void populate_ui_language_combo(const std::string& code_to_keep = {});
    // Selects the given codes, or the remembered selection when none is given.
    void populate_target_languages(const std::vector<std::string>& codes_to_select = {});
    void filter_source_languages();
    void filter_target_languages();
    void remember_target_language_selection();
    std::vector<QListWidgetItem*> iter_selectable_target_items(bool visible_only = false) const;
    void apply_target_language_selection_change();
    void update_target_language_action_buttons();
    void select_all_target_languages();
    void invert_target_language_selection();
    void clear_target_language_selection();

    // --- queue (queue.cpp) ---
    void add_files();
    void add_folder();
    void append_paths(const QStringList& paths);
    void remove_selected();
    void clear_queue();
    static QTableWidgetItem* make_table_item(const QString& text);
    std::optional<int> selected_queue_row() const;
    QString selected_queue_path() const;
    void on_queue_cell_changed(int current_row, int current_column, int previous_row, int previous_column);
    void open_selected_input_folder();
    void open_selected_output_folder();
    void show_queue_context_menu(const QPoint& position);
    // Steps of the context menu before it is shown: the row under the pointer selected, the
    // actions built and enabled. The caller owns the menu.
    QMenu* prepare_queue_context_menu(const QPoint& position);

    // --- settings file and form (settings_form.cpp) ---
    AppSettings load_app_settings();
    void save_settings();
    BatchSettings current_batch_settings() const;
    void apply_settings_to_form(const BatchSettings& settings);
    static void set_combo_data(QComboBox* combo, const QString& value);
    std::vector<std::string> selected_target_languages() const;
    void on_output_mode_changed();
    void choose_output_dir();
    QString output_path_summary_text() const;
    void populate_output_font_choices(const QString& selected_value = {});

    // --- presets (presets.cpp) ---
    Json preset_payload() const;
    void export_preset();
    void import_preset();

    // --- batch control (batch_control.cpp) ---
    void start_batch();
    void stop_batch();
    // The run's output folder, created; throws when not even the fall-backs can be created.
    std::string resolve_output_dir_for_files(const std::vector<std::string>& paths,
                                             const BatchSettings& settings) const;
    static std::string export_folder_name();
    void on_batch_progress(const services::FileProgressPayload& payload);
    void on_batch_status(int done, int total, const FileJobResult& result);
    void on_batch_finished(const std::vector<FileJobResult>& results);
    void on_batch_failed(const QString& message, const std::vector<FileJobResult>& results);
    // Removes the running batch's export folder when no job left a file in it.
    void remove_empty_export_dir();

    // Builds the runner of a start from the record, the queue and the output folder; when unset,
    // the batch runner itself. Tests put a runner over a stand-in model back end here.
    using BatchRunnerFactory = std::function<std::unique_ptr<services::BatchRunner>(
        const BatchSettings& settings, const std::vector<std::string>& files, const std::string& output_dir)>;
    BatchRunnerFactory batch_runner_factory;

    // --- localisation of pipeline messages (message_localization.cpp) ---
    QString localize_runner_message(const std::string& message) const;
    QString localize_runtime_message(const std::string& message) const;
    QString localize_progress_stage(const std::string& stage) const;
    QString localize_progress_detail(const std::string& detail) const;

    // --- models and downloads (downloads.cpp) ---
    void refresh_models(const std::string& preferred_model_name = {});
    std::string selected_model_name() const;
    void on_model_name_changed();
    void install_model_package();
    void add_custom_model();
    // The summary of the automatic OPUS item: how many selected targets it serves, how many of
    // those are on disk; or, while the pair list is unknown, that the hub is being asked or could
    // not be reached.
    QString opus_auto_summary(const std::string& source, const std::vector<std::string>& targets) const;
    // Has the hub's OPUS pairs listed by a worker, unless one is listing; the window's pair list
    // and model list follow once it ends. The window itself never waits for the network.
    void start_pair_listing();
    // While the pair list is unknown (no listing at hand), lists again: the network may be back.
    void list_pairs_again_if_unknown();
    // The pair list is unknown and a listing is under way.
    bool opus_pairs_pending() const;
    // Throws with an English message when nothing can be downloaded.
    std::vector<ModelDownloadJob> download_jobs_for_batch_settings(const BatchSettings& settings) const;
    std::vector<std::string> existing_download_paths_for_jobs(
        const std::vector<ModelDownloadJob>& jobs) const;
    std::vector<ModelDownloadJob> missing_download_jobs(const std::vector<ModelDownloadJob>& jobs) const;
    // The repositories the jobs fetch from, each once, in order.
    std::vector<std::string> download_repository_lines(const std::vector<ModelDownloadJob>& jobs) const;
    // True when the download finished.
    bool show_model_download_progress(const std::string& model_name,
                                      const std::vector<ModelDownloadJob>& jobs);
    bool batch_needs_ocr_models(const BatchSettings& settings) const;
    // False when the start is to be abandoned.
    bool maybe_download_missing_ocr_models(const BatchSettings& settings);
    // True when models were downloaded, so the batch is validated again.
    bool maybe_download_missing_models(const BatchSettings& settings);

    // --- dialogs (dialogs.cpp) ---
    void show_help_dialog();
    void show_about_dialog();
    // The pressed button; Ok for a box with only that button.
    QMessageBox::StandardButton show_message_box(
        QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton default_button = QMessageBox::NoButton);
    QMessageBox::StandardButton show_message_box(const MessageBoxRequest& request);
    QStringList ask_for_files(const QString& title);
    QString ask_for_folder(const QString& title);
    QString ask_for_open_file(const QString& title, const QString& start, const QString& filter);
    QString ask_for_save_file(const QString& title, const QString& start, const QString& filter);
    void open_local_folder(const QString& folder);
    // The dialog's result code (QDialog::Accepted or Rejected).
    int run_dialog(QDialog& dialog);
    int run_busy_dialog(QDialog& dialog);
    // Yes or No, with the interface's captions; Yes is the default.
    bool ask_yes_no(const QString& text);
    std::optional<QString> ask_for_text(const QString& title, const QString& prompt, const QString& text);
    DialogHooks dialog_hooks;

    // --- state, in the order the constructor sets it ---
    AppSettings app_settings;
    lang::Catalog translations;
    std::shared_ptr<services::ModelManager> model_manager;
    std::vector<std::string> queue_paths;
    std::map<std::string, std::string> output_dirs_by_source;
    std::shared_ptr<CancelEvent> cancel_event;
    BatchWorker* batch_worker = nullptr;
    ModelDownloadWorker* model_download_worker = nullptr;
    OCRDownloadWorker* ocr_download_worker = nullptr;
    PairListingWorker* pair_listing_worker = nullptr;
    int current_batch_total_jobs = 0;
    bool updating_model_fields = false;
    bool updating_settings_form = false;
    bool initializing_ui = true;
    std::string last_non_custom_output_mode = "new_folder";
    std::vector<DictionaryEntry> dictionary_entries;
    std::vector<std::string> keyword_entries;
    std::vector<std::string> pattern_entries;
    // The result lines of each file's ended jobs in the running (or last) batch, in job order.
    std::map<std::string, QStringList> batch_result_lines;
    // The export folder made for the running batch; removed at its end when it holds no file.
    std::string batch_export_dir;
    std::vector<LanguageItem> all_language_items;
    std::set<std::string> selected_target_language_codes;

    // --- window and main tab ---
    QLabel* app_icon_label = nullptr;
    QLabel* app_title_label = nullptr;
    QToolButton* import_button = nullptr;
    QToolButton* export_button = nullptr;
    QToolButton* help_button = nullptr;
    QToolButton* about_button = nullptr;
    QTabWidget* tabs = nullptr;
    QWidget* main_tab = nullptr;
    QWidget* options_tab = nullptr;
    QWidget* settings_tab = nullptr;
    QStatusBar* status_bar = nullptr;
    QPushButton* add_files_button = nullptr;
    QPushButton* add_folder_button = nullptr;
    QPushButton* remove_button = nullptr;
    QPushButton* clear_button = nullptr;
    QPushButton* batch_toggle_button = nullptr;
    QueueTableWidget* queue_table = nullptr;
    QLineEdit* queue_preview_edit = nullptr;
    QGroupBox* progress_group = nullptr;
    QProgressBar* batch_progress_bar = nullptr;
    QLabel* current_job_label = nullptr;
    QLineEdit* current_stage_label = nullptr;
    QLabel* current_page_label = nullptr;
    QLabel* current_type_label = nullptr;

    // --- options tab ---
    QGroupBox* options_group = nullptr;
    QFormLayout* options_form = nullptr;
    QLineEdit* source_language_filter_edit = nullptr;
    QComboBox* source_language_combo = nullptr;
    QWidget* source_language_widget = nullptr;
    QLineEdit* target_language_filter_edit = nullptr;
    QLabel* target_language_count_label = nullptr;
    QPushButton* target_select_all_button = nullptr;
    QPushButton* target_invert_selection_button = nullptr;
    QPushButton* target_clear_selection_button = nullptr;
    QListWidget* target_languages_list = nullptr;
    QWidget* target_languages_widget = nullptr;
    QComboBox* translation_mode_combo = nullptr;
    QLabel* keywords_summary_label = nullptr;
    QWidget* keywords_row = nullptr;
    QPushButton* keywords_edit_button = nullptr;
    QLabel* patterns_summary_label = nullptr;
    QWidget* patterns_row = nullptr;
    QPushButton* patterns_edit_button = nullptr;
    QLabel* dictionary_summary_label = nullptr;
    QWidget* dictionary_row = nullptr;
    QPushButton* dictionary_edit_button = nullptr;

    // --- settings tab ---
    QLabel* ui_language_label = nullptr;
    QComboBox* ui_language_combo = nullptr;
    QLabel* model_name_label = nullptr;
    QComboBox* model_name_combo = nullptr;
    QLabel* speed_profile_label = nullptr;
    QComboBox* speed_profile_combo = nullptr;
    QPushButton* install_model_button = nullptr;
    QPushButton* add_custom_model_button = nullptr;
    QLabel* output_mode_label = nullptr;
    QComboBox* output_mode_combo = nullptr;
    QLabel* output_path_summary_label = nullptr;
    QCheckBox* overwrite_check = nullptr;
    QGroupBox* pdf_group = nullptr;
    QFormLayout* pdf_form = nullptr;
    QComboBox* pdf_overflow_combo = nullptr;
    QComboBox* output_font_mode_combo = nullptr;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void build_ui();
    QToolButton* header_tool_button(const QIcon& icon, const QString& text, void (TolvaneApp::*callback)());
    void build_main_tab();
    void build_options_tab();
    void build_settings_tab();
    EditorRow editor_row(const QString& button_caption);
    void show_idle_progress();
    BatchSettings batch_settings_from_app_settings() const;
    // The folder that Open Output Folder opens for the selected row, when there is one.
    std::optional<QString> selected_output_folder() const;
    // Writes app_settings; a failure is reported once in the status bar until a write succeeds.
    void write_settings_file();
    bool settings_write_failure_shown_ = false;
    QTranslator* toolkit_translator_ = nullptr;  // a child of the window, installed while it lives
    void start_batch_from_form();
    void remember_output_dirs(const BatchSettings& settings, const std::string& output_dir);
    std::unique_ptr<services::BatchRunner> create_batch_runner(const BatchSettings& settings,
                                                               const std::string& output_dir) const;
    void release_batch_worker(BatchWorker* worker);
    // Starts the worker and waits in its busy dialog: progress goes to the dialog's progress line;
    // success runs `on_finished`, shows the completion box and accepts the dialog; a failure shows
    // a critical box and rejects it. The dialog may be closed before the worker reports, which
    // only ends the wait. True when the dialog ended accepted.
    bool run_download(DownloadWorker* worker, DownloadBusyDialog& dialog, const UiText& progress_text,
                      const UiText& complete_text, const std::function<void()>& on_finished = {});
    void release_download_worker(DownloadWorker* worker);
    std::vector<std::string> repo_candidates_of(const ModelDownloadJob& job) const;
    void set_status_line(const QString& text);
    // The first queue row whose Path text is the path, or -1.
    int queue_row_of(const std::string& path) const;

    void take_pair_listing(PairListingWorker* worker);

    // The model library, reached only through these members so that the window keeps one place
    // where it meets the model manager.
    std::shared_ptr<services::ModelManager> create_model_manager() const;
    // The window's own manager over the library as it now is, which leaves listing the hub to a
    // worker (start_pair_listing).
    void renew_model_manager();
    std::vector<std::string> available_models() const;
    std::optional<ModelCatalogEntry> catalog_entry(const std::string& model_name) const;
    std::string normalize_model_name(const std::string& model_name) const;
    bool model_has_download_candidates(const std::string& model_name) const;
    // The files and folders below the given paths that a handler can translate.
    std::vector<std::string> collect_supported_files(const std::vector<std::string>& paths) const;
};

}  // namespace tolvane::app

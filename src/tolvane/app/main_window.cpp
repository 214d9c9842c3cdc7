// Construction, text lookup, the header, the main tab, drag and drop and re-labelling.

#include "tolvane/app/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTranslator>
#include <QVBoxLayout>

#include <filesystem>

#include <unistd.h>

#include "tolvane/app/queue_table_widget.h"
#include "tolvane/app/workers.h"
#include "tolvane/services/model_manager.h"
#include "tolvane/utils.h"
#include "tolvane/widgets/text_direction_delegate.h"

namespace tolvane::app {
namespace {

// The built size; initial_window_size shrinks it to fit the screen.
constexpr int WINDOW_WIDTH = 1280;
constexpr int WINDOW_HEIGHT = 860;
// Room for a title bar and borders around the window's own area.
constexpr QSize FRAME_ALLOWANCE(16, 48);
constexpr int HEADER_ICON_SIZE = 24;

// Applied first; set_batch_button_running then replaces it with the running or idle sheet, both
// with white text and the same padding.
constexpr const char* BATCH_BUTTON_BASE_STYLE =
    "QPushButton { color: white; padding: 6px 12px; } QPushButton:disabled { background: #9db8a0; }";
constexpr const char* BATCH_BUTTON_RUNNING_STYLE =
    "QPushButton { background: #c62828; color: white; padding: 6px 12px; } "
    "QPushButton:disabled { background: #d8a3a3; color: #f6f6f6; }";
constexpr const char* BATCH_BUTTON_IDLE_STYLE =
    "QPushButton { background: #2e7d32; color: white; padding: 6px 12px; } "
    "QPushButton:disabled { background: #9db8a0; }";

// Uses the view's length, since a string_view need not end in a null character.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Fixed English: the interface catalogs have no text for a data folder that cannot be written.
constexpr std::string_view DATA_FOLDER_NOT_WRITABLE =
    "Tolvane cannot write to its data folder, so settings, presets, models and temporary files "
    "cannot all be saved there:";

// What the data folder does not let the program write or make at start, one line each. The
// window still opens: it serves what is on disk, and whatever needs these places says so itself.
std::vector<std::string> data_folder_problems(const services::ModelManager& manager) {
    namespace fs = std::filesystem;
    // The three checks run independently and collect their messages instead of throwing, so one
    // failure doesn't hide the others.
    std::vector<std::string> problems;
    const std::string data_dir = executable_root_dir();
    // access tests write permission on the folder itself; errno from that call builds the message.
    if (::access(data_dir.c_str(), W_OK) != 0) {
        problems.push_back(
            fs::filesystem_error("cannot write", data_dir, std::error_code(errno, std::generic_category()))
                .what());
    }
    std::error_code ec;
    // The error_code form doesn't throw, and a folder that already exists is no error.
    fs::create_directories(manager.custom_dir(), ec);
    if (ec)
        problems.push_back(
            fs::filesystem_error("cannot create directories", manager.custom_dir(), ec).what());
    try {
        // Called only to see whether it throws; its result is not used.
        managed_fonts_path();
    } catch (const std::exception& error) {
        problems.push_back(error.what());
    }
    return problems;
}

std::optional<std::string> first_existing_resource(
    std::initializer_list<std::initializer_list<std::string_view>> candidates) {
    // Candidates are tried in the given order and the first existing path wins; exists with an
    // error_code counts a place it cannot check as missing rather than throwing.
    for (const auto& parts : candidates) {
        const std::string path = resource_path(parts);
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) return path;
    }
    return std::nullopt;
}

}  // namespace

TolvaneApp::TolvaneApp() {
    setAcceptDrops(true);
    // Settings and translations are loaded before build_ui, since every td call while building
    // reads them, and the toolkit language is set before any widget exists.
    app_settings = load_app_settings();
    translations = lang::get_translations(app_settings.ui_language);
    apply_interface_language_to_toolkit();
    // The model manager must exist before the folder checks and refresh_models use it.
    renew_model_manager();
    // The problems are gathered before the interface is built but shown only after the event loop
    // starts.
    const std::vector<std::string> problems = data_folder_problems(*model_manager);
    cancel_event = std::make_shared<CancelEvent>();
    dictionary_entries = app_settings.dictionary_entries;
    keyword_entries = app_settings.keyword_entries;
    // The stored patterns are plain text and are parsed into entries here.
    pattern_entries = pattern_entries_from_text(app_settings.protection_patterns);

    build_ui();

    // The stored model name is normalized before it selects a model in the refreshed list.
    const std::string model_name = normalize_model_name(app_settings.model_name);
    refresh_models(model_name);
    set_combo_data(ui_language_combo, qs(app_settings.ui_language));
    // The interface language is set on its combo before the form is filled from the saved batch
    // settings.
    apply_settings_to_form(batch_settings_from_app_settings());
    // Cleared only after the form holds the saved settings.
    initializing_ui = false;
    // A zero-delay timer runs the handler once the event loop is running, after the constructor
    // has returned.
    QTimer::singleShot(0, this, &TolvaneApp::on_model_name_changed);
    if (!problems.empty()) {
        // A fixed English heading, then one line per problem, for example "cannot write" with the
        // data folder and the system's reason.
        std::string text(DATA_FOLDER_NOT_WRITABLE);
        for (const std::string& problem : problems) text += "\n" + problem;
        // The text is captured by value, because the local string is gone by the time the timer
        // fires.
        QTimer::singleShot(0, this, [this, text] { show_message_box(QMessageBox::Warning, qs(text)); });
    }
}

// Copies the stored choices into a batch; the model source is always "catalog", the family is the
// catalog entry's or "m2m100" when the entry is missing or has no family, and the repo id is
// cleared.
BatchSettings TolvaneApp::batch_settings_from_app_settings() const {
    BatchSettings settings;
    settings.output_mode = app_settings.output_mode;
    settings.overwrite = app_settings.overwrite;
    settings.output_path = app_settings.last_output_path;
    settings.source_language = app_settings.source_language;
    settings.target_languages = app_settings.target_languages;
    settings.dictionary_entries = app_settings.dictionary_entries;
    settings.keyword_entries = app_settings.keyword_entries;
    settings.protection_patterns = app_settings.protection_patterns;
    settings.translation_mode = app_settings.translation_mode;
    settings.paged_overflow_mode = app_settings.paged_overflow_mode;
    settings.output_font_name = app_settings.output_font_name;
    settings.speed_profile = app_settings.speed_profile;
    settings.model_name = app_settings.model_name;
    settings.model_source = "catalog";
    const auto entry = catalog_entry(app_settings.model_name);
    settings.model_family = entry && !entry->family.empty() ? entry->family : "m2m100";
    settings.model_repo_id.clear();
    return settings;
}

// The catalog text for the key if there is one, else the given default; nothing is formatted here.
QString TolvaneApp::td(std::string_view key, std::string_view default_text) const {
    const auto found = translations.find(key);
    return found != translations.end() ? QString::fromStdString(found->second) : qs(default_text);
}

// Three tries in turn: the translated template filled with the values, the English template
// filled, then the English text as written when both fills give no result.
QString TolvaneApp::format_translation(std::string_view key, std::string_view english_default,
                                       const lang::TemplateValues& values) const {
    const std::string text = td(key, english_default).toStdString();
    if (auto filled = lang::format_template(text, values)) return QString::fromStdString(*filled);
    if (auto filled = lang::format_template(english_default, values)) return QString::fromStdString(*filled);
    return qs(english_default);
}

// The key is "language." plus the code, for example "language.de"; the English name is the
// fallback.
QString TolvaneApp::language_label(const std::string& code, std::string_view english_name) const {
    return td("language." + code, english_name);
}

QString TolvaneApp::window_title_base() const {
    return qs(APP_BRAND_NAME);
}

QString TolvaneApp::dialog_title() const {
    return qs(APP_BRAND_NAME);
}

std::optional<std::string> TolvaneApp::resolve_app_icon_png() {
    // The PNG is looked for under assets first, then at the resource root.
    return first_existing_resource({{"assets", "app_icon.png"}, {"app_icon.png"}});
}

std::optional<std::string> TolvaneApp::resolve_app_icon_ico() {
    // The ICO is looked for at the resource root first, then under assets.
    return first_existing_resource({{"favicon.ico"}, {"assets", "favicon.ico"}});
}

void TolvaneApp::build_ui() {
#ifdef _WIN32
    std::optional<std::string> icon_path = resolve_app_icon_ico();
#else
    std::optional<std::string> icon_path = resolve_app_icon_png();
#endif
    // When no ICO is found, the PNG is tried as well.
    if (!icon_path) icon_path = resolve_app_icon_png();
    if (icon_path) {
        const QIcon icon(QString::fromStdString(*icon_path));
        // Set on the application too, so that other windows and dialogs carry the same icon.
        QApplication::setWindowIcon(icon);
        setWindowIcon(icon);
    }
    setWindowTitle(window_title_base());
    const QSize built(WINDOW_WIDTH, WINDOW_HEIGHT);
    // screen() can be null; the built size is then used as it is.
    resize(screen() ? initial_window_size(built, screen()->availableGeometry()) : built);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    setCentralWidget(central);

    auto* header = new QHBoxLayout();
    app_icon_label = new QLabel(central);
    app_icon_label->setFixedSize(HEADER_ICON_SIZE, HEADER_ICON_SIZE);
    // The header always uses the PNG, scaled to 24 pixels with its aspect ratio kept; a file that
    // fails to load leaves the label empty.
    if (const auto png = resolve_app_icon_png()) {
        const QPixmap pixmap(QString::fromStdString(*png));
        if (!pixmap.isNull()) {
            app_icon_label->setPixmap(pixmap.scaled(HEADER_ICON_SIZE, HEADER_ICON_SIZE, Qt::KeepAspectRatio,
                                                    Qt::SmoothTransformation));
        }
    }
    app_title_label = new QLabel(qs(APP_NAME), central);
    app_title_label->setStyleSheet("font-size: 18px; font-weight: 600;");
    header->addWidget(app_icon_label);
    header->addWidget(app_title_label);
    header->addStretch();
    // Header buttons show only an icon; the translated text becomes the tool tip.
    import_button = header_tool_button(style()->standardIcon(QStyle::SP_DialogOpenButton),
                                       td(ui_text("header.import")), &TolvaneApp::import_preset);
    export_button = header_tool_button(style()->standardIcon(QStyle::SP_DialogSaveButton),
                                       td(ui_text("header.export")), &TolvaneApp::export_preset);
    help_button = header_tool_button(style()->standardIcon(QStyle::SP_DialogHelpButton),
                                     td(ui_text("header.help")), &TolvaneApp::show_help_dialog);
    about_button = header_tool_button(style()->standardIcon(QStyle::SP_MessageBoxInformation),
                                      td(ui_text("header.about")), &TolvaneApp::show_about_dialog);
    for (QToolButton* button : {import_button, export_button, help_button, about_button})
        header->addWidget(button);
    layout->addLayout(header);

    status_bar = new QStatusBar(this);
    setStatusBar(status_bar);

    tabs = new QTabWidget(central);
    main_tab = new QWidget(tabs);
    options_tab = new QWidget(tabs);
    settings_tab = new QWidget(tabs);
    // Tabs are added in this order; retranslate_ui finds them with indexOf, not by position.
    tabs->addTab(main_tab, td(ui_text("tab.main")));
    tabs->addTab(options_tab, td(ui_text("tab.options")));
    tabs->addTab(settings_tab, td(ui_text("tab.settings")));
    layout->addWidget(tabs);

    // Each tab builder fills the widget created for it above, so the tabs must exist first.
    build_main_tab();
    build_options_tab();
    build_settings_tab();
}

QToolButton* TolvaneApp::header_tool_button(const QIcon& icon, const QString& text,
                                            void (TolvaneApp::*callback)()) {
    // The button is owned by the window and calls the given member function when clicked.
    auto* button = new QToolButton(this);
    button->setIcon(icon);
    button->setToolTip(text);
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, this, callback);
    return button;
}

void TolvaneApp::build_main_tab() {
    auto* layout = new QVBoxLayout(main_tab);

    auto* toolbar = new QHBoxLayout();
    add_files_button = new QPushButton(td(ui_text("queue.add_files")), main_tab);
    add_folder_button = new QPushButton(td(ui_text("queue.add_folder")), main_tab);
    remove_button = new QPushButton(td(ui_text("queue.remove")), main_tab);
    clear_button = new QPushButton(td(ui_text("queue.clear")), main_tab);
    // This button has no text; set_batch_button_running gives it its icon, tool tip and colours.
    batch_toggle_button = new QPushButton(main_tab);
    batch_toggle_button->setStyleSheet(BATCH_BUTTON_BASE_STYLE);
    set_batch_button_running(false);
    for (QPushButton* button :
         {add_files_button, add_folder_button, remove_button, clear_button, batch_toggle_button})
        toolbar->addWidget(button);
    layout->addLayout(toolbar);

    // No rows and three columns: path, status and detail.
    queue_table = new QueueTableWidget(0, 3, main_tab);
    queue_table->setHorizontalHeaderLabels({td(ui_text("queue.column.path")),
                                            td(ui_text("queue.column.status")),
                                            td(ui_text("queue.column.detail"))});
    queue_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    queue_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    queue_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The table takes drops only; files dropped on it go to append_paths through files_dropped.
    queue_table->setDragDropMode(QAbstractItemView::DropOnly);
    queue_table->setAlternatingRowColors(true);
    queue_table->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* columns = queue_table->horizontalHeader();
    // Path and status can be resized by hand while the detail column takes the remaining width.
    columns->setSectionResizeMode(0, QHeaderView::Interactive);
    columns->setSectionResizeMode(1, QHeaderView::Interactive);
    columns->setSectionResizeMode(2, QHeaderView::Stretch);
    queue_table->setColumnWidth(0, 420);
    queue_table->setColumnWidth(1, 140);
    // Paths and result lines read left to right in every interface language, and a path cut
    // short keeps its file name in sight.
    for (const int column : {0, 2}) {
        queue_table->setItemDelegateForColumn(
            column, new widgets::TextDirectionDelegate(Qt::LeftToRight, queue_table, Qt::ElideMiddle));
    }
    layout->addWidget(queue_table);

    queue_preview_edit = new QLineEdit(main_tab);
    queue_preview_edit->setReadOnly(true);
    queue_preview_edit->setPlaceholderText(td(ui_text("queue.selected_value")));
    queue_preview_edit->setStyleSheet(
        "QLineEdit { background: #f3f4f6; color: #555; border: 1px solid #c9cdd3; }");
    layout->addWidget(queue_preview_edit);

    progress_group = new QGroupBox(td(ui_text("queue.batch_progress")), main_tab);
    auto* progress_layout = new QVBoxLayout(progress_group);
    batch_progress_bar = new QProgressBar(progress_group);
    batch_progress_bar->setRange(0, 100);
    current_job_label = new QLabel(progress_group);
    // A read-only line edit styled as a plain label; show_idle_progress moves its cursor to 0 so
    // that a long stage text shows from its start.
    current_stage_label = new QLineEdit(progress_group);
    current_stage_label->setReadOnly(true);
    current_stage_label->setStyleSheet("QLineEdit { background: transparent; border: 0; padding: 0; }");
    current_page_label = new QLabel(progress_group);
    current_type_label = new QLabel(progress_group);
    current_page_label->setStyleSheet("color: #666;");
    current_type_label->setStyleSheet("color: #666;");
    // Gives every progress label its idle text before the group is shown.
    show_idle_progress();
    progress_layout->addWidget(batch_progress_bar);
    progress_layout->addWidget(current_job_label);
    progress_layout->addWidget(current_stage_label);
    progress_layout->addWidget(current_page_label);
    progress_layout->addWidget(current_type_label);
    layout->addWidget(progress_group);

    connect(add_files_button, &QPushButton::clicked, this, &TolvaneApp::add_files);
    connect(add_folder_button, &QPushButton::clicked, this, &TolvaneApp::add_folder);
    connect(remove_button, &QPushButton::clicked, this, &TolvaneApp::remove_selected);
    connect(clear_button, &QPushButton::clicked, this, &TolvaneApp::clear_queue);
    connect(queue_table, &QueueTableWidget::files_dropped, this, &TolvaneApp::append_paths);
    connect(queue_table, &QWidget::customContextMenuRequested, this, &TolvaneApp::show_queue_context_menu);
    connect(queue_table, &QTableWidget::currentCellChanged, this, &TolvaneApp::on_queue_cell_changed);
    connect(batch_toggle_button, &QPushButton::clicked, this, &TolvaneApp::toggle_batch);
}

void TolvaneApp::show_idle_progress() {
    batch_progress_bar->setValue(0);
    current_job_label->setText(td(ui_text("queue.current_job_idle")));
    current_stage_label->setText(td(ui_text("queue.status_ready")));
    current_stage_label->setCursorPosition(0);
    current_page_label->setText(td(ui_text("queue.progress_placeholder")));
    current_type_label->setText(td(ui_text("queue.type_placeholder")));
}

void TolvaneApp::set_batch_button_running(bool running) {
    const QStyle::StandardPixmap icon = running ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay;
    batch_toggle_button->setIcon(style()->standardIcon(icon));
    batch_toggle_button->setToolTip(running ? td(ui_text("queue.stop")) : td(ui_text("queue.start")));
    batch_toggle_button->setStyleSheet(running ? BATCH_BUTTON_RUNNING_STYLE : BATCH_BUTTON_IDLE_STYLE);
}

bool TolvaneApp::batch_thread_running() const {
    // A worker object whose thread has finished counts as not running.
    return batch_worker != nullptr && batch_worker->isRunning();
}

void TolvaneApp::toggle_batch() {
    if (batch_thread_running())
        stop_batch();
    else
        start_batch();
}

void TolvaneApp::dragEnterEvent(QDragEnterEvent* event) {
    // Drags that accept_url_drag does not take go on to the default handling.
    if (!accept_url_drag(event)) QMainWindow::dragEnterEvent(event);
}

void TolvaneApp::dragMoveEvent(QDragMoveEvent* event) {
    if (!accept_url_drag(event)) QMainWindow::dragMoveEvent(event);
}

void TolvaneApp::dropEvent(QDropEvent* event) {
    const auto paths = take_url_drop(event);
    // No value means the drop was not a URL drop and goes to the base class; an empty list was
    // taken but adds nothing.
    if (!paths)
        QMainWindow::dropEvent(event);
    else if (!paths->isEmpty())
        append_paths(*paths);
}

QSize TolvaneApp::initial_window_size(const QSize& built, const QRect& available) {
    // With an invalid screen area the built size stays. Otherwise, for a 1366 by 768 area, 1350 by
    // 720 remains after the frame allowance, and 1280 by 860 bounded to that gives 1280 by 720;
    // expandedTo keeps the limit at least 1 by 1 on very small screens.
    if (!available.isValid()) return built;
    return built.boundedTo((available.size() - FRAME_ALLOWANCE).expandedTo(QSize(1, 1)));
}

void TolvaneApp::set_form_label(QFormLayout* form, QWidget* field, const QString& text) {
    // Does nothing when the field has no label or its label is not a QLabel.
    if (auto* label = qobject_cast<QLabel*>(form->labelForField(field))) label->setText(text);
}

void TolvaneApp::set_combo_item_text_by_data(QComboBox* combo, const QString& value, const QString& text) {
    // Only the first item whose data matches is renamed.
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemData(i).toString() == value) {
            combo->setItemText(i, text);
            return;
        }
    }
}

namespace {

// Qt mirrors layouts only when told to: its own cue comes from a loaded Qt translation, and the
// interface catalogs are not Qt translations, so the direction follows the language itself.
Qt::LayoutDirection interface_layout_direction(const std::string& code) {
    // An empty code after normalizing reads left to right; otherwise the locale decides, so "ar"
    // gives right to left.
    const std::string normalized = lang::detail::normalize_language_code(code);
    if (normalized.empty()) return Qt::LeftToRight;
    return QLocale(qs(normalized)).textDirection();
}

std::string current_code_or(const QComboBox* combo, const std::string& fallback) {
    // The fallback is used when there is no current item or its data is empty.
    const QString code = combo->currentData().toString();
    return code.isEmpty() ? fallback : code.toStdString();
}

}  // namespace

void TolvaneApp::apply_interface_language_to_toolkit() {
    // Set on the application, not the window, so that message boxes and dialogs mirror as well.
    QApplication::setLayoutDirection(interface_layout_direction(app_settings.ui_language));
    delete toolkit_translator_;  // a translator takes itself out of the application as it goes
    toolkit_translator_ = nullptr;
    // For English, or an empty code, no translator is installed, and the one deleted above leaves
    // Qt's own texts in English.
    const std::string code = lang::detail::normalize_language_code(app_settings.ui_language);
    if (code.empty() || code == "en") return;
    // Parented to the window and stored below, so the next language change can delete it.
    auto* translator = new QTranslator(this);
    // The locale's name forms are tried in turn, so "zh" finds the file of Simplified Chinese.
    if (!translator->load(QLocale(qs(code)), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;  // Qt has no translation for this language: its texts stay English
        return;
    }
    QCoreApplication::installTranslator(translator);
    toolkit_translator_ = translator;
}

// Sets every visible text again from the catalogs, after the toolkit language; the language lists
// are rebuilt last, each keeping its current codes.
void TolvaneApp::retranslate_ui() {
    apply_interface_language_to_toolkit();
    setWindowTitle(window_title_base());
    tabs->setTabText(tabs->indexOf(main_tab), td(ui_text("tab.main")));
    tabs->setTabText(tabs->indexOf(options_tab), td(ui_text("tab.options")));
    tabs->setTabText(tabs->indexOf(settings_tab), td(ui_text("tab.settings")));
    add_files_button->setText(td(ui_text("queue.add_files")));
    add_folder_button->setText(td(ui_text("queue.add_folder")));
    remove_button->setText(td(ui_text("queue.remove")));
    clear_button->setText(td(ui_text("queue.clear")));
    import_button->setToolTip(td(ui_text("header.import")));
    export_button->setToolTip(td(ui_text("header.export")));
    help_button->setToolTip(td(ui_text("header.help")));
    about_button->setToolTip(td(ui_text("header.about")));

    // The batch button's tool tip follows the actual thread state, not the last one shown.
    set_batch_button_running(batch_thread_running());
    queue_table->setHorizontalHeaderLabels({td(ui_text("queue.column.path")),
                                            td(ui_text("queue.column.status")),
                                            td(ui_text("queue.column.detail"))});

    overwrite_check->setText(td(ui_text("options.overwrite")));
    options_group->setTitle(td(ui_text("tab.options")));
    set_form_label(options_form, source_language_widget, td(ui_text("options.source_language")));
    set_form_label(options_form, target_languages_widget, td(ui_text("options.target_languages")));
    set_form_label(options_form, translation_mode_combo, td(ui_text("options.translation_mode")));
    set_form_label(options_form, dictionary_row, td(ui_text("options.dictionary")));
    set_form_label(options_form, keywords_row, td(ui_text("options.keywords")));
    set_form_label(options_form, patterns_row, td(ui_text("options.patterns")));
    source_language_filter_edit->setPlaceholderText(td(ui_text("options.search_source_language")));
    target_language_filter_edit->setPlaceholderText(td(ui_text("options.search_target_languages")));
    for (QPushButton* button : {dictionary_edit_button, keywords_edit_button, patterns_edit_button})
        button->setText(td(ui_text("common.edit")));
    target_select_all_button->setText(td(ui_text("options.target_select_all")));
    target_invert_selection_button->setText(td(ui_text("options.target_invert_selection")));
    target_clear_selection_button->setText(td(ui_text("options.target_clear_selection")));
    set_combo_item_text_by_data(translation_mode_combo, "auto", td(ui_text("options.translation_mode_auto")));
    set_combo_item_text_by_data(translation_mode_combo, "all_text",
                                td(ui_text("options.translation_mode_all_text")));
    set_combo_item_text_by_data(translation_mode_combo, "key_values",
                                td(ui_text("options.translation_mode_key_values")));
    set_combo_item_text_by_data(translation_mode_combo, "missing_only",
                                td(ui_text("options.translation_mode_missing_only")));
    ui_language_label->setText(td(ui_text("settings.ui_language")));
    model_name_label->setText(td(ui_text("settings.model_name")));
    speed_profile_label->setText(td(ui_text("settings.speed_profile")));
    output_mode_label->setText(td(ui_text("options.output_mode")));
    install_model_button->setText(td(ui_text("settings.download_model")));
    add_custom_model_button->setText(td(ui_text("settings.add_custom_model")));
    pdf_group->setTitle(td(ui_text("settings.pdf_options")));
    set_form_label(pdf_form, pdf_overflow_combo, td(ui_text("options.pdf_overflow")));
    set_form_label(pdf_form, output_font_mode_combo, td(ui_text("options.output_font")));
    // Speed profiles are renamed by position 0, 1 and 2, not by their data.
    speed_profile_combo->setItemText(0, td(ui_text("settings.speed_fast")));
    speed_profile_combo->setItemText(1, td(ui_text("settings.speed_balanced")));
    speed_profile_combo->setItemText(2, td(ui_text("settings.speed_accurate")));
    set_combo_item_text_by_data(output_mode_combo, "same_folder",
                                td(ui_text("options.output_mode_same_folder")));
    set_combo_item_text_by_data(output_mode_combo, "new_folder",
                                td(ui_text("options.output_mode_new_folder")));
    set_combo_item_text_by_data(output_mode_combo, "custom", td(ui_text("options.output_mode_custom")));
    set_combo_item_text_by_data(pdf_overflow_combo, "fit", td(ui_text("options.pdf_overflow_fit")));
    set_combo_item_text_by_data(pdf_overflow_combo, "grow", td(ui_text("options.pdf_overflow_grow")));
    // The automatic output font is the item whose data is an empty string.
    set_combo_item_text_by_data(output_font_mode_combo, QString(), td(ui_text("options.output_font_auto")));

    // The combos' current codes are kept, and the saved settings are used when a combo has no
    // current code.
    populate_ui_language_combo(current_code_or(ui_language_combo, app_settings.ui_language));
    populate_source_languages(current_code_or(source_language_combo, app_settings.source_language));
    // If no target is given, populate_target_languages falls back to the remembered set.
    populate_target_languages(selected_target_languages());

    output_path_summary_label->setText(output_path_summary_text());
    queue_preview_edit->setPlaceholderText(td(ui_text("queue.selected_value")));
    progress_group->setTitle(td(ui_text("queue.batch_progress")));
    // Idle texts are set again only when no worker object exists; otherwise the progress labels
    // keep what the batch last wrote.
    if (batch_worker == nullptr) show_idle_progress();
    update_editor_summaries();
}

}  // namespace tolvane::app

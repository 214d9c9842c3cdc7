// The main window: widget tree and texts, text lookup, re-labelling, drag and drop, and what
// building and closing it leave behind.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <filesystem>
#include <fstream>

#include "tolvane/app/queue_table_widget.h"
#include "tolvane/app/workers.h"
#include "tolvane/utils.h"
#include "window_fixture.h"

namespace tolvane::app {
namespace {

using testing::ScopedDataDir;
using testing::WindowTest;

// Gives the text of the label in the row, or an empty string when the row has no label or holds a
// widget that is not a QLabel.
QString label_text(QFormLayout* form, int row) {
    QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole);
    auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
    return label ? label->text() : QString();
}

// Gives the widget in the given role of the row, or null when that role is empty. Rows that span
// both columns must be read with SpanningRole.
QWidget* field_of(QFormLayout* form, int row, QFormLayout::ItemRole role = QFormLayout::FieldRole) {
    QLayoutItem* item = form->itemAt(row, role);
    return item ? item->widget() : nullptr;
}

// Writes each item as "text=data". One comparison then checks the order, the shown labels and the
// stored values together.
QStringList combo_items(const QComboBox* combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i) + "=" + combo->itemData(i).toString();
    return items;
}

TEST_F(WindowTest, HeaderTabsAndStatusBar) {
    EXPECT_EQ(window->windowTitle(), "Tolvane");
    EXPECT_EQ(window->statusBar(), window->status_bar);
    ASSERT_EQ(window->tabs->count(), 3);
    EXPECT_EQ(window->tabs->widget(0), window->main_tab);
    EXPECT_EQ(window->tabs->widget(1), window->options_tab);
    EXPECT_EQ(window->tabs->widget(2), window->settings_tab);
    EXPECT_EQ(window->tabs->tabText(0), "Tolvane");
    EXPECT_EQ(window->tabs->tabText(1), "Translation Options");
    EXPECT_EQ(window->tabs->tabText(2), "Settings");

    // The central layout holds the header layout and then the tab widget. The header has seven
    // items: the icon, the title, a spacer that pushes the rest right, and four tool buttons.
    auto* central = window->centralWidget()->layout();
    ASSERT_EQ(central->count(), 2);
    EXPECT_EQ(central->itemAt(1)->widget(), window->tabs);
    auto* header = central->itemAt(0)->layout();
    ASSERT_NE(header, nullptr);
    ASSERT_EQ(header->count(), 7);
    EXPECT_EQ(header->itemAt(0)->widget(), window->app_icon_label);
    EXPECT_EQ(header->itemAt(1)->widget(), window->app_title_label);
    EXPECT_NE(header->itemAt(2)->spacerItem(), nullptr);
    const std::pair<QToolButton*, const char*> buttons[] = {{window->import_button, "Import"},
                                                            {window->export_button, "Export"},
                                                            {window->help_button, "Help"},
                                                            {window->about_button, "About"}};
    // Each header button shows only an icon, with no text, and its name appears only as a tooltip.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(header->itemAt(3 + i)->widget(), buttons[i].first);
        EXPECT_EQ(buttons[i].first->toolTip(), buttons[i].second);
        EXPECT_TRUE(buttons[i].first->text().isEmpty());
        EXPECT_TRUE(buttons[i].first->autoRaise());
        EXPECT_FALSE(buttons[i].first->icon().isNull());
    }
    // Equal minimum and maximum sizes fix the icon label at 24 by 24 pixels whatever the pixmap's
    // size.
    EXPECT_EQ(window->app_icon_label->size(), QSize(24, 24));
    EXPECT_EQ(window->app_icon_label->minimumSize(), window->app_icon_label->maximumSize());
    EXPECT_EQ(window->app_title_label->text(), "Tolvane");
    EXPECT_EQ(window->app_title_label->styleSheet(), "font-size: 18px; font-weight: 600;");
}

// An icon is expected exactly when assets/app_icon.png or app_icon.png exists under the resource
// path. Without one, the label's pixmap stays null and nothing else fails.
TEST_F(WindowTest, IconFollowsTheResourceFolder) {
    const auto png = TolvaneApp::resolve_app_icon_png();
    EXPECT_EQ(png.has_value(), std::filesystem::exists(resource_path({"assets", "app_icon.png"})) ||
                                   std::filesystem::exists(resource_path({"app_icon.png"})));
    EXPECT_EQ(window->app_icon_label->pixmap().isNull(), !png.has_value())
        << "without an icon the label stays empty";
}

TEST_F(WindowTest, MainTabQueueAndProgressArea) {
    // The main tab stacks four items: the toolbar of five buttons, the queue table, the preview
    // line and the progress group. The start/stop button has no text; its state shows through its
    // tooltip and colour.
    auto* layout = qobject_cast<QVBoxLayout*>(window->main_tab->layout());
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->count(), 4);
    auto* toolbar = layout->itemAt(0)->layout();
    const QPushButton* expected[] = {window->add_files_button, window->add_folder_button,
                                     window->remove_button, window->clear_button,
                                     window->batch_toggle_button};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(toolbar->itemAt(i)->widget(), expected[i]);
    EXPECT_EQ(window->add_files_button->text(), "Add Files");
    EXPECT_EQ(window->add_folder_button->text(), "Add Folder");
    EXPECT_EQ(window->remove_button->text(), "Remove Selected");
    EXPECT_EQ(window->clear_button->text(), "Clear");
    EXPECT_TRUE(window->batch_toggle_button->text().isEmpty());

    EXPECT_EQ(layout->itemAt(1)->widget(), window->queue_table);
    EXPECT_EQ(layout->itemAt(2)->widget(), window->queue_preview_edit);
    EXPECT_EQ(layout->itemAt(3)->widget(), window->progress_group);

    // The queue table cannot be edited, selects whole rows and only accepts drops. The first two
    // columns start at 420 and 140 pixels and can be resized by the user, and the last column
    // stretches to fill the rest.
    QueueTableWidget* table = window->queue_table;
    ASSERT_EQ(table->columnCount(), 3);
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "Path");
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "Status");
    EXPECT_EQ(table->horizontalHeaderItem(2)->text(), "Detail");
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(table->dragDropMode(), QAbstractItemView::DropOnly);
    EXPECT_TRUE(table->alternatingRowColors());
    EXPECT_EQ(table->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_TRUE(table->acceptDrops());
    EXPECT_TRUE(table->viewport()->acceptDrops());
    EXPECT_TRUE(table->showDropIndicator());
    EXPECT_EQ(table->columnWidth(0), 420);
    EXPECT_EQ(table->columnWidth(1), 140);
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(1), QHeaderView::Interactive);
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(2), QHeaderView::Stretch);

    EXPECT_TRUE(window->queue_preview_edit->isReadOnly());
    EXPECT_EQ(window->queue_preview_edit->placeholderText(), "Selected table value");
    EXPECT_EQ(window->queue_preview_edit->styleSheet(),
              "QLineEdit { background: #f3f4f6; color: #555; border: 1px solid #c9cdd3; }");

    EXPECT_EQ(window->progress_group->title(), "Batch Progress");
    // The progress group holds the bar and four lines in this order. The stage line is a read-only
    // QLineEdit styled with no background or border, so it looks like a label. Its cursor sits at
    // 0, so a long status shows from its start.
    auto* progress = window->progress_group->layout();
    const QWidget* lines[] = {window->batch_progress_bar, window->current_job_label,
                              window->current_stage_label, window->current_page_label,
                              window->current_type_label};
    ASSERT_EQ(progress->count(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(progress->itemAt(i)->widget(), lines[i]);
    EXPECT_EQ(window->batch_progress_bar->minimum(), 0);
    EXPECT_EQ(window->batch_progress_bar->maximum(), 100);
    EXPECT_EQ(window->batch_progress_bar->value(), 0);
    EXPECT_EQ(window->current_job_label->text(), "Current job: idle");
    EXPECT_EQ(window->current_stage_label->text(), "Status: ready");
    EXPECT_TRUE(window->current_stage_label->isReadOnly());
    EXPECT_EQ(window->current_stage_label->cursorPosition(), 0);
    EXPECT_EQ(window->current_stage_label->styleSheet(),
              "QLineEdit { background: transparent; border: 0; padding: 0; }");
    EXPECT_EQ(window->current_page_label->text(), "Progress: -");
    EXPECT_EQ(window->current_type_label->text(), "Type: -");
    EXPECT_EQ(window->current_page_label->styleSheet(), "color: #666;");
    EXPECT_EQ(window->current_type_label->styleSheet(), "color: #666;");
}

// Running swaps the tooltip and the green style for the red Stop look, but the button stays
// enabled, so the same button can stop a batch. Re-labelling picks the look from whether a batch
// is running, not from the last look that was set.
TEST_F(WindowTest, BatchButtonHasTwoLooksAndStaysEnabled) {
    QPushButton* button = window->batch_toggle_button;
    EXPECT_EQ(button->toolTip(), "Start Batch");
    EXPECT_EQ(button->styleSheet(),
              "QPushButton { background: #2e7d32; color: white; padding: 6px 12px; } "
              "QPushButton:disabled { background: #9db8a0; }");
    window->set_batch_button_running(true);
    EXPECT_EQ(button->toolTip(), "Stop");
    EXPECT_EQ(button->styleSheet(),
              "QPushButton { background: #c62828; color: white; padding: 6px 12px; } "
              "QPushButton:disabled { background: #d8a3a3; color: #f6f6f6; }");
    EXPECT_TRUE(button->isEnabled());
    window->retranslate_ui();
    EXPECT_EQ(button->toolTip(), "Start Batch")
        << "no batch thread runs, so re-labelling shows the idle look";
}

// The options form has six rows, each with a label and one field widget. The source combo defaults
// to English although Afrikaans is its first item. The target list allows several selections, ends
// with Zulu at row 99 and starts with English selected, as the count label shows.
TEST_F(WindowTest, OptionsTabRowsAndItems) {
    EXPECT_EQ(window->options_group->title(), "Translation Options");
    QFormLayout* form = window->options_form;
    ASSERT_EQ(form->rowCount(), 6);
    const std::pair<const char*, QWidget*> rows[] = {{"Source language", window->source_language_widget},
                                                     {"Target languages", window->target_languages_widget},
                                                     {"Processing strategy", window->translation_mode_combo},
                                                     {"Keywords", window->keywords_row},
                                                     {"Pattern protection rules", window->patterns_row},
                                                     {"Dictionary", window->dictionary_row}};
    for (int row = 0; row < 6; ++row) {
        EXPECT_EQ(label_text(form, row), rows[row].first);
        EXPECT_EQ(field_of(form, row), rows[row].second);
    }

    EXPECT_EQ(window->source_language_filter_edit->placeholderText(), "Search source language");
    EXPECT_EQ(window->target_language_filter_edit->placeholderText(), "Search target languages");
    EXPECT_EQ(window->source_language_combo->count(), 100);
    EXPECT_EQ(window->source_language_combo->itemText(0), "Afrikaans (af)");
    EXPECT_EQ(window->source_language_combo->currentData().toString(), "en");
    EXPECT_EQ(window->target_languages_list->count(), 100);
    EXPECT_EQ(window->target_languages_list->selectionMode(), QAbstractItemView::MultiSelection);
    EXPECT_EQ(window->target_languages_list->item(99)->text(), "Zulu (zu)");
    EXPECT_EQ(window->target_languages_list->item(99)->data(Qt::UserRole).toString(), "zu");
    EXPECT_EQ(window->target_language_count_label->text(), "1 language selected");
    EXPECT_EQ(window->target_language_count_label->styleSheet(), "color: #666; font-size: 12px;");

    // The target block stacks the search field, the count label, the row of three buttons and the
    // list, with zero margins. The source block holds the search field above the combo.
    auto* target_layout = window->target_languages_widget->layout();
    EXPECT_EQ(target_layout->contentsMargins(), QMargins());
    EXPECT_EQ(target_layout->itemAt(0)->widget(), window->target_language_filter_edit);
    EXPECT_EQ(target_layout->itemAt(1)->widget(), window->target_language_count_label);
    auto* buttons = target_layout->itemAt(2)->layout();
    EXPECT_EQ(buttons->itemAt(0)->widget(), window->target_select_all_button);
    EXPECT_EQ(buttons->itemAt(1)->widget(), window->target_invert_selection_button);
    EXPECT_EQ(buttons->itemAt(2)->widget(), window->target_clear_selection_button);
    EXPECT_EQ(target_layout->itemAt(3)->widget(), window->target_languages_list);
    EXPECT_EQ(window->target_select_all_button->text(), "Select all");
    EXPECT_EQ(window->target_invert_selection_button->text(), "Invert selection");
    EXPECT_EQ(window->target_clear_selection_button->text(), "Clear selection");
    auto* source_layout = window->source_language_widget->layout();
    EXPECT_EQ(source_layout->contentsMargins(), QMargins());
    EXPECT_EQ(source_layout->itemAt(0)->widget(), window->source_language_filter_edit);
    EXPECT_EQ(source_layout->itemAt(1)->widget(), window->source_language_combo);

    // The data values of the mode items, such as all_text, are the values saved in the settings
    // file, as the stored settings in the lifecycle test show.
    EXPECT_EQ(combo_items(window->translation_mode_combo),
              (QStringList{"Auto detect by file type=auto", "All text=all_text",
                           "Key-value strings only=key_values", "Missing PO entries only=missing_only"}));
    EXPECT_EQ(window->keywords_summary_label->text(), "0 keywords");
    EXPECT_EQ(window->patterns_summary_label->text(), "0 protection patterns");
    EXPECT_EQ(window->dictionary_summary_label->text(), "0 dictionary entries");
    for (QPushButton* edit :
         {window->keywords_edit_button, window->patterns_edit_button, window->dictionary_edit_button})
        EXPECT_EQ(edit->text(), "Edit");
    EXPECT_TRUE(window->keywords_summary_label->wordWrap());
}

// The settings form has eight rows. Row 3 has no label and holds the two model buttons. Rows 5 to
// 7 span both columns.
TEST_F(WindowTest, SettingsTabRowsAndItems) {
    auto* form = qobject_cast<QFormLayout*>(window->settings_tab->layout());
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->rowCount(), 8);
    EXPECT_EQ(field_of(form, 0, QFormLayout::LabelRole), window->ui_language_label);
    EXPECT_EQ(field_of(form, 0), window->ui_language_combo);
    EXPECT_EQ(field_of(form, 1), window->model_name_combo);
    EXPECT_EQ(field_of(form, 2), window->speed_profile_combo);
    EXPECT_EQ(field_of(form, 3, QFormLayout::LabelRole), nullptr);
    QWidget* model_buttons = field_of(form, 3);
    ASSERT_NE(model_buttons, nullptr);
    EXPECT_EQ(model_buttons->layout()->itemAt(0)->widget(), window->install_model_button);
    EXPECT_EQ(model_buttons->layout()->itemAt(1)->widget(), window->add_custom_model_button);
    EXPECT_EQ(field_of(form, 4), window->output_mode_combo);
    EXPECT_EQ(field_of(form, 5, QFormLayout::SpanningRole), window->output_path_summary_label);
    EXPECT_EQ(field_of(form, 6, QFormLayout::SpanningRole), window->overwrite_check);
    EXPECT_EQ(field_of(form, 7, QFormLayout::SpanningRole), window->pdf_group);

    EXPECT_EQ(window->ui_language_label->text(), "UI language");
    EXPECT_EQ(window->model_name_label->text(), "Translation Model");
    EXPECT_EQ(window->speed_profile_label->text(), "Translation speed");
    EXPECT_EQ(window->output_mode_label->text(), "Output behavior");
    EXPECT_EQ(window->install_model_button->text(), "Download Translation Model");
    EXPECT_EQ(window->add_custom_model_button->text(), "Add Custom Model");
    EXPECT_EQ(window->overwrite_check->text(), "Overwrite existing outputs");
    EXPECT_EQ(window->output_path_summary_label->text(), "");
    EXPECT_EQ(window->output_path_summary_label->styleSheet(), "color: #666;");
    EXPECT_TRUE(window->output_path_summary_label->wordWrap());
    EXPECT_EQ(window->pdf_group->title(), "Paged Document Output");
    EXPECT_EQ(label_text(window->pdf_form, 0), "Paged document overflow mode");
    EXPECT_EQ(field_of(window->pdf_form, 0), window->pdf_overflow_combo);
    EXPECT_EQ(label_text(window->pdf_form, 1), "PDF / image output font");
    EXPECT_EQ(field_of(window->pdf_form, 1), window->output_font_mode_combo);

    EXPECT_EQ(window->ui_language_combo->currentData().toString(), "en");
    EXPECT_EQ(window->ui_language_combo->currentText(), "English (en)");
    EXPECT_EQ(combo_items(window->speed_profile_combo),
              (QStringList{"Fast=fast", "Balanced=balanced", "Accurate=accurate"}));
    EXPECT_EQ(window->speed_profile_combo->currentData().toString(), "accurate");
    EXPECT_EQ(combo_items(window->output_mode_combo),
              (QStringList{"Same folder=same_folder", "New export folder=new_folder", "Custom path=custom"}));
    EXPECT_EQ(window->output_mode_combo->currentData().toString(), "new_folder");
    EXPECT_EQ(combo_items(window->pdf_overflow_combo),
              (QStringList{"Fit - shrink text into original box=fit",
                           "Grow - allow extra room to the right when safe=grow"}));
    // The first font item has empty data and stands for automatic choice. One item follows for
    // each name from available_font_names, so the count is that number plus one.
    EXPECT_EQ(window->output_font_mode_combo->itemText(0), "Auto detect / best match");
    EXPECT_TRUE(window->output_font_mode_combo->itemData(0).toString().isEmpty());
    EXPECT_EQ(window->output_font_mode_combo->count(), 1 + static_cast<int>(available_font_names().size()));
    // The model combo starts on "opus-auto", and the download button is enabled from the start.
    EXPECT_EQ(window->model_name_combo->currentData().toString(), "opus-auto");
    EXPECT_TRUE(window->install_model_button->isEnabled());
}

// td tells an empty catalog text apart from a missing key. An empty text is shown empty, even on
// the clear button after re-labelling. Only a missing key falls back to the English default of its
// ui_text, or to the given fallback for a key with no default.
TEST_F(WindowTest, LookupKeepsEmptyTextsAndFallsBackOnlyForMissingKeys) {
    window->translations["queue.clear"] = "";
    EXPECT_EQ(window->td(ui_text("queue.clear")), "");
    window->retranslate_ui();
    EXPECT_EQ(window->clear_button->text(), "") << "an empty catalog text is shown empty, not in English";
    window->translations.erase("queue.clear");
    EXPECT_EQ(window->td(ui_text("queue.clear")), "Clear");
    EXPECT_EQ(window->td("no.such_key", "Fallback"), "Fallback");
}

// The English default is "{count} keywords". A catalog text with an unknown name, an unclosed or
// stray brace, or an empty or numbered placeholder makes the whole text fall back to the formatted
// English default, "3 keywords". Doubled braces print a single literal brace. Values the text does
// not use, such as "unused", are ignored, and a text without placeholders is shown as it is.
TEST_F(WindowTest, BrokenTemplatesFallBackToTheFormattedEnglishDefault) {
    const UiText many = ui_text("options.summary_keywords_many");
    struct Case {
        const char* catalog_text;
        const char* shown;
    };
    const Case cases[] = {
        {"{count} Schlüsselwörter", "3 Schlüsselwörter"},
        {"{count} Schlüsselwörter {missing}", "3 keywords"},
        {"{count Schlüsselwörter", "3 keywords"},
        {"Schlüsselwörter }", "3 keywords"},
        {"{} Schlüsselwörter", "3 keywords"},
        {"{0} Schlüsselwörter", "3 keywords"},
        {"{{count}}: {count}", "{count}: 3"},
        {"Schlüsselwörter", "Schlüsselwörter"},
    };
    for (const auto& c : cases) {
        window->translations[std::string(many.key)] = c.catalog_text;
        EXPECT_EQ(window->format_translation(many, {{"count", 3}, {"unused", "x"}}),
                  QString::fromUtf8(c.shown))
            << c.catalog_text;
    }
}

// Builds a folder with a full copy of the English catalog and a German catalog that holds only a
// few keys, and loads German from it. Row 16 is German; English is already selected, so the count
// becomes "2 Sprache(n) gewählt".
TEST_F(WindowTest, RetranslatesFromAnotherCatalog) {
    ScopedDataDir catalogs;
    std::filesystem::copy_file(resource_path({"assets", "lang", "en.json"}), catalogs.file("en.json"));
    std::ofstream(catalogs.file("de.json")) << R"({
        "tab.options": "Übersetzungsoptionen",
        "queue.add_files": "Dateien hinzufügen",
        "queue.status_ready": "Status: bereit",
        "header.help": "Hilfe",
        "options.translation_mode_auto": "Automatisch nach Dateityp",
        "options.target_language_count": "{count} Sprache(n) gewählt",
        "options.summary_keywords_many": "{count} Schlüsselwörter",
        "settings.speed_fast": "Schnell",
        "language.de": "Deutsch",
        "language.fr": "Französisch"
    })";
    lang::CatalogLoader loader(catalogs.path());

    window->target_languages_list->item(16)->setSelected(true);  // German
    window->translations = loader.get_translations("de");
    window->retranslate_ui();

    EXPECT_EQ(window->tabs->tabText(1), "Übersetzungsoptionen");
    EXPECT_EQ(window->options_group->title(), "Übersetzungsoptionen");
    EXPECT_EQ(window->add_files_button->text(), "Dateien hinzufügen");
    EXPECT_EQ(window->help_button->toolTip(), "Hilfe");
    EXPECT_EQ(window->current_stage_label->text(), "Status: bereit");
    EXPECT_EQ(window->translation_mode_combo->itemText(0), "Automatisch nach Dateityp");
    EXPECT_EQ(window->speed_profile_combo->itemText(0), "Schnell");
    EXPECT_EQ(window->keywords_summary_label->text(), "0 Schlüsselwörter");
    EXPECT_EQ(window->target_language_count_label->text(), "2 Sprache(n) gewählt");
    // Keys the German catalog lacks keep their English texts.
    EXPECT_EQ(window->remove_button->text(), "Remove Selected") << "a key the catalog lacks stays English";

    // Re-labelling renames the items but keeps the current source code and the target selection.
    EXPECT_EQ(window->source_language_combo->currentData().toString(), "en") << "the current code is kept";
    const int german = window->source_language_combo->findData("de");
    EXPECT_EQ(window->source_language_combo->itemText(german), "Deutsch (de)");
    EXPECT_TRUE(window->target_languages_list->item(16)->isSelected());
    EXPECT_EQ(window->target_languages_list->item(16)->text(), "Deutsch (de)");

    // The search runs on the new labels. "deutsch" finds row 16, and "franz" finds French at row
    // 24 and hides German. The rows keep their positions after re-labelling, so these indices
    // still name the same languages.
    window->target_language_filter_edit->setText("deutsch");
    EXPECT_FALSE(window->target_languages_list->item(16)->isHidden()) << "the search matches the new labels";
    window->target_language_filter_edit->setText("franz");
    EXPECT_FALSE(window->target_languages_list->item(24)->isHidden());
    EXPECT_TRUE(window->target_languages_list->item(16)->isHidden());
}

TEST_F(WindowTest, RetranslationLeavesTheProgressOfARunningBatchAndShowsAnIdleOneIdle) {
    window->current_job_label->setText("Current job: 3/4  a.txt -> de");
    window->batch_progress_bar->setValue(75);
    // A worker that merely exists counts as a running batch. It is deleted and the pointer set to
    // null before the second re-labelling, so the window sees an idle state.
    window->batch_worker = new BatchWorker(
        std::make_unique<services::BatchRunner>(BatchSettings{}, std::vector<std::string>{}, ""),
        window->cancel_event, window.get());
    window->retranslate_ui();
    EXPECT_EQ(window->current_job_label->text(), "Current job: 3/4  a.txt -> de");
    EXPECT_EQ(window->batch_progress_bar->value(), 75);
    delete window->batch_worker;
    window->batch_worker = nullptr;
    window->batch_progress_bar->setValue(100);  // as a finished batch leaves it
    // Once no batch exists, re-labelling rewrites the job line and puts the bar back to 0, even
    // though a finished batch left it at 100.
    window->retranslate_ui();
    EXPECT_EQ(window->current_job_label->text(), "Current job: idle");
    EXPECT_EQ(window->batch_progress_bar->value(), 0) << "the bar is idle like the lines under it";
}

// The cases fit the built size within the available width less 16 and height less 48. 741 − 48 =
// 693, 768 − 48 = 720, 800 − 16 = 784 and 600 − 48 = 552. A dock leaving 1301 pixels still fits
// the width of 1280. An empty rectangle keeps the built size.
TEST(InitialWindowSize, TheBuiltSizeFitsTheScreenBesideItsPanels) {
    const QSize built(1280, 860);
    struct Case {
        QRect available;
        QSize size;
    };
    const Case cases[] = {
        {QRect(0, 0, 1920, 1052), QSize(1280, 860)},  // room enough: the built size
        {QRect(0, 27, 1366, 741), QSize(1280, 693)},  // 1366 x 768 with a top panel
        {QRect(65, 0, 1301, 768), QSize(1280, 720)},  // a side dock
        {QRect(0, 0, 800, 600), QSize(784, 552)},    {QRect(), QSize(1280, 860)},  // no screen known
    };
    for (const Case& c : cases)
        EXPECT_EQ(TolvaneApp::initial_window_size(built, c.available), c.size) << c.available.width();
}

// On the screen the window really gets, the window must fit inside the available area and still be
// no shorter than its minimum size hint.
TEST_F(WindowTest, TheWindowOpensWithinItsScreen) {
    window->show();
    ASSERT_NE(window->screen(), nullptr);
    const QRect available = window->screen()->availableGeometry();
    EXPECT_LE(window->width(), available.width());
    EXPECT_LE(window->height(), available.height());
    EXPECT_GE(window->height(), window->minimumSizeHint().height()) << "and everything still fits in it";
}

class DropTest : public WindowTest {
protected:
    // Writes a small file in the test's data folder and returns its path. A failed open is
    // reported, but the test goes on.
    QString make_file(const char* name) {
        const QString path = QString::fromStdString(data_dir.file(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("hello\n");
        return path;
    }

    // The caller owns the returned object, and the tests hold it in a unique_ptr. Sending the drag
    // events does not take it over.
    static QMimeData* urls(const QList<QUrl>& list) {
        auto* data = new QMimeData;
        data->setUrls(list);
        return data;
    }

    // A drop reaches the widget that accepted the drag's entry, as it does under a real drag.
    static bool drop_on(QWidget* target, const QMimeData* data) {
        // The entry event goes first because a drop reaches the widget that accepted the entry.
        // Both events start unaccepted, so the result reflects only the target's own handler.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        drop.setAccepted(false);
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted();
    }
};

// Of the two local files and one web link, only the local paths are queued. The queue lists a
// before b, although b was dropped first. New rows read "Queued", have an empty detail and cannot
// be edited.
TEST_F(DropTest, WindowQueuesOnlyLocalFiles) {
    const QString a = make_file("a.txt");
    const QString b = make_file("b.txt");
    std::unique_ptr<QMimeData> data(
        urls({QUrl::fromLocalFile(b), QUrl("https://example.com/c.txt"), QUrl::fromLocalFile(a)}));
    EXPECT_TRUE(drop_on(window.get(), data.get()));
    EXPECT_EQ(window->queue_paths, (std::vector<std::string>{a.toStdString(), b.toStdString()}));
    ASSERT_EQ(window->queue_table->rowCount(), 2);
    EXPECT_EQ(window->queue_table->item(0, 0)->text(), a);
    EXPECT_EQ(window->queue_table->item(0, 1)->text(), "Queued");
    EXPECT_EQ(window->queue_table->item(0, 2)->text(), "");
    EXPECT_FALSE(window->queue_table->item(0, 0)->flags().testFlag(Qt::ItemIsEditable));

    std::unique_ptr<QMimeData> links(
        urls({QUrl("https://example.com/d.txt"), QUrl("ftp://example.com/e.txt")}));
    // A drop holding only web links is still accepted but adds no row. Dropping the first set
    // again adds nothing, because paths already queued are skipped.
    EXPECT_TRUE(drop_on(window.get(), links.get())) << "a drop of web links is taken, and queues nothing";
    EXPECT_EQ(window->queue_table->rowCount(), 2);

    EXPECT_TRUE(drop_on(window.get(), data.get()));
    EXPECT_EQ(window->queue_table->rowCount(), 2) << "paths already queued are skipped";
}

// A drag without URLs is not accepted, which leaves it to the toolkit. Any drag that carries URLs
// is accepted on entry and on move, even when none of its URLs is local.
TEST_F(DropTest, DragsWithoutUrlsAreLeftToTheToolkit) {
    QMimeData text;
    text.setText("plain text");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());

    std::unique_ptr<QMimeData> data(urls({QUrl("https://example.com/page")}));
    QDragEnterEvent with_urls(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    with_urls.setAccepted(false);
    QApplication::sendEvent(window.get(), &with_urls);
    EXPECT_TRUE(with_urls.isAccepted());
    QDragMoveEvent move(QPoint(12, 12), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    move.setAccepted(false);
    QApplication::sendEvent(window.get(), &move);
    EXPECT_TRUE(move.isAccepted());
}

// A drop on the table's viewport makes the table emit files_dropped with only the local paths, and
// the window queues what it receives. A drop with no local URL is still accepted but emits
// nothing.
TEST_F(DropTest, TableAnnouncesLocalPathsAndTheWindowQueuesThem) {
    const QString a = make_file("a.txt");
    QSignalSpy dropped(window->queue_table, &QueueTableWidget::files_dropped);
    std::unique_ptr<QMimeData> data(urls({QUrl("https://example.com/x"), QUrl::fromLocalFile(a)}));
    EXPECT_TRUE(drop_on(window->queue_table->viewport(), data.get()));
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.at(0).at(0).toStringList(), QStringList{a});
    EXPECT_EQ(window->queue_paths, std::vector<std::string>{a.toStdString()});

    std::unique_ptr<QMimeData> links(urls({QUrl("https://example.com/y")}));
    EXPECT_TRUE(drop_on(window->queue_table->viewport(), links.get()));
    EXPECT_EQ(dropped.count(), 1) << "nothing is announced when no URL is local";
}

// Opening and closing the window must not create a settings file. A stored file is read but must
// stay byte for byte the same, with the same write time. The stored values show how loading
// repairs them. An unknown model gives "opus-auto". "xx" is not shown among the selected targets.
// Patterns are split, trimmed and emptied of blank lines. Dictionary entries are trimmed, and
// entries without a translation or not written as objects are dropped.
TEST(WindowLifecycle, BuildingTheWindowNeverWritesTheSettingsFile) {
    ScopedDataDir data_dir;
    {
        TolvaneApp window;
        window.show();
        QTest::qWait(20);
    }
    EXPECT_FALSE(std::filesystem::exists(settings_path()));

    const std::string stored = R"({"ui_language": "en", "output_mode": "same_folder", "overwrite": true,
        "model_name": "no-such-model", "source_language": "de", "target_languages": ["fr", "de", "xx"],
        "translation_mode": "all_text", "protection_patterns": " a+ \r\n\r\n b* ", "speed_profile": "fast",
        "paged_overflow_mode": "grow", "keyword_entries": ["Tolvane"],
        "dictionary_entries": [{"source": " Vane ", "translation": "Tolvane"}, {"source": "x"}, "plain"]})";
    // Binary mode writes and reads the bytes without line-ending conversion, so the final
    // comparison is exact.
    std::ofstream(settings_path(), std::ios::binary) << stored;
    const auto written_at = std::filesystem::last_write_time(settings_path());
    {
        TolvaneApp window;
        window.show();
        QTest::qWait(20);
        EXPECT_EQ(window.output_mode_combo->currentData().toString(), "same_folder");
        EXPECT_TRUE(window.overwrite_check->isChecked());
        EXPECT_EQ(window.source_language_combo->currentData().toString(), "de");
        EXPECT_EQ(window.selected_target_languages(), (std::vector<std::string>{"de", "fr"}));
        EXPECT_EQ(window.translation_mode_combo->currentData().toString(), "all_text");
        EXPECT_EQ(window.speed_profile_combo->currentData().toString(), "fast");
        EXPECT_EQ(window.pdf_overflow_combo->currentData().toString(), "grow");
        EXPECT_EQ(window.model_name_combo->currentData().toString(), "opus-auto");
        EXPECT_EQ(window.pattern_entries, (std::vector<std::string>{"a+", "b*"}));
        EXPECT_EQ(window.dictionary_entries, (std::vector<DictionaryEntry>{{"Vane", "", "Tolvane"}}));
        EXPECT_EQ(window.keywords_summary_label->text(), "1 keyword");
        EXPECT_EQ(window.dictionary_summary_label->text(), "1 dictionary entry");
        EXPECT_EQ(window.patterns_summary_label->text(), "2 protection patterns");
    }
    std::ifstream in(settings_path(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), stored);
    EXPECT_EQ(std::filesystem::last_write_time(settings_path()), written_at);
}

// The first window closes right after showing, before the zero-delay timer set up during
// construction has run. The wait that follows lets that timer's event be handled after the window
// is gone. The second window closes after the event loop has run and the settings tab has been
// opened.
TEST(WindowLifecycle, ClosingAtAnyMomentEndsCleanly) {
    ScopedDataDir data_dir;
    {
        auto window = std::make_unique<TolvaneApp>();
        window->show();
        window->close();  // before the zero-delay timer of construction has run
    }
    QTest::qWait(10);
    {
        TolvaneApp window;
        window.show();
        QTest::qWait(10);
        window.tabs->setCurrentIndex(2);
        window.close();
        QTest::qWait(10);
    }
    // The test passes when neither close crashes or hangs.
    SUCCEED();
}

// The cases show how pattern_entries_from_text works. It splits at line feed, carriage return,
// their pair, vertical tab, form feed and the two multi-byte UTF-8 line breaks in the third case.
// It trims each part and drops empty ones. patterns_text joins the entries with line feeds. An
// empty text and a text of only spaces and line breaks give no entries and an empty join.
TEST(PatternEntries, SplitAtEveryLineBoundaryAndJoinWithLineFeeds) {
    struct Case {
        std::string text;
        std::vector<std::string> entries;
        std::string joined;
    };
    const Case cases[] = {
        {"  \\d+  \n\n  [A-Z]{2}\t", {"\\d+", "[A-Z]{2}"}, "\\d+\n[A-Z]{2}"},
        {"a\r\nb\rc\x0b"
         "d\x0c"
         "e",
         {"a", "b", "c", "d", "e"},
         "a\nb\nc\nd\ne"},
        {"x\xe2\x80\xa8y\xc2\x85z", {"x", "y", "z"}, "x\ny\nz"},
        {"", {}, ""},
        {" \n \n", {}, ""},
    };
    // One window serves all cases; the entries are assigned directly, without going through the
    // dialog.
    ScopedDataDir data_dir;
    TolvaneApp window;
    for (const auto& c : cases) {
        window.pattern_entries = TolvaneApp::pattern_entries_from_text(c.text);
        EXPECT_EQ(window.pattern_entries, c.entries) << c.text;
        EXPECT_EQ(window.patterns_text(), c.joined) << c.text;
    }
}

// Plain files block the folders the window would create. Construction must still not throw. The
// message-box hook is installed only after construction, yet it catches the warning, so the
// warning is raised from the event loop during the wait.
TEST(StartUp, ADataFolderThatCannotBeWrittenStillOpensTheWindow) {
    ScopedDataDir data_dir;
    // Plain files stand where the model library and the fonts folder would be made.
    for (const char* name : {"translate_models", "fonts"}) std::ofstream(data_dir.file(name)) << "no folder";
    std::unique_ptr<TolvaneApp> window;
    ASSERT_NO_THROW(window = std::make_unique<TolvaneApp>());
    std::vector<MessageBoxRequest> boxes;
    window->dialog_hooks.message_box = [&boxes](const MessageBoxRequest& box) {
        boxes.push_back(box);
        return QMessageBox::Ok;
    };
    QTest::qWait(20);

    // Once the window is up it says what it could not make.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(boxes[0].text.contains(QString::fromStdString(data_dir.file("translate_models/custom"))))
        << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains(QString::fromStdString(data_dir.file("fonts"))))
        << boxes[0].text.toStdString();
    // With the fonts path unusable, only the automatic font item is offered.
    EXPECT_EQ(window->output_font_mode_combo->count(), 1) << "only the automatic font";

    // A batch reports that the library cannot be made and does not start.
    const std::string file = data_dir.file("a.txt");
    std::ofstream(file) << "Hello\n";
    window->append_paths({QString::fromStdString(file)});
    // Start must fail with a critical box naming the custom model folder and leave no batch worker
    // behind.
    window->batch_toggle_button->click();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes[1].text.contains(QString::fromStdString(data_dir.file("translate_models/custom"))))
        << boxes[1].text.toStdString();
    EXPECT_EQ(window->batch_worker, nullptr);
}

}  // namespace
}  // namespace tolvane::app

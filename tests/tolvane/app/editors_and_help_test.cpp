// The window's side of the editors and of the Help and About dialogs: the Edit buttons open their
// editor on the window's list, an accepted edit replaces the list, its summary and the settings
// file, a cancelled one changes nothing; the header buttons open Help and About; the help text is
// assembled in section order from the current catalog.

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

#include <filesystem>

#include "tolvane/app/help_text.h"
#include "tolvane/utils.h"
#include "tolvane/widgets/about_dialog.h"
#include "tolvane/widgets/glossary_editor_dialog.h"
#include "tolvane/widgets/help_dialog.h"
#include "tolvane/widgets/list_editor_dialog.h"
#include "window_fixture.h"

namespace tolvane::app {
namespace {

namespace fs = std::filesystem;
using testing::WindowTest;
using widgets::GlossaryEditorDialog;
using widgets::ListEditorDialog;

// Reads the settings file back from disk, so tests check what the window wrote and not only its
// fields.
Json saved_settings() {
    return load_json(settings_path(), nullptr);
}

// Runs the next dialog with the edit, answering with the result.
template <typename Dialog>
void answer_next_dialog(TolvaneApp& window, std::function<void(Dialog&)> edit, int result,
                        int* opened = nullptr) {
    // Replaces the window's run_dialog hook, which stays in place until the next call, so each
    // test installs one before every button press. The window is captured by reference and must
    // outlive the hook.
    window.dialog_hooks.run_dialog = [&window, edit, result, opened](QDialog& dialog) {
        auto* typed = qobject_cast<Dialog*>(&dialog);
        // EXPECT instead of ASSERT keeps the hook returning result when the type is wrong. The
        // edit is then skipped because typed is null.
        EXPECT_NE(typed, nullptr) << "an unexpected dialog: " << dialog.windowTitle().toStdString();
        // Every editor and dialog must be parented to the window.
        EXPECT_EQ(dialog.parentWidget(), &window);
        if (opened) ++*opened;
        if (typed && edit) edit(*typed);
        return result;
    };
}

// Collects one column's texts; every row must have an item in that column, since item() is
// dereferenced.
QStringList rows_of(const QTableWidget* table, int column) {
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row) rows << table->item(row, column)->text();
    return rows;
}

// Keywords are trimmed and kept in order with duplicates. The added rows give SKU-48213 and a
// second Acme while the blank row is dropped, so there are three entries and a plural summary.
TEST_F(WindowTest, EditButtonsOpenTheirEditorsAndAnAcceptedEditIsTrimmedShownAndSaved) {
    window->keyword_entries = {"Acme"};
    window->pattern_entries = {"\\{[^{}]+\\}", "%[sdif]"};

    answer_next_dialog<ListEditorDialog>(
        *window,
        [](ListEditorDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Keywords");
            EXPECT_EQ(dialog.table->horizontalHeaderItem(0)->text(), "Keyword");
            EXPECT_EQ(rows_of(dialog.table, 0), QStringList({"Acme"}));
            dialog.add_row("  SKU-48213  ");
            dialog.add_row("Acme");
            dialog.add_row("   ");
        },
        QDialog::Accepted);
    window->keywords_edit_button->click();
    EXPECT_EQ(window->keyword_entries, (std::vector<std::string>{"Acme", "SKU-48213", "Acme"}));
    EXPECT_EQ(window->keywords_summary_label->text(), "3 keywords");
    EXPECT_EQ(saved_settings()["keyword_entries"], Json::parse(R"(["Acme", "SKU-48213", "Acme"])"));

    answer_next_dialog<ListEditorDialog>(
        *window,
        [](ListEditorDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Protection Patterns");
            EXPECT_EQ(dialog.table->horizontalHeaderItem(0)->text(), "Pattern");
            EXPECT_EQ(rows_of(dialog.table, 0), QStringList({"\\{[^{}]+\\}", "%[sdif]"}));
            // Blanking the second row drops it. The added row is trimmed to "([" and kept although
            // it is not a valid expression, which leaves two patterns.
            dialog.table->item(1, 0)->setText(" ");
            dialog.add_row(" ([ ");  // not a valid expression, kept: a job skips it
        },
        QDialog::Accepted);
    window->patterns_edit_button->click();
    EXPECT_EQ(window->pattern_entries, (std::vector<std::string>{"\\{[^{}]+\\}", "(["}));
    EXPECT_EQ(window->patterns_summary_label->text(), "2 protection patterns");
    // Unlike keywords, which are saved as an array, patterns are saved as one newline-joined
    // string.
    EXPECT_EQ(saved_settings()["protection_patterns"], "\\{[^{}]+\\}\n([");

    answer_next_dialog<GlossaryEditorDialog>(
        *window,
        [](GlossaryEditorDialog& dialog) {
            EXPECT_EQ(dialog.table->rowCount(), 0);
            // An entry with an empty target language is kept after its source and translation are
            // trimmed. One with an empty translation is dropped, giving one entry and the singular
            // summary.
            dialog.add_row(" Toll Vane ", "", " Tolvane ");
            dialog.add_row("Zeitplaner", "de", "");
        },
        QDialog::Accepted);
    window->dictionary_edit_button->click();
    EXPECT_EQ(window->dictionary_entries, (std::vector<DictionaryEntry>{{"Toll Vane", "", "Tolvane"}}));
    EXPECT_EQ(window->dictionary_summary_label->text(), "1 dictionary entry");
    EXPECT_EQ(saved_settings()["dictionary_entries"],
              Json::parse(R"([{"source": "Toll Vane", "target_language": "", "translation": "Tolvane"}])"));
    // The accepted dictionary also reaches current_batch_settings.
    EXPECT_EQ(window->current_batch_settings().dictionary_entries, window->dictionary_entries);
}

// A list left with only blank rows is still accepted: it becomes empty, the summary reads 0
// keywords and an empty array is saved.
TEST_F(WindowTest, AcceptingOnlyBlankRowsEmptiesTheListAndSaves) {
    window->keyword_entries = {"Acme"};
    answer_next_dialog<ListEditorDialog>(
        *window, [](ListEditorDialog& dialog) { dialog.table->item(0, 0)->setText("  "); },
        QDialog::Accepted);
    window->edit_keyword_entries();
    EXPECT_TRUE(window->keyword_entries.empty());
    EXPECT_EQ(window->keywords_summary_label->text(), "0 keywords");
    EXPECT_EQ(saved_settings()["keyword_entries"], Json::array());
}

// Each editor is opened, changed and rejected in turn; adding, editing and removing rows leave the
// window's lists, labels and disk untouched.
TEST_F(WindowTest, CancellingAnEditorChangesNothingAndSavesNothing) {
    window->keyword_entries = {"Acme"};
    window->pattern_entries = {"%[sdif]"};
    window->dictionary_entries = {{"a", "", "b"}};
    // Brings the labels in line with the fields set above, so the checks below compare against
    // this state.
    window->update_editor_summaries();
    // Counts hook runs: 3 at the end shows each of the three buttons reached its editor even
    // though every edit was rejected.
    int opened = 0;
    answer_next_dialog<ListEditorDialog>(
        *window,
        [](ListEditorDialog& dialog) {
            dialog.add_row("new");
            dialog.table->item(0, 0)->setText("changed");
        },
        QDialog::Rejected, &opened);
    window->keywords_edit_button->click();
    answer_next_dialog<ListEditorDialog>(
        *window,
        [](ListEditorDialog& dialog) {
            dialog.table->selectRow(0);
            dialog.remove_selected_rows();
        },
        QDialog::Rejected, &opened);
    window->patterns_edit_button->click();
    answer_next_dialog<GlossaryEditorDialog>(
        *window, [](GlossaryEditorDialog& dialog) { dialog.add_row("x", "", "y"); }, QDialog::Rejected,
        &opened);
    window->dictionary_edit_button->click();

    EXPECT_EQ(opened, 3);
    EXPECT_EQ(window->keyword_entries, std::vector<std::string>{"Acme"});
    EXPECT_EQ(window->pattern_entries, std::vector<std::string>{"%[sdif]"});
    EXPECT_EQ(window->dictionary_entries, (std::vector<DictionaryEntry>{{"a", "", "b"}}));
    EXPECT_EQ(window->keywords_summary_label->text(), "1 keyword");
    EXPECT_EQ(window->patterns_summary_label->text(), "1 protection pattern");
    EXPECT_EQ(window->dictionary_summary_label->text(), "1 dictionary entry");
    // No settings file appears, so rejection writes nothing.
    EXPECT_FALSE(fs::exists(settings_path()));
}

// Catalog texts reach the editors; a key erased from the catalog, like dialog.remove, falls back
// to the English text passed with it.
TEST_F(WindowTest, TheEditorsFollowTheInterfaceLanguage) {
    window->translations["editor.keywords_title"] = "Schlüsselwörter";
    window->translations["editor.keyword_item"] = "Schlüsselwort";
    window->translations["common.cancel"] = "Abbrechen";
    window->translations["dialog.add"] = "Hinzufügen";
    window->translations["dialog.dictionary_find_text"] = "Suchtext";
    window->translations.erase("dialog.remove");
    answer_next_dialog<ListEditorDialog>(
        *window,
        [](ListEditorDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Schlüsselwörter");
            EXPECT_EQ(dialog.table->horizontalHeaderItem(0)->text(), "Schlüsselwort");
            EXPECT_EQ(dialog.add_button->text(), "Hinzufügen");
            EXPECT_EQ(dialog.remove_button->text(), "Remove") << "a missing text shows in English";
            EXPECT_EQ(dialog.td("common.cancel", "Cancel"), "Abbrechen");
        },
        QDialog::Rejected);
    window->edit_keyword_entries();
    answer_next_dialog<GlossaryEditorDialog>(
        *window,
        [](GlossaryEditorDialog& dialog) {
            EXPECT_EQ(dialog.table->horizontalHeaderItem(0)->text(), "Suchtext");
            // No title key is set for the dictionary editor, so its English title shows while its
            // column header is translated.
            EXPECT_EQ(dialog.windowTitle(), "Dictionary Entries");
        },
        QDialog::Rejected);
    window->edit_dictionary_entries();
}

// Help and About open through the same run_dialog hook as the editors, parented to the window, and
// both take their texts from the window's catalog.
TEST_F(WindowTest, TheHeaderButtonsOpenHelpAndAboutOverTheWindow) {
    window->translations["dialog.help"] = "Hilfe";
    window->translations["common.close"] = "Schließen";
    window->translations["about.version"] = "Fassung";
    window->translations["about.highlights"] = "Höhepunkte";
    // Erasing about.note_1 makes the About body show that note's English text, checked below.
    window->translations.erase("about.note_1");
    int opened = 0;
    answer_next_dialog<widgets::HelpDialog>(
        *window,
        [this](widgets::HelpDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Hilfe");
            // The help dialog shows exactly help_text of the window, built from the same catalog.
            EXPECT_EQ(dialog.text(), help_text(*window));
            EXPECT_EQ(dialog.td("common.close", "Close"), "Schließen");
        },
        QDialog::Rejected, &opened);
    window->help_button->click();
    answer_next_dialog<widgets::AboutDialog>(
        *window,
        [](widgets::AboutDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "About");
            // The header joins the translated version word with the version number, and the body
            // uses the translated highlights heading.
            EXPECT_TRUE(dialog.header_label->text().contains("Fassung 1.0.0"));
            EXPECT_TRUE(dialog.body_label->text().contains("Höhepunkte"));
            EXPECT_TRUE(dialog.body_label->text().contains("- Choose among local models"))
                << "English in its place";
        },
        QDialog::Rejected, &opened);
    window->about_button->click();
    EXPECT_EQ(opened, 2);
    EXPECT_FALSE(fs::exists(settings_path())) << "neither dialog saves";
}

TEST_F(WindowTest, TheHelpTextHasItsSectionsInOrderSeparatedByOneEmptyLine) {
    const QStringList lines = help_text(*window).split('\n');
    // The 18 headings below, with 17 single empty lines between sections, leave 69 body lines in
    // the expected total.
    ASSERT_EQ(lines.size(), 18 + 69 + 17);
    EXPECT_EQ(lines.front(), "Processing Strategy");
    EXPECT_EQ(lines.back(), "By default they are saved in the presets/ folder.");
    const QStringList headings = {"Processing Strategy",
                                  "Auto detect by file type:",
                                  "All text:",
                                  "Key-value strings only:",
                                  "Missing PO entries only:",
                                  "Keywords",
                                  "Protection Patterns",
                                  "Dictionary",
                                  "Translation Speed",
                                  "Translation Model",
                                  "Source Language",
                                  "Target Languages",
                                  "Paged Document Overflow Mode",
                                  "Output Font",
                                  "Output Behavior",
                                  "Overwrite Existing Outputs",
                                  "PDF Notes",
                                  "Presets"};
    // The first line is a heading, and after that each empty line is followed by one. ASSERT_LT
    // stops an empty last line from indexing past the end, and the non-empty check catches two
    // empty lines in a row.
    QStringList found_headings = {lines.front()};
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].isEmpty()) {
            ASSERT_LT(i + 1, lines.size());
            EXPECT_FALSE(lines[i + 1].isEmpty()) << "one empty line between sections";
            found_headings << lines[i + 1];
        }
    }
    EXPECT_EQ(found_headings, headings);
    // The example patterns appear verbatim, backslashes included.
    EXPECT_TRUE(lines.contains("Single-brace placeholders: \\{[^{}]+\\}"));
    EXPECT_TRUE(lines.contains("Double-brace template variables: \\{\\{[^{}]+\\}\\}"));
    const qsizetype dictionary = lines.indexOf("Dictionary");
    // Three lines below the heading is the third body line of the Dictionary section.
    EXPECT_EQ(lines[dictionary + 3], "They also help with prompt wording and repeated clean-up.");
}

// A translated heading and line are used as they stand, while an erased key falls back to its
// English line at the same position.
TEST_F(WindowTest, TheHelpTextFollowsTheCatalogWithEnglishForMissingLines) {
    window->translations["help.keywords_heading"] = "Schlüsselwörter";
    window->translations["help.keywords_1"] = "Geschützt {count}";
    window->translations.erase("help.keywords_2");
    const QStringList lines = help_text(*window).split('\n');
    const qsizetype heading = lines.indexOf("Schlüsselwörter");
    ASSERT_GE(heading, 0);
    EXPECT_EQ(lines[heading + 1], "Geschützt {count}") << "never formatted";
    EXPECT_EQ(lines[heading + 2], "They are replaced by tokens before translation and restored afterwards.");
}

}  // namespace
}  // namespace tolvane::app

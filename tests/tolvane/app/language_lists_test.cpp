// Filling and filtering the language lists, and the remembered target selection.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

#include "tolvane/app/main_window.h"
#include "window_fixture.h"

namespace tolvane::app {
namespace {

using testing::WindowTest;

// The helpers find items by the code stored under Qt::UserRole, not by the shown text. They keep
// working after a change of interface language relabels the items.
class LanguageListTest : public WindowTest {
protected:
    // Gives null for a code the list does not hold. Most callers dereference the result directly,
    // so they need a listed code.
    QListWidgetItem* target(const std::string& code) {
        for (int i = 0; i < window->target_languages_list->count(); ++i) {
            QListWidgetItem* item = window->target_languages_list->item(i);
            if (item->data(Qt::UserRole).toString().toStdString() == code) return item;
        }
        return nullptr;
    }

    // Collects, in list order, the codes of the items the current search has not hidden.
    std::vector<std::string> visible_targets() {
        std::vector<std::string> codes;
        for (int i = 0; i < window->target_languages_list->count(); ++i) {
            const QListWidgetItem* item = window->target_languages_list->item(i);
            if (!item->isHidden()) codes.push_back(item->data(Qt::UserRole).toString().toStdString());
        }
        return codes;
    }

    // Sets the whole search text in one step instead of typing it key by key.
    void search_targets(const char* text) { window->target_language_filter_edit->setText(text); }

    void expect_buttons(bool select_all, bool invert, bool clear) {
        EXPECT_EQ(window->target_select_all_button->isEnabled(), select_all);
        EXPECT_EQ(window->target_invert_selection_button->isEnabled(), invert);
        EXPECT_EQ(window->target_clear_selection_button->isEnabled(), clear);
    }
};

// Matching ignores case and surrounding spaces ("  GERMAN " finds only de). It finds a run that
// spans the name and the code in the shown text ("lish (en"), and it matches a bare code ("ceb").
// A text that matches nothing gives an empty list.
TEST_F(LanguageListTest, QueriesMatchCodeLabelOrItemText) {
    struct Case {
        const char* query;
        std::vector<std::string> codes;
    };
    const Case cases[] = {
        {"  GERMAN ", {"de"}},
        {"lish (en", {"en"}},
        {"ceb", {"ceb"}},
        {"zzz", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> codes;
        for (const auto& [code, label] : window->filtered_language_items(c.query)) codes.push_back(code);
        EXPECT_EQ(codes, c.codes) << c.query;
    }
    // An empty query returns every language, 100 of them.
    EXPECT_EQ(window->filtered_language_items("").size(), 100u);
    // "sotho" can match more than one item. The first result is Northern Sotho under the code
    // "ns", so results come in list order.
    EXPECT_EQ(window->filtered_language_items("sotho").front(), (LanguageItem{"ns", "Northern Sotho"}));
}

// A search refills the source combo instead of hiding items. "fr" keeps Afrikaans first because
// "Afrikaans (af)" contains "fr". A query with no match leaves the combo empty with index -1.
// Clearing the search brings back all 100 items with "af" current, not the earlier "en". The spy
// shows that none of these refills emits currentIndexChanged.
TEST_F(LanguageListTest, SourceSearchRefillsAndDoesNotRestoreTheEarlierChoice) {
    QSignalSpy changes(window->source_language_combo, &QComboBox::currentIndexChanged);
    window->source_language_filter_edit->setText("fr");
    EXPECT_EQ(window->source_language_combo->currentData().toString(), "af")
        << "Afrikaans (af) contains 'fr'";
    window->source_language_filter_edit->setText("french");
    EXPECT_EQ(window->source_language_combo->count(), 1);
    window->source_language_filter_edit->setText("nothing matches");
    EXPECT_EQ(window->source_language_combo->count(), 0);
    EXPECT_EQ(window->source_language_combo->currentIndex(), -1);
    window->source_language_filter_edit->clear();
    EXPECT_EQ(window->source_language_combo->count(), 100);
    EXPECT_EQ(window->source_language_combo->currentData().toString(), "af");
    EXPECT_EQ(changes.count(), 0) << "refills emit no change signal";
}

// English is already selected when the window opens, so picking de and fr gives three codes. The
// search "FRE" hides German, but German stays selected and is still counted in both the list and
// the label.
TEST_F(LanguageListTest, HiddenTargetsStaySelectedAndCounted) {
    target("de")->setSelected(true);
    target("fr")->setSelected(true);
    EXPECT_EQ(window->selected_target_languages(), (std::vector<std::string>{"de", "en", "fr"}));

    search_targets("FRE");
    EXPECT_EQ(visible_targets(), (std::vector<std::string>{"fr"}));
    EXPECT_TRUE(target("de")->isSelected());
    EXPECT_EQ(window->selected_target_languages(), (std::vector<std::string>{"de", "en", "fr"}));
    EXPECT_EQ(window->target_language_count_label->text(), "3 languages selected");

    target("fr")->setSelected(false);
    EXPECT_EQ(window->selected_target_languages(), (std::vector<std::string>{"de", "en"}));
    EXPECT_EQ(window->target_language_count_label->text(), "2 languages selected");
}

// Choosing German as the interface language rebuilds all 100 items while "(fr)" is still typed.
// The rebuilt list must hide every item but French again and keep German selected. Clearing the
// search then shows all items, with the selection de and en intact.
TEST_F(LanguageListTest, ARefillUnderASearchListsEveryLanguageAndHidesTheOthers) {
    target("de")->setSelected(true);
    search_targets("(fr)");
    // A change of interface language refills the list while the search text stands.
    window->ui_language_combo->setCurrentIndex(window->ui_language_combo->findData("de"));
    EXPECT_EQ(window->target_languages_list->count(), 100);
    EXPECT_EQ(visible_targets(), (std::vector<std::string>{"fr"}));
    ASSERT_NE(target("de"), nullptr);
    EXPECT_TRUE(target("de")->isSelected());

    search_targets("");
    EXPECT_EQ(visible_targets().size(), 100u);
    EXPECT_TRUE(target("de")->isSelected());
    EXPECT_EQ(window->selected_target_languages(), (std::vector<std::string>{"de", "en"}));
}

// "an" matches "German" but not "English". Select all therefore selects only the visible items,
// while the hidden English item keeps its earlier selection. Invert then deselects every visible
// item, which leaves English as the only selection.
TEST_F(LanguageListTest, SelectAllAndInvertTouchOnlyVisibleItems) {
    target("de")->setSelected(true);
    search_targets("an");  // German stays visible, English is hidden
    ASSERT_FALSE(target("de")->isHidden());
    ASSERT_TRUE(target("en")->isHidden());
    QSignalSpy selection(window->target_languages_list, &QListWidget::itemSelectionChanged);

    window->target_select_all_button->click();
    EXPECT_EQ(selection.count(), 0) << "the list's signals are blocked while the button works";
    for (const auto& code : visible_targets()) EXPECT_TRUE(target(code)->isSelected()) << code;
    EXPECT_TRUE(target("en")->isSelected());

    window->target_invert_selection_button->click();
    for (const auto& code : visible_targets()) EXPECT_FALSE(target(code)->isSelected()) << code;
    EXPECT_EQ(window->selected_target_languages(), std::vector<std::string>{"en"});
}

// Select all and invert are enabled only while some item is visible. Clear is enabled while the
// remembered set holds any code, hidden or not. With everything hidden, the clicks on the two
// disabled buttons change nothing, so English stays the only selection.
TEST_F(LanguageListTest, ButtonsFollowVisibilityAndTheRememberedSet) {
    expect_buttons(true, true, true);
    search_targets("no language is called this");
    expect_buttons(false, false, true);
    window->target_select_all_button->click();
    window->target_invert_selection_button->click();
    EXPECT_EQ(window->selected_target_languages(), std::vector<std::string>{"en"});

    window->target_clear_selection_button->click();
    // Clearing empties the remembered set as well as the items' selection. Once the search is
    // removed, select all and invert come back, but clear stays disabled.
    EXPECT_TRUE(window->selected_target_language_codes.empty());
    EXPECT_FALSE(target("en")->isSelected()) << "clearing reaches hidden items too";
    expect_buttons(false, false, false);
    EXPECT_EQ(window->target_language_count_label->text(), "0 languages selected");
    search_targets("");
    expect_buttons(true, true, false);
}

// Settings may name a code the list lacks ("xx"). The remembered set keeps it, while
// selected_target_languages and the count label report only listed codes. Deselecting German
// therefore leaves {"xx"}, which keeps clear enabled, and clear then drops that code too.
TEST_F(LanguageListTest, ClearDropsCodesTheListDoesNotHold) {
    BatchSettings settings;
    settings.target_languages = {"xx", "de"};
    window->apply_settings_to_form(settings);
    EXPECT_EQ(window->selected_target_language_codes, (std::set<std::string>{"de", "xx"}));
    EXPECT_EQ(window->selected_target_languages(), std::vector<std::string>{"de"});
    EXPECT_EQ(window->target_language_count_label->text(), "1 language selected");

    target("de")->setSelected(false);
    EXPECT_EQ(window->selected_target_language_codes, std::set<std::string>{"xx"})
        << "unlisted codes are kept";
    expect_buttons(true, true, true);
    window->target_clear_selection_button->click();
    EXPECT_TRUE(window->selected_target_language_codes.empty());
    expect_buttons(true, true, false);
}

// With a code, populate_source_languages selects that code. Without one, it keeps the current
// choice. With a code the combo does not hold, it falls back to the first item, Afrikaans.
TEST_F(LanguageListTest, RefillKeepsTheCurrentSourceOrFallsBackToTheFirst) {
    window->populate_source_languages("de");
    EXPECT_EQ(window->source_language_combo->currentData().toString(), "de");
    window->populate_source_languages();
    EXPECT_EQ(window->source_language_combo->currentData().toString(), "de");
    window->populate_source_languages("not-listed");
    EXPECT_EQ(window->source_language_combo->currentData().toString(), "af");
}

}  // namespace
}  // namespace tolvane::app

// The interface language chosen in the settings tab: the texts, the list of interface languages and
// the direction of the layout follow it, and a saved choice holds from the next start.

#include <QApplication>
#include <QComboBox>
#include <QTabWidget>

#include <memory>

#include "tolvane/lang/catalog_loader.h"
#include "window_fixture.h"

namespace tolvane::app {
namespace {

using testing::ScopedDataDir;

// The data folder is declared before the window, so members are destroyed in reverse order and the
// window always goes before its data folder. The window pointer starts empty; each test calls
// open_window itself.
class InterfaceLanguageTest : public ::testing::Test {
protected:
    void open_window() { window = std::make_unique<TolvaneApp>(); }
    // The layout direction belongs to the whole application, not to the window. It is put back to
    // left-to-right here so that a test ending in Arabic does not leave the next test mirrored.
    void TearDown() override {
        window.reset();
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    // A fatal assertion inside a void helper returns only from the helper. On an unknown code the
    // test goes on with the earlier language still chosen, and its later checks report the
    // failure.
    void choose(const QString& code) {
        const int index = window->ui_language_combo->findData(code);
        ASSERT_GE(index, 0) << code.toStdString();
        window->ui_language_combo->setCurrentIndex(index);
    }
    // An unknown code gives findData -1, and itemText(-1) gives an empty string. A missing catalog
    // therefore shows up as an empty text rather than a crash.
    QString item_text(const QString& code) const {
        return window->ui_language_combo->itemText(window->ui_language_combo->findData(code));
    }
    QString settings_tab_text() const {
        return window->tabs->tabText(window->tabs->indexOf(window->settings_tab));
    }

    ScopedDataDir data_dir;
    std::unique_ptr<TolvaneApp> window;
};

// The combo must offer the codes in exactly the order get_available_ui_languages returns them.
// After German is chosen, every language name is shown in German while the code in parentheses
// stays as it is.
TEST_F(InterfaceLanguageTest, OffersEveryCatalogNamedInTheCurrentLanguage) {
    open_window();
    QStringList offered, expected;
    for (int i = 0; i < window->ui_language_combo->count(); ++i)
        offered << window->ui_language_combo->itemData(i).toString();
    for (const auto& [code, name] : lang::get_available_ui_languages())
        expected << QString::fromStdString(code);
    EXPECT_EQ(offered, expected);
    EXPECT_GT(offered.size(), 1) << "the shipped catalogs are offered beside English";

    choose("de");
    EXPECT_EQ(window->ui_language_combo->currentData().toString(), "de");
    EXPECT_EQ(item_text("de"), "Deutsch (de)");
    EXPECT_EQ(item_text("en"), "Englisch (en)");
    EXPECT_EQ(item_text("zh"), "Chinesisch (zh)");
}

// One window goes through all four cases in order. The Arabic case is followed by Chinese, so it
// also checks that leaving a right-to-left language turns the layout back to left-to-right.
TEST_F(InterfaceLanguageTest, RightToLeftLanguagesMirrorTheApplication) {
    open_window();
    const struct {
        const char* code;
        Qt::LayoutDirection direction;
        const char* settings_tab;
    } cases[] = {
        {"de", Qt::LeftToRight, "Einstellungen"},
        {"ar", Qt::RightToLeft, "الإعدادات"},
        {"zh", Qt::LeftToRight, "设置"},
        {"en", Qt::LeftToRight, "Settings"},
    };
    for (const auto& c : cases) {
        choose(c.code);
        EXPECT_EQ(QApplication::layoutDirection(), c.direction) << c.code;
        EXPECT_EQ(window->isRightToLeft(), c.direction == Qt::RightToLeft) << c.code;
        EXPECT_EQ(settings_tab_text(), QString::fromUtf8(c.settings_tab)) << c.code;
    }
}

TEST_F(InterfaceLanguageTest, TheToolkitsOwnTextsFollowWhereQtTranslatesThem) {
    open_window();
    // Asks Qt's own translation contexts rather than the window's catalog. These expectations
    // therefore hold only while the window has the toolkit's translation for the chosen language
    // installed.
    const auto toolkit = [](const char* context, const char* text) {
        return QCoreApplication::translate(context, text).toStdString();
    };
    const struct {
        const char* code;
        const char* look_in;  // the file chooser's folder row
        const char* cancel;   // a standard button
    } cases[] = {
        {"de", "Suchen in:", "Abbrechen"}, {"ar", "اعثر في:", "ألغِ"},    {"zh", "查找范围：", "取消"},
        {"sw", "Look in:", "Cancel"},  // Qt ships no Swahili: its texts stay English
        {"ru", "Перейти к:", "Отмена"},    {"en", "Look in:", "Cancel"},
    };
    for (const auto& c : cases) {
        choose(c.code);
        EXPECT_EQ(toolkit("QFileDialog", "Look in:"), c.look_in) << c.code;
        EXPECT_EQ(toolkit("QPlatformTheme", "Cancel"), c.cancel) << c.code;
    }
    // German is chosen last before the window is destroyed. This shows that destroying the window
    // removes the toolkit translation it installed, and that the English text is not simply what
    // the last case left.
    choose("de");
    window.reset();
    EXPECT_EQ(toolkit("QPlatformTheme", "Cancel"), "Cancel") << "the translation goes with the window";
}

// The first window saves Arabic and is then destroyed, and the direction is reset by hand. The
// right-to-left layout that the second window shows can then come only from the saved choice read
// at construction.
TEST_F(InterfaceLanguageTest, ASavedRightToLeftLanguageHoldsFromTheStart) {
    open_window();
    choose("ar");
    window.reset();
    QApplication::setLayoutDirection(Qt::LeftToRight);

    open_window();
    EXPECT_EQ(window->ui_language_combo->currentData().toString(), "ar");
    EXPECT_EQ(QApplication::layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(settings_tab_text(), QString::fromUtf8("الإعدادات"));
}

}  // namespace
}  // namespace tolvane::app

// The Help and About dialogs on their own: the help text shown as written, the About header with
// and without an icon, the body's sections and the size rules of both.

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <fstream>

#include "tolvane/build_config.h"
#include "tolvane/widgets/about_dialog.h"
#include "tolvane/widgets/help_dialog.h"

namespace tolvane::widgets {
namespace {

// Renders the label's rich text in a QTextDocument and takes its plain text, so tests compare what
// a user reads rather than the markup.
QString shown_plain_text(const QLabel* label) {
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// Checks shared by both dialogs. The dialog opens at 980 x 720, and a later resize to 500 x 300
// after show must stop at the 760 x 480 minimum. The button box may hold only Close, and clicking
// it must hide the dialog.
void expect_scroll_frame(QDialog& dialog) {
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.size(), QSize(980, 720));
    EXPECT_EQ(dialog.minimumSize(), QSize(760, 480));
    const auto* scroll = dialog.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->frameShape(), QFrame::NoFrame);
    EXPECT_TRUE(scroll->widgetResizable());
    const auto* buttons = dialog.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->buttons().size(), 1);
    QPushButton* close = buttons->button(QDialogButtonBox::Close);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), "Close");
    dialog.show();
    dialog.resize(500, 300);
    EXPECT_EQ(dialog.size(), QSize(760, 480)) << "not smaller than its minimum";
    close->click();
    EXPECT_FALSE(dialog.isVisible());
}

// The text mixes a regular expression, tag-like markup, an ampersand, double braces, a blank line
// and leading spaces. The shown plain text must still match it exactly, so the dialog escapes
// markup and keeps whitespace and line breaks when it builds rich text.
TEST(HelpDialog, ShowsItsTextAsWrittenInASelectableWrappedLabel) {
    const QString text =
        "Patterns:\nSingle-brace placeholders: \\{[^{}]+\\}\n\n<b>not bold</b> & {{x}}\n  indented";
    HelpDialog dialog("Help", text);
    EXPECT_EQ(dialog.windowTitle(), "Help");
    EXPECT_EQ(dialog.text(), text);
    ASSERT_NE(dialog.body_label, nullptr);
    EXPECT_EQ(shown_plain_text(dialog.body_label), text) << "markup characters, braces and blank lines kept";
    EXPECT_TRUE(dialog.body_label->wordWrap());
    EXPECT_EQ(dialog.body_label->alignment(), Qt::AlignTop | Qt::AlignLeft);
    EXPECT_TRUE(dialog.body_label->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(dialog.body_label->text().contains("line-height: 140%"));
    expect_scroll_frame(dialog);
}

// plain_text_as_rich_text gives every block the requested direction instead of one guessed from
// its first strong letter, whether a line starts with Latin or Arabic letters. The dialog reads
// the application's layout direction when it is built, which is why that direction is set just
// before construction and reset right after.
TEST(HelpDialog, EveryLineFollowsTheInterfaceDirectionWhateverItsFirstLetter) {
    const QString text = QString::fromUtf8("OPUS Auto يعمل أفضل\nسطر بالعربية\n\nTolvane 1.0");
    for (const Qt::LayoutDirection direction : {Qt::RightToLeft, Qt::LeftToRight}) {
        QTextDocument document;
        document.setHtml(plain_text_as_rich_text(text, direction));
        EXPECT_EQ(document.toPlainText(), text);
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            EXPECT_EQ(block.textDirection(), direction) << block.text().toStdString();
    }
    QApplication::setLayoutDirection(Qt::RightToLeft);  // as a right-to-left interface language sets it
    HelpDialog dialog("Help", text);
    QApplication::setLayoutDirection(Qt::LeftToRight);
    EXPECT_TRUE(dialog.body_label->text().contains("dir=\"rtl\""));
}

// Makes files in a QTemporaryDir that goes away with the fixture: a real image of a chosen size, a
// file with an image name but text content, and a path that is never created.
class AboutDialogTest : public ::testing::Test {
protected:
    std::string write_image(const std::string& name, int width, int height) {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(Qt::darkCyan);
        const QString path = folder_.filePath(QString::fromStdString(name));
        EXPECT_TRUE(image.save(path));
        return path.toStdString();
    }
    std::string write_text(const std::string& name) {
        const std::string path = folder_.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path) << "not an image";
        return path;
    }
    std::string missing(const std::string& name) {
        return folder_.filePath(QString::fromStdString(name)).toStdString();
    }

private:
    QTemporaryDir folder_;
};

// Candidates are tried in order. The missing file and the text file fail to load, so the 200 x 100
// image wins over the later square one and becomes 72 x 36. The header row puts the stretching
// name label first and the icon at the top right, 12 pixels apart.
TEST_F(AboutDialogTest, TheIconIsTheFirstCandidateThatLoadsScaledIntoTheCorner) {
    const std::string wide = write_image("wide.png", 200, 100);
    AboutDialog dialog(nullptr, {missing("app_icon.png"), write_text("broken.png"), wide,
                                 write_image("square.png", 50, 50)});
    ASSERT_NE(dialog.icon_label, nullptr);
    EXPECT_EQ(dialog.icon_label->pixmap().size(), QSize(72, 36)) << "fits 72 x 72 keeping its shape";
    EXPECT_EQ(dialog.icon_label->minimumSize(), QSize(72, 36));
    EXPECT_EQ(dialog.icon_label->maximumSize(), QSize(72, 36));
    auto* header =
        qobject_cast<QHBoxLayout*>(dialog.header_label->parentWidget()->layout()->itemAt(0)->layout());
    ASSERT_NE(header, nullptr);
    ASSERT_EQ(header->count(), 2);
    EXPECT_EQ(header->itemAt(0)->widget(), dialog.header_label);
    EXPECT_EQ(header->stretch(0), 1);
    EXPECT_EQ(header->itemAt(1)->widget(), dialog.icon_label);
    EXPECT_EQ(header->itemAt(1)->alignment(), Qt::AlignTop | Qt::AlignRight);
    EXPECT_EQ(header->spacing(), 12);

    // load_about_icon alone gives the same size. A 24 x 48 image becomes 36 x 72 because its
    // height reaches 72 first.
    const auto icon = AboutDialog::load_about_icon({wide});
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->size(), QSize(72, 36));
    EXPECT_EQ(AboutDialog::load_about_icon({write_image("small.png", 24, 48)})->size(), QSize(36, 72))
        << "a smaller icon grows to fit";
}

// When no candidate loads, icon_label stays null and the header row holds only the name and
// version label with its inline heading styles.
TEST_F(AboutDialogTest, WithoutAnIconTheHeaderHoldsOnlyTheNameAndVersion) {
    AboutDialog dialog(nullptr, {missing("assets/app_icon.png"), write_text("app_icon.png")});
    EXPECT_EQ(dialog.icon_label, nullptr);
    auto* header = qobject_cast<QHBoxLayout*>(dialog.content_column->layout()->itemAt(0)->layout());
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->count(), 1);
    EXPECT_EQ(shown_plain_text(dialog.header_label), "Tolvane\nVersion 1.0.0");
    EXPECT_TRUE(dialog.header_label->text().contains("font-size: 24px; font-weight: 700;"));
    EXPECT_TRUE(dialog.header_label->text().contains("color: #666; font-size: 13px; margin-top: 4px;"));
}

// Searches for the expected headings and item openings in order, each search starting after the
// previous match, so a missing or misplaced part fails at that part.
TEST_F(AboutDialogTest, TheBodyListsTheSectionsAndTheBuildNotice) {
    AboutDialog dialog(nullptr, {});
    EXPECT_EQ(dialog.windowTitle(), "About");
    const QString shown = shown_plain_text(dialog.body_label);
    const QStringList in_order = {"Highlights",
                                  "- Offline-first batch translation",
                                  "- One queue for documents",
                                  "Features",
                                  "- Translates JSON, PO, TXT",
                                  "- PO support that fills only",
                                  "- Also covers INI, CFG",
                                  "- Local, CPU-first translation",
                                  "Notes",
                                  "- Choose among local models",
                                  "- Review translated outputs",
                                  "Copyright",
                                  QString::fromUtf8(build_config::ABOUT_NOTICE.data())};
    // from moves past a part only when it is found, so one missing part does not hide failures in
    // the later ones.
    qsizetype from = 0;
    for (const QString& part : in_order) {
        const qsizetype at = shown.indexOf(part, from);
        EXPECT_GE(at, from) << part.toStdString();
        if (at >= 0) from = at + part.size();
    }
    EXPECT_EQ(shown.count("\n- "), 17) << "4 highlights, 8 features and 5 notes";
    EXPECT_FALSE(shown.contains("- " + QString::fromUtf8(build_config::ABOUT_NOTICE.data())));
    EXPECT_EQ(build_config::ABOUT_NOTICE, "© Tolvane contributors");
    EXPECT_TRUE(build_config::ABOUT_WEB_ADDRESS.empty()) << "the project has no web page of its own";
    // Every block needs a proportional line height: 135 percent in the header and 145 in the body.
    for (QLabel* label : {dialog.header_label, dialog.body_label}) {
        QTextDocument document;
        document.setHtml(label->text());
        const qreal expected = label == dialog.header_label ? 135 : 145;
        for (QTextBlock block = document.begin(); block != document.end(); block = block.next()) {
            EXPECT_EQ(block.blockFormat().lineHeightType(), QTextBlockFormat::ProportionalHeight)
                << block.text().toStdString();
            EXPECT_EQ(block.blockFormat().lineHeight(), expected) << block.text().toStdString();
        }
    }
    EXPECT_TRUE(dialog.body_label->openExternalLinks());
    EXPECT_TRUE(dialog.body_label->wordWrap());
    EXPECT_TRUE(dialog.body_label->textInteractionFlags() & Qt::TextSelectableByMouse);
}

// At each width the column must stay at most 760 wide, be centred to within two pixels, keep at
// least 22 pixels at the left and sit 22 pixels from the top. The last width, 1400, leaves room
// for the full 760.
TEST_F(AboutDialogTest, TheColumnStaysAtMost760WideAndCentred) {
    AboutDialog dialog(nullptr, {});
    expect_scroll_frame(dialog);
    dialog.show();
    for (const int width : {760, 980, 1400}) {
        dialog.resize(width, 720);
        QApplication::processEvents();
        const QWidget* page = dialog.content_column->parentWidget();
        EXPECT_LE(dialog.content_column->width(), 760) << width;
        const int left = dialog.content_column->x();
        const int right = page->width() - left - dialog.content_column->width();
        EXPECT_LE(std::abs(left - right), 2) << width;
        EXPECT_GE(left, 22) << width;
        EXPECT_EQ(dialog.content_column->y(), 22) << width;
    }
    EXPECT_EQ(dialog.content_column->width(), 760);
}

}  // namespace
}  // namespace tolvane::widgets

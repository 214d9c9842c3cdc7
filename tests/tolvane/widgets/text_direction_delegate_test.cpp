// The delegate that lays a column's texts out in a direction of their own inside a window of
// either direction, with the elision the column asks for.

#include <QApplication>
#include <QLineEdit>
#include <QStyleOptionViewItem>
#include <QTableWidget>

#include <gtest/gtest.h>

#include "tolvane/widgets/text_direction_delegate.h"

namespace tolvane::widgets {
namespace {

// The table is right to left and every option starts right to left, so only the delegate can make
// a case come out left to right. Both initStyleOption and direction_for must give the case's
// direction for the same text. A left-to-right column keeps even an all-Arabic text left to right,
// and a right-to-left column turns even Latin text right to left.
TEST(TextDirectionDelegate, LaysOutEachTextInTheColumnsDirectionWhateverTheWindows) {
    const QString path = "/home/user/flags.json";
    const QString arabic_folder = QString::fromUtf8("/home/مستخدم/تقرير.txt");
    const QString arabic = QString::fromUtf8("تقرير شهري");
    struct Case {
        Qt::LayoutDirection column;
        QString text;
        Qt::LayoutDirection shown;
    };
    // In the auto cases, spaces and digits carry no direction of their own, so "  123 " followed
    // by Arabic is decided by the first Arabic letter and comes out right to left.
    const Case cases[] = {
        {Qt::LeftToRight, path, Qt::LeftToRight},
        {Qt::LeftToRight, arabic_folder, Qt::LeftToRight},
        {Qt::LeftToRight, arabic, Qt::LeftToRight},
        {Qt::LayoutDirectionAuto, "Acme Corp.", Qt::LeftToRight},
        {Qt::LayoutDirectionAuto, arabic, Qt::RightToLeft},
        {Qt::LayoutDirectionAuto, "  123 " + arabic, Qt::RightToLeft},  // the first strong letter decides
        {Qt::RightToLeft, "Acme", Qt::RightToLeft},
    };
    QTableWidget table(1, 1);
    table.setLayoutDirection(Qt::RightToLeft);
    for (const Case& c : cases) {
        // A fresh delegate is built for each case, because the column's direction is fixed when
        // the delegate is built.
        TextDirectionDelegate delegate(c.column, &table);
        table.setItem(0, 0, new QTableWidgetItem(c.text));
        QStyleOptionViewItem option;
        option.direction = Qt::RightToLeft;  // what the window's direction gives the view
        // The option's direction is set to right to left beforehand, so a delegate that leaves the
        // direction untouched fails every case that expects left to right.
        delegate.initStyleOption(&option, table.model()->index(0, 0));
        EXPECT_EQ(option.direction, c.shown) << c.text.toStdString();
        EXPECT_EQ(delegate.direction_for(c.text), c.shown) << c.text.toStdString();
    }
}

TEST(TextDirectionDelegate, ElidesWhereAskedAndEditsAFixedDirectionInIt) {
    QTableWidget table(1, 1);
    table.setLayoutDirection(Qt::RightToLeft);
    table.setItem(0, 0, new QTableWidgetItem("/a/very/long/path/to/report.txt"));
    const QModelIndex index = table.model()->index(0, 0);

    // The third argument is the column's elide mode, which replaces the view's own mode.
    TextDirectionDelegate paths(Qt::LeftToRight, &table, Qt::ElideMiddle);
    QStyleOptionViewItem option;
    // The view's values are set first, so that the expectations show the delegate overriding them
    // rather than keeping its defaults.
    option.textElideMode = Qt::ElideRight;  // the view's own mode
    option.features |= QStyleOptionViewItem::WrapText;
    paths.initStyleOption(&option, index);
    EXPECT_EQ(option.textElideMode, Qt::ElideMiddle) << "the file name at the end stays in sight";
    EXPECT_FALSE(option.features & QStyleOptionViewItem::WrapText) << "a wrapped line would be cut at its end";
    // The unique_ptr deletes the editor when the test ends.
    std::unique_ptr<QWidget> editor(paths.createEditor(table.viewport(), option, index));
    ASSERT_NE(qobject_cast<QLineEdit*>(editor.get()), nullptr);
    // The editor takes the column's fixed direction, not the table's right-to-left one.
    EXPECT_EQ(editor->layoutDirection(), Qt::LeftToRight);

    // Without an elide mode the delegate leaves both the view's mode and the WrapText feature as
    // they were.
    TextDirectionDelegate words(Qt::LayoutDirectionAuto, &table);
    QStyleOptionViewItem plain;
    plain.textElideMode = Qt::ElideRight;
    plain.features |= QStyleOptionViewItem::WrapText;
    words.initStyleOption(&plain, index);
    EXPECT_EQ(plain.textElideMode, Qt::ElideRight) << "no mode of its own: the view's";
    EXPECT_TRUE(plain.features & QStyleOptionViewItem::WrapText);
}

}  // namespace
}  // namespace tolvane::widgets

#pragma once
// The modal, scrollable Help dialog: one long text shown exactly as given.

#include <QDialog>
#include <QString>

#include <string_view>

class QLabel;

namespace tolvane::widgets {

class HelpDialog : public QDialog {
    Q_OBJECT

public:
    HelpDialog(const QString& title, const QString& text, QWidget* parent = nullptr);

    // The parent window's text of the key, or the English default without such a parent.
    QString td(std::string_view key, std::string_view default_text) const;
    const QString& text() const { return text_; }

    QLabel* body_label = nullptr;

private:
    QString text_;
};

// The rich text that shows the plain text as written (markup characters and line breaks kept)
// with the Help dialog's type size and line height, every line laid out in the given direction.
QString plain_text_as_rich_text(const QString& text, Qt::LayoutDirection direction);

}  // namespace tolvane::widgets

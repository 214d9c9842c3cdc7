#pragma once
// The modal table editor of a list of texts (the keywords and the protection patterns): one
// editable row per text. The caller reads `values` after the dialog was accepted.

#include <QDialog>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

class QPushButton;
class QTableWidget;

namespace tolvane::widgets {

class ListEditorDialog : public QDialog {
    Q_OBJECT

public:
    // The texts are laid out in `text_direction`; by default each in the direction of its own
    // first letter.
    ListEditorDialog(const QString& title, const QString& column_label,
                     const std::vector<std::string>& values, QWidget* parent = nullptr,
                     Qt::LayoutDirection text_direction = Qt::LayoutDirectionAuto);

    // The parent window's text of the key, or the English default without such a parent.
    QString td(std::string_view key, std::string_view default_text) const;
    void add_row(const QString& text = {});
    void remove_selected_rows();
    // The rows' texts from top to bottom, trimmed at both ends, blank rows left out.
    std::vector<std::string> values() const;

    QTableWidget* table = nullptr;
    QPushButton* add_button = nullptr;
    QPushButton* remove_button = nullptr;
};

}  // namespace tolvane::widgets

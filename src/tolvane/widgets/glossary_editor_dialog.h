#pragma once
// The modal table editor of the dictionary: one editable row per entry with its find text, its
// optional target language and its replacement. The caller reads `values` after the dialog was
// accepted.

#include <QDialog>
#include <QString>

#include <string_view>
#include <vector>

#include "tolvane/models.h"

class QPushButton;
class QTableWidget;

namespace tolvane::widgets {

class GlossaryEditorDialog : public QDialog {
    Q_OBJECT

public:
    explicit GlossaryEditorDialog(const std::vector<DictionaryEntry>& entries, QWidget* parent = nullptr);

    // The parent window's text of the key, or the English default without such a parent.
    QString td(std::string_view key, std::string_view default_text) const;
    void add_row(const QString& source = {}, const QString& target_language = {},
                 const QString& translation = {});
    void remove_selected_rows();
    // The rows from top to bottom with their texts trimmed; a row without a find text or without a
    // replacement is left out. The target language is kept as typed, empty meaning every language.
    std::vector<DictionaryEntry> values() const;

    QTableWidget* table = nullptr;
    QPushButton* add_button = nullptr;
    QPushButton* remove_button = nullptr;
};

}  // namespace tolvane::widgets

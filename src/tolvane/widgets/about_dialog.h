#pragma once
// The modal, scrollable About dialog: the product name, its version and the application icon above
// a rich-text body of highlights, features, notes and the notice of the build.

#include <QDialog>
#include <QPixmap>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLabel;

namespace tolvane::widgets {

class AboutDialog : public QDialog {
    Q_OBJECT

public:
    explicit AboutDialog(QWidget* parent = nullptr);
    // Takes the icon from the first of the files that loads as an image.
    AboutDialog(QWidget* parent, const std::vector<std::string>& icon_candidates);

    // The parent window's text of the key, or the English default without such a parent.
    QString td(std::string_view key, std::string_view default_text) const;
    // The icon files looked for in the resource folder, in order.
    static std::vector<std::string> about_icon_candidates();
    // The first candidate that loads, scaled to fit 72 x 72; none when none loads.
    static std::optional<QPixmap> load_about_icon(const std::vector<std::string>& candidates);
    QString build_header_text() const;
    QString build_about_text() const;

    QWidget* content_column = nullptr;
    QLabel* header_label = nullptr;
    QLabel* icon_label = nullptr;  // null when no icon loaded
    QLabel* body_label = nullptr;
};

}  // namespace tolvane::widgets

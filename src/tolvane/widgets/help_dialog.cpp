#include "tolvane/widgets/help_dialog.h"

#include <QLabel>
#include <QVBoxLayout>

#include "tolvane/widgets/parent_text.h"
#include "tolvane/widgets/scroll_page.h"

namespace tolvane::widgets {

QString plain_text_as_rich_text(const QString& text, Qt::LayoutDirection direction) {
    // A plain-text label cannot space its lines, so the text goes in escaped, its breaks kept.
    // Each line would otherwise take the direction of its first letter, and a line of a
    // right-to-left language that begins with a Latin name would be laid out left to right.
    return QStringLiteral(
               "<div dir=\"%1\" style=\"white-space: pre-wrap; font-size: 13px; line-height: "
               "140%;\">%2</div>")
        .arg(direction == Qt::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr"),
             text.toHtmlEscaped());
}

HelpDialog::HelpDialog(const QString& title, const QString& text, QWidget* parent)
    : QDialog(parent), text_(text) {
    setWindowTitle(title);
    QWidget* page = build_scroll_page(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(18);

    body_label = new QLabel(page);
    body_label->setTextFormat(Qt::RichText);
    body_label->setText(plain_text_as_rich_text(text, layoutDirection()));  // the interface's
    body_label->setWordWrap(true);
    body_label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    body_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(body_label);
}

QString HelpDialog::td(std::string_view key, std::string_view default_text) const {
    return parent_text(parentWidget(), key, default_text);
}

}  // namespace tolvane::widgets

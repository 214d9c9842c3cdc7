#include "tolvane/widgets/about_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "tolvane/build_config.h"
#include "tolvane/constants.h"
#include "tolvane/lang/ui_texts.h"
#include "tolvane/utils.h"
#include "tolvane/widgets/parent_text.h"
#include "tolvane/widgets/scroll_page.h"

namespace tolvane::widgets {
namespace {

// Width cap of the text column in pixels; the icon is scaled to fit a square of ICON_SIZE pixels.
constexpr int COLUMN_MAX_WIDTH = 760;
constexpr int ICON_SIZE = 72;

struct AboutSection {
    lang::UiText heading;
    std::vector<lang::UiText> items;
};

// The sections before the closing notice, each a heading and its bullet lines.
const std::vector<AboutSection> ABOUT_SECTIONS = {
    {lang::ui_text("about.highlights"),
     {lang::ui_text("about.highlight_1"), lang::ui_text("about.highlight_2"),
      lang::ui_text("about.highlight_3"), lang::ui_text("about.highlight_4")}},
    {lang::ui_text("about.features"),
     {lang::ui_text("about.feature_1"), lang::ui_text("about.feature_2"), lang::ui_text("about.feature_2b"),
      lang::ui_text("about.feature_3"), lang::ui_text("about.feature_3b"), lang::ui_text("about.feature_4"),
      lang::ui_text("about.feature_5"), lang::ui_text("about.feature_6")}},
    {lang::ui_text("about.notes"),
     {lang::ui_text("about.note_1"), lang::ui_text("about.note_2"), lang::ui_text("about.note_3"),
      lang::ui_text("about.note_4"), lang::ui_text("about.note_5")}},
};

// Builds the QString from UTF-8 bytes with an explicit length, so a string_view needs no
// terminating null.
QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// TextBrowserInteraction makes the text selectable and its links clickable and reachable by
// keyboard. A link only emits linkActivated unless setOpenExternalLinks is turned on, as it is for
// the body label.
QLabel* rich_text_label(QWidget* parent, const QString& html) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    label->setText(html);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    label->setStyleSheet(QStringLiteral("font-size: 13px;"));
    return label;
}

}  // namespace

AboutDialog::AboutDialog(QWidget* parent) : AboutDialog(parent, about_icon_candidates()) {}

AboutDialog::AboutDialog(QWidget* parent, const std::vector<std::string>& icon_candidates) : QDialog(parent) {
    setWindowTitle(parent_text(parent, lang::ui_text("dialog.about")));
    QWidget* page = build_scroll_page(this);

    // The column keeps its text readable on a wide dialog: at most 760 wide, centred by the two
    // stretches, which only take the width that the column cannot.
    auto* page_layout = new QHBoxLayout(page);
    page_layout->setContentsMargins(22, 22, 22, 22);
    page_layout->setSpacing(0);
    content_column = new QWidget(page);
    content_column->setMaximumWidth(COLUMN_MAX_WIDTH);
    page_layout->addStretch(1);
    // AlignTop keeps the column at the top of the page when the page is taller than its content.
    page_layout->addWidget(content_column, 1000, Qt::AlignTop);
    page_layout->addStretch(1);

    auto* column = new QVBoxLayout(content_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->setAlignment(Qt::AlignTop);

    auto* header = new QHBoxLayout();
    header->setSpacing(12);
    header->setAlignment(Qt::AlignTop);
    header_label = rich_text_label(content_column, build_header_text());
    // The header holds no links, so its interaction is narrowed to selecting by mouse.
    header_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(header_label, 1);
    // Without an icon that loads, no icon label is made and the header holds the text alone.
    if (const auto icon = load_about_icon(icon_candidates)) {
        icon_label = new QLabel(content_column);
        icon_label->setPixmap(*icon);
        // Fixed to the scaled pixmap's size, which keeps the aspect ratio, so a non-square icon is
        // 72 pixels on its longer side only.
        icon_label->setFixedSize(icon->size());
        header->addWidget(icon_label, 0, Qt::AlignTop | Qt::AlignRight);
    }
    column->addLayout(header);

    body_label = rich_text_label(content_column, build_about_text());
    // Only the body opens links in the system browser; it carries the build's web address.
    body_label->setOpenExternalLinks(true);
    column->addWidget(body_label);
}

QString AboutDialog::td(std::string_view key, std::string_view default_text) const {
    return parent_text(parentWidget(), key, default_text);
}

std::vector<std::string> AboutDialog::about_icon_candidates() {
    // The assets folder is tried first, then the resource root itself; load_about_icon takes the
    // first that loads.
    return {resource_path({"assets", "app_icon.png"}), resource_path({"app_icon.png"})};
}

std::optional<QPixmap> AboutDialog::load_about_icon(const std::vector<std::string>& candidates) {
    for (const std::string& path : candidates) {
        QPixmap pixmap;
        // A path that does not load as an image, whether missing or unreadable, is skipped without
        // a word.
        if (!pixmap.load(QString::fromStdString(path))) continue;
        // KeepAspectRatio fits the image inside 72 by 72, and SmoothTransformation filters it
        // while scaling.
        return pixmap.scaled(ICON_SIZE, ICON_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return std::nullopt;
}

// Qt's rich text does not pass a line height on from an enclosing block to every block inside,
// so each block carries its own; the labels' style sheets give the 13-pixel base type.
QString AboutDialog::build_header_text() const {
    const lang::UiText version = lang::ui_text("about.version");
    return QStringLiteral(
               "<div style=\"font-size: 24px; font-weight: 700; line-height: 135%;\">%1</div>"
               "<div style=\"color: #666; font-size: 13px; margin-top: 4px; line-height: 135%;\">%2 %3</div>")
        .arg(qs(APP_BRAND_NAME).toHtmlEscaped(), td(version.key, version.english), qs(VERSION));
}

QString AboutDialog::build_about_text() const {
    const auto text = [this](const lang::UiText& t) { return td(t.key, t.english); };
    const auto block = [](const QString& html) {
        return QStringLiteral("<div style=\"line-height: 145%;\">%1</div>").arg(html);
    };
    const auto heading = [&](const lang::UiText& t) {
        return QStringLiteral(
                   "<div style=\"font-size: 15px; font-weight: 700; line-height: 145%;\">%1</div><br>")
            .arg(text(t));
    };
    // Catalog texts are the program's own rich text and go in as they stand.
    QString html;
    for (const AboutSection& section : ABOUT_SECTIONS) {
        html += heading(section.heading);
        // Each item becomes its own block with a "- " prefix, and a <br> ends each section before
        // the next heading.
        for (const lang::UiText& item : section.items) html += block("- " + text(item));
        html += QStringLiteral("<br>");
    }
    html += heading(lang::ui_text("about.copyright"));
    // The build's own lines are plain text.
    html += block(qs(build_config::ABOUT_NOTICE).toHtmlEscaped());
    // An empty address adds no link line.
    if (!build_config::ABOUT_WEB_ADDRESS.empty()) {
        const QString address = qs(build_config::ABOUT_WEB_ADDRESS).toHtmlEscaped();
        // The escaped address serves both as the link target and as its visible text.
        html += block(QStringLiteral("<a href=\"%1\">%1</a>").arg(address));
    }
    return html;
}

}  // namespace tolvane::widgets

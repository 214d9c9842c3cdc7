/*
 * Looks a key up in the parent's catalog when the parent is a TextSource; a null parent, or any
 * other parent, gets the English default decoded as UTF-8.
 */
#include "tolvane/widgets/parent_text.h"

#include <QWidget>

#include "tolvane/widgets/text_source.h"

namespace tolvane::widgets {

QString parent_text(const QWidget* parent, std::string_view key, std::string_view english_default) {
    if (const auto* source = dynamic_cast<const TextSource*>(parent)) return source->td(key, english_default);
    return QString::fromUtf8(english_default.data(), static_cast<qsizetype>(english_default.size()));
}

}  // namespace tolvane::widgets

#include "tolvane/widgets/parent_text.h"

#include "tolvane/app/main_window.h"

namespace tolvane::widgets {

QString parent_text(const QWidget* parent, std::string_view key, std::string_view english_default) {
    if (const auto* window = qobject_cast<const app::TolvaneApp*>(parent))
        return window->td(key, english_default);
    return QString::fromUtf8(english_default.data(), static_cast<qsizetype>(english_default.size()));
}

}  // namespace tolvane::widgets

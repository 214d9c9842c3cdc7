#pragma once
// The dialogs of this package show the texts of their parent window's catalog, so that they follow
// the interface language; a dialog whose parent is no TextSource shows the English defaults.

#include <QString>

#include <string_view>

#include "tolvane/lang/ui_texts.h"

class QWidget;

namespace tolvane::widgets {

QString parent_text(const QWidget* parent, std::string_view key, std::string_view english_default);
inline QString parent_text(const QWidget* parent, const lang::UiText& text) {
    return parent_text(parent, text.key, text.english);
}

}  // namespace tolvane::widgets

#pragma once
// The text of the Help dialog: eighteen sections, each a heading line and its lines, in the
// window's interface language.

#include <QString>

#include <vector>

#include "tolvane/lang/ui_texts.h"

namespace tolvane::app {

using lang::ui_text;
using lang::UiText;

class TolvaneApp;

struct HelpSection {
    UiText heading;
    std::vector<UiText> lines;
};

// The sections in the order in which the dialog shows them.
const std::vector<HelpSection>& help_sections();

// Every line through the window's text lookup, joined by line breaks, one empty line between two
// sections. The texts are never formatted, so their braces show as written.
QString help_text(const TolvaneApp& window);

}  // namespace tolvane::app

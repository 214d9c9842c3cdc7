#pragma once
// What a window offers the dialogs of this package: its interface texts. A dialog asks its parent
// through this, so that it follows the parent's interface language without knowing the window.

#include <QString>

#include <string_view>

namespace tolvane::widgets {

class TextSource {
public:
    virtual ~TextSource() = default;
    // The text of the key in the current interface language; the default when the key has none.
    virtual QString td(std::string_view key, std::string_view default_text) const = 0;
};

}  // namespace tolvane::widgets

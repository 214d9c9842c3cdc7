#pragma once
// The handler for gettext PO catalogs: every entry with a msgid is one unit, and only msgstr is
// written. Runs on the batch worker thread, keeps nothing between jobs and writes the
// destination once, after the last entry.

#include <string>

#include "tolvane/models.h"

namespace tolvane::translation {
class TranslationEngine;
}

namespace tolvane::file_handlers {

// With translation_mode "missing_only" an entry that already has a msgstr is kept; any other
// mode replaces existing translations.
std::string handle_po(const std::string& source_path, const std::string& destination_path,
                      translation::TranslationEngine& engine, const BatchSettings& settings);

}  // namespace tolvane::file_handlers

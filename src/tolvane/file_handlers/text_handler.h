#pragma once
// The handler for plain text and Markdown: every line is one unit; in Markdown, code and link
// targets stay as written and only the prose around them is translated. Runs on the batch worker
// thread; it keeps nothing between jobs and writes the destination once, after the last line.

#include <string>

#include "tolvane/models.h"

namespace tolvane::translation {
class TranslationEngine;
}

namespace tolvane::file_handlers {

// Translates each line's content (indentation and line ending kept) and writes the result to
// destination_path, which it returns.
std::string handle_text(const std::string& source_path, const std::string& destination_path,
                        translation::TranslationEngine& engine, const BatchSettings& settings);

}  // namespace tolvane::file_handlers

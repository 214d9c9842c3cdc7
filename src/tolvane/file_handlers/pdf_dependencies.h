#pragma once
// The prerequisites of PDF output, checked once per queued PDF when a batch is validated. Every
// PDF component (text extraction, page objects, drawing, fonts) is linked into the program, so
// nothing can be missing at run time. Stateless; safe on any thread.

#include <string>
#include <vector>

#include "tolvane/models.h"

namespace tolvane::file_handlers {

// The error texts of what PDF translation lacks for these settings; empty when nothing is missing.
std::vector<std::string> validate_pdf_dependencies(const BatchSettings& settings);

}  // namespace tolvane::file_handlers

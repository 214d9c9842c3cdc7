/*
 * Checks a batch's PDF prerequisites; the list it returns is always empty.
 */
#include "tolvane/file_handlers/pdf_dependencies.h"

namespace tolvane::file_handlers {

std::vector<std::string> validate_pdf_dependencies(const BatchSettings&) {
    // An empty list means the batch passes this check.
    return {};
}

}  // namespace tolvane::file_handlers

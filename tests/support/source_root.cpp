/*
 * Returns the checkout folder, compiled in here alone as TOLVANE_CHECKOUT_FOLDER.
 */
#include "support/source_root.h"

namespace tolvane::testing {

const char* source_root_for_tests() { return TOLVANE_CHECKOUT_FOLDER; }

}  // namespace tolvane::testing

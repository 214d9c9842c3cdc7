// PO catalogs through the gettext reader, in both modes: every entry replaced, and only the
// entries that lack a translation filled.
#include "support/full_unwinding.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto bytes = tolvane::fuzzing::as_text(data, size);
    tolvane::fuzzing::run_handler(".po", bytes, "auto");
    tolvane::fuzzing::run_handler(".po", bytes, "missing_only");
    return 0;
}

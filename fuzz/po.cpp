// PO catalogs through the gettext reader, in both modes: every entry replaced, and only the
// entries that lack a translation filled.
#include "support/fuzz_support.h"

// libgettextpo keeps no frame pointers: only full unwinding gives its allocations the stacks that the
// leak suppressions of its own leaks name.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto bytes = tolvane::fuzzing::as_text(data, size);
    tolvane::fuzzing::run_handler(".po", bytes, "auto");
    tolvane::fuzzing::run_handler(".po", bytes, "missing_only");
    return 0;
}

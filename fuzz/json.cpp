// JSON files: the strict reader (duplicate keys, deep nesting, big numbers, escapes) and the
// writer that must give back every value that is not a string.
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tolvane::fuzzing::run_handler(".json", tolvane::fuzzing::as_text(data, size));
    return 0;
}

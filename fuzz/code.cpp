// Code and configuration files, line by line through the textual rules, in the usual strategy
// and in the one that translates every line.
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto bytes = tolvane::fuzzing::as_text(data, size);
    tolvane::fuzzing::run_handler(".py", bytes, "auto");
    tolvane::fuzzing::run_handler(".py", bytes, "all_text");
    return 0;
}

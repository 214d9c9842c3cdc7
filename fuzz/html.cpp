// HTML pages: the parser's offsets into the source text, which the edits are spliced by.
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tolvane::fuzzing::run_handler(".html", tolvane::fuzzing::as_text(data, size));
    return 0;
}

// Text and Markdown files: bytes in any encoding (invalid UTF-8, byte-order marks, lone CRs and
// every kind of line boundary) read, translated line by line and written.
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tolvane::fuzzing::run_handler(".txt", tolvane::fuzzing::as_text(data, size));
    return 0;
}

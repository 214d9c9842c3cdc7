// PPTX packages: the archive reader and every XML part the handler opens. See
// office_input.h for the two forms an input takes.
#include "support/fuzz_support.h"
#include "support/office_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tolvane::fuzzing::run_office_handler(".pptx", tolvane::fuzzing::as_text(data, size));
    return 0;
}

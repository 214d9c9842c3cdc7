// model.bin of a model folder: headers, names, shapes, type codes, aliases and sizes that do not
// fit the file, with config.json and the vocabulary of a sound model beside it.
#include "support/fuzz_support.h"
#include "support/model_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto base = tolvane::fuzzing::small_model_files();
    auto files = base;
    files["model.bin"] = std::string(tolvane::fuzzing::as_text(data, size));
    tolvane::fuzzing::load_and_translate(files);
    return 0;
}

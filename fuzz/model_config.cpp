// config.json of a model folder (special tokens, flags, the decoder start), beside a sound
// model.bin and vocabulary.
#include "support/fuzz_support.h"
#include "support/model_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto base = tolvane::fuzzing::small_model_files();
    auto files = base;
    files["config.json"] = std::string(tolvane::fuzzing::as_text(data, size));
    tolvane::fuzzing::load_and_translate(files);
    return 0;
}

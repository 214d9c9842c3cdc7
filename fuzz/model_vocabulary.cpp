// The vocabularies of a model folder: the runtime's shared vocabulary, both as JSON and as the
// older one-token-per-line text (and so its size against the model's embeddings), and the
// tokenizer's vocab.json and tokenizer_config.json.
#include <exception>

#include "platform/tokenizer/tokenizer.h"
#include "support/fuzz_support.h"
#include "support/model_inputs.h"

namespace {

using namespace tolvane;

void load_with_vocabulary(const std::string& name, std::string_view bytes) {
    static const auto base = fuzzing::small_model_files();
    auto files = base;
    files.erase("shared_vocabulary.json");
    files[name] = std::string(bytes);
    fuzzing::load_and_translate(files);
}

void read_tokenizer_files(std::string_view bytes) {
    fuzzing::clear_scratch();
    namespace tk = platform::tokenizer;
    try {
        (void)tk::TokenVocabulary::from_json_file(fuzzing::write_scratch_file("vocab.json", bytes),
                                                  {"</s>", "<unk>"});
    } catch (const std::exception&) {
    }
    fuzzing::write_scratch_file("tokenizer_config.json", bytes);
    try {
        (void)tk::TokenizerConfig::from_folder(fuzzing::scratch_dir());
    } catch (const std::exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto bytes = fuzzing::as_text(data, size);
    load_with_vocabulary("shared_vocabulary.json", bytes);
    load_with_vocabulary("shared_vocabulary.txt", bytes);
    read_tokenizer_files(bytes);
    return 0;
}

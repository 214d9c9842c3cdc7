/*
 * Gives the model harnesses a tiny random Transformer as a map of file names to bytes. It also
 * loads such files, written into the scratch folder, and runs one short translation with them on
 * the CPU.
 */
#include "support/model_inputs.h"

#include <exception>
#include <filesystem>

#include "inference/translator.h"
#include "support/fuzz_support.h"

namespace tolvane::fuzzing {

std::map<std::string, std::string> small_model_files(const testing::ModelFolderOptions& options) {
    testing::TransformerShape shape;
    // Width 8 with 2 heads, one layer on each side, 8 vocabulary entries and 8 positions keep
    // loading and decoding within milliseconds.
    shape.depth = 8;
    shape.num_heads = 2;
    shape.ffn_depth = 8;
    shape.encoder_layers = 1;
    shape.decoder_layers = 1;
    shape.vocabulary_size = 8;
    shape.positions = 8;
    return testing::model_folder_files(testing::random_transformer(shape, 1), options);
}

void load_and_translate(const std::map<std::string, std::string>& files) {
    clear_scratch();
    const std::filesystem::path folder = scratch_dir() / "model";
    testing::write_files(folder, files);
    try {
        const inference::Translator translator(folder.string(), inference::Device::CPU,
                                               inference::ComputeType::DEFAULT, 1, 1);
        inference::TranslationOptions options;
        // Beam size 1 sends the search down its greedy path, and a cap of 6 steps bounds the work
        // whatever the weights are.
        options.beam_size = 1;
        options.max_decoding_length = 6;
        (void)translator.translate_batch({{"w3", "w4", "</s>"}}, {}, options);
    } catch (const std::exception&) {
        // A model folder that does not load is refused with a message; that is all we ask.
    }
}

}  // namespace tolvane::fuzzing

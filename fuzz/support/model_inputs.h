#pragma once
// The model folder that the model harnesses vary one file of: a random Transformer small enough
// to load and translate in a few milliseconds.

#include <map>
#include <string>

#include "support/ct2_model_writer.h"

namespace tolvane::fuzzing {

// model.bin, config.json and the shared vocabulary of the small model, as file name to bytes.
std::map<std::string, std::string> small_model_files(const testing::ModelFolderOptions& options = {});

// Writes the files as a model folder in the scratch folder, loads it as the translator does and,
// when that succeeds, translates one short sentence with it. Refusals are swallowed.
void load_and_translate(const std::map<std::string, std::string>& files);

}  // namespace tolvane::fuzzing

/*
 * Wraps a SentencePiece processor loaded from one model file, turning text into piece strings and
 * pieces back into text. Every library failure becomes a TokenizerError that carries the library's
 * status text. join_pieces_and_specials builds decoded text by sending runs of ordinary pieces
 * through decode_pieces and copying special tokens between them.
 */
#include "platform/tokenizer/sentencepiece_model.h"

#include <sentencepiece_processor.h>

#include "platform/tokenizer/tokenizer.h"

namespace tolvane::platform::tokenizer {
namespace {

// Cuts the same six white-space characters from both ends; an all-blank text gives an empty
// string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\n\r\f\v");
    return text.substr(first, last - first + 1);
}

}  // namespace

SentencePieceModel::SentencePieceModel(const std::filesystem::path& path)
    : processor_(std::make_unique<sentencepiece::SentencePieceProcessor>()) {
    // Checked before loading, so a missing file gets its own message rather than the library's
    // load error.
    if (!is_local_file(path)) {
        throw TokenizerError("SentencePiece model not found: " + path.string());
    }
    const auto status = processor_->Load(path.string());
    if (!status.ok()) {
        throw TokenizerError("Cannot load the SentencePiece model " + path.string() + ": " +
                             status.ToString());
    }
}

// Defined here, where SentencePieceProcessor is a complete type, so the unique_ptr can delete it;
// the header only declares the class.
SentencePieceModel::~SentencePieceModel() = default;
SentencePieceModel::SentencePieceModel(SentencePieceModel&&) noexcept = default;
SentencePieceModel& SentencePieceModel::operator=(SentencePieceModel&&) noexcept = default;

std::vector<std::string> SentencePieceModel::encode_pieces(std::string_view text) const {
    std::vector<std::string> pieces;
    const auto status = processor_->Encode(text, &pieces);
    if (!status.ok()) throw TokenizerError("SentencePiece could not encode the text: " + status.ToString());
    return pieces;
}

std::string SentencePieceModel::decode_pieces(const std::vector<std::string>& pieces) const {
    std::string text;
    const auto status = processor_->Decode(pieces, &text);
    if (!status.ok()) throw TokenizerError("SentencePiece could not decode the pieces: " + status.ToString());
    return text;
}

std::string join_pieces_and_specials(const SentencePieceModel& model, const std::vector<std::string>& tokens,
                                     const std::function<bool(const std::string&)>& is_special) {
    std::string text;
    std::vector<std::string> run;
    for (const std::string& token : tokens) {
        if (!is_special(token)) {
            run.push_back(token);
            continue;
        }
        // Each special token closes the current run and is followed by a space. For a, "<unk>", b
        // the text is decode(a) + "<unk> " + decode(b). A special at the very start decodes an
        // empty run first.
        text += model.decode_pieces(run) + token + " ";
        run.clear();
    }
    // Decodes the run after the last special token, or all the tokens when none was special.
    text += model.decode_pieces(run);
    // Trimming removes the space left after a final special token.
    return trimmed(text);
}

}  // namespace tolvane::platform::tokenizer

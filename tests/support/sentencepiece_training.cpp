/*
 * Trains SentencePiece models on in-memory sentences. The sentences reach the trainer through an
 * iterator adapter, and training runs under one process-wide mutex. The trained model's bytes are
 * then loaded back into a processor to list its ordinary pieces in id order. A word model's
 * vocabulary size comes from the corpus; a unigram model takes the caller's size.
 */
#include "support/sentencepiece_training.h"

#include <sentencepiece_processor.h>
#include <sentencepiece_trainer.h>

#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unordered_map>

// The trainer reports every step on standard error; the library exports this switch without
// declaring it in its headers.
namespace sentencepiece::logging {
void SetMinLogLevel(int level);
}

namespace tolvane::testing {
namespace {

// Feeds the trainer from the caller's vector without copying it. It keeps a reference, so the
// vector must outlive the training, and it always reports an OK status.
class VectorSentences final : public sentencepiece::SentenceIterator {
public:
    explicit VectorSentences(const std::vector<std::string>& sentences) : sentences_(sentences) {}
    bool done() const override { return index_ >= sentences_.size(); }
    void Next() override { ++index_; }
    const std::string& value() const override { return sentences_[index_]; }
    sentencepiece::util::Status status() const override { return {}; }

private:
    const std::vector<std::string>& sentences_;
    std::size_t index_ = 0;
};

// Counts each white-space separated word once, however often it occurs: {"the cat sleeps", "the
// dog runs"} gives 5.
std::size_t distinct_word_count(const std::vector<std::string>& sentences) {
    std::set<std::string> words;
    for (const std::string& sentence : sentences) {
        std::istringstream stream(sentence);
        for (std::string word; stream >> word;) words.insert(word);
    }
    return words.size();
}

// Reads the pieces by loading the serialised model back. Control and unknown ids, such as <unk>,
// <s> and </s>, are skipped, and the rest keep their id order.
std::vector<std::string> ordinary_pieces(const std::string& serialized) {
    sentencepiece::SentencePieceProcessor processor;
    const auto status = processor.LoadFromSerializedProto(serialized);
    if (!status.ok())
        throw std::runtime_error("trained SentencePiece model does not load: " + status.ToString());
    std::vector<std::string> pieces;
    for (int id = 0; id < processor.GetPieceSize(); ++id) {
        if (processor.IsControl(id) || processor.IsUnknown(id)) continue;
        pieces.push_back(processor.IdToPiece(id));
    }
    return pieces;
}

}  // namespace

std::string word_piece(std::string_view word) {
    return std::string(WORD_MARK) + std::string(word);
}

TrainedSentencePiece train_sentencepiece(const std::vector<std::string>& sentences, SentencePieceType type,
                                         int vocab_size) {
    // A function-local static, so every call in the process waits for any training in progress.
    static std::mutex training;
    const std::lock_guard lock(training);
    sentencepiece::logging::SetMinLogLevel(2);

    const bool word = type == SentencePieceType::word;
    // Three meta pieces (<unk>, <s>, </s>) come on top of the corpus pieces.
    const std::size_t size = word ? distinct_word_count(sentences) + 3 : static_cast<std::size_t>(vocab_size);
    // hard_vocab_limit off lets the trainer stay below the size, and use_all_vocab keeps every
    // word of a word model. The ids put <unk>, <s> and </s> at 0, 1 and 2, with no padding piece.
    const std::unordered_map<std::string, std::string> arguments = {
        {"model_type", word ? "word" : "unigram"},
        {"vocab_size", std::to_string(size)},
        {"hard_vocab_limit", "false"},
        {"use_all_vocab", word ? "true" : "false"},
        {"character_coverage", "1.0"},
        {"num_threads", "1"},
        {"unk_id", "0"},
        {"bos_id", "1"},
        {"eos_id", "2"},
        {"pad_id", "-1"},
    };
    VectorSentences iterator(sentences);
    TrainedSentencePiece model;
    // The trainer writes the model's bytes straight into model.serialized.
    const auto status = sentencepiece::SentencePieceTrainer::Train(arguments, &iterator, &model.serialized);
    if (!status.ok()) throw std::runtime_error("SentencePiece training failed: " + status.ToString());
    model.pieces = ordinary_pieces(model.serialized);
    return model;
}

}  // namespace tolvane::testing

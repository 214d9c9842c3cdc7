#include "tolvane/file_handlers/office_pieces.h"

#include <algorithm>
#include <optional>

#include "tolvane/text_utils.h"
#include "tolvane/translation/engine.h"

namespace tolvane::file_handlers::office {
namespace {

// The part of one piece that lies in one stretch, by its offsets in the joined text.
struct Slice {
    std::size_t piece;
    std::size_t begin;
    std::size_t end;
};

// A separator of the structured text, or the text between two separators, cut where pieces meet.
struct Stretch {
    bool is_separator;
    std::vector<Slice> slices;
};

class PiecePlan {
public:
    explicit PiecePlan(const std::vector<std::string>& pieces) {
        std::vector<std::size_t> items;
        for (const std::string& piece : pieces) {
            if (piece.empty()) items.push_back(text_.size());
            starts_.push_back(text_.size());
            text_ += piece;
        }
        starts_.push_back(text_.size());
        std::size_t offset = 0;
        for (const RegexPiece& part :
             translation::TranslationEngine::STRUCTURE_SPLIT_RE.split_keeping_separators(text_)) {
            const std::size_t end = offset + part.text.size();
            // "slide " and " of 10" around a slide number are one sentence, not columns apart.
            const bool is_separator =
                part.is_separator &&
                !(is_spaces(part.text) && std::any_of(items.begin(), items.end(), [&](std::size_t at) {
                      return at > offset && at < end;
                  }));
            if (end > offset && !is_separator && !stretches_.empty() && !stretches_.back().is_separator) {
                append_slices(stretches_.back().slices, slices_between(offset, end));
            } else if (end > offset) {
                stretches_.push_back({is_separator, slices_between(offset, end)});
            }
            offset = end;
        }
    }

    [[nodiscard]] std::vector<std::string> requests() const {
        std::vector<std::string> texts;
        for (const Stretch& stretch : stretches_) {
            if (stretch.is_separator) continue;
            const std::vector<Slice> words = worded(stretch);
            if (words.size() > 1) {
                texts.push_back(marked_sentence(words));
            } else if (words.size() == 1) {
                texts.emplace_back(core(words.front()));
            }
        }
        return texts;
    }

    [[nodiscard]] std::vector<std::string> translate(const TextTranslator& translate) const {
        std::vector<std::string> out(starts_.size() - 1);
        for (const Stretch& stretch : stretches_) {
            const std::vector<std::string> translated =
                stretch.is_separator ? as_written(stretch.slices) : translate_stretch(stretch, translate);
            for (std::size_t i = 0; i < stretch.slices.size(); ++i)
                out[stretch.slices[i].piece] += translated[i];
        }
        return out;
    }

private:
    static bool is_spaces(std::string_view text) {
        return text.find_first_not_of(' ') == std::string_view::npos;
    }

    // The slices of the stretch that follows, joined to those of the one before: a piece cut in
    // two by the boundary between them becomes one slice again.
    static void append_slices(std::vector<Slice>& slices, const std::vector<Slice>& more) {
        for (const Slice& slice : more) {
            if (!slices.empty() && slices.back().piece == slice.piece && slices.back().end == slice.begin)
                slices.back().end = slice.end;
            else
                slices.push_back(slice);
        }
    }

    [[nodiscard]] std::vector<Slice> slices_between(std::size_t begin, std::size_t end) const {
        std::vector<Slice> slices;
        for (std::size_t piece = 0; piece + 1 < starts_.size(); ++piece) {
            const std::size_t from = std::max(begin, starts_[piece]);
            const std::size_t to = std::min(end, starts_[piece + 1]);
            if (from < to) slices.push_back({piece, from, to});
        }
        return slices;
    }

    [[nodiscard]] std::string_view text_of(const Slice& slice) const {
        return std::string_view(text_).substr(slice.begin, slice.end - slice.begin);
    }

    [[nodiscard]] std::string_view core(const Slice& slice) const { return strip_whitespace(text_of(slice)); }

    // The slices that hold more than white space: the ones a translation can change.
    [[nodiscard]] std::vector<Slice> worded(const Stretch& stretch) const {
        std::vector<Slice> words;
        for (const Slice& slice : stretch.slices) {
            if (!is_blank(text_of(slice))) words.push_back(slice);
        }
        return words;
    }

    // One sentence with each piece's words behind its marker, single spaces between, so that it
    // stays one stretch of structured text on its way to the model.
    [[nodiscard]] std::string marked_sentence(const std::vector<Slice>& words) const {
        std::string sentence;
        for (std::size_t number = 0; number < words.size(); ++number) {
            if (number > 0) sentence += ' ';
            sentence += translation::detail::segment_marker(number);
            sentence += ' ';
            sentence += core(words[number]);
        }
        return sentence;
    }

    [[nodiscard]] std::vector<std::string> as_written(const std::vector<Slice>& slices) const {
        std::vector<std::string> texts;
        for (const Slice& slice : slices) texts.emplace_back(text_of(slice));
        return texts;
    }

    // The model's answer to a marked sentence cut back into one translation per piece, or nullopt
    // when words went astray: a marker lost, repeated or moved, words before the first marker, or a
    // piece left without words.
    [[nodiscard]] static std::optional<std::vector<std::string>> cut_marked(std::string_view answer,
                                                                            std::size_t count) {
        const std::size_t first = answer.find(translation::detail::segment_marker(0));
        if (first == std::string_view::npos || !is_blank(answer.substr(0, first))) return std::nullopt;
        auto pieces = translation::detail::cut_at_segment_markers(answer, count);
        if (pieces &&
            std::any_of(pieces->begin(), pieces->end(), [](const std::string& p) { return is_blank(p); }))
            return std::nullopt;
        return pieces;
    }

    [[nodiscard]] std::vector<std::string> translate_stretch(const Stretch& stretch,
                                                             const TextTranslator& translate) const {
        std::vector<std::string> out = as_written(stretch.slices);
        const std::vector<Slice> words = worded(stretch);
        std::optional<std::vector<std::string>> translated;
        if (words.size() > 1) translated = cut_marked(translate(marked_sentence(words)), words.size());
        if (!translated) {
            translated.emplace();
            for (const Slice& slice : words) translated->push_back(translate(std::string(core(slice))));
        }
        for (std::size_t i = 0, word = 0; i < stretch.slices.size(); ++i) {
            if (word < words.size() && stretch.slices[i].begin == words[word].begin)
                out[i] = with_edges_of(out[i], (*translated)[word++]);
        }
        return out;
    }

    std::string text_;
    std::vector<std::size_t> starts_;  // where each piece begins, and the end of the last
    std::vector<Stretch> stretches_;
};

}  // namespace

std::vector<std::string> piece_requests(const std::vector<std::string>& pieces) {
    return PiecePlan(pieces).requests();
}

std::vector<std::string> translate_pieces(const std::vector<std::string>& pieces,
                                          const TextTranslator& translate) {
    return PiecePlan(pieces).translate(translate);
}

}  // namespace tolvane::file_handlers::office

// The stand-in engines of the developer programs, so that a run shows which texts a handler
// sends and whether the rest of a file survives: Identity returns every text as a model would
// (trimmed), Upper also upper-cases its ASCII letters, Swap turns every word around ("Save file"
// gives "evaS elif") so that even a text without letters to upper-case comes back changed, and
// Hebrew puts a Hebrew word before every text and keeps the rest ("Page 12" gives "תרגום Page 12"),
// so that every line mixes directions: a right-to-left line with Latin words and digits in it.
#pragma once

#include <cctype>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tolvane/text_utils.h"
#include "tolvane/translation/backend.h"
#include "tolvane/translation/engine.h"
#include "tolvane/translation/protection.h"

namespace tolvane::tools {

enum class StandIn { Identity, Upper, Swap, Hebrew };

// The word the Hebrew stand-in puts before every text ("translation").
inline constexpr std::string_view HEBREW_PREFIX = "\u05EA\u05E8\u05D2\u05D5\u05DD";

// The word's characters in reverse order (whole UTF-8 sequences, not bytes).
inline std::string reversed_characters(std::string_view word) {
    std::vector<std::string_view> characters;
    for (std::size_t i = 0; i < word.size();) {
        std::size_t end = i + 1;
        while (end < word.size() && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80) ++end;
        characters.push_back(word.substr(i, end - i));
        i = end;
    }
    std::string out;
    for (auto it = characters.rbegin(); it != characters.rend(); ++it) out += *it;
    return out;
}

// What a model keeps as it is: the engine's segment markers and the tokens that stand for
// protected strings (a marker reaches the model as "{[[VQTOKEN0]]}", its inner braces masked).
inline bool passes_unchanged(std::string_view word) {
    return word.starts_with("{{") || word.find(translation::TOKEN_PREFIX) != std::string_view::npos;
}

class StandInBackend : public translation::TranslationBackend {
public:
    explicit StandInBackend(StandIn kind) : kind_(kind) {}

    std::string translate_text(const std::string& text, const std::string&, const std::string&) override {
        std::string out(strip_whitespace(text));  // a model returns trimmed text
        if (kind_ == StandIn::Upper) {
            for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else if (kind_ == StandIn::Swap) {
            std::string swapped;
            for (const std::string_view word : split_whitespace(out)) {
                if (!swapped.empty()) swapped += ' ';
                swapped += passes_unchanged(word) ? std::string(word) : reversed_characters(word);
            }
            out = swapped;
        } else if (kind_ == StandIn::Hebrew && !out.empty()) {
            out = std::string(HEBREW_PREFIX) + " " + out;
        }
        return out;
    }

private:
    StandIn kind_;
};

// An English-to-German engine whose back end is the stand-in.
inline translation::TranslationEngine stand_in_engine(StandIn kind) {
    translation::TranslationRequest request;
    request.source_language = "en";
    request.target_language = "de";
    request.model_path = "stand-in";
    return translation::TranslationEngine(
        request, [kind](const translation::BackendSpec&) { return std::make_unique<StandInBackend>(kind); });
}

inline translation::TranslationEngine stand_in_engine(bool upper) {
    return stand_in_engine(upper ? StandIn::Upper : StandIn::Identity);
}

}  // namespace tolvane::tools

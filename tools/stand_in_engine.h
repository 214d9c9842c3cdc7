// The stand-in engines of the developer programs: "identity" returns every text as the model
// would (trimmed), "upper" also upper-cases its ASCII letters, so that a run shows which texts a
// handler sends and whether the rest of a file survives.
#pragma once

#include <cctype>
#include <memory>
#include <string>

#include "tolvane/text_utils.h"
#include "tolvane/translation/backend.h"
#include "tolvane/translation/engine.h"

namespace tolvane::tools {

class StandInBackend : public translation::TranslationBackend {
public:
    explicit StandInBackend(bool upper) : upper_(upper) {}

    std::string translate_text(const std::string& text, const std::string&, const std::string&) override {
        std::string out(strip_whitespace(text));  // a model returns trimmed text
        if (upper_) {
            for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return out;
    }

private:
    bool upper_;
};

// An English-to-German engine whose back end is the stand-in.
inline translation::TranslationEngine stand_in_engine(bool upper) {
    translation::TranslationRequest request;
    request.source_language = "en";
    request.target_language = "de";
    request.model_path = "stand-in";
    return translation::TranslationEngine(request, [upper](const translation::BackendSpec&) {
        return std::make_unique<StandInBackend>(upper);
    });
}

}  // namespace tolvane::tools

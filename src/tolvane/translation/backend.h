#pragma once
// The seam between the translation engine and a loaded model. The engine asks a factory for one
// back end per model folder of its job and then only calls translate_text and translate_batch on
// it, so tests can run the whole engine on a stand-in.
//
// Ownership and threads: the engine owns the back ends its factory makes, for the life of its job;
// a back end is used by the one thread that runs that job. A factory may be copied freely.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvane::translation {

// The texts that one decoding worker translates together: measured on OPUS-MT-size models, a
// batch of 32 decodes about nine times as many sentences per second as single calls and a fifth
// more than a batch of 16 (a 500-paragraph document 10 to 20 % sooner); larger ones make a cancel
// wait longer for little more.
inline constexpr std::size_t DEFAULT_TRANSLATION_BATCH = 32;

// One loaded translation model.
class TranslationBackend {
public:
    virtual ~TranslationBackend() = default;

    // The translation of the text, trimmed of white space at both ends. A model with one fixed
    // direction ignores both codes. Failures are exceptions with an English message.
    virtual std::string translate_text(const std::string& text, const std::string& source_language,
                                       const std::string& target_language) = 0;

    // The translations of several texts of one direction, in their order, each the same as
    // translate_text gives for it alone; a model decodes them together, which costs far less than
    // one call per text. The default translates them one by one.
    virtual std::vector<std::string> translate_batch(const std::vector<std::string>& texts,
                                                     const std::string& source_language,
                                                     const std::string& target_language);
    // How many texts a translate_batch call should carry to keep the model busy.
    [[nodiscard]] virtual std::size_t batch_size() const { return DEFAULT_TRANSLATION_BATCH; }
};

// What a back end is built from: the arguments of a model back end's constructor.
struct BackendSpec {
    std::string model_path;
    std::string model_family;  // passed on as the engine got it; an empty family means "m2m100"
    int threads = 4;
    std::string speed_profile = "balanced";
};

// Loads the model of the spec; throws the loader's own error when it cannot.
using BackendFactory = std::function<std::unique_ptr<TranslationBackend>(const BackendSpec&)>;

// The factory an engine uses unless it is given another: a CTranslate2Backend of the spec.
BackendFactory default_backend_factory();

}  // namespace tolvane::translation

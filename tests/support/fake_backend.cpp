/*
 * Test double for the translation backend. FakeBackendFactory produces a BackendFactory whose
 * backends share one mutex-guarded State with the factory object. A test can script output with a
 * FakeTranslator, inject load or per-text failures, and later read the recorded loads, calls and
 * batch sizes. Loads and calls are recorded before failures are checked, so failed attempts are
 * visible too. Each backend holds the State by shared_ptr, so backends keep working after the
 * factory object is gone.
 */
#include "support/fake_backend.h"

#include <mutex>
#include <stdexcept>

#include "tolvane/text_utils.h"

namespace tolvane::testing {

struct FakeBackendFactory::State {
    mutable std::mutex mutex;
    FakeTranslator translator;
    // An empty model path fails every load; otherwise the path must match exactly.
    std::vector<std::pair<std::string, std::string>> load_failures;  // model path, message
    // The needle is matched as a substring of the text to translate.
    std::vector<std::pair<std::string, std::string>> text_failures;  // needle, message
    std::vector<translation::BackendSpec> loads;
    std::vector<FakeBackendCall> calls;
    std::vector<std::size_t> batch_sizes;
};

namespace {

class FakeBackend final : public translation::TranslationBackend {
public:
    FakeBackend(std::shared_ptr<FakeBackendFactory::State> state, std::string model_path)
        : state_(std::move(state)), model_path_(std::move(model_path)) {}

    std::string translate_text(const std::string& text, const std::string& source_language,
                               const std::string& target_language) override;
    std::vector<std::string> translate_batch(const std::vector<std::string>& texts,
                                             const std::string& source_language,
                                             const std::string& target_language) override;

private:
    std::shared_ptr<FakeBackendFactory::State> state_;
    std::string model_path_;
};

std::string FakeBackend::translate_text(const std::string& text, const std::string& source_language,
                                        const std::string& target_language) {
    const FakeBackendCall call{model_path_, text, source_language, target_language};
    // The translator is copied under the lock and run outside it, so a slow translator does not
    // block other threads, and set_translator may replace it meanwhile.
    FakeTranslator translator;
    {
        const std::lock_guard lock(state_->mutex);
        state_->calls.push_back(call);
        // The first matching needle, in insertion order, decides the message.
        for (const auto& [needle, message] : state_->text_failures) {
            if (text.find(needle) != std::string::npos) throw std::runtime_error(message);
        }
        translator = state_->translator;
    }
    return translator(call);
}

std::vector<std::string> FakeBackend::translate_batch(const std::vector<std::string>& texts,
                                                      const std::string& source_language,
                                                      const std::string& target_language) {
    {
        const std::lock_guard lock(state_->mutex);
        // Only the batch size is recorded here; the texts themselves are handled by the base
        // TranslationBackend implementation.
        state_->batch_sizes.push_back(texts.size());
    }
    return TranslationBackend::translate_batch(texts, source_language, target_language);
}

}  // namespace

FakeTranslator upper_case_translator() {
    // Changes ASCII letters only; bytes outside a-z, including UTF-8 sequences, pass through
    // unchanged.
    return [](const FakeBackendCall& call) {
        std::string out(strip_whitespace(call.text));
        for (char& c : out) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return out;
    };
}

FakeTranslator tagged_translator() {
    return [](const FakeBackendCall& call) {
        // For target "de" and text " hi ", this gives "[de] hi".
        return "[" + call.target_language + "] " + std::string(strip_whitespace(call.text));
    };
}

FakeTranslator identity_translator() {
    return [](const FakeBackendCall& call) { return std::string(strip_whitespace(call.text)); };
}

FakeBackendFactory::FakeBackendFactory(FakeTranslator translator) : state_(std::make_shared<State>()) {
    state_->translator = std::move(translator);
}

void FakeBackendFactory::set_translator(FakeTranslator translator) {
    const std::lock_guard lock(state_->mutex);
    state_->translator = std::move(translator);
}

void FakeBackendFactory::fail_loading(std::string message, std::string model_path) {
    const std::lock_guard lock(state_->mutex);
    state_->load_failures.emplace_back(std::move(model_path), std::move(message));
}

void FakeBackendFactory::fail_on_text(std::string needle, std::string message) {
    const std::lock_guard lock(state_->mutex);
    state_->text_failures.emplace_back(std::move(needle), std::move(message));
}

translation::BackendFactory FakeBackendFactory::factory() const {
    return [state = state_](
               const translation::BackendSpec& spec) -> std::unique_ptr<translation::TranslationBackend> {
        const std::lock_guard lock(state->mutex);
        state->loads.push_back(spec);
        for (const auto& [path, message] : state->load_failures) {
            // The first entry that matches the spec's model path, or has an empty path, throws its
            // message, and no backend is created.
            if (path.empty() || path == spec.model_path) throw std::runtime_error(message);
        }
        return std::make_unique<FakeBackend>(state, spec.model_path);
    };
}

std::vector<translation::BackendSpec> FakeBackendFactory::loads() const {
    const std::lock_guard lock(state_->mutex);
    return state_->loads;
}

std::vector<FakeBackendCall> FakeBackendFactory::calls() const {
    const std::lock_guard lock(state_->mutex);
    return state_->calls;
}

// Copies the calls under the lock first, then extracts the texts without holding it.
std::vector<std::string> FakeBackendFactory::texts() const {
    std::vector<std::string> texts;
    for (const FakeBackendCall& call : calls()) texts.push_back(call.text);
    return texts;
}

std::size_t FakeBackendFactory::call_count() const {
    const std::lock_guard lock(state_->mutex);
    return state_->calls.size();
}

std::vector<std::size_t> FakeBackendFactory::batch_sizes() const {
    const std::lock_guard lock(state_->mutex);
    return state_->batch_sizes;
}

// Loads and the scripted failures are kept; only calls and batch sizes are reset.
void FakeBackendFactory::clear_calls() {
    const std::lock_guard lock(state_->mutex);
    state_->calls.clear();
    state_->batch_sizes.clear();
}

translation::TranslationRequest fake_request(std::string source_language, std::string target_language) {
    translation::TranslationRequest request;
    request.source_language = std::move(source_language);
    request.target_language = std::move(target_language);
    // Uses FAKE_MODEL_PATH, so a load failure registered for that path applies to requests built
    // here.
    request.model_path = FAKE_MODEL_PATH;
    return request;
}

translation::TranslationRequest fake_pivot_request(std::string source_language, std::string pivot_language,
                                                   std::string target_language) {
    translation::TranslationRequest request =
        fake_request(std::move(source_language), std::move(target_language));
    request.pivot_language = std::move(pivot_language);
    // The pivot model has its own path, so fail_loading can target either model separately.
    request.pivot_model_path = FAKE_PIVOT_MODEL_PATH;
    return request;
}

}  // namespace tolvane::testing

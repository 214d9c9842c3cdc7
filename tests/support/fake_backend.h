#pragma once
// A stand-in for the model back end, so that tests build a real TranslationEngine without a model.
//
// Usage:
//     tolvane::testing::FakeBackendFactory fake;                      // upper-cases ASCII letters
//     tolvane::translation::TranslationEngine engine(tolvane::testing::fake_request("en", "de"),
//                                                    fake.factory());
//     engine.translate_text("Hello");                                 // "HELLO"
//     fake.calls();                                                   // what reached the "model"
//
// Every back end that the factory builds records the spec it was built from (loads()) and every
// text it is asked to translate (calls(), in call order, with the model path that identifies the
// back end, so the main and the pivot model of one engine can be told apart). The translation is a
// plain function of the call, chosen at construction or later with set_translator: the stock
// ones below, or any function of the test's own (which may throw to simulate a failing model).
// fail_loading and fail_on_text inject the two failures that a real back end can raise.
//
// Ownership and threads: copies of the factory, and the back ends they build, share one record, so
// the FakeBackendFactory object in the test sees what the engine did with its copy. The record is
// guarded by a mutex; an engine on a worker thread and a test reading on its own thread are fine.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tolvane/translation/backend.h"
#include "tolvane/translation/engine.h"

namespace tolvane::testing {

// One translate_text call on a fake back end.
struct FakeBackendCall {
    std::string model_path;  // the model folder of the back end that got the call
    std::string text;
    std::string source_language;
    std::string target_language;

    bool operator==(const FakeBackendCall&) const = default;
};

// The fake's translation of one call. Like a real back end, it should return a trimmed text.
using FakeTranslator = std::function<std::string(const FakeBackendCall&)>;

// ASCII letters upper-cased, the text trimmed: "Hello {{VQSEG0}}" becomes "HELLO {{VQSEG0}}".
// Tokens and segment markers are already upper case and so survive unchanged. The default.
FakeTranslator upper_case_translator();
// The target code in brackets before the trimmed text: "[de] Hello". A pivot chain shows as
// "[fr] [en] Hello".
FakeTranslator tagged_translator();
// The trimmed text, nothing else.
FakeTranslator identity_translator();

class FakeBackendFactory {
public:
    explicit FakeBackendFactory(FakeTranslator translator = upper_case_translator());

    void set_translator(FakeTranslator translator);
    // Building a back end for this model path (every path when empty) throws
    // std::runtime_error(message), as a model that cannot be loaded does.
    void fail_loading(std::string message, std::string model_path = {});
    // Translating a text that contains `needle` throws std::runtime_error(message); the call is
    // still recorded.
    void fail_on_text(std::string needle, std::string message);

    // The seam the engine takes; every copy shares this object's record.
    [[nodiscard]] translation::BackendFactory factory() const;

    [[nodiscard]] std::vector<translation::BackendSpec> loads() const;
    [[nodiscard]] std::vector<FakeBackendCall> calls() const;
    // The texts of calls(), in order.
    [[nodiscard]] std::vector<std::string> texts() const;
    [[nodiscard]] std::size_t call_count() const;
    // The number of texts in each translate_batch call, in call order (its texts are in calls()).
    [[nodiscard]] std::vector<std::size_t> batch_sizes() const;
    void clear_calls();

    // The shared record; opaque outside the fake's own source.
    struct State;

private:
    std::shared_ptr<State> state_;
};

// The model folder that fake_request names; any path serves, since the fake opens nothing.
inline constexpr const char* FAKE_MODEL_PATH = "/fake/models/main";
inline constexpr const char* FAKE_PIVOT_MODEL_PATH = "/fake/models/pivot";

// A direct-plan request for the pair with FAKE_MODEL_PATH as its model folder.
translation::TranslationRequest fake_request(std::string source_language, std::string target_language);
// A pivot-plan request: source to pivot with FAKE_MODEL_PATH, pivot to target with
// FAKE_PIVOT_MODEL_PATH.
translation::TranslationRequest fake_pivot_request(std::string source_language, std::string pivot_language,
                                                   std::string target_language);

}  // namespace tolvane::testing

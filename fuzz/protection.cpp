// Masking and restoration of protected strings. The input is four NUL-separated parts: the
// user's pattern lines, the keyword lines, the text, and what the "model" answers (empty: the
// masked text upper-cased). Restoration sees the exact masked text and the model's answer,
// whatever damage that did to the tokens; the engine runs the same through its whole path.
#include <exception>

#include "support/fake_backend.h"
#include "support/fuzz_support.h"
#include "tolvane/text_utils.h"
#include "tolvane/translation/engine.h"
#include "tolvane/translation/protection.h"

namespace {

using namespace tolvane;

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string_view::npos; start = end + 1) {
        lines.emplace_back(text.substr(start, end - start));
    }
    lines.emplace_back(text.substr(start));
    return lines;
}

void mask_and_restore(std::string_view patterns, std::string_view keywords, std::string_view text,
                      std::string_view answer) {
    const auto compiled = translation::build_patterns(patterns, lines_of(keywords));
    const translation::ProtectedText masked = translation::protect_text(text, compiled);
    (void)translation::restore_text(masked.text, masked.replacements);
    (void)translation::restore_text(answer, masked.replacements);
}

void run_engine(std::string_view patterns, std::string_view keywords, std::string_view text,
                std::string_view answer) {
    testing::FakeBackendFactory fake;
    if (!answer.empty()) {
        fake.set_translator([reply = std::string(answer)](const testing::FakeBackendCall&) { return reply; });
    }
    translation::TranslationRequest request = testing::fake_request("en", "de");
    request.protection_patterns = std::string(patterns);
    request.keyword_lines = std::string(keywords);
    translation::TranslationEngine engine(std::move(request), fake.factory());
    (void)engine.translate_text(text);
    (void)engine.translate_segmented_line(lines_of(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = fuzzing::split_parts(fuzzing::as_text(data, size), 4);
    try {
        mask_and_restore(parts[0], parts[1], parts[2], parts[3]);
    } catch (const std::exception&) {
        // A pattern that the regular-expression engine gives up on is reported, not a crash.
    }
    try {
        run_engine(parts[0], parts[1], parts[2], parts[3]);
    } catch (const std::exception&) {
    }
    return 0;
}

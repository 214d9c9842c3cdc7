// Image files as the OCR step reads them: the prepared copy (grey, stretched, enlarged) and the
// engine's reading of the file itself, with the English model that Debian ships. The images'
// own writing and drawing are not built yet.
#include <exception>

#include "platform/ocr/reader.h"
#include "support/fuzz_support.h"
#include "tolvane/file_handlers/ocr_image.h"

namespace {

using namespace tolvane;

constexpr const char* SYSTEM_MODELS = "/usr/share/tesseract-ocr/5/tessdata";

platform::ocr::TesseractReader& reader() {
    static platform::ocr::TesseractReader engine(SYSTEM_MODELS, {"eng"}, 1);
    return engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::clear_scratch();
    // Both decoders go by the content, not by the suffix.
    const auto path = fuzzing::write_scratch_file("source.png", fuzzing::as_text(data, size));
    try {
        file_handlers::detail::preprocess_ocr_image(path, fuzzing::scratch_dir() / "prepared.png");
    } catch (const std::exception&) {
    }
    try {
        (void)reader().read_file(path.string());
    } catch (const std::exception&) {
    }
    return 0;
}

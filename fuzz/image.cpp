// Image files as the OCR step reads them: the prepared copy (grey, stretched, enlarged) and the
// engine's reading of the file itself, with the English model that Debian ships. The images'
// own writing and drawing are not built yet.
#include <leptonica/allheaders.h>

#include <exception>

#include "platform/ocr/reader.h"
#include "support/fuzz_support.h"
#include "tolvane/file_handlers/ocr_image.h"

namespace {

using namespace tolvane;

constexpr const char* SYSTEM_MODELS = "/usr/share/tesseract-ocr/5/tessdata";

// A few hundred bytes can declare a picture of 16383 by 16383 pixels, which takes a minute to
// decode and read, as any picture of that size does: the time grows with the size, not with what
// is wrong in the file. Such inputs are left out; smaller ones reach every decoder path.
constexpr long long MAX_PIXELS = 4'000'000;

bool declares_a_huge_picture(const uint8_t* data, size_t size) {
    l_int32 format = 0, width = 0, height = 0, bits = 0, samples = 0, colormap = 0;
    if (pixReadHeaderMem(data, size, &format, &width, &height, &bits, &samples, &colormap) != 0) return false;
    return static_cast<long long>(width) * height > MAX_PIXELS;
}

platform::ocr::TesseractReader& reader() {
    static platform::ocr::TesseractReader engine(SYSTEM_MODELS, {"eng"}, 1);
    return engine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::clear_scratch();
    if (declares_a_huge_picture(data, size)) return 0;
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

#pragma once
// The OCR engine's own table of model files: every Tesseract "fast" model of the pinned release,
// with its download address, size, MD5 digest and the Debian package that ships the same bytes.
// Files lie flat in a model folder, so the script models drop the "script/" folder of their
// address ("Latin.traineddata" reads the language "Latin").
//
// Constant data; safe on any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tolvane::platform::ocr {

struct ModelFile {
    std::string_view upstream_path;   // "eng.traineddata", "script/Latin.traineddata"
    std::string_view debian_package;  // "tesseract-ocr-eng"
    std::uint64_t bytes = 0;
    std::string_view md5;  // lower-case hexadecimal

    // The name inside a model folder: the last part of the upstream path.
    [[nodiscard]] std::string filename() const;
    [[nodiscard]] std::string url() const;
};

// The release every address points at, so that the digests stay valid.
inline constexpr std::string_view MODEL_BASE_URL =
    "https://github.com/tesseract-ocr/tessdata_fast/raw/4.1.0/";

std::span<const ModelFile> model_files();

// The entry whose file name (flat, as in a model folder) is the given one, or nullptr.
const ModelFile* find_model_file(std::string_view filename);

// The file that holds an engine language: "deu" -> "deu.traineddata".
std::string model_file_name(std::string_view language);

}  // namespace tolvane::platform::ocr

// Shows what the image pipeline makes of an image's text before anything is drawn: the OCR lines
// grouped into blocks, each block's translation mode and its translation by an engine that
// upper-cases ASCII letters, the estimated text colour of every line, and the image with the
// glyphs of every line erased (written as PNG): since an upper-cased line equals its source apart
// from letter case, which the pipeline leaves in place, every line is erased as if translated. Models come
// from the data folder's OCR model folder, as for ocr_lines.
//
//   image_text_preview [--lang CODE] [--scale S] IMAGE ERASED.png

#include <cctype>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "platform/imaging/codecs.h"
#include "platform/imaging/resample.h"

#include "tolvane/file_handlers/image_erasure.h"
#include "tolvane/file_handlers/image_text.h"
#include "tolvane/file_handlers/ocr.h"
#include "tolvane/file_handlers/ocr_blocks.h"
#include "tolvane/translation/engine.h"

namespace fh = tolvane::file_handlers;
namespace imaging = tolvane::platform::imaging;

namespace {

class UpperCaseBackend final : public tolvane::translation::TranslationBackend {
public:
    std::string translate_text(const std::string& text, const std::string&, const std::string&) override {
        std::string out = text;
        for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return out;
    }
};

void print_block(const fh::OCRBlock& block) {
    std::printf("-- block %s  [%.0f %.0f %.0f %.0f]\n", block.translation_mode.c_str(), block.x0, block.top,
                block.x1, block.bottom);
    for (const fh::OCRLine& line : block.lines) {
        std::printf("   | %s  ->  %s\n", line.source_text.value_or("").c_str(), line.text.c_str());
    }
    if (block.translation_mode == "block") std::printf("   = %s\n", block.translated_text.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::string language = "en";
    double scale = 3.0;
    int first = 1;
    for (; first + 1 < argc && std::string(argv[first]).starts_with("--"); first += 2) {
        const std::string option = argv[first];
        if (option == "--lang") language = argv[first + 1];
        if (option == "--scale") scale = std::stod(argv[first + 1]);
    }
    if (argc - first != 2) {
        std::fprintf(stderr, "usage: image_text_preview [--lang CODE] [--scale S] IMAGE ERASED.png\n");
        return 2;
    }
    try {
        const std::string source = argv[first];
        const imaging::Image frame = imaging::open_image(source).convert(imaging::Mode::RGBA);
        const imaging::Image enlarged =
            imaging::resize(frame, std::max(1, static_cast<int>(std::lround(frame.width() * scale))),
                            std::max(1, static_cast<int>(std::lround(frame.height() * scale))),
                            imaging::Resample::Lanczos);
        const cv::Mat& reference = enlarged.pixels();
        imaging::Image erased_image = enlarged;
        cv::Mat& working = erased_image.pixels();

        tolvane::BatchSettings settings;
        settings.threads = 2;
        const auto lines =
            fh::scale_ocr_lines(fh::extract_ocr_lines_from_image(source, language, &settings), scale);
        tolvane::translation::TranslationRequest request;
        request.source_language = language;
        request.target_language = "xx";
        request.model_path = "upper-case";
        tolvane::translation::TranslationEngine engine(request, [](const tolvane::translation::BackendSpec&) {
            return std::make_unique<UpperCaseBackend>();
        });
        const auto blocks =
            fh::translate_blocks(fh::merge_column_blocks(fh::group_lines_into_blocks(lines)), engine);

        int erased = 0, kept = 0;
        for (const fh::OCRBlock& block : blocks) {
            print_block(block);
            for (fh::OCRLine line : block.lines) {
                line.text = "(translated)";
                const fh::Rgb colour =
                    fh::estimate_region_text_color(reference, {line.x0, line.top, line.x1, line.bottom});
                const bool done = fh::erase_text_glyphs(working, reference, line, scale);
                (done ? erased : kept) += 1;
                std::printf("   colour %3d %3d %3d  %s  %s\n", colour.red, colour.green, colour.blue,
                            done ? "erased" : "kept  ", line.source_text.value_or("").c_str());
            }
        }
        imaging::save_image(imaging::resize(erased_image, frame.width(), frame.height(), imaging::Resample::Lanczos),
                            argv[first + 1]);
        std::printf("%zu blocks, %d lines erased, %d kept\n", blocks.size(), erased, kept);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return 1;
    }
    return 0;
}

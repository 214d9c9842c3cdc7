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

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tolvane/file_handlers/image_erasure.h"
#include "tolvane/file_handlers/image_text.h"
#include "tolvane/file_handlers/ocr.h"
#include "tolvane/file_handlers/ocr_blocks.h"
#include "tolvane/translation/engine.h"

namespace fh = tolvane::file_handlers;

namespace {

class UpperCaseBackend final : public tolvane::translation::TranslationBackend {
public:
    std::string translate_text(const std::string& text, const std::string&, const std::string&) override {
        std::string out = text;
        for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return out;
    }
};

cv::Mat read_rgba(const std::string& path) {
    const cv::Mat read = cv::imread(path, cv::IMREAD_UNCHANGED);
    if (read.empty()) throw std::runtime_error("cannot read " + path);
    cv::Mat rgba;
    switch (read.channels()) {
        case 1:
            cv::cvtColor(read, rgba, cv::COLOR_GRAY2RGBA);
            break;
        case 3:
            cv::cvtColor(read, rgba, cv::COLOR_BGR2RGBA);
            break;
        default:
            cv::cvtColor(read, rgba, cv::COLOR_BGRA2RGBA);
            break;
    }
    if (rgba.depth() != CV_8U) rgba.convertTo(rgba, CV_8U, 1.0 / 257.0);
    return rgba;
}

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
        const cv::Mat frame = read_rgba(source);
        cv::Mat reference;
        cv::resize(frame, reference,
                   cv::Size(std::max(1, static_cast<int>(std::lround(frame.cols * scale))),
                            std::max(1, static_cast<int>(std::lround(frame.rows * scale)))),
                   0, 0, cv::INTER_LANCZOS4);
        cv::Mat working = reference.clone();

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
                const bool done = fh::erase_text_glyphs(working, reference, line);
                (done ? erased : kept) += 1;
                std::printf("   colour %3d %3d %3d  %s  %s\n", colour.red, colour.green, colour.blue,
                            done ? "erased" : "kept  ", line.source_text.value_or("").c_str());
            }
        }
        cv::Mat out;
        cv::resize(working, out, frame.size(), 0, 0, cv::INTER_LANCZOS4);
        cv::cvtColor(out, out, cv::COLOR_RGBA2BGRA);
        if (!cv::imwrite(argv[first + 1], out))
            throw std::runtime_error(std::string("cannot write ") + argv[first + 1]);
        std::printf("%zu blocks, %d lines erased, %d kept\n", blocks.size(), erased, kept);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "error: %s\n", error.what());
        return 1;
    }
    return 0;
}

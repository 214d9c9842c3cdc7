// Prints the text lines that OCR reads from image files, one line per row:
// "<x0> <top> <x1> <bottom> <confidence> <text>". Models are taken from the data folder's OCR
// model folder and fetched into it when missing (TOLVANE_DATA_DIR chooses the data folder).
//
//   ocr_lines [--lang CODE] [--threads N] IMAGE...

#include <cstdio>
#include <exception>
#include <string>

#include "tolvane/file_handlers/ocr.h"

int main(int argc, char** argv) {
    std::string language = "en";
    tolvane::BatchSettings settings;
    settings.threads = 1;
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--lang" && i + 1 < argc) {
            language = argv[++i];
        } else if (argument == "--threads" && i + 1 < argc) {
            settings.threads = std::stoi(argv[++i]);
        } else {
            std::printf("== %s\n", argument.c_str());
            try {
                for (const auto& line :
                     tolvane::file_handlers::extract_ocr_lines_from_image(argument, language, &settings)) {
                    std::printf("%.1f %.1f %.1f %.1f %.2f %s\n", line.x0, line.top, line.x1, line.bottom,
                                line.confidence.value_or(0), line.text.c_str());
                }
            } catch (const std::exception& error) {
                std::printf("error: %s\n", error.what());
                status = 1;
            }
        }
    }
    return status;
}

#pragma once
// Text lines read from an image by the OCR engine. Each image is read four times: the file itself
// and a prepared copy (grey, stretched contrast, twice the size), each with the reader of the
// source language and of its companion; the run whose lines hold the most text, weighed by the
// engine's confidence in each line, wins, the earlier run on a tie. Lines that the engine is
// hardly sure of are not text (icons, photos, check boxes read as letters) and are left out, and
// so are the bars it reads from a frame at a line's ends (see ocr_frame_marks.h). A line's box
// spans its full height (see ocr_line_box.h), and its font size is the size of the type it was
// read in. Lines come back in pixels of the image file, sorted top to bottom, then
// left to right.
//
// The four runs are independent: with more than one thread they run side by side, each on one
// thread, as many at once as the threads allow and as their memory (about ten bytes per pixel
// read) fits in a budget; the result is the same as one after the other.
//
// Threads: called on the batch worker; readers are shared through the process's reader cache.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imaging/image.h"
#include "tolvane/models.h"

namespace tolvane::file_handlers {

struct OCRPoint {
    double x = 0, y = 0;
    bool operator==(const OCRPoint&) const = default;
};

// One word of a line as the engine read it, with the box of its ink.
struct OCRWord {
    std::string text;
    double x0 = 0, top = 0, x1 = 0, bottom = 0;
    bool operator==(const OCRWord&) const = default;
};

// One recognised text line; the block and render keys are filled by the image pipeline.
struct OCRLine {
    double x0 = 0, top = 0, x1 = 0, bottom = 0;  // axis-aligned box, y downwards
    std::string text;                            // stripped, never empty
    double font_size = 10.0;                     // the type's size, at least 10, when read
    std::string align = "left";
    std::vector<OCRPoint> polygon;     // the engine's four corners; empty when it gave none
    std::optional<double> confidence;  // the engine's, 0..1
    std::optional<double> ink_top, ink_bottom;  // the rows of the ink read, when the box is wider
    std::vector<OCRWord> words;                 // in reading order, when the engine gave them
    std::optional<std::string> source_text;
    std::optional<double> block_x0, block_x1, block_top, block_bottom;
    std::optional<std::string> translation_mode;  // "line" or "block"
    std::optional<int> block_line_count;
    std::optional<std::string> render_align;  // "left", "right" or "center"

    bool operator==(const OCRLine&) const = default;
};

inline constexpr const char* OCR_ENGINE_REQUIRED_MESSAGE =
    "The OCR engine (Tesseract) is required for image and scanned-PDF OCR";
inline constexpr const char* OCR_NO_TEXT_MESSAGE = "The OCR engine found no text in this image.";

// Lines below this confidence (0..1) are not text. Measured on screenshots, diagrams, slides
// and photos: real text read below it was rare and mostly misread; most lines below it were
// icons, rules, check boxes and textures read as letters.
inline constexpr double MIN_TEXT_LINE_CONFIDENCE = 0.6;

// The engine read the picture and found no text in it.
class OCRNoTextError : public std::runtime_error {
public:
    OCRNoTextError() : std::runtime_error(OCR_NO_TEXT_MESSAGE) {}
};

// The lines of the image, read for the source language. Of the settings only `threads` is read.
// Throws OCRNoTextError when the engine read the picture but found no text in it, and
// std::runtime_error "<OCR_ENGINE_REQUIRED_MESSAGE>: <last failure>" when no run could read it.
std::vector<OCRLine> extract_ocr_lines_from_image(const std::string& source_path,
                                                  std::string_view source_language = "en",
                                                  const BatchSettings* settings = nullptr);

// The same for the picture decoded from the file named `source_path` (used in messages).
std::vector<OCRLine> extract_ocr_lines_from_picture(const platform::imaging::Image& picture,
                                                    const std::string& source_path,
                                                    std::string_view source_language = "en",
                                                    const BatchSettings* settings = nullptr);

// New records with every coordinate (box, ink rows, font size, block box, polygon, words)
// multiplied by the scale.
std::vector<OCRLine> scale_ocr_lines(const std::vector<OCRLine>& lines, double scale);

namespace detail {

// The thread count for OCR: the settings' `threads`, at least 1 (1 without settings).
int ocr_thread_count(const BatchSettings* settings);

// Appends the line read with this box and text; an empty text, an empty box or a coordinate
// that is not a finite number adds nothing. Four or more points keep the first four as polygon.
void append_ocr_line(std::vector<OCRLine>& lines, const std::vector<OCRPoint>& box, std::string_view text,
                     std::optional<double> confidence = std::nullopt);

// The first four points, or nothing when there are fewer than four.
std::vector<OCRPoint> normalize_ocr_polygon(const std::vector<OCRPoint>& points);

struct OCRBox {
    double x0, top, x1, bottom;
};
// The bounds of the points.
OCRBox normalize_ocr_box(const std::vector<OCRPoint>& points);

std::vector<OCRPoint> scale_polygon(const std::vector<OCRPoint>& polygon, double scale);
OCRLine scale_ocr_line(const OCRLine& line, double scale);

// The sum over lines of min(24, the characters of the text that are not white space), each line
// weighed by its confidence (1 when unknown). Without the weight a reader for another language
// wins by splitting letters it does not know into several ("ß" read as "fS").
double ocr_result_score(const std::vector<OCRLine>& lines);

// One OCR run: the image read with the reader for the application code's engine languages,
// without the lines that are not text, each widened to its full height. Throws OCRNoTextError
// when no line is left.
std::vector<OCRLine> extract_ocr_lines_direct(const std::string& image_path, std::string_view language,
                                              int threads);
// The same for a picture in memory (as reading_page of the OCR layer makes it, or any mode).
std::vector<OCRLine> extract_ocr_lines_direct(const platform::imaging::Image& picture,
                                              std::string_view language, int threads);

struct OCRImageVariant {
    std::string path;
    double scale = 1.0;    // multiplies the run's coordinates back into the source image's pixels
    long long pixels = 0;  // the picture's size, which the memory of a run grows with
};

using OCRRun =
    std::function<std::vector<OCRLine>(const std::string& image_path, const std::string& language)>;

// The memory one OCR run takes per pixel of its picture, measured, and what the runs in
// flight together may take.
inline constexpr long long OCR_RUN_BYTES_PER_PIXEL = 10;
inline constexpr long long OCR_RUNS_MEMORY_BUDGET = 768LL << 20;

// Every variant read with every language; the best-scoring run's lines, scaled, as if the runs
// were made in that order. With more than one thread the runs are made side by side (the run
// function is then called from several threads at once), the largest pictures first. Without
// any run giving lines it throws OCRNoTextError when some run read the picture (or none failed),
// else the engine-required message with the last failure.
std::vector<OCRLine> best_ocr_result(const std::vector<OCRImageVariant>& variants,
                                     const std::vector<std::string>& languages, const OCRRun& run,
                                     int threads = 1);

}  // namespace detail
}  // namespace tolvane::file_handlers

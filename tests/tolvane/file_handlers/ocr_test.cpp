/*
 * Tests the OCR extraction: how a read box and its text become a line record, how lines are scaled
 * and scored, and how the best result is chosen among runs of several picture variants in several
 * languages, on one thread or many. It also tests how a line band is sized from its ink. The later
 * tests render synthetic images with the support helper, which also returns each text's ink box,
 * then run the whole extraction and compare the texts and boxes against that ink. The last test
 * checks the prepared copy: grey, doubled in size, contrast stretched, with transparency turned
 * white.
 */
#include "tolvane/file_handlers/ocr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>

#include "platform/imaging/codecs.h"
#include "platform/ocr/reader.h"
#include "tolvane/file_handlers/ocr_image.h"
#include "tolvane/file_handlers/ocr_line_box.h"
#include "support/data_dir.h"
#include "support/text_images.h"

namespace fs = std::filesystem;
namespace detail = tolvane::file_handlers::detail;
using tolvane::file_handlers::extract_ocr_lines_from_image;
using tolvane::file_handlers::OCRLine;
using tolvane::file_handlers::OCRPoint;
using tolvane::file_handlers::scale_ocr_lines;
using namespace tolvane::testing;

namespace {

// Collects the texts in order, so a whole reading compares in one assertion.
std::vector<std::string> texts_of(const std::vector<OCRLine>& lines) {
    std::vector<std::string> texts;
    for (const OCRLine& line : lines) texts.push_back(line.text);
    return texts;
}

// Does the same for the rendered ink boxes, which come in the scene's text order.
std::vector<std::string> texts_of(const std::vector<InkBox>& boxes) {
    std::vector<std::string> texts;
    for (const InkBox& box : boxes) texts.push_back(box.text);
    return texts;
}

// ---- line records ------------------------------------------------------------------------

TEST(OcrLines, ABoxOfPointsGivesItsBoundsAndAtMostFourCornersAsPolygon) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<OCRPoint> box;
        std::string text;
        bool added;
        std::size_t polygon_points;
    } cases[] = {
        {"four points", {{10, 20}, {110, 18}, {112, 40}, {8, 42}}, "  Hello  ", true, 4},
        {"five points", {{10, 20}, {110, 20}, {110, 40}, {10, 40}, {130, 50}}, "Hi", true, 4},
        {"three points", {{10, 20}, {110, 20}, {110, 40}}, "Hi", true, 0},
        {"white space only", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, " \t\n", false, 0},
        {"no box", {}, "Hi", false, 0},
        {"not a number", {{nan, 0}, {1, 0}, {1, 1}, {0, 1}}, "Hi", false, 0},
    };
    // Five points still keep a four-point polygon, yet their bounds take in the fifth point. Three
    // points still give a line, but with no polygon. Blank text, an empty box or a NaN coordinate
    // give no line at all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<OCRLine> lines;
        detail::append_ocr_line(lines, c.box, c.text);
        ASSERT_EQ(lines.size(), c.added ? 1u : 0u);
        if (!c.added) continue;
        const OCRLine& line = lines[0];
        EXPECT_EQ(line.polygon.size(), c.polygon_points);
        // Expected bounds, taken over every point of the box.
        double x0 = 1e9, x1 = -1e9, top = 1e9, bottom = -1e9;
        for (const OCRPoint& p : c.box) {
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), top = std::min(top, p.y),
            bottom = std::max(bottom, p.y);
        }
        EXPECT_EQ((std::vector<double>{line.x0, line.top, line.x1, line.bottom}),
                  (std::vector<double>{x0, top, x1, bottom}));
        // The text is trimmed, so "  Hello  " is kept as "Hello".
        EXPECT_EQ(line.text, std::string(c.text == "Hi" ? "Hi" : "Hello"));
        // Font size is the box height with a floor of 10; the four-point box is 42 − 18 = 24 high.
        EXPECT_EQ(line.font_size, std::max(10.0, bottom - top));
        EXPECT_EQ(line.align, "left");
    }
    std::vector<OCRLine> small;
    // A box only 4 high gets the floor of 10.
    detail::append_ocr_line(small, {{0, 0}, {5, 0}, {5, 4}, {0, 4}}, "a");
    EXPECT_EQ(small.at(0).font_size, 10.0);
}

TEST(OcrLines, ScalingMultipliesEveryCoordinatePresentAndLeavesAUnitScaleAlone) {
    OCRLine line;
    line.x0 = 10, line.top = 20, line.x1 = 30, line.bottom = 44, line.font_size = 24;
    line.text = "Hi";
    line.polygon = {{10, 20}, {30, 20}, {30, 44}, {10, 44}};
    line.block_x0 = 8, line.block_bottom = 50;
    line.block_line_count = 3;

    // Every coordinate present and the font size are halved: top 20 becomes 10, bottom 44 becomes
    // 22 and font 24 becomes 12. An unset block edge stays unset, and the line count is not
    // scaled.
    const auto half = scale_ocr_lines({line}, 0.5).at(0);
    EXPECT_EQ((std::vector<double>{half.x0, half.top, half.x1, half.bottom}),
              (std::vector<double>{5, 10, 15, 22}));
    EXPECT_EQ(half.font_size, 12) << "it may fall below the minimum";
    EXPECT_EQ(half.polygon, (std::vector<OCRPoint>{{5, 10}, {15, 10}, {15, 22}, {5, 22}}));
    EXPECT_EQ(half.block_x0, 4);
    EXPECT_EQ(half.block_bottom, 25);
    EXPECT_FALSE(half.block_x1.has_value());
    EXPECT_EQ(half.block_line_count, 3);

    // A factor within 5e-7 of 1 returns the line unchanged, while a factor 1e-5 away from 1 is
    // applied.
    EXPECT_EQ(scale_ocr_lines({line}, 1.0000005).at(0), line);
    EXPECT_EQ(scale_ocr_lines({line}, 1.00001).at(0).x1, 30 * 1.00001);
}

TEST(OcrLines, TheScoreCountsVisibleCharactersUpToTwentyFourPerLineWeighedByConfidence) {
    const auto line = [](std::string text, std::optional<double> confidence = std::nullopt) {
        OCRLine made;
        made.text = std::move(text);
        made.confidence = confidence;
        return made;
    };
    // Worked numbers: spaces and tabs do not count, so "a b\tc" scores 3, and "Größe über" has 9
    // code points besides the no-break space. Thirty x's are capped at 24, plus 2 for "ok". With
    // confidences, the score is 5 × 0.9 + 24 × 0.5 = 16.5.
    EXPECT_EQ(detail::ocr_result_score({}), 0);
    EXPECT_EQ(detail::ocr_result_score({line("a b\tc")}), 3);
    EXPECT_EQ(detail::ocr_result_score({line("Größe\u00a0über")}), 9)
        << "code points; no-break space is space";
    EXPECT_EQ(detail::ocr_result_score({line(std::string(30, 'x')), line("ok")}), 26);
    EXPECT_DOUBLE_EQ(detail::ocr_result_score({line("Grüße", 0.9), line(std::string(30, 'x'), 0.5)}),
                     4.5 + 12);
}

TEST(OcrLines, TheThreadCountIsTheSettingsAtLeastOne) {
    tolvane::BatchSettings settings;
    // No settings, zero threads and a negative count all give 1.
    EXPECT_EQ(detail::ocr_thread_count(nullptr), 1);
    for (const auto& [threads, expected] : {std::pair{0, 1}, {-2, 1}, {3, 3}}) {
        settings.threads = threads;
        EXPECT_EQ(detail::ocr_thread_count(&settings), expected) << threads;
    }
}

// ---- choosing among the runs -------------------------------------------------------------

OCRLine line_of(const std::string& text, double x0 = 10) {
    std::vector<OCRLine> lines;
    detail::append_ocr_line(lines, {{x0, 10}, {x0 + 40, 10}, {x0 + 40, 30}, {x0, 30}}, text);
    return lines.at(0);
}

// Runs go variant by variant, with every language for each, and each variant's lines are
// multiplied by its scale.
TEST(OcrRuns, EveryVariantIsReadWithEveryLanguageAndTheBestScoreWinsScaled) {
    std::vector<std::string> calls;
    const auto lines = detail::best_ocr_result({{"original.png", 1.0}, {"prepared.png", 0.5}}, {"fr", "en"},
                                               [&](const std::string& path, const std::string& language) {
                                                   calls.push_back(path + ":" + language);
                                                   if (path == "prepared.png" && language == "en")
                                                       return std::vector<OCRLine>{line_of("longest text")};
                                                   return std::vector<OCRLine>{line_of("short")};
                                               });
    EXPECT_EQ(calls, (std::vector<std::string>{"original.png:fr", "original.png:en", "prepared.png:fr",
                                               "prepared.png:en"}));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "longest text");
    // line_of gives an x1 of 50 in the prepared copy's pixels.
    EXPECT_EQ(lines[0].x1, 25) << "the prepared copy's coordinates are halved";
}

// The German run on the original throws and is left out. Every other run scores 14 characters, so
// the first one made (the original, in English) wins at its own scale.
TEST(OcrRuns, ATieKeepsTheEarlierRunAndFailedRunsAreSkipped) {
    const auto lines = detail::best_ocr_result(
        {{"original.png", 1.0}, {"prepared.png", 0.5}}, {"de", "en"},
        [](const std::string& path, const std::string& language) {
            if (language == "de" && path == "original.png") throw std::runtime_error("reader failed");
            return std::vector<OCRLine>{line_of(path + language, path == "original.png" ? 100 : 10)};
        });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "original.pngen") << "same score as the prepared runs, made first";
    EXPECT_EQ(lines[0].x0, 100);
}

// When no run gives lines and every run threw an ordinary error, the message carries the last
// run's error. When a run ended in OCRNoTextError (here the fourth), the picture is said to hold
// no text.
TEST(OcrRuns, WithoutAnyLinesTheMessageTellsAMissingEngineFromAPictureWithoutText) {
    struct Case {
        const char* name;
        bool one_run_reads;  // the last run works but finds no text
        const char* message;
    } cases[] = {
        {"every run fails", false, "The OCR engine (Tesseract) is required for image and scanned-PDF OCR: failure 4"},
        {"one run finds no text", true, "The OCR engine found no text in this image."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int run = 0;
        try {
            detail::best_ocr_result({{"a.png", 1.0}, {"b.png", 0.5}}, {"en", "de"},
                                    [&](const std::string&, const std::string&) -> std::vector<OCRLine> {
                                        if (++run == 4 && c.one_run_reads) throw tolvane::file_handlers::OCRNoTextError();
                                        throw std::runtime_error("failure " + std::to_string(run));
                                    });
            FAIL() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

// The same four runs, on one thread and on four, must pick the same result and make the same set
// of calls, covering ties, failures and pictures with no text.
TEST(OcrRuns, SideBySideRunsChooseAsRunsOneByOneDo) {
    // The run's outcome as a function of its picture and language alone, as the engine's is.
    using Outcome = std::function<std::vector<OCRLine>(const std::string&, const std::string&)>;
    struct Case {
        const char* name;
        Outcome outcome;
    } cases[] = {
        {"the prepared copy reads most",
         [](const std::string& path, const std::string& language) {
             return std::vector<OCRLine>{
                 line_of(path == "prepared.png" && language == "en" ? "longest text" : "short")};
         }},
        {"a tie and a failure",
         [](const std::string& path, const std::string& language) {
             if (language == "fr" && path == "original.png") throw std::runtime_error("reader failed");
             return std::vector<OCRLine>{line_of(path + language, path == "original.png" ? 100 : 10)};
         }},
        {"no text anywhere",
         [](const std::string&, const std::string&) -> std::vector<OCRLine> {
             throw tolvane::file_handlers::OCRNoTextError();
         }},
        {"every run fails",
         [](const std::string& path, const std::string& language) -> std::vector<OCRLine> {
             throw std::runtime_error(path + " " + language);
         }},
    };
    // Reduces a call to the winning text and its x0, or to the error message, so results from both
    // thread counts compare as strings.
    const auto result = [](const Outcome& outcome, int threads, std::vector<std::string>& calls) {
        std::mutex mutex;
        try {
            const auto lines = detail::best_ocr_result(
                {{"original.png", 1.0, 100}, {"prepared.png", 0.5, 400}}, {"fr", "en"},
                [&](const std::string& path, const std::string& language) {
                    {
                        // Runs may call in from several threads at once.
                        const std::lock_guard lock(mutex);
                        calls.push_back(path + ":" + language);
                    }
                    return outcome(path, language);
                },
                threads);
            return lines.at(0).text + " " + std::to_string(lines.at(0).x0);
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> one_by_one, side_by_side;
        const std::string expected = result(c.outcome, 1, one_by_one);
        EXPECT_EQ(result(c.outcome, 4, side_by_side), expected);
        // Side by side, the calls may come in any order, so only the sets are compared.
        std::sort(one_by_one.begin(), one_by_one.end());
        std::sort(side_by_side.begin(), side_by_side.end());
        EXPECT_EQ(side_by_side, one_by_one) << "every run is made once";
    }
}

// ---- real images ---------------------------------------------------------------------------

class OcrImagesTest : public ::testing::Test {
protected:
    // The readers fetch their models from the system's model folder into this data folder.
    ScopedDataDir data_;
    fs::path image(const std::string& name) const { return data_.path() / name; }
};

// The line's box holds the ink from left to right and spans the full height of its type (ascent
// and descent of a font of that size), whichever letters the line has.
void expect_full_line_box(const OCRLine& line, const InkBox& ink, double size, double tolerance,
                          double size_share = 0.1) {
    // For example, with size 24 and a share of 0.1, the font size must be 24 ± 2.4 and the box
    // 32.64 ± 3.6 high.
    SCOPED_TRACE(ink.text);
    EXPECT_NEAR(line.x0, ink.x0, tolerance);
    EXPECT_NEAR(line.x1, ink.x1, tolerance);
    EXPECT_LE(line.top, ink.top);
    EXPECT_GE(line.bottom, ink.bottom);
    EXPECT_NEAR(line.font_size, size, size_share * size);
    EXPECT_NEAR(line.bottom - line.top, 1.36 * size, (size_share + 0.05) * size);
}

// Four lines in three sizes, the last light text on a dark panel at the bottom. Each box must hold
// its ink to within 4 px across, and its polygon must be the plain rectangle of its bounds.
TEST_F(OcrImagesTest, ReadsLinesOfSeveralSizesAndLightOnDarkWithTheirFullHeight) {
    TextScene scene;
    scene.width = 900;
    scene.height = 420;
    scene.panels = {{0, 290, 900, 130, {0.1, 0.12, 0.2}}};
    // Capitals only, ascenders, descenders: boxes of one size are of one height.
    scene.texts = {{"OPENING HOURS", 40, 70, 44},
                   {"Monday to Friday from nine to five", 40, 140, 24},
                   {"summer opening", 40, 200, 24},
                   {"Light text on a dark panel", 40, 370, 30, WHITE}};
    const auto ink = render_text_scene(scene, image("hours.png"));

    const auto lines = extract_ocr_lines_from_image(image("hours.png").string(), "en");
    ASSERT_EQ(texts_of(lines), texts_of(ink));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        expect_full_line_box(lines[i], ink[i], scene.texts[i].size, 4);
        EXPECT_EQ(lines[i].polygon, (std::vector<OCRPoint>{{lines[i].x0, lines[i].top},
                                                           {lines[i].x1, lines[i].top},
                                                           {lines[i].x1, lines[i].bottom},
                                                           {lines[i].x0, lines[i].bottom}}));
    }
}

// The arguments are the ink's top, its bottom and the text. "HIT" covers 100 to 171.4, capitals
// only, while "Hp" reaches 23.9 lower, to 195.3; both must be read as 100 px type in one band.
TEST(OcrLineBand, TheBandFollowsTheTextsLettersAndStaysSaneForPunctuation) {
    // One size (the face's flat capitals are 71.4 px tall at 100 px, its descenders 23.9 px deep):
    // the same band, placed by what the ink covers.
    const detail::LineBand capitals = detail::full_line_band(100, 171.4, "HIT");
    const detail::LineBand descending = detail::full_line_band(100, 195.3, "Hp");
    EXPECT_NEAR(capitals.font_size, 100, 2);
    EXPECT_NEAR(descending.font_size, 100, 2);
    EXPECT_NEAR(capitals.bottom - capitals.top, descending.bottom - descending.top, 2);
    EXPECT_NEAR(capitals.top, descending.top, 2);
    // A dash alone is not taken for huge type; text the face cannot draw counts as capitals to
    // descenders; the band always holds the ink.
    const detail::LineBand dash = detail::full_line_band(50, 56, "-");
    // The dash's ink is only 6 px tall, and the size inferred from it stays under 15.
    EXPECT_LT(dash.font_size, 15);
    // Ink 95.3 tall, taken as running from capitals to descenders (71.4 + 23.9), gives 100 px
    // type.
    const detail::LineBand han = detail::full_line_band(0, 95.3, "\u6f22\u5b57");
    EXPECT_NEAR(han.font_size, 100, 2);
    for (const detail::LineBand& band : {capitals, descending, dash, han}) EXPECT_LT(band.top, band.bottom);
    EXPECT_LE(dash.top, 50);
    EXPECT_GE(dash.bottom, 56);
}

// The sign is turned 4 degrees and given noise. Because the boxes stay upright, their edges may
// miss the ink by up to 12 px across and 8 px down.
TEST_F(OcrImagesTest, ReadsARotatedNoisyPhotoOfASign) {
    TextScene sign;
    sign.width = 900;
    sign.height = 560;
    sign.background = {0.55, 0.55, 0.5};
    sign.font = "Roboto-Medium.ttf";
    sign.panels = {{120, 90, 660, 380, {0.03, 0.37, 0.17}}};
    sign.texts = {{"EXIT", 300, 250, 130, WHITE},
                  {"Main Street", 230, 350, 64, WHITE},
                  {"Parking 200 m", 250, 430, 48, WHITE}};
    sign.rotation_degrees = 4;
    sign.noise_sigma = 20;
    const auto ink = render_text_scene(sign, image("sign.jpg"));

    const auto lines = extract_ocr_lines_from_image(image("sign.jpg").string(), "en");
    ASSERT_EQ(texts_of(lines), texts_of(ink));
    // The engine's boxes are upright; a turned line's box still holds its ink.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(ink[i].text);
        EXPECT_NEAR(lines[i].x0, ink[i].x0, 12);
        EXPECT_NEAR(lines[i].x1, ink[i].x1, 12);
        EXPECT_LE(lines[i].top, ink[i].top + 8);
        EXPECT_GE(lines[i].bottom, ink[i].bottom - 8);
    }
}

TEST_F(OcrImagesTest, ThePreparedCopyWinsWhereItReadsMore) {
    TextScene faint;
    faint.width = 520;
    faint.height = 90;
    faint.background = {0.62, 0.62, 0.62};
    faint.texts = {{"Tiny faint print needs help", 8, 24, 8, {0.45, 0.45, 0.45}},
                   {"before it can be read well", 8, 60, 8, {0.45, 0.45, 0.45}}};
    const auto ink = render_text_scene(faint, image("faint.png"));

    // A reader working straight from the system models on the original file, without the prepared
    // copy, must fail this picture; otherwise the test would show nothing about the copy.
    tolvane::platform::ocr::TesseractReader plain("/usr/share/tesseract-ocr/5/tessdata", {"eng"}, 1);
    std::vector<std::string> plain_texts;
    for (const auto& item : plain.read_file(image("faint.png").string())) plain_texts.push_back(item.text);
    ASSERT_NE(plain_texts, texts_of(ink)) << "the file itself reads badly";

    const auto lines = extract_ocr_lines_from_image(image("faint.png").string(), "en");
    ASSERT_EQ(texts_of(lines), texts_of(ink));
    for (std::size_t i = 0; i < lines.size(); ++i) expect_full_line_box(lines[i], ink[i], 8, 3, 0.2);  // 8 px: a pixel is an eighth
}

// The candidates for "de" are German and English, and the German reading must win even though the
// English one finds more characters.
TEST_F(OcrImagesTest, GermanIsReadWithItsOwnModelThoughEnglishMakesMoreLetters) {
    TextScene scene;
    scene.width = 900;
    scene.height = 200;
    scene.texts = {{"Grüße aus Köln", 30, 70, 40}, {"Öffnungszeiten für Besucher", 30, 150, 36}};
    const auto ink = render_text_scene(scene, image("de.png"));
    // The English reader's "GruRe aus K6ln" has more letters than "Grüße aus Köln", but far less
    // confidence.
    EXPECT_EQ(texts_of(extract_ocr_lines_from_image(image("de.png").string(), "de")), texts_of(ink));
}

// Low-confidence lines are dropped, so the dots vanish and only "Opening hours" is left. A picture
// with only a shape and dots ends in OCRNoTextError.
TEST_F(OcrImagesTest, LinesTheEngineIsHardlySureOfAreNotTextAndAPictureOfNoneSaysSo) {
    // A row of dots reads as letters ("o.o..,.") with a confidence far below that of text.
    TextScene scene;
    scene.width = 700;
    scene.height = 200;
    scene.texts = {{"\u25cf \u25cf \u25cf \u25cf \u25cf \u25cf", 40, 70, 30}, {"Opening hours", 40, 170, 40}};
    render_text_scene(scene, image("dots.png"));
    EXPECT_EQ(texts_of(extract_ocr_lines_from_image(image("dots.png").string(), "en")),
              (std::vector<std::string>{"Opening hours"}));

    TextScene blank;
    blank.width = 300;
    blank.height = 200;
    blank.panels = {{40, 40, 120, 60, {0.2, 0.4, 0.8}}};
    blank.texts = {{"\u25cf \u25cf \u25cf", 40, 170, 30}};
    render_text_scene(blank, image("blank.png"));
    try {
        extract_ocr_lines_from_image(image("blank.png").string(), "en");
        FAIL() << "no error";
    } catch (const tolvane::file_handlers::OCRNoTextError& error) {
        EXPECT_STREQ(error.what(), "The OCR engine found no text in this image.");
    }
}

// The image decoded in memory, with its path passed along, must give exactly the file's lines on
// one thread and on four.
TEST_F(OcrImagesTest, APictureInMemoryReadsAsItsFileOnAnyNumberOfThreads) {
    TextScene scene;
    scene.width = 700;
    scene.height = 260;
    scene.texts = {{"Opening hours", 30, 70, 36}, {"from nine to five", 30, 160, 28}};
    render_text_scene(scene, image("hours.png"));
    const auto from_file = extract_ocr_lines_from_image(image("hours.png").string(), "en");
    ASSERT_EQ(from_file.size(), 2u);
    const auto picture = tolvane::platform::imaging::open_image(image("hours.png").string());
    tolvane::BatchSettings settings;
    for (const int threads : {1, 4}) {
        settings.threads = threads;
        EXPECT_EQ(tolvane::file_handlers::extract_ocr_lines_from_picture(picture, image("hours.png").string(),
                                                                         "en", &settings),
                  from_file)
            << threads;
    }
}

// The message starts with the engine prefix and names the file, and the file's bytes are left as
// they were.
TEST_F(OcrImagesTest, AFileThatIsNotAnImageFailsNamingItAndStaysUntouched) {
    write_file(image("notes.png"), "these are notes, not pixels");
    try {
        extract_ocr_lines_from_image(image("notes.png").string(), "en");
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.rfind("The OCR engine (Tesseract) is required for image and scanned-PDF OCR: ", 0),
                  0u);
        EXPECT_NE(message.find(image("notes.png").string()), std::string::npos) << message;
    }
    EXPECT_EQ(read_file(image("notes.png")), "these are notes, not pixels");
}

TEST_F(OcrImagesTest, ThePreparedCopyIsGreyStretchedTwiceTheSizeAndWhiteWhereTransparent) {
    namespace imaging = tolvane::platform::imaging;
    // A GIF, which the copy is made of as well as of the other kinds.
    imaging::Image low_contrast(20, 10, imaging::Mode::RGBA, {100, 100, 100, 255});
    low_contrast.paste(imaging::Image(5, 10, imaging::Mode::RGBA, {150, 150, 150, 255}), 10, 0);
    low_contrast.paste(imaging::Image(5, 10, imaging::Mode::RGBA, {0, 0, 0, 0}), 15, 0);
    imaging::save_image(low_contrast, image("faint.gif").string());

    // At twice the size, prepared x 4, 25 and 36 fall on source x 2, 12 and 18, one in each strip.
    detail::preprocess_ocr_image(image("faint.gif"), image("prepared.png"));
    const imaging::Image prepared = imaging::open_image(image("prepared.png").string());
    EXPECT_EQ(prepared.mode(), imaging::Mode::L);
    EXPECT_EQ(prepared.width(), 40);
    EXPECT_EQ(prepared.height(), 20);
    EXPECT_EQ(prepared.pixel(4, 10)[0], 0);     // the darkest grey became black
    EXPECT_EQ(prepared.pixel(36, 10)[0], 255);  // the transparent part is white paper
    // The stretch maps 100 to 0 and white 255 to 255, so 150 lands near 255 × 50 / 155, about 82.
    EXPECT_NEAR(prepared.pixel(25, 10)[0], 255 * 50 / 155, 3);
}

}  // namespace

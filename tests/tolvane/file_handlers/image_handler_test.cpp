// The image handler end to end: images drawn here with English text go through OCR, the
// hand-built word model (whose translation is known: "hello world" gives "hallo Welt") and the
// renderer, and the output is read back with OCR.

#include "tolvane/file_handlers/image_handler.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "platform/imaging/codecs.h"
#include <opencv2/core.hpp>

#include "support/data_dir.h"
#include "support/fake_backend.h"
#include "support/model_folders.h"
#include "support/text_images.h"
#include "tolvane/file_handlers/ocr.h"
#include "tolvane/file_handlers/runtime.h"
#include "tolvane/text_utils.h"
#include "tolvane/translation/engine.h"

namespace tolvane::file_handlers {
namespace {

namespace fs = std::filesystem;
namespace imaging = platform::imaging;
using tolvane::testing::SceneText;
using tolvane::testing::TextScene;

// Builds the engine's request for the word model the fixture wrote: English to German, Marian
// family, with the path taken from the folder the model was written to.
translation::TranslationRequest word_model_request(const tolvane::testing::WordModelFolder& model) {
    translation::TranslationRequest request;
    request.source_language = "en";
    request.target_language = "de";
    request.model_path = model.path.string();
    request.model_family = "marian";
    return request;
}

// Lower-cased words that OCR reads in the image, with their boxes.
struct ReadWord {
    std::string word;
    // The box is the whole OCR line's, so every word of one line carries the same x0, top, x1 and
    // bottom, and any position check is really a check on its line.
    double x0, top, x1, bottom;
};

// Splits each OCR line on whitespace and lower-cases each word, so "Hallo" matches "hallo";
// punctuation stuck to a word stays in it, so "welt." would not match "welt".
std::vector<ReadWord> read_words(const std::string& path, const std::string& language) {
    std::vector<ReadWord> words;
    for (const OCRLine& line : extract_ocr_lines_from_image(path, language)) {
        for (const std::string_view word : split_whitespace(line.text)) {
            words.push_back({ascii_lower(word), line.x0, line.top, line.x1, line.bottom});
        }
    }
    return words;
}

// Only an exact match of the whole lower-cased word counts.
bool has_word(const std::vector<ReadWord>& words, const std::string& word) {
    return std::any_of(words.begin(), words.end(), [&](const ReadWord& w) { return w.word == word; });
}

// Returns a pointer into the vector at the first match, which is valid only while that vector
// lives unchanged; nullptr when the word is absent.
const ReadWord* find_word(const std::vector<ReadWord>& words, const std::string& word) {
    for (const ReadWord& w : words) {
        if (w.word == word) return &w;
    }
    return nullptr;
}

// The box of the pixels darker than the threshold; empty when there are none.
imaging::Box dark_ink(const imaging::Image& image, int threshold = 128) {
    // One grey value per pixel, compared against the threshold whatever the image's mode was.
    const imaging::Image grey = image.convert(imaging::Mode::L);
    // The box starts inverted (left at the width, upper at the height, right and lower at 0), so
    // the first dark pixel sets all four edges through min and max; with no dark pixel it stays
    // inverted, right <= left, which callers take as empty.
    imaging::Box box{grey.width(), grey.height(), 0, 0};
    for (int y = 0; y < grey.height(); ++y) {
        for (int x = 0; x < grey.width(); ++x) {
            if (grey.pixel(x, y)[0] >= threshold) continue;
            // Right and lower are exclusive: a single dark pixel at (5, 7) gives {5, 7, 6, 8}.
            box = {std::min(box.left, x), std::min(box.upper, y), std::max(box.right, x + 1), std::max(box.lower, y + 1)};
        }
    }
    return box;
}

// The mean colour of the clearly dark pixels (the text's core, not its soft edges).
std::array<double, 3> text_colour(const imaging::Image& image) {
    std::array<double, 3> sum{};
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const imaging::Colour p = image.pixel(x, y);
            // A pixel counts only when its three channels sum to at most 330, a mean of 110;
            // anti-aliased edge pixels mixed with a lighter ground go above that and are left out.
            if (p[0] + p[1] + p[2] > 3 * 110) continue;
            for (int c = 0; c < 3; ++c) sum[static_cast<std::size_t>(c)] += p[static_cast<std::size_t>(c)];
            ++count;
        }
    }
    // Fewer than 51 core pixels is too little text for a meaningful mean; the failure is recorded
    // but a mean is still returned.
    EXPECT_GT(count, 50);
    // Dividing by max(count, 1) avoids a division by zero when nothing is dark, in which case the
    // result is all zeros.
    for (double& channel : sum) channel /= std::max(count, 1);
    return sum;
}

// Each test gets a fresh data directory, a word model written into it, an engine loaded from that
// model, and settings whose progress callback records every report.
class ImageHandlerTest : public ::testing::Test {
protected:
    // The engine reads the model's path, so model_ must be built first; the members' declaration
    // order (data_, model_, engine_) fixes that order of initialisation.
    ImageHandlerTest()
        : model_(tolvane::testing::write_marian_word_model(data_.path() / "model", tolvane::testing::EN_DE_WORDS())),
          engine_(word_model_request(model_)) {
        settings_.cancel_event = std::make_shared<CancelEvent>();
        // One thread: ctest runs these beside each other.
        settings_.threads = 1;
        // Every report must lie in [0, 1]; stages and details are kept in call order so tests can
        // check the first stage and the last detail.
        settings_.progress_callback = [this](const std::string& stage, double progress, std::optional<int>,
                                             std::optional<int>, const std::string& detail) {
            stages_.push_back(stage);
            details_.push_back(detail);
            EXPECT_GE(progress, 0.0);
            EXPECT_LE(progress, 1.0);
        };
        // Every output path from translate lies under out/, made here before any test writes
        // there.
        fs::create_directories(data_.path() / "out");
    }

    // Returns the drawn file's path so it can be passed to translate as the source.
    std::string draw(const TextScene& scene, const std::string& name) {
        const fs::path path = data_.path() / name;
        tolvane::testing::render_text_scene(scene, path);
        return path.string();
    }

    std::string translate(const std::string& source, const std::string& name) {
        // Returns the path handle_image actually wrote, which may differ from the one asked for in
        // its suffix (see image_output_path below).
        return handle_image(source, (data_.path() / "out" / name).string(), engine_, settings_);
    }

    tolvane::testing::ScopedDataDir data_;
    tolvane::testing::WordModelFolder model_;
    translation::TranslationEngine engine_;
    BatchSettings settings_;
    // One entry per progress report, accumulated over every handle_image call of a test until a
    // test clears them.
    std::vector<std::string> stages_, details_;
};

TEST_F(ImageHandlerTest, LayoutsAreTranslatedIntoTheMappedWords) {
    struct Case {
        const char* name;
        TextScene scene;
        std::vector<std::string> expected;  // read in the output
        std::vector<std::string> gone;      // source words that must no longer show
    };
    const auto scene = [](int width, int height, std::vector<SceneText> texts) {
        TextScene s;
        s.width = width;
        s.height = height;
        s.texts = std::move(texts);
        return s;
    };
    const Case cases[] = {
        {"one_line", scene(600, 140, {{"hello world", 40, 85, 48}}), {"hallo", "welt"}, {"hello", "world"}},
        {"paragraph",
         scene(900, 220,
               {{"the dog and the cat and the tree", 30, 80, 40}, {"the house is small and the garden", 30, 150, 40}}),
         {"hund", "katze", "baum", "haus", "klein", "garten"},
         {"dog", "cat", "tree", "house", "small", "garden"}},
        {"bullets",
         scene(700, 300,
               {{"\u2022 hello world", 40, 70, 40}, {"\u2022 the small house", 40, 150, 40},
                {"\u2022 the tree", 40, 230, 40}}),
         {"hallo", "welt", "klein", "haus", "baum"},
         {"world", "house", "tree"}},
        {"two_columns",
         scene(1000, 240,
               {{"hello world", 40, 80, 40}, {"the small dog", 40, 160, 40}, {"the green house", 560, 80, 40},
                {"the garden", 560, 160, 40}}),
         {"hallo", "welt", "hund", "haus", "garten"},
         {"world", "dog", "house", "garden"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = draw(c.scene, std::string(c.name) + ".png");
        // The source's bytes are read before and after so the test can check handle_image leaves
        // its input unchanged.
        const std::string before = tolvane::testing::read_file(source);
        const std::string written = translate(source, std::string(c.name) + ".png");
        EXPECT_EQ(tolvane::testing::read_file(source), before);
        const imaging::Image output = imaging::open_image(written);
        // The output keeps the source's pixel size even when rendering is scaled internally.
        EXPECT_EQ(output.width(), c.scene.width);
        EXPECT_EQ(output.height(), c.scene.height);
        // Read with German OCR so the translated words are recognised.
        const std::vector<ReadWord> words = read_words(written, "de");
        // Only for failure messages: every word read, space-separated.
        std::string seen;
        for (const ReadWord& w : words) seen += w.word + " ";
        for (const std::string& word : c.expected) EXPECT_TRUE(has_word(words, word)) << word << " in: " << seen;
        for (const std::string& word : c.gone) EXPECT_FALSE(has_word(words, word)) << word << " in: " << seen;
        if (std::string(c.name) == "two_columns") {
            // Each column's translation stays in its column.
            const ReadWord* hallo = find_word(words, "hallo");
            const ReadWord* garten = find_word(words, "garten");
            ASSERT_TRUE(hallo && garten);
            // The columns start at x 40 and x 560; 520 lies between them, so the line holding
            // "hallo" must end left of it and the line holding "garten" begin right of it.
            EXPECT_LT(hallo->x1, 520);
            EXPECT_GT(garten->x0, 520);
        }
    }
    // Checked after all four cases, since stages_ and details_ accumulate: the front is the first
    // report of the first case, the back detail the last report of the last case.
    ASSERT_FALSE(stages_.empty());
    EXPECT_EQ(stages_.front(), IMAGE_PROGRESS_STAGE);
    // rfind with position 0 tests whether the detail starts with "Region ".
    EXPECT_EQ(details_.back().rfind("Region ", 0), 0U);
}

TEST_F(ImageHandlerTest, ACentredTitleStaysCentred) {
    TextScene title;
    title.width = 900;
    title.height = 160;
    title.texts = {{"the small house", 300, 95, 44}};
    // The text starts at x 300 in a 900-wide image; its German translation is a different width,
    // so staying centred means the margins are balanced again.
    const std::string written = translate(draw(title, "title.png"), "title.png");
    const imaging::Box ink = dark_ink(imaging::open_image(written));
    ASSERT_GT(ink.right, ink.left);
    // Left margin (ink.left) against right margin (width - ink.right), allowed to differ by 40
    // pixels.
    EXPECT_NEAR(ink.left, title.width - ink.right, 40) << ink.left << ".." << ink.right;
    const std::vector<ReadWord> words = read_words(written, "de");
    EXPECT_TRUE(has_word(words, "haus"));
}

TEST_F(ImageHandlerTest, AJpegKeepsItsSuffixAsWrittenAndTheTextColour) {
    TextScene blue;
    blue.width = 600;
    blue.height = 140;
    // The colour is given as fractions of full intensity: mostly blue.
    blue.texts = {{"hello world", 40, 90, 52, {0.1, 0.2, 0.7}}};
    const std::string written = translate(draw(blue, "Label.JPG"), "label_de.JPG");
    // The suffix keeps its upper-case spelling from the requested name.
    EXPECT_EQ(fs::path(written).filename(), "label_de.JPG");
    const imaging::Image output = imaging::open_image(written);
    EXPECT_EQ(output.mode(), imaging::Mode::RGB);
    EXPECT_TRUE(has_word(read_words(written, "de"), "hallo"));

    // The text pixels have about the colour of the source's (as the JPEG holds it).
    const imaging::Image source = imaging::open_image((data_.path() / "Label.JPG").string());
    const std::array<double, 3> before = text_colour(source), after = text_colour(output);
    // Each channel, on a 0–255 scale, may drift by 35 through erasing, redrawing and a second JPEG
    // encoding.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(after[c], before[c], 35) << c;
    // At full strength the drawn colour is about 26, 51, 178; its sum of 255 is under the 330 cut
    // of text_colour, and blue exceeds red by far more than 60.
    EXPECT_GT(before[2], before[0] + 60);  // blue indeed
}

// Two frames: the scene in greys, then a white frame.
void write_two_frame_gif(const imaging::Image& first, const std::string& path) {
    // A palette of 256 greys where index i is (i, i, i) lets each grey value serve directly as its
    // own palette index.
    const imaging::Image grey = first.convert(imaging::Mode::L);
    int error = 0;
    // false lets an existing file at the path be overwritten.
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    // A failing ASSERT returns from this helper only; the calling test goes on.
    ASSERT_NE(gif, nullptr);
    std::vector<GifColorType> greys(256);
    for (int i = 0; i < 256; ++i) greys[static_cast<std::size_t>(i)] = {static_cast<GifByteType>(i), static_cast<GifByteType>(i), static_cast<GifByteType>(i)};
    ColorMapObject* map = GifMakeMapObject(256, greys.data());
    // 8-bit colour resolution, background index 0, and the grey palette as the global map.
    ASSERT_EQ(EGifPutScreenDesc(gif, grey.width(), grey.height(), 8, 0, map), GIF_OK);
    for (int frame = 0; frame < 2; ++frame) {
        // Each frame covers the whole screen from (0, 0), is not interlaced and has no local map,
        // so it uses the global greys.
        ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, grey.width(), grey.height(), false, nullptr), GIF_OK);
        for (int y = 0; y < grey.height(); ++y) {
            // Rows default to 255 (white); only frame 0 copies the scene, which leaves frame 1 all
            // white.
            std::vector<GifByteType> row(static_cast<std::size_t>(grey.width()), 255);
            if (frame == 0) {
                for (int x = 0; x < grey.width(); ++x) row[static_cast<std::size_t>(x)] = grey.pixel(x, y)[0];
            }
            ASSERT_EQ(EGifPutLine(gif, row.data(), grey.width()), GIF_OK);
        }
    }
    GifFreeMapObject(map);
    ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
}

// Returns -1 when the file cannot be opened; otherwise ImageCount holds the frames that DGifSlurp
// read.
int gif_frame_count(const std::string& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) return -1;
    DGifSlurp(gif);
    const int count = gif->ImageCount;
    DGifCloseFile(gif, &error);
    return count;
}

TEST_F(ImageHandlerTest, AnAnimatedGifGivesAStillImageOfItsFirstFrame) {
    TextScene scene;
    scene.width = 600;
    scene.height = 140;
    scene.texts = {{"hello world", 40, 90, 48}};
    const imaging::Image drawn = imaging::open_image(draw(scene, "frame.png"));
    const std::string source = (data_.path() / "anim.gif").string();
    write_two_frame_gif(drawn, source);
    // Confirms the source really is animated before its translation is expected to be still.
    ASSERT_EQ(gif_frame_count(source), 2);

    const std::string written = translate(source, "anim.gif");
    EXPECT_EQ(gif_frame_count(written), 1);
    const std::vector<ReadWord> words = read_words(written, "de");
    EXPECT_TRUE(has_word(words, "hallo"));
    EXPECT_TRUE(has_word(words, "welt"));
}

TEST_F(ImageHandlerTest, ALineWhoseTranslationIsItsOwnTextIsLeftUntouched) {
    // A word the model does not know: the line keeps its own text, as read.
    ASSERT_EQ(model_.translation("zebra"), "");
    TextScene scene;
    scene.width = 600;
    scene.height = 240;
    scene.texts = {{"hello world", 40, 80, 44}, {"zebra", 40, 190, 44}};
    settings_.image_render_scale = 1.0;  // no resampling, so untouched pixels are equal
    const std::string source = draw(scene, "mixed.png");
    const std::string written = translate(source, "mixed.png");
    const imaging::Image before = imaging::open_image(source).convert(imaging::Mode::RGB);
    const imaging::Image after = imaging::open_image(written).convert(imaging::Mode::RGB);
    // Counts the pixels that differ between the two images in rows [upper, lower).
    const auto differing = [&](int upper, int lower) {
        int count = 0;
        for (int y = upper; y < lower; ++y) {
            for (int x = 0; x < before.width(); ++x) count += before.pixel(x, y) != after.pixel(x, y);
        }
        return count;
    };
    // The first line is drawn at y 80, so rows 0–120 hold it and must change.
    EXPECT_GT(differing(0, 120), 100);
    // The second line, drawn at y 190, falls in rows 140–240 and must be left bit for bit as it
    // was.
    EXPECT_EQ(differing(140, 240), 0);
    // Both lines count in the progress.
    EXPECT_EQ(details_, (std::vector<std::string>{"Region 1/2", "Region 2/2"}));
}

// An engine that turns every word around ("Device" gives "eciveD"): a translation as long as its
// source, so every line is erased and drawn again.
translation::TranslationEngine reversing_engine(tolvane::testing::FakeBackendFactory& fake) {
    fake.set_translator([](const tolvane::testing::FakeBackendCall& call) {
        std::string out;
        for (const std::string_view word : split_whitespace(call.text)) {
            if (!out.empty()) out += ' ';
            // Words starting with "{{" pass through unreversed; every other word keeps its
            // letters, so lengths are unchanged.
            out += word.starts_with("{{") ? std::string(word) : std::string(word.rbegin(), word.rend());
        }
        return out;
    });
    return translation::TranslationEngine(tolvane::testing::fake_request("en", "de"), fake.factory());
}

TEST_F(ImageHandlerTest, ATranslationAsLongAsItsSourceIsDrawnAtTheSourcesSize) {
    tolvane::testing::FakeBackendFactory fake;
    translation::TranslationEngine reversing = reversing_engine(fake);
    for (const double size : {14.0, 22.0, 40.0}) {
        SCOPED_TRACE(size);
        TextScene scene;
        scene.width = 700;
        // The height is three times the size and the text sits at twice the size: size 22 gives a
        // 66-pixel image with text at y 44.
        scene.height = static_cast<int>(3 * size);
        scene.texts = {{"Storage devices in use", 20, 2 * size, size}};
        const std::string name = "size" + std::to_string(static_cast<int>(size)) + ".png";
        const std::string source = draw(scene, name);
        const imaging::Box before = dark_ink(imaging::open_image(source));
        const std::string written =
            handle_image(source, (data_.path() / "out" / name).string(), reversing, settings_);
        const imaging::Box after = dark_ink(imaging::open_image(written));
        ASSERT_GT(after.height(), 0);
        // Both ink extents must stay within 10% of the source's: source ink 300 pixels wide allows
        // 270 to 330.
        EXPECT_NEAR(after.height(), before.height(), 0.1 * before.height());
        EXPECT_NEAR(after.width(), before.width(), 0.1 * before.width());
    }
}

TEST_F(ImageHandlerTest, DarkTextOnATransparentGroundIsErasedAndRedrawnDark) {
    TextScene scene;
    scene.width = 600;
    scene.height = 140;
    scene.texts = {{"hello world", 40, 90, 48}};
    imaging::Image image = imaging::open_image(draw(scene, "opaque.png")).convert(imaging::Mode::RGBA);
    // Ink as opacity over (0, 0, 0, 0): the colour under clear pixels is black, as many writers
    // store it.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const imaging::Colour p = image.pixel(x, y);
            // Alpha is 255 minus the grey, so black ink becomes opaque black and the white ground
            // fully transparent black.
            image.set_pixel(x, y, {0, 0, 0, static_cast<std::uint8_t>(255 - p[0])});
        }
    }
    const std::string source = (data_.path() / "clear.png").string();
    imaging::save_image(image, source);

    const std::string written = translate(source, "clear.png");
    const imaging::Image output = imaging::open_image(written);
    // The alpha channel survives translation.
    ASSERT_EQ(output.mode(), imaging::Mode::RGBA);
    const std::vector<ReadWord> words = read_words(written, "de");
    EXPECT_TRUE(has_word(words, "hallo"));
    EXPECT_FALSE(has_word(words, "hello"));
    // Compositing on white is needed because the clear pixels are black underneath and would
    // otherwise be counted as dark text.
    const imaging::Image shown = imaging::on_white(output);
    EXPECT_LT(text_colour(shown)[0], 60) << "the translation is dark, as the source was";
    // The corners and the point at (300, 8), above the text line, must keep alpha 0.
    EXPECT_EQ(output.pixel(2, 2)[3], 0);
    EXPECT_EQ(output.pixel(597, 137)[3], 0);
    EXPECT_EQ(output.pixel(300, 8)[3], 0) << "the ground around the text stays clear";
}

TEST_F(ImageHandlerTest, MoreThreadsWriteTheSameImageAndReportTheSameProgress) {
    // Lines close enough that their erase boxes meet, a column beside them, light text on a dark
    // panel, and the same picture with a transparent ground.
    TextScene scene;
    scene.width = 900;
    scene.height = 320;
    // A dark panel 300 by 90 at (560, 190), spanning rows 190–280.
    scene.panels = {{560, 190, 300, 90, {0.15, 0.2, 0.35}}};
    scene.texts = {{"the dog and the cat and the tree", 30, 60, 30},
                   {"the house is small and the garden", 30, 100, 30},
                   {"hello world", 600, 60, 30},
                   {"the green house", 600, 245, 30, tolvane::testing::WHITE}};
    const std::string opaque = draw(scene, "many.png");
    imaging::Image clear = imaging::open_image(opaque).convert(imaging::Mode::RGBA);
    // The top 40 rows become fully transparent, giving a second source whose ground is partly
    // clear.
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < clear.width(); ++x) clear.set_pixel(x, y, {0, 0, 0, 0});
    }
    const std::string transparent = (data_.path() / "many-clear.png").string();
    imaging::save_image(clear, transparent);

    for (const std::string& source : {opaque, transparent}) {
        SCOPED_TRACE(source);
        std::vector<std::string> written;
        std::vector<std::vector<std::string>> progress;
        // Six threads: more than the reads take, so the image is also enlarged while they read.
        for (const int threads : {1, 6}) {
            settings_.threads = threads;
            // Cleared per run so each run's progress is compared on its own.
            details_.clear();
            written.push_back(tolvane::testing::read_file(
                translate(source, std::to_string(threads) + fs::path(source).filename().string())));
            progress.push_back(details_);
        }
        // A byte-for-byte comparison, kept out of EXPECT_EQ so whole files are not printed on
        // failure.
        EXPECT_TRUE(written[0] == written[1]) << "the outputs differ";
        EXPECT_EQ(progress[0], progress[1]);
    }
}

TEST_F(ImageHandlerTest, APhotoStoredOnItsSideIsReadAndWrittenUpright) {
    TextScene scene;
    scene.width = 600;
    scene.height = 160;
    scene.texts = {{"hello world", 40, 100, 52}};
    const imaging::Image upright = imaging::open_image(draw(scene, "upright.png"));
    cv::Mat stored;
    // The stored image is 160 wide and 600 high.
    cv::rotate(upright.pixels(), stored, cv::ROTATE_90_COUNTERCLOCKWISE);
    const std::string sideways = (data_.path() / "sideways.jpg").string();
    imaging::save_image(imaging::Image(stored, upright.mode()).convert(imaging::Mode::RGB), sideways);
    const fs::path photo = data_.path() / "photo.jpg";
    // EXIF orientation 6 tells a reader to turn the stored image 90° clockwise, which undoes the
    // counterclockwise rotation above.
    tolvane::testing::write_file(photo, tolvane::testing::with_exif_orientation(tolvane::testing::read_file(sideways), 6));

    const std::string written = translate(photo.string(), "photo.jpg");
    const imaging::Image output = imaging::open_image(written);
    // The output is upright, at the scene's 600 by 160.
    EXPECT_EQ(output.width(), 600);
    EXPECT_EQ(output.height(), 160);
    const std::vector<ReadWord> words = read_words(written, "de");
    EXPECT_TRUE(has_word(words, "hallo"));
    EXPECT_TRUE(has_word(words, "welt"));
}

TEST_F(ImageHandlerTest, WhatTheEngineIsHardlySureOfStaysAsItWas) {
    TextScene scene;
    scene.width = 700;
    scene.height = 200;
    // A line of six black circles, which the engine translates with little certainty, above a
    // normal line.
    scene.texts = {{"\u25cf \u25cf \u25cf \u25cf \u25cf \u25cf", 40, 70, 30}, {"hello world", 40, 170, 40}};
    settings_.image_render_scale = 1.0;  // no resampling, so untouched pixels are equal
    const std::string source = draw(scene, "dots.png");
    const imaging::Image before = imaging::open_image(source).convert(imaging::Mode::RGB);
    const imaging::Image after = imaging::open_image(translate(source, "dots.png")).convert(imaging::Mode::RGB);
    int changed_dots = 0, changed_text = 0;
    for (int y = 0; y < before.height(); ++y) {
        // Rows above 100 hold the circles (drawn at y 70), the rest the text (drawn at y 170).
        for (int x = 0; x < before.width(); ++x) (y < 100 ? changed_dots : changed_text) += before.pixel(x, y) != after.pixel(x, y);
    }
    EXPECT_EQ(changed_dots, 0);
    EXPECT_GT(changed_text, 100);
}

TEST_F(ImageHandlerTest, BadPicturesFailWithWhatIsWrongAndNoOutput) {
    TextScene blank;
    blank.width = 300;
    blank.height = 200;
    // Only a coloured panel, with no text for OCR to find.
    blank.panels = {{40, 40, 120, 60, {0.2, 0.4, 0.8}}};
    const std::string no_text = draw(blank, "no_text.png");

    TextScene scene;
    scene.width = 600;
    scene.height = 140;
    scene.texts = {{"hello world", 40, 90, 48}};
    const std::string whole = draw(scene, "whole.gif");
    const std::string gif_bytes = tolvane::testing::read_file(whole);
    // Keeps the first 60% of a valid GIF's bytes.
    tolvane::testing::write_file(data_.path() / "cut.gif", gif_bytes.substr(0, gif_bytes.size() * 6 / 10));
    // A PNG declaring 20000 × 20000 = 400 million pixels, over the 16 million limit.
    tolvane::testing::write_file(data_.path() / "huge.png", tolvane::testing::png_declaring(20000, 20000));
    tolvane::testing::write_file(data_.path() / "broken.webp", "RIFF....WEBPnothing");

    const struct Case {
        std::string name, message;
    } cases[] = {
        {"no_text.png", "The OCR engine found no text in this image."},
        {"cut.gif", "The image file cannot be decoded: " + (data_.path() / "cut.gif").string()},
        {"broken.webp", "The image file cannot be decoded: " + (data_.path() / "broken.webp").string()},
        {"huge.png", "The image is too large to translate: 20000 \u00d7 20000 pixels (at most 16 million)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            translate((data_.path() / c.name).string(), c.name);
            // Reached only when translate returned instead of throwing.
            FAIL() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
        // No failure leaves an output file behind.
        EXPECT_FALSE(fs::exists(data_.path() / "out" / c.name));
    }
}

TEST(ImageHandlerSettingsTest, RenderScaleAndOutputPath) {
    BatchSettings settings;
    // Traced pairs: 0 gives 3.0, 0.5 and -1 give 1.0, 9 gives 4.0, and 2.5 is kept.
    for (const auto& [given, used] : {std::pair{0.0, 3.0}, {0.5, 1.0}, {2.5, 2.5}, {9.0, 4.0}, {-1.0, 1.0}}) {
        settings.image_render_scale = given;
        EXPECT_EQ(detail::image_render_scale(settings), used) << given;
    }
    // The written suffix takes the source's spelling, ".JPEG", instead of the requested ".jpeg".
    EXPECT_EQ(detail::image_output_path("/in/Photo.JPEG", "/out/photo_de.jpeg"), "/out/photo_de.JPEG");
    EXPECT_EQ(detail::image_output_path("/in/scan.tif", "/out/scan_de.tif"), "/out/scan_de.tif");
    // A source without a suffix gets ".png".
    EXPECT_EQ(detail::image_output_path("/in/noext", "/out/noext_de"), "/out/noext_de.png");
}

}  // namespace
}  // namespace tolvane::file_handlers

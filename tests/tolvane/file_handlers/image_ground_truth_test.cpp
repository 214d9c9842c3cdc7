// Erasing and redrawing on pictures whose truth is known: every scene is drawn twice, with its
// text and without it, with the same texture, noise and compression, and read by OCR as the image
// handler reads it. Signs and labels whose line boxes take in a rim, a textured wall or an icon:
// whatever is not a glyph must come back as the truth has it, the ground under the erased glyphs
// must be the panel's, and the translation must be drawn in the ink's colour on that ground.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "platform/imaging/codecs.h"
#include "platform/imaging/resample.h"
#include "support/data_dir.h"
#include "support/fake_backend.h"
#include "support/text_images.h"
#include "tolvane/file_handlers/image_erasure.h"
#include "tolvane/file_handlers/image_handler.h"
#include "tolvane/file_handlers/image_line_erasure.h"
#include "tolvane/file_handlers/ocr.h"
#include "tolvane/text_utils.h"
#include "tolvane/translation/engine.h"

namespace tolvane::file_handlers {
namespace {

namespace fs = std::filesystem;
namespace imaging = platform::imaging;
using testing::Colour;
using testing::TextScene;

constexpr int SCALE = 3;  // the handler's render scale

Rgb rgb_of(const Colour& colour) {
    return {static_cast<int>(std::lround(colour.red * 255)), static_cast<int>(std::lround(colour.green * 255)),
            static_cast<int>(std::lround(colour.blue * 255))};
}

struct TruthCase {
    const char* name;
    TextScene scene;
    Colour ink, ground;  // the text's colour and its panel's
};

// A scene over a textured, noisy wall, saved as a JPEG as a camera would.
TextScene photo(int width, int height) {
    TextScene scene;
    scene.width = width;
    scene.height = height;
    scene.font = "Roboto-Medium.ttf";
    scene.background = {0.62, 0.57, 0.50};
    scene.texture_contrast = 30;
    scene.noise_sigma = 5;
    scene.jpeg_quality = 85;
    return scene;
}

std::vector<TruthCase> truth_cases() {
    const Colour yellow{1.0, 0.84, 0.10}, black_panel{0.06, 0.07, 0.10}, pale{0.93, 0.91, 0.85};
    const Colour cream{0.95, 0.93, 0.86}, dark_ink{0.12, 0.12, 0.13}, green_rim{0.16, 0.32, 0.18};
    const Colour blue{0.12, 0.36, 0.70}, pot{0.15, 0.15, 0.18}, lid{0.85, 0.85, 0.85}, white{1, 1, 1};

    // The panels hold their lines closely: the lines' full bands and margins reach into the rim
    // and past it, onto the wall.
    TruthCase light_on_dark{"light text on a dark rounded panel with a pale rim", photo(760, 300), yellow,
                            black_panel};
    light_on_dark.scene.panels = {{120, 30, 560, 240, black_panel, 18, 7, pale}};
    light_on_dark.scene.texts = {{"Car park level 2", 160, 92, 56, yellow}, {"Exit to the left", 160, 246, 56, yellow}};

    TruthCase dark_on_light{"dark text on a light panel with a dark rim", photo(760, 300), dark_ink, cream};
    dark_on_light.scene.panels = {{120, 30, 560, 240, cream, 18, 7, green_rim}};
    dark_on_light.scene.texts = {{"Opening hours", 160, 92, 56, dark_ink}, {"Monday to Friday", 160, 246, 56, dark_ink}};

    TruthCase beside_icon{"a label whose band meets an icon", TextScene{}, white, blue};
    beside_icon.scene.width = 760;
    beside_icon.scene.height = 240;
    beside_icon.scene.font = "NotoSans-Medium.ttf";
    beside_icon.scene.background = blue;
    beside_icon.scene.noise_sigma = 3;
    beside_icon.scene.jpeg_quality = 90;
    // A pot just left of the words, its lid above their capitals; a red dot after them; a small
    // pot under them, within their band, its lid as light as the letters.
    beside_icon.scene.panels = {{70, 96, 84, 58, pot},
                                {62, 84, 100, 10, lid},
                                {104, 72, 16, 14, lid, 0, 0, {}, true},
                                {520, 104, 18, 18, {0.85, 0.10, 0.10}, 0, 0, {}, true},
                                {250, 176, 36, 10, pot},
                                {246, 171, 44, 5, lid}};
    beside_icon.scene.texts = {{"Cooking pot", 190, 150, 56, white}};
    return {light_on_dark, dark_on_light, beside_icon};
}

cv::Mat rgb_only(const cv::Mat& image) {
    if (image.channels() == 3) return image;
    cv::Mat rgb;
    cv::cvtColor(image, rgb, cv::COLOR_RGBA2RGB);
    return rgb;
}

cv::Mat read_rgba(const fs::path& path) {
    return imaging::open_image(path.string()).convert(imaging::Mode::RGBA).pixels().clone();
}

cv::Mat resized(const cv::Mat& rgba, int width, int height) {
    return imaging::resize(imaging::Image(rgba.clone(), imaging::Mode::RGBA), width, height, imaging::Resample::Lanczos)
        .pixels()
        .clone();
}

// The picture enlarged by the render scale and reduced again: what the handler makes of the
// pixels it does not touch.
cv::Mat round_trip(const cv::Mat& rgba) {
    return resized(resized(rgba, rgba.cols * SCALE, rgba.rows * SCALE), rgba.cols, rgba.rows);
}

// The largest difference of any channel, pixel by pixel (CV_8UC1).
cv::Mat largest_difference(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat difference;
    cv::absdiff(rgb_only(a), rgb_only(b), difference);
    std::vector<cv::Mat> channels;
    cv::split(difference, channels);
    return cv::max(channels[0], cv::max(channels[1], channels[2]));
}

cv::Mat grown(const cv::Mat& mask, int by) {
    cv::Mat out;
    cv::dilate(mask, out, cv::Mat::ones(2 * by + 1, 2 * by + 1, CV_8UC1));
    return out;
}

int largest_within(const cv::Mat& difference, const cv::Mat& where = cv::Mat()) {
    double largest = 0;
    cv::minMaxLoc(difference, nullptr, &largest, nullptr, nullptr, where);
    return static_cast<int>(largest);
}

// Per channel, the mean of a minus the mean of b over the marked pixels; the largest in size.
double mean_shift(const cv::Mat& a, const cv::Mat& b, const cv::Mat& where) {
    const cv::Scalar ma = cv::mean(rgb_only(a), where), mb = cv::mean(rgb_only(b), where);
    double largest = 0;
    for (int c = 0; c < 3; ++c) largest = std::max(largest, std::abs(ma[c] - mb[c]));
    return largest;
}

// The median colour of the region.
Rgb median_colour(const cv::Mat& image, const cv::Rect& region) {
    std::vector<int> channels[3];
    const cv::Mat rgb = rgb_only(image);
    for (int y = region.y; y < region.y + region.height; ++y) {
        for (int x = region.x; x < region.x + region.width; ++x) {
            const cv::Vec3b& p = rgb.at<cv::Vec3b>(y, x);
            for (int c = 0; c < 3; ++c) channels[c].push_back(p[c]);
        }
    }
    int median[3];
    for (int c = 0; c < 3; ++c) {
        std::nth_element(channels[c].begin(), channels[c].begin() + channels[c].size() / 2, channels[c].end());
        median[c] = channels[c][channels[c].size() / 2];
    }
    return {median[0], median[1], median[2]};
}

cv::Rect rect_of(const OCRLine& line, const cv::Size& size, int grow = 0) {
    const cv::Rect box(static_cast<int>(std::floor(line.x0)) - grow, static_cast<int>(std::floor(line.top)) - grow,
                       static_cast<int>(std::ceil(line.x1) - std::floor(line.x0)) + 2 * grow,
                       static_cast<int>(std::ceil(line.bottom) - std::floor(line.top)) + 2 * grow);
    return box & cv::Rect(cv::Point(0, 0), size);
}

// How far along the way from the ground to the ink a colour lies (0 ground, 1 ink), and how far
// off that way, as shares of the distance between the two.
struct Along {
    double along, off;
};
Along along_ink(const cv::Vec3b& pixel, const Rgb& ground, const Rgb& ink) {
    const double way[3] = {double(ink.red - ground.red), double(ink.green - ground.green), double(ink.blue - ground.blue)};
    const double from[3] = {double(pixel[0] - ground.red), double(pixel[1] - ground.green), double(pixel[2] - ground.blue)};
    const double length2 = way[0] * way[0] + way[1] * way[1] + way[2] * way[2];
    const double t = (from[0] * way[0] + from[1] * way[1] + from[2] * way[2]) / length2;
    double off2 = 0;
    for (int c = 0; c < 3; ++c) off2 += (from[c] - t * way[c]) * (from[c] - t * way[c]);
    return {t, std::sqrt(off2 / length2)};
}

// Every word with letters turned around ("level 2" gives "level 2", "Car park" gives "raC krap");
// segment markers and other tokens pass as a model passes them.
testing::FakeTranslator turned_words() {
    return [](const testing::FakeBackendCall& call) {
        std::string out;
        for (const std::string_view word : split_whitespace(call.text)) {
            if (!out.empty()) out += ' ';
            const bool letters = std::all_of(word.begin(), word.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
            if (letters) {
                out.append(word.rbegin(), word.rend());
            } else {
                out += word;
            }
        }
        return out;
    };
}

class ImageGroundTruthTest : public ::testing::Test {
protected:
    struct Drawn {
        fs::path source, truth;
        cv::Mat source_rgba, truth_rgba;
    };

    Drawn draw(const TruthCase& c) {
        const std::string suffix = c.scene.jpeg_quality > 0 ? ".jpg" : ".png";
        Drawn drawn;
        drawn.source = data_.path() / (slug(c.name) + suffix);
        drawn.truth = data_.path() / (slug(c.name) + "-truth" + suffix);
        testing::render_text_scene(c.scene, drawn.source);
        TextScene bare = c.scene;
        bare.texts.clear();
        testing::render_text_scene(bare, drawn.truth);
        drawn.source_rgba = read_rgba(drawn.source);
        drawn.truth_rgba = read_rgba(drawn.truth);
        return drawn;
    }

    cv::Mat translate(const fs::path& source) {
        testing::FakeBackendFactory fake(turned_words());
        translation::TranslationEngine engine(testing::fake_request("en", "de"), fake.factory());
        BatchSettings settings;
        settings.threads = 1;
        fs::create_directories(data_.path() / "out");
        const std::string written =
            handle_image(source.string(), (data_.path() / "out" / source.filename()).string(), engine, settings);
        return read_rgba(written);
    }

    // The picture as the handler writes it in the source's format.
    cv::Mat written_as_output(const cv::Mat& rgba, const fs::path& source) {
        const fs::path path = data_.path() / ("written" + source.extension().string());
        const bool jpeg = source.extension() == ".jpg";
        imaging::Image image(rgba.clone(), imaging::Mode::RGBA);
        imaging::save_image(jpeg ? image.convert(imaging::Mode::RGB) : image, path.string());
        return read_rgba(path);
    }

    static std::string slug(std::string name) {
        std::replace(name.begin(), name.end(), ' ', '-');
        return name;
    }

    testing::ScopedDataDir data_;
};

TEST_F(ImageGroundTruthTest, ErasingChangesTheGlyphsOnlyAndPutsThePanelsGroundUnderThem) {
    for (const TruthCase& c : truth_cases()) {
        SCOPED_TRACE(c.name);
        const Drawn drawn = draw(c);
        // The lines as the handler erases them: read from the file, on the enlarged picture.
        std::vector<OCRLine> lines = scale_ocr_lines(extract_ocr_lines_from_image(drawn.source.string()), SCALE);
        ASSERT_EQ(lines.size(), c.scene.texts.size());
        for (OCRLine& line : lines) {
            line.source_text = line.text;
            line.text = "translated";
        }
        const cv::Mat& source = drawn.source_rgba;
        const cv::Mat reference = resized(source, source.cols * SCALE, source.rows * SCALE);
        cv::Mat working = reference.clone();
        const std::vector<std::optional<Rgb>> colours =
            erase_lines(working, reference, lines, std::vector<bool>(lines.size(), true), SCALE, 1);
        const cv::Mat erased = resized(working, source.cols, source.rows);
        const cv::Mat truth = round_trip(drawn.truth_rgba);

        // The glyphs with their soft edges: where the picture differs clearly from its truth.
        const cv::Mat glyphs = largest_difference(source, drawn.truth_rgba) > 40;
        ASSERT_GT(cv::countNonZero(glyphs), 2000);
        const cv::Mat outside = ~grown(glyphs, 2);
        const cv::Mat difference = largest_difference(erased, truth);
        // The compression leaves traces of the glyphs around them, in the source as in the output.
        const int traces = largest_within(largest_difference(round_trip(source), truth), outside);
        EXPECT_LE(largest_within(difference, outside), traces + 4)
            << "outside the glyphs, where the source itself differs from the truth by " << traces;
        EXPECT_LE(mean_shift(erased, truth, glyphs), 6.0) << "the ground under the glyphs";
        EXPECT_LE(cv::mean(difference, glyphs)[0], 14.0) << "levels from the truth under the glyphs, on average";
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i].source_text.value_or(""));
            ASSERT_TRUE(colours[i].has_value());
            EXPECT_LT(detail::color_distance(*colours[i], rgb_of(c.ink)), 48.0)
                << colours[i]->red << "," << colours[i]->green << "," << colours[i]->blue;
        }
    }
}

TEST_F(ImageGroundTruthTest, TheTranslationIsDrawnInTheInksColourOnTheGroundAndNothingElseChanges) {
    for (const TruthCase& c : truth_cases()) {
        SCOPED_TRACE(c.name);
        const Drawn drawn = draw(c);
        const std::vector<OCRLine> lines = extract_ocr_lines_from_image(drawn.source.string());
        ASSERT_EQ(lines.size(), c.scene.texts.size());
        const cv::Mat output = translate(drawn.source);
        const cv::Mat truth = round_trip(drawn.truth_rgba);
        const Rgb ink = rgb_of(c.ink), ground = rgb_of(c.ground);

        // Outside the lines' boxes (and the blocks of the JPEG written that they touch: 16 pixels
        // for its colour), the picture as it was: the rim, the wall, the icons.
        cv::Mat in_lines = cv::Mat::zeros(output.size(), CV_8UC1);
        for (const OCRLine& line : lines) in_lines(rect_of(line, output.size(), 16)).setTo(255);
        const cv::Mat kept = written_as_output(round_trip(drawn.source_rgba), drawn.source);
        const cv::Mat away = ~in_lines;
        EXPECT_LE(largest_within(largest_difference(output, kept), away), 4);

        for (const OCRLine& line : lines) {
            SCOPED_TRACE(line.text);
            const cv::Rect box = rect_of(line, output.size());
            EXPECT_LE(detail::color_distance(median_colour(output, box), median_colour(truth, box)), 8.0)
                << "the ground of the line's box is the panel's";
            // What differs clearly from the truth is the translation in the ink's colour (and its
            // soft edges): no rim or wall painted over, no bar of ink under dark letters.
            const cv::Mat rgb = rgb_only(output);
            const cv::Mat changed = largest_difference(output, truth);
            int differing = 0, toward_ink = 0, inked = 0;
            for (int y = box.y; y < box.y + box.height; ++y) {
                for (int x = box.x; x < box.x + box.width; ++x) {
                    const Along way = along_ink(rgb.at<cv::Vec3b>(y, x), ground, ink);
                    if (way.along >= 0.7 && way.off <= 0.3) ++inked;
                    if (changed.at<std::uint8_t>(y, x) <= 60) continue;
                    ++differing;
                    if (way.along >= 0.15 && way.off <= 0.35) ++toward_ink;
                }
            }
            EXPECT_GT(inked, box.area() / 40) << "the translation is drawn";
            EXPECT_GE(toward_ink, differing * 97 / 100) << differing - toward_ink << " pixels painted in another colour";
        }
    }
}

TEST_F(ImageGroundTruthTest, WhatOCRReadsFromAFrameOrAnIconAtALinesEndKeepsItsPixels) {
    struct Case {
        const char* name;
        TextScene scene;
        cv::Rect kept;  // what is no text, beside what is
    };
    const Colour dark{0.39, 0.39, 0.39}, light{1, 1, 1}, grey{0.94, 0.94, 0.94}, ink{0.05, 0.05, 0.05};
    // Buttons drawn as a toolkit draws them, lit from the top left: OCR reads their right edge as
    // a bar after the label ("OK |").
    TextScene buttons;
    buttons.width = 420;
    buttons.height = 90;
    buttons.background = grey;
    buttons.font = "NotoSans-Medium.ttf";
    for (const double x : {30.0, 230.0}) {
        buttons.panels.push_back({x, 30, 125, 2, light});
        buttons.panels.push_back({x, 30, 2, 34, light});
        buttons.panels.push_back({x + 123, 30, 2, 36, dark});
        buttons.panels.push_back({x, 64, 125, 2, dark});
    }
    buttons.texts = {{"OK", 83, 52.4, 15, ink}, {"Cancel", 270, 52.4, 15, ink}};
    // A green dot before a label, which OCR reads as "@".
    TextScene dot;
    dot.width = 600;
    dot.height = 160;
    dot.background = {0.97, 0.97, 0.97};
    dot.font = "NotoSans-Medium.ttf";
    dot.panels = {{40, 30, 520, 100, {0.97, 0.97, 0.97}, 18}, {70, 58, 44, 44, {0.2, 0.7, 0.3}, 0, 0, {}, true}};
    dot.texts = {{"Fresh eggs", 130, 98, 44, {0.15, 0.15, 0.2}}};
    const Case cases[] = {
        {"a button's edge", buttons, cv::Rect(150, 28, 8, 40)},
        {"the other button's edge", buttons, cv::Rect(350, 28, 8, 40)},
        {"an icon before a label", dot, cv::Rect(66, 54, 52, 52)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = data_.path() / (slug(c.name) + ".png");
        testing::render_text_scene(c.scene, source);
        const cv::Mat output = translate(source);
        const cv::Mat kept = round_trip(read_rgba(source));
        EXPECT_LE(largest_within(largest_difference(output, kept)(c.kept)), 4) << "levels it changed by";
        // The translation is drawn beside it, in the dark ink.
        cv::Mat grey_output;
        cv::cvtColor(rgb_only(output), grey_output, cv::COLOR_RGB2GRAY);
        EXPECT_GT(cv::countNonZero(grey_output < 80), 100);
    }
}

TEST_F(ImageGroundTruthTest, ALineWhoseGlyphsCannotBeToldFromTheirGroundIsLeftAsItWas) {
    // Text 15 levels lighter than its ground: OCR reads it, but ink and ground are no two clear
    // colours.
    TextScene faint;
    faint.width = 600;
    faint.height = 140;
    faint.background = {0.55, 0.55, 0.55};
    faint.texts = {{"Opening hours", 40, 90, 48, {0.61, 0.61, 0.61}}};
    const fs::path source = data_.path() / "faint.png";
    testing::render_text_scene(faint, source);
    ASSERT_EQ(extract_ocr_lines_from_image(source.string()).size(), 1U) << "OCR reads the line";
    const cv::Mat output = translate(source);
    EXPECT_LE(largest_within(largest_difference(output, round_trip(read_rgba(source)))), 2)
        << "neither erased nor redrawn";
}

}  // namespace
}  // namespace tolvane::file_handlers

/*
 * Tests how an image's original text is erased under OCR line boxes. Scenes are drawn with the
 * shared text renderer and read back as RGBA, and each line gets the box OCR would report, which
 * is its ink box widened by a margin. Results are checked against an untouched reference, a render
 * of the same ground without text, or counts of pixels far from the background colour. The cases
 * cover both text polarities, enlarged images, textured and transparent grounds, polygon limits,
 * boxes at the border, lines left alone, the fallback colour and fallback eraser, and the box
 * clamps; one test reads the erased result back with Tesseract.
 */
#include "tolvane/file_handlers/image_erasure.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/imaging/codecs.h"
#include "platform/imaging/image.h"
#include "platform/ocr/reader.h"
#include "tolvane/file_handlers/ocr_line_box.h"
#include "platform/imaging/resample.h"
#include "support/data_dir.h"
#include "support/text_images.h"
#include "tolvane/file_handlers/image_line_erasure.h"

namespace detail = tolvane::file_handlers::detail;
using detail::OCRBox;
using detail::PixelBox;
using tolvane::file_handlers::erase_text_glyphs;
using tolvane::file_handlers::estimate_region_text_color;
using tolvane::file_handlers::OCRLine;
using tolvane::file_handlers::Rgb;
using namespace tolvane::testing;

namespace {

// The line as OCR gives it: its ink box with a small margin.
OCRLine line_around(const InkBox& ink, double margin = 3) {
    // The text differs from source_text, so the line does not count as an unchanged translation;
    // with the default margin an ink x0 of 30.2 becomes 27.2.
    OCRLine line;
    line.text = "translated";
    line.source_text = ink.text;
    line.x0 = ink.x0 - margin;
    line.top = ink.top - margin;
    line.x1 = ink.x1 + margin;
    line.bottom = ink.bottom + margin;
    return line;
}

class ImageErasureTest : public ::testing::Test {
protected:
    // The scene drawn with the shared text renderer and read back as RGBA.
    cv::Mat draw(const TextScene& scene, std::vector<InkBox>* ink = nullptr) {
        // Each drawing goes to its own numbered file, so several scenes in one test do not
        // overwrite each other.
        const std::filesystem::path path = dir_.path() / ("scene" + std::to_string(++scenes_) + ".png");
        std::vector<InkBox> boxes = render_text_scene(scene, path);
        if (ink) *ink = std::move(boxes);
        const cv::Mat read = cv::imread(path.string(), cv::IMREAD_UNCHANGED);
        cv::Mat rgba;
        // The PNG may load with or without alpha; both are turned into RGBA, so channel 0 is red
        // wherever pixels are indexed below.
        cv::cvtColor(read, rgba, read.channels() == 4 ? cv::COLOR_BGRA2RGBA : cv::COLOR_BGR2RGBA);
        return rgba;
    }

    // One line of 44-pixel text on a 420 x 140 image; `line` gets its box as OCR would give it.
    cv::Mat draw_line(const std::string& text, OCRLine& line, Colour background = WHITE,
                      Colour colour = BLACK) {
        TextScene scene;
        scene.width = 420;
        scene.height = 140;
        scene.background = background;
        scene.texts = {{text, 30, 80, 44, colour}};
        std::vector<InkBox> ink;
        cv::Mat image = draw(scene, &ink);
        // The scene has one text, so ink holds exactly one box.
        line = line_around(ink[0]);
        return image;
    }

    ScopedDataDir dir_;
    int scenes_ = 0;
};

// Uses the outward clamp, which rounds far edges up as the ImageBoxes test shows, so the rectangle
// covers every pixel the line touches while staying inside the image.
cv::Rect rect_of(const OCRLine& line, const cv::Mat& image) {
    const PixelBox box =
        detail::clamp_image_box({line.x0, line.top, line.x1, line.bottom}, image.cols, image.rows);
    return {box.left, box.upper, box.width(), box.height()};
}

Rgb colour_at(const cv::Mat& image, int x, int y) {
    const cv::Vec4b& pixel = image.at<cv::Vec4b>(y, x);
    return {pixel[0], pixel[1], pixel[2]};
}

// The largest colour distance from `colour` of any pixel in the region.
double farthest_from(const cv::Mat& image, const cv::Rect& region, const Rgb& colour) {
    // Starts at 0, so an empty region reports no distance.
    double farthest = 0;
    for (int y = region.y; y < region.y + region.height; ++y) {
        for (int x = region.x; x < region.x + region.width; ++x) {
            farthest = std::max(farthest, detail::color_distance(colour_at(image, x, y), colour));
        }
    }
    return farthest;
}

int pixels_far_from(const cv::Mat& image, const cv::Rect& region, const Rgb& colour, double distance) {
    int count = 0;
    for (int y = region.y; y < region.y + region.height; ++y) {
        for (int x = region.x; x < region.x + region.width; ++x) {
            if (detail::color_distance(colour_at(image, x, y), colour) >= distance) ++count;
        }
    }
    return count;
}

// An empty cv::Rect() zeroes nothing, so the whole image is compared; reshape(1) lets countNonZero
// see all four channels, alpha included.
bool same_outside(const cv::Mat& a, const cv::Mat& b, const cv::Rect& region) {
    cv::Mat difference;
    cv::absdiff(a, b, difference);
    difference(region).setTo(cv::Scalar::all(0));
    return cv::countNonZero(difference.reshape(1)) == 0;
}

// Rounds each 0..1 channel to 0..255, for example 0.32 * 255 + 0.5 = 82.1, giving 82.
Rgb rgb_of(const Colour& colour) {
    return {static_cast<int>(colour.red * 255 + 0.5), static_cast<int>(colour.green * 255 + 0.5),
            static_cast<int>(colour.blue * 255 + 0.5)};
}

TEST_F(ImageErasureTest, GlyphsOfBothPolaritiesAreErasedToTheBackgroundAndTheirColourEstimated) {
    const Colour navy{0.10, 0.14, 0.32};
    struct Case {
        const char* name;
        Colour background, text;
    } cases[] = {
        {"black on white", WHITE, BLACK},
        {"white on navy", navy, WHITE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OCRLine line;
        const cv::Mat reference = draw_line("Opening hours", line, c.background, c.text);
        cv::Mat working = reference.clone();
        const cv::Rect box = rect_of(line, reference);
        const Rgb background = rgb_of(c.background);

        const Rgb estimated =
            estimate_region_text_color(reference, {line.x0, line.top, line.x1, line.bottom});
        EXPECT_LT(detail::color_distance(estimated, rgb_of(c.text)), 90.0)
            << estimated.red << "," << estimated.green << "," << estimated.blue;
        // Guards that the drawn line really has ink (more than 200 pixels at least 100 away from
        // the ground), so the erasure checks below are not met by an empty box.
        ASSERT_GT(pixels_far_from(reference, box, background, 100), 200);

        // What may stay are the faintest anti-aliased fringes, lighter than any glyph stroke.
        EXPECT_TRUE(erase_text_glyphs(working, reference, line));
        // After erasing, no pixel is more than 40 away from the ground, and pixels even 18 away
        // stay under half a percent of the box.
        EXPECT_LT(farthest_from(working, box, background), 40.0);
        EXPECT_LT(pixels_far_from(working, box, background, 18), box.area() / 200);
        EXPECT_TRUE(same_outside(working, reference, box));
    }
}

namespace imaging = tolvane::platform::imaging;

// Darker to the left: a gently shaded ground, the text on it darkened alike.
void shade(cv::Mat& rgba) {
    // The factor runs from 0.75 at the left edge toward 1 at the right, for example 0.875 at
    // mid-width; alpha is not touched.
    for (int y = 0; y < rgba.rows; ++y) {
        for (int x = 0; x < rgba.cols; ++x) {
            cv::Vec4b& p = rgba.at<cv::Vec4b>(y, x);
            const double factor = 0.75 + 0.25 * x / rgba.cols;
            for (int c = 0; c < 3; ++c) p[c] = cv::saturate_cast<std::uint8_t>(p[c] * factor);
        }
    }
}

// Lanczos enlargement by an integer factor, as done for the reference the glyphs are found on.
cv::Mat enlarged(const cv::Mat& rgba, int scale) {
    return imaging::resize(imaging::Image(rgba.clone(), imaging::Mode::RGBA), rgba.cols * scale, rgba.rows * scale,
                           imaging::Resample::Lanczos)
        .pixels();
}

// The largest absolute difference of any channel, alpha included, inside the region.
int largest_difference(const cv::Mat& a, const cv::Mat& b, const cv::Rect& region) {
    cv::Mat difference;
    cv::absdiff(a(region), b(region), difference);
    double largest = 0;
    cv::minMaxLoc(difference.reshape(1), nullptr, &largest);
    return static_cast<int>(largest);
}

TEST_F(ImageErasureTest, EnlargedGlyphsLeaveNoTraceAndGiveTheirInksColour) {
    // As the image handler works: the source enlarged three times, the line's full band from OCR.
    constexpr int SCALE = 3;
    const Colour grey_ink{52 / 255.0, 52 / 255.0, 52 / 255.0};
    const Colour navy{0.10, 0.14, 0.32};
    struct Case {
        const char* name;
        Colour background, text;
        double size;
        bool shaded;
    } cases[] = {
        {"a title on white", WHITE, BLACK, 30, false},
        {"a long grey line", WHITE, grey_ink, 14, false},
        {"light text on navy", navy, WHITE, 16, false},
        {"white letters on a pale ground", {0.72, 0.74, 0.76}, WHITE, 30, false},
        {"dark text on a shaded ground", {0.85, 0.88, 0.95}, grey_ink, 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextScene scene;
        scene.width = 480;
        scene.height = 60;
        scene.background = c.background;
        scene.texts = {{"The following storage devices are in use:", 12, 38, c.size, c.text}};
        // The larger sizes use a shorter text so that it fits the 480-pixel width.
        if (c.size > 20) scene.texts[0].text = "Opening hours";
        std::vector<InkBox> ink;
        cv::Mat source = draw(scene, &ink);
        TextScene ground = scene;
        ground.texts.clear();
        // The same ground drawn without text, and shaded alike, shows what the erased pixels
        // should match.
        cv::Mat blank = draw(ground);
        if (c.shaded) {
            shade(source);
            shade(blank);
        }
        const cv::Mat reference = enlarged(source, SCALE), ground_only = enlarged(blank, SCALE);
        // The band is computed in source pixels from the ink's whole-pixel bounds and then scaled,
        // as are the x bounds, so the line sits on the enlarged image.
        const detail::LineBand band = detail::full_line_band(std::floor(ink[0].top), std::ceil(ink[0].bottom), ink[0].text);
        OCRLine line;
        line.text = "translated";
        line.source_text = ink[0].text;
        line.x0 = std::floor(ink[0].x0) * SCALE;
        line.x1 = std::ceil(ink[0].x1) * SCALE;
        line.top = band.top * SCALE;
        line.bottom = band.bottom * SCALE;

        const tolvane::file_handlers::GlyphMask glyphs = tolvane::file_handlers::find_glyphs(reference, line, SCALE);
        const Rgb colour = tolvane::file_handlers::glyph_colour(reference, glyphs);
        // With shading, the ink is darkened along with the ground, so its colour no longer matches
        // the text colour that was drawn.
        if (!c.shaded) {  // shaded, the ink is darkened with its ground
            EXPECT_LT(detail::color_distance(colour, rgb_of(c.text)), 30.0)
                << colour.red << "," << colour.green << "," << colour.blue;
        }

        cv::Mat working = reference.clone();
        ASSERT_TRUE(tolvane::file_handlers::erase_glyphs(working, glyphs));
        const cv::Rect box(glyphs.box.left, glyphs.box.upper, glyphs.box.width(), glyphs.box.height());
        // Inside the glyph box, every channel must be within 6 levels of the text-free ground.
        EXPECT_LE(largest_difference(working, ground_only, box), 6) << "levels from the ground without text";

        // OCR reads none of the source words where they were.
        const std::filesystem::path erased = dir_.path() / (std::string(c.name) + ".png");
        // Shrunk back to the scene's size before OCR, so the words are read at the size they were
        // drawn.
        imaging::save_image(imaging::resize(imaging::Image(working, imaging::Mode::RGBA), scene.width, scene.height,
                                            imaging::Resample::Lanczos),
                            erased.string());
        // Reads English with the Tesseract data at a fixed system path; none of the source words
        // may be found anywhere in the result.
        tolvane::platform::ocr::TesseractReader reader("/usr/share/tesseract-ocr/5/tessdata", {"eng"}, 1);
        for (const auto& item : reader.read_file(erased.string())) {
            for (const char* word : {"following", "storage", "devices", "Opening", "hours"}) {
                EXPECT_EQ(item.text.find(word), std::string::npos) << item.text;
            }
        }
    }
}

// Fine vertical stripes over the whole image, a texture thinner than any stroke.
void stripe(cv::Mat& rgba) {
    for (int y = 0; y < rgba.rows; ++y) {
        // Every even column is darkened by 40, so the texture is one pixel wide, thinner than any
        // glyph stroke.
        for (int x = 0; x < rgba.cols; x += 2) {
            cv::Vec4b& p = rgba.at<cv::Vec4b>(y, x);
            for (int c = 0; c < 3; ++c) p[c] = cv::saturate_cast<std::uint8_t>(p[c] - 40);
        }
    }
}

TEST_F(ImageErasureTest, AGroundWithDetailOfItsOwnKeepsItWhereGlyphsAreErased) {
    // Flat grounds take their colour directly; this one must be filled in from its texture.
    TextScene scene;
    scene.width = 360;
    scene.height = 60;
    scene.texts = {{"Opening hours", 12, 40, 30, BLACK}};
    std::vector<InkBox> ink;
    cv::Mat source = draw(scene, &ink);
    TextScene ground = scene;
    ground.texts.clear();
    cv::Mat blank = draw(ground);
    // Both images get the stripes, so the blank image is the textured ground that lies under the
    // text.
    stripe(source);
    stripe(blank);
    OCRLine line = line_around(ink[0]);
    const tolvane::file_handlers::GlyphMask glyphs = tolvane::file_handlers::find_glyphs(source, line);
    cv::Mat working = source.clone();
    ASSERT_TRUE(tolvane::file_handlers::erase_glyphs(working, glyphs));

    const cv::Rect box(glyphs.box.left, glyphs.box.upper, glyphs.box.width(), glyphs.box.height());
    cv::Scalar erased_mean, erased_spread, ground_mean, ground_spread;
    cv::Mat erased_grey, ground_grey;
    cv::cvtColor(working(box), erased_grey, cv::COLOR_RGBA2GRAY);
    cv::cvtColor(blank(box), ground_grey, cv::COLOR_RGBA2GRAY);
    // The statistics are taken only under the glyph mask: where glyphs were erased, the texture
    // must keep over a quarter of its spread and stay within 12 grey levels of the ground's mean.
    cv::meanStdDev(erased_grey, erased_mean, erased_spread, glyphs.mask);
    cv::meanStdDev(ground_grey, ground_mean, ground_spread, glyphs.mask);
    EXPECT_GT(erased_spread[0], 0.25 * ground_spread[0]) << "the stripes go on under the erased glyphs";
    EXPECT_NEAR(erased_mean[0], ground_mean[0], 12.0);
}

TEST_F(ImageErasureTest, NothingIsErasedForAFlatBoxAnUnchangedTranslationOrABoxOutsideTheImage) {
    OCRLine same_text;
    const cv::Mat reference = draw_line("Bakery", same_text);
    cv::Mat working = reference.clone();

    // This box covers only the right part of the image, away from the drawn word, so it holds no
    // ink to erase.
    OCRLine flat;
    flat.text = "translated";
    flat.x0 = 260;
    flat.top = 30;
    flat.x1 = 400;
    flat.bottom = 110;
    // Copied before the text changes below, so it keeps "translated" and is refused only for lying
    // past the 420-pixel width.
    OCRLine outside = same_text;
    // Differs from "Bakery" only in case and surrounding spaces, which counts as an unchanged
    // translation.
    same_text.text = "  BAKERY ";
    outside.x0 = 500;
    outside.x1 = 600;
    for (const OCRLine& line : {flat, same_text, outside}) {
        SCOPED_TRACE(line.text + " at " + std::to_string(line.x0));
        EXPECT_FALSE(erase_text_glyphs(working, reference, line));
    }
    // After all three refusals the image must be identical everywhere.
    EXPECT_TRUE(same_outside(working, reference, cv::Rect()));

    // A box with no ink falls back to the dark text colour chosen for a white ground, while a box
    // wholly outside the image throws.
    EXPECT_EQ(estimate_region_text_color(reference, {flat.x0, flat.top, flat.x1, flat.bottom}),
              (Rgb{18, 18, 18}));
    EXPECT_THROW(estimate_region_text_color(reference, {500, 10, 600, 40}), std::invalid_argument);
}

TEST_F(ImageErasureTest, LinesWhoseGlyphsCannotBeToldFromTheirGroundAreLeftAsTheyWere) {
    struct Case {
        const char* name;
        Colour ink;
        bool checkered;  // a fine pattern of strong contrast over the whole picture
    } cases[] = {
        {"text 15 levels off its ground", {0.61, 0.61, 0.61}, false},
        {"text on a fine checkered ground", BLACK, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OCRLine line;
        cv::Mat reference = draw_line("Opening hours", line, {0.55, 0.55, 0.55}, c.ink);
        // Two-by-two white cells wherever (x/2 + y/2) is even, over the whole image including the
        // text.
        if (c.checkered) {
            for (int y = 0; y < reference.rows; ++y) {
                for (int x = 0; x < reference.cols; ++x) {
                    if ((x / 2 + y / 2) % 2 == 0) reference.at<cv::Vec4b>(y, x) = cv::Vec4b(255, 255, 255, 255);
                }
            }
        }
        EXPECT_FALSE(tolvane::file_handlers::find_glyphs(reference, line).readable);
        cv::Mat working = reference.clone();
        const auto colours = tolvane::file_handlers::erase_lines(working, reference, {line}, {true}, 1.0, 1);
        // erase_lines gives no colour for an unreadable line and leaves the working image
        // unchanged.
        EXPECT_FALSE(colours[0].has_value()) << "not redrawn";
        EXPECT_TRUE(same_outside(working, reference, cv::Rect())) << "not erased";
    }
}

TEST_F(ImageErasureTest, ErasedGlyphsTakeTheTransparencyOfTheirGround) {
    // Dark text on a transparent ground beside an opaque blue panel: the reference that glyphs are
    // found on is the picture laid over white, the working image keeps its alpha.
    TextScene scene;
    scene.width = 420;
    scene.height = 140;
    scene.panels = {{210, 0, 210, 140, {0.1, 0.3, 0.8}}};
    scene.texts = {{"Fresh", 30, 80, 44, BLACK}, {"Fresh", 240, 80, 44, WHITE}};
    std::vector<InkBox> ink;
    const cv::Mat drawn = draw(scene, &ink);
    cv::Mat working = drawn.clone();
    for (int y = 0; y < working.rows; ++y) {
        for (int x = 0; x < 210; ++x) {
            cv::Vec4b& p = working.at<cv::Vec4b>(y, x);
            // In the left half, alpha becomes 255 minus the red level and the colour is set to
            // black, so the white ground turns clear while the black text stays opaque.
            p[3] = static_cast<std::uint8_t>(255 - p[0]);  // white clear, black opaque
            p[0] = p[1] = p[2] = 0;
        }
    }
    // The reference is the working image laid over white, so glyphs are found on opaque pixels
    // while erasure writes into the image that keeps its alpha.
    const tolvane::platform::imaging::Image on_white = tolvane::platform::imaging::on_white(
        tolvane::platform::imaging::Image(working.clone(), tolvane::platform::imaging::Mode::RGBA));
    const cv::Mat& reference = on_white.pixels();
    const cv::Mat before = working.clone();

    for (const InkBox& word : ink) {
        ASSERT_TRUE(erase_text_glyphs(working, reference, line_around(word)));
    }
    std::vector<cv::Mat> channels;
    cv::split(working, channels);
    const cv::Rect clear_word = rect_of(line_around(ink[0]), working);
    double most_opaque = 0;
    cv::minMaxLoc(channels[3](clear_word), nullptr, &most_opaque);
    // In the clear half, erased glyphs take the ground's transparency, with alpha at most 12.
    EXPECT_LE(most_opaque, 12) << "the glyphs are gone, the ground stays clear";
    const cv::Rect panel_word = rect_of(line_around(ink[1]), working);
    // In the opaque panel, alpha stays at 255 everywhere and the colour returns to within 12 of
    // the blue.
    EXPECT_EQ(cv::countNonZero(channels[3](panel_word) != 255), 0);
    EXPECT_LT(farthest_from(working, panel_word, rgb_of({0.1, 0.3, 0.8})), 12.0);
    const cv::Rect both = clear_word | panel_word;
    // Nothing changes outside both word boxes grown by 8 pixels on each side.
    EXPECT_TRUE(same_outside(working, before, cv::Rect(both.x - 8, both.y - 8, both.width + 16, both.height + 16)));
}

TEST_F(ImageErasureTest, AMaskIsLimitedToTheLinePolygon) {
    TextScene scene;
    scene.width = 520;
    scene.height = 140;
    scene.texts = {{"MMMM", 30, 90, 48, BLACK}, {"MMMM", 330, 90, 48, BLACK}};
    std::vector<InkBox> ink;
    const cv::Mat reference = draw(scene, &ink);
    cv::Mat working = reference.clone();

    // A triangle over the left word: the polygon's bounds hold both words, its inside only one.
    OCRLine line;
    line.text = "translated";
    const double x0 = ink[0].x0 - 4, top = ink[0].top - 20, x1 = ink[1].x1 + 4, bottom = ink[0].bottom + 20;
    // The last two points are the same, so the polygon is a triangle whose slanted side leaves the
    // right word outside while its bounds still cover both words.
    line.polygon = {{x0, top}, {x1, top}, {x0, bottom}, {x0, bottom}};
    line.x0 = x0;
    line.top = top;
    line.x1 = x1;
    line.bottom = bottom;
    ASSERT_TRUE(erase_text_glyphs(working, reference, line));

    const auto word = [](const InkBox& box) {
        return cv::Rect(static_cast<int>(box.x0), static_cast<int>(box.top),
                        static_cast<int>(box.x1 - box.x0), static_cast<int>(box.bottom - box.top));
    };
    const Rgb white{255, 255, 255};
    const int right_word_ink = pixels_far_from(reference, word(ink[1]), white, 100);
    // The right word keeps over 90% of its ink, while the left word loses more than half.
    EXPECT_GT(pixels_far_from(working, word(ink[1]), white, 100), right_word_ink * 9 / 10);
    EXPECT_LT(pixels_far_from(working, word(ink[0]), white, 100),
              pixels_far_from(reference, word(ink[0]), white, 100) / 2);
}

TEST_F(ImageErasureTest, BoxesAtTheBorderAreClampedAndTheirRingKeepsTheStripsInside) {
    TextScene scene;
    scene.width = 300;
    scene.height = 100;
    scene.texts = {{"Top", 6, 34, 36, BLACK}};
    std::vector<InkBox> ink;
    const cv::Mat reference = draw(scene, &ink);
    cv::Mat working = reference.clone();
    // A margin of 10 around text drawn at x 6 pushes the box past the top and left edges, which
    // the asserts confirm.
    const OCRLine line = line_around(ink[0], 10);
    ASSERT_LT(line.x0, 0);
    ASSERT_LT(line.top, 0);
    EXPECT_TRUE(erase_text_glyphs(working, reference, line));
    EXPECT_LT(farthest_from(working, rect_of(line, working), {255, 255, 255}), 40.0);

    // Only the bottom and the right strip lie inside; each counts once, whatever its size.
    cv::Mat corner(100, 100, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    // The bottom strip is red (200,0,0) and the right strip green (0,100,0); averaged as equals
    // they give (100,50,0), though the strips differ in pixel count.
    corner(cv::Rect(0, 20, 48, 5)).setTo(cv::Scalar(200, 0, 0, 255));
    corner(cv::Rect(40, 0, 8, 20)).setTo(cv::Scalar(0, 100, 0, 255));
    EXPECT_EQ(detail::average_background_color(corner, {0, 0, 40, 20}), (Rgb{100, 50, 0}));

    // A box over the whole image has no ring: its own mean colour stands for the background.
    cv::Mat halves(10, 10, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    halves(cv::Rect(5, 0, 5, 10)).setTo(cv::Scalar(200, 200, 200, 255));
    // Half black and half 200 over the whole 10x10 image gives a mean of 100 per channel.
    EXPECT_EQ(detail::average_background_color(halves, {-3, -3, 12, 12}), (Rgb{100, 100, 100}));
}

// truncating_clamp floors every edge and clamps it to the image; clamp_image_box rounds the far
// edges up, and both widen a box thinner than a pixel to one pixel.
TEST(ImageBoxes, BothClampsKeepABoxInsideTheImageAtLeastOnePixelLarge) {
    struct Case {
        const char* name;
        OCRBox box;
        PixelBox truncated, outward;
    } cases[] = {
        {"inside", {10.6, 5.4, 30.2, 20.7}, {10, 5, 30, 20}, {10, 5, 31, 21}},
        {"negative coordinates", {-5.7, -2.2, 30.9, 20.5}, {0, 0, 30, 20}, {0, 0, 31, 21}},
        {"past the right and bottom edges", {90.5, 40.5, 120, 70}, {90, 40, 100, 50}, {90, 40, 100, 50}},
        {"thinner than a pixel", {10.2, 10.2, 10.4, 10.4}, {10, 10, 11, 11}, {10, 10, 11, 11}},
        {"wholly beyond the right edge", {120, 10, 130, 20}, {120, 10, 100, 20}, {120, 10, 100, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detail::truncating_clamp(c.box, 100, 50), c.truncated);
        EXPECT_EQ(detail::clamp_image_box(c.box, 100, 50), c.outward);
    }
}

TEST(ImageColours, TheFallbackTextColourSwitchesAtLuma150) {
    struct Case {
        Rgb background, text;
    } cases[] = {
        {{255, 255, 255}, {18, 18, 18}}, {{150, 150, 150}, {18, 18, 18}}, {{149, 149, 149}, {245, 245, 245}},
        {{0, 0, 255}, {245, 245, 245}},  {{0, 255, 40}, {18, 18, 18}},    {{0, 255, 0}, {245, 245, 245}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(detail::luma(c.background));
        EXPECT_EQ(detail::estimate_text_color(c.background), c.text);
    }
}

TEST_F(ImageErasureTest, TheFallbackEraserPaintsVisibleGlyphPixelsAndKeepsEveryAlpha) {
    OCRLine line;
    cv::Mat image = draw_line("Welcome", line);
    const cv::Rect box = rect_of(line, image);
    // The left half of the box is transparent, the right half half-transparent.
    const int middle = box.x + box.width / 2;
    for (int y = box.y; y < box.y + box.height; ++y) {
        for (int x = box.x; x < box.x + box.width; ++x) image.at<cv::Vec4b>(y, x)[3] = x < middle ? 0 : 128;
    }
    const cv::Mat before = image.clone();

    EXPECT_EQ(detail::erase_original_text(image, {line.x0, line.top, line.x1, line.bottom}),
              (Rgb{255, 255, 255}));
    std::vector<cv::Mat> now, then;
    cv::split(image, now);
    cv::split(before, then);
    // The alpha channel must be unchanged at every pixel.
    EXPECT_EQ(cv::countNonZero(now[3] != then[3]), 0);
    const cv::Rect left(box.x, box.y, middle - box.x, box.height);
    const cv::Rect right(middle, box.y, box.x + box.width - middle, box.height);
    // Only the half-transparent right half may change; its ink is painted to within 32 of white,
    // while the invisible ink on the left is left as it was.
    EXPECT_TRUE(same_outside(image, before, right));
    EXPECT_GT(pixels_far_from(before, right, {255, 255, 255}, 32), 100);
    EXPECT_EQ(pixels_far_from(image, right, {255, 255, 255}, 32), 0);
    EXPECT_GT(pixels_far_from(image, left, {255, 255, 255}, 32), 100);
}

}  // namespace

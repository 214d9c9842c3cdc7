/*
 * Tests Image conversion, crop, paste and channel means, along with autocontrast and fill_polygon,
 * and the resize function for each Resample filter. Each case builds small flat or stepped images
 * whose expected values can be worked out by hand. The resample tests check that flat colour stays
 * exact, that a round trip stays close to the source, that transparent colour does not bleed, and
 * that Lanczos leaves no light halo. They also check that splitting the work across threads gives
 * the same result as a single thread.
 */
#include "platform/imaging/image.h"

#include <gtest/gtest.h>

#include <tuple>

#include "platform/imaging/resample.h"

namespace tolvane::platform::imaging {
namespace {

TEST(ImageTest, ConversionsFollowTheColourModes) {
    const Image rgba(2, 2, Mode::RGBA, {200, 100, 50, 7});
    // Converting to RGB drops alpha, and pixel() then reports it as 255.
    EXPECT_EQ(rgba.convert(Mode::RGB).pixel(1, 1), (Colour{200, 100, 50, 255}));
    // ITU-R 601 luma: 0.299 R + 0.587 G + 0.114 B.
    EXPECT_EQ(rgba.convert(Mode::L).pixel(0, 0)[0], 124);
    // Converting L to RGBA copies the grey value into each colour channel and makes the pixel
    // opaque.
    EXPECT_EQ(Image(1, 1, Mode::L, {90}).convert(Mode::RGBA).pixel(0, 0), (Colour{90, 90, 90, 255}));
    EXPECT_THROW(Image(0, 3, Mode::RGB), ImageError);
}

TEST(ImageTest, CropsAndPastesCutWhatLiesOutside) {
    Image image(4, 3, Mode::RGB, {10, 20, 30, 0});
    image.paste(Image(3, 3, Mode::L, {200}), 2, 1);  // only a 2 x 2 corner lands
    // The RGB image ignores the 0 alpha given at construction and reads back 255.
    EXPECT_EQ(image.pixel(1, 1), (Colour{10, 20, 30, 255}));
    EXPECT_EQ(image.pixel(3, 2), (Colour{200, 200, 200, 255}));

    // The box is left, upper, right, lower, with right and lower exclusive, so this crop is 3 x 2.
    // It starts on the pasted corner at (3, 2) and runs past the image's right and bottom edges.
    const Image crop = image.crop({3, 2, 6, 4});
    ASSERT_EQ(crop.width(), 3);
    EXPECT_EQ(crop.pixel(0, 0), (Colour{200, 200, 200, 255}));
    EXPECT_EQ(crop.pixel(2, 1), (Colour{0, 0, 0, 255}));  // outside the image: zero
    EXPECT_THROW((void)image.crop({2, 2, 2, 3}), ImageError);

    // The box is clipped to x 2 to 3 and y 0 to 2, which is 6 pixels; the 4 in rows 1 and 2 are
    // pasted. The mean is (2 x 10 + 4 x 200) / 6, about 136.67.
    const std::vector<double> means = image.channel_means({2, 0, 10, 3});  // 2 x 3 inside, 4 of them pasted
    ASSERT_EQ(means.size(), 3U);
    EXPECT_NEAR(means[0], (2 * 10 + 4 * 200) / 6.0, 1e-9);
    // A box entirely outside the image gives one zero for each channel instead of failing.
    EXPECT_EQ(image.channel_means({10, 10, 12, 12}), (std::vector<double>{0, 0, 0}));
}

TEST(ImageTest, AutocontrastStretchesEachChannelToTheFullRange) {
    Image grey(3, 1, Mode::L);
    grey.set_pixel(0, 0, {60});
    grey.set_pixel(1, 0, {110});
    grey.set_pixel(2, 0, {160});
    const Image stretched = autocontrast(grey);
    EXPECT_EQ(stretched.pixel(0, 0)[0], 0);
    // 110 lies halfway between 60 and 160, so it maps to 127.5, and either rounding is accepted.
    EXPECT_NEAR(stretched.pixel(1, 0)[0], 128, 1);
    EXPECT_EQ(stretched.pixel(2, 0)[0], 255);
    const Image flat(2, 2, Mode::L, {77});
    // A flat image has no range to stretch and comes back unchanged.
    EXPECT_EQ(autocontrast(flat).pixel(1, 1)[0], 77);
}

TEST(ImageTest, PolygonsAreFilledWithTheirEdges) {
    Image image(10, 10, Mode::L, {0});
    fill_polygon(image, {{2, 2}, {7, 2}, {7, 7}, {2, 7}}, {255});
    // Both corner vertices are filled, so the filled area includes the polygon's edges.
    EXPECT_EQ(image.pixel(2, 2)[0], 255);
    EXPECT_EQ(image.pixel(7, 7)[0], 255);
    EXPECT_EQ(image.pixel(5, 5)[0], 255);
    EXPECT_EQ(image.pixel(8, 5)[0], 0);
    EXPECT_EQ(image.pixel(1, 1)[0], 0);
}

TEST(ResampleTest, EnlargingAndReducingKeepFlatColoursAndSizes) {
    const Image flat(7, 5, Mode::RGB, {120, 40, 220, 255});
    for (const Resample filter : {Resample::Lanczos, Resample::Default}) {
        const Image larger = resize(flat, 21, 15, filter);
        ASSERT_EQ(larger.width(), 21);
        ASSERT_EQ(larger.height(), 15);
        // The filter weights sum to one, so a flat image stays exactly flat, even at the corner
        // pixels where the filter reaches past the edge.
        EXPECT_EQ(larger.pixel(0, 0), flat.pixel(0, 0));
        EXPECT_EQ(larger.pixel(20, 14), flat.pixel(0, 0));
        // Reducing the enlarged image all the way to one pixel must still give the original
        // colour.
        EXPECT_EQ(resize(larger, 1, 1, filter).pixel(0, 0), flat.pixel(0, 0));
    }
    EXPECT_THROW((void)resize(flat, 0, 4), ImageError);
}

TEST(ResampleTest, AnEnlargedImageReducedBackIsCloseToTheSource) {
    Image step(30, 8, Mode::L, {255});
    step.paste(Image(15, 8, Mode::L, {0}), 0, 0);
    const Image back = resize(resize(step, 90, 24, Resample::Lanczos), 30, 8, Resample::Lanczos);
    for (int x = 0; x < 30; ++x) {
        // Columns 13 to 16 lie next to the step at x = 15, where ringing is allowed. Every other
        // column must come back within 8 of the source.
        if (x < 13 || x > 16) {
            EXPECT_NEAR(back.pixel(x, 4)[0], step.pixel(x, 4)[0], 8) << x;
        }
    }
}

TEST(ResampleTest, TransparentColourDoesNotBleedIntoVisiblePixels) {
    Image image(8, 4, Mode::RGBA, {255, 0, 0, 0});            // invisible red
    image.paste(Image(4, 4, Mode::RGBA, {0, 0, 255, 255}), 4, 0);  // opaque blue
    const Image larger = resize(image, 24, 12, Resample::Lanczos);
    for (int x = 0; x < 24; ++x) {
        const Colour p = larger.pixel(x, 6);
        // Only visible pixels are checked. If any of them picked up red from the invisible left
        // half, their red channel would exceed 2.
        if (p[3] > 0) {
            EXPECT_LE(p[0], 2) << x;
        }
    }
    // The far-right pixel lies away from the boundary and must remain exactly opaque blue.
    EXPECT_EQ(larger.pixel(23, 6), (Colour{0, 0, 255, 255}));
}

TEST(ResampleTest, DarkStrokesGetNoLightHalo) {
    // Overshoot beside a dark stroke would be lighter than the ground and outlive erasing it.
    Image stroke(12, 6, Mode::RGB, {200, 200, 200, 255});
    stroke.paste(Image(2, 6, Mode::RGB, {0, 0, 0, 255}), 5, 0);
    // The stroke is enlarged three times, then reduced to 4 x 2, so both directions of resampling
    // are covered.
    for (const auto& [width, height] : {std::pair{36, 18}, {4, 2}}) {
        const Image resized = resize(stroke, width, height, Resample::Lanczos);
        // No pixel in the middle row may be lighter than the ground's 200.
        for (int x = 0; x < width; ++x) EXPECT_LE(resized.pixel(x, height / 2)[0], 200) << width << ": " << x;
    }
}

TEST(ResampleTest, BandsMadeOnSeveralThreadsGiveTheSameImage) {
    // Noise, so that every sample counts, with partly transparent pixels, in sizes that do not
    // divide into whole bands.
    cv::Mat noise(97, 131, CV_8UC4);
    // The upper bound of randu is exclusive, so the channels take every value from 0 to 255, alpha
    // included.
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(256));
    const Image source(noise, Mode::RGBA);
    for (const auto& [width, height, filter] : {std::tuple{393, 291, Resample::Lanczos},
                                                {44, 33, Resample::Lanczos},
                                                {131, 300, Resample::Default},
                                                {60, 97, Resample::Default}}) {
        SCOPED_TRACE(::testing::Message() << width << "x" << height);
        const Image alone = resize(source, width, height, filter, 1);
        for (const int threads : {2, 7}) {
            const Image banded = resize(source, width, height, filter, threads);
            // NORM_INF is the largest absolute difference over all pixels, so 0 means the banded
            // result is identical to the single-thread one.
            EXPECT_EQ(cv::norm(alone.pixels(), banded.pixels(), cv::NORM_INF), 0) << threads;
        }
    }
}

}  // namespace
}  // namespace tolvane::platform::imaging

/*
 * Tests that image files are written in the format their suffix names and read back by their
 * bytes. The tests also check that broken, cut-off, oversized or unwritable files raise ImageError
 * and leave no output, and that EXIF orientation and the first GIF frame are honoured. Each test
 * works in a fresh temporary folder that the fixture creates before it and removes after it.
 * Pictures are built in memory, saved with save_image, reopened with open_image and compared pixel
 * by pixel within a tolerance set for each codec.
 */
#include "platform/imaging/codecs.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <opencv2/core.hpp>

#include "support/data_dir.h"
#include "support/text_images.h"

namespace tolvane::platform::imaging {
namespace {

namespace fs = std::filesystem;

// Four flat quarters, the last one transparent, so that every codec keeps the colours exactly
// or nearly and shows whether it kept the alpha.
Image quarters() {
    // Red covers the whole 40 x 30 image first; the three pastes then replace the top-right,
    // bottom-left and bottom-right 20 x 15 quarters, leaving red at the top left.
    Image image(40, 30, Mode::RGBA, {200, 30, 30, 255});
    image.paste(Image(20, 15, Mode::RGBA, {30, 160, 40, 255}), 20, 0);
    image.paste(Image(20, 15, Mode::RGBA, {250, 250, 250, 255}), 0, 15);
    image.paste(Image(20, 15, Mode::RGBA, {0, 0, 255, 0}), 20, 15);
    return image;
}

// Takes the largest absolute difference over the first `channels` channels only, so an L image
// compares just channel 0. For example, (200, 30, 30) against (195, 33, 30) over 3 channels gives
// 5.
int largest_difference(const Colour& a, const Colour& b, int channels) {
    int worst = 0;
    for (int c = 0; c < channels; ++c) worst = std::max(worst, std::abs(a[c] - b[c]));
    return worst;
}

class CodecsTest : public ::testing::Test {
protected:
    // A fresh folder for each test keeps files written by one test from being read by another.
    void SetUp() override { folder_ = tolvane::testing::make_temp_folder("tolvane-imaging-"); }
    void TearDown() override { fs::remove_all(folder_); }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }
    fs::path folder_;
};

TEST_F(CodecsTest, EverySuffixIsWrittenInItsOwnFormatAndReadBack) {
    struct Case {
        std::string name;
        Mode written;
        Mode read;
        int tolerance;
        bool keeps_alpha;
    };
    // Lossy codecs get a tolerance of 12, and the others must match exactly. Both "tif" and
    // "tiff", and both "jpg" and "jpeg", are listed so that every accepted suffix is exercised,
    // each with a different mode. Only the modes with alpha expect the transparent quarter back.
    const Case cases[] = {
        {"a.png", Mode::RGBA, Mode::RGBA, 0, true},  {"a.PNG", Mode::RGBA, Mode::RGBA, 0, true},
        {"a.tif", Mode::RGBA, Mode::RGBA, 0, true},  {"a.tiff", Mode::RGB, Mode::RGB, 0, false},
        {"a.gif", Mode::RGBA, Mode::RGBA, 0, true},  {"a.webp", Mode::RGBA, Mode::RGBA, 12, true},
        {"a.bmp", Mode::RGB, Mode::RGB, 0, false},   {"a.jpg", Mode::RGB, Mode::RGB, 12, false},
        {"a.jpeg", Mode::L, Mode::L, 12, false},
    };
    const Image source = quarters();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The converted image, not the RGBA source, is the reference, so losses from the
        // conversion itself are not blamed on the codec.
        const Image written = source.convert(c.written);
        save_image(written, path(c.name));
        const Image read = open_image(path(c.name));
        EXPECT_EQ(read.width(), 40);
        EXPECT_EQ(read.height(), 30);
        // ASSERT rather than EXPECT, because a wrong mode would make the channel count used below
        // meaningless.
        ASSERT_EQ(read.mode(), c.read);
        // These are interior points of the three opaque quarters. The transparent quarter is
        // checked only for its alpha, since the colour under zero alpha is not compared.
        for (const auto& [x, y] : {std::pair{5, 5}, {30, 5}, {5, 25}}) {
            EXPECT_LE(largest_difference(read.pixel(x, y), written.pixel(x, y), channel_count(c.read)), c.tolerance);
        }
        if (c.keeps_alpha) {
            EXPECT_EQ(read.pixel(30, 25)[3], 0);
        }
    }
    // What the suffix names decides the format, not what the bytes were before.
    std::ifstream png(path("a.png"), std::ios::binary);
    char magic[4] = {};
    png.read(magic, 4);
    // A PNG signature starts with one non-ASCII byte, so bytes 1 to 3 are the ones that spell
    // "PNG".
    EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

TEST_F(CodecsTest, AGifWithManyColoursIsReducedToAPaletteCloseToTheColours) {
    Image gradient(64, 64, Mode::RGB);
    for (int y = 0; y < 64; ++y) {
        // The pattern gives 64 x 64 = 4096 distinct colours, more than the 256 entries a GIF
        // palette can hold. Channel values run 0, 4, ... 252.
        for (int x = 0; x < 64; ++x) gradient.set_pixel(x, y, {static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 4), 128, 255});
    }
    save_image(gradient, path("g.gif"));
    const Image read = open_image(path("g.gif"));
    int worst = 0;
    // A step of 7 samples the coordinates 0, 7, ... 63, which gives 10 x 10 = 100 points spread
    // over the gradient.
    for (int y = 0; y < 64; y += 7) {
        for (int x = 0; x < 64; x += 7) worst = std::max(worst, largest_difference(read.pixel(x, y), gradient.pixel(x, y), 3));
    }
    EXPECT_LE(worst, 40);
}

// Two frames, red then blue, written with giflib itself.
void write_animated_gif(const std::string& path) {
    int error = 0;
    // The helper returns void so that its ASSERTs can be used; a failed ASSERT returns only from
    // this helper, not from the calling test.
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    GifColorType colours[2] = {{255, 0, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    // Asks giflib for the GIF89 header.
    EGifSetGifVersion(gif, true);
    // An 8 x 6 screen with the two-colour map as its global colour map. Frames pass no local map,
    // so their indices 0 and 1 resolve through this map to red and blue.
    ASSERT_EQ(EGifPutScreenDesc(gif, 8, 6, 1, 0, map), GIF_OK);
    for (GifByteType index : {GifByteType{0}, GifByteType{1}}) {
        // Each frame covers the whole screen and is not interlaced, so all 6 rows are written in
        // order.
        ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, 8, 6, false, nullptr), GIF_OK);
        std::vector<GifByteType> row(8, index);
        for (int y = 0; y < 6; ++y) ASSERT_EQ(EGifPutLine(gif, row.data(), 8), GIF_OK);
    }
    GifFreeMapObject(map);
    ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
}

TEST_F(CodecsTest, AnAnimatedGifGivesItsFirstFrame) {
    write_animated_gif(path("anim.gif"));
    const Image read = open_image(path("anim.gif"));
    EXPECT_EQ(read.width(), 8);
    // The centre of the frame is red, which is frame one's colour; blue would mean a later frame
    // was returned.
    EXPECT_EQ(read.pixel(4, 3), (Colour{255, 0, 0, 255}));
}

TEST_F(CodecsTest, FilesAreDecodedByTheirBytesNotTheirName) {
    // The file is a JPEG given a PNG name. Reading it as RGB, with no error, shows the decoder
    // followed the bytes.
    save_image(quarters().convert(Mode::RGB), path("really_a_jpeg.jpg"));
    fs::rename(path("really_a_jpeg.jpg"), path("named.png"));
    EXPECT_EQ(open_image(path("named.png")).mode(), Mode::RGB);
}

TEST_F(CodecsTest, FailuresAreImageErrorsAndLeaveNoFile) {
    tolvane::testing::write_file(folder_ / "broken.png", "not an image at all");
    // A GIF header followed by a single byte, with no screen or image data after it.
    tolvane::testing::write_file(folder_ / "broken.gif", "GIF89a\x01");
    EXPECT_THROW((void)open_image(path("broken.png")), ImageError);
    EXPECT_THROW((void)open_image(path("broken.gif")), ImageError);
    EXPECT_THROW((void)open_image(path("missing.png")), ImageError);
    EXPECT_THROW(save_image(quarters(), path("a.xyz")), ImageError);
    // The quarters image is RGBA, and a JPEG has no alpha channel, so the save must fail. The next
    // check shows it fails before any file is created.
    EXPECT_THROW(save_image(quarters(), path("alpha.jpg")), ImageError);
    EXPECT_FALSE(fs::exists(path("alpha.jpg")));
    EXPECT_THROW(save_image(quarters(), path("no/such/folder/a.png")), ImageError);
    // The suffix check takes the leading dot and ignores case.
    EXPECT_TRUE(can_save_suffix(".JPEG"));
    EXPECT_FALSE(can_save_suffix(".pdf"));
}

TEST_F(CodecsTest, APhotoTakenUprightOnItsSideIsReadUpright) {
    // Upright: a wide picture with a red top-left corner; stored turned a quarter to the left, as
    // a phone held upright stores it, with the orientation that says so.
    Image upright(60, 40, Mode::RGB, {240, 240, 240, 255});
    upright.paste(Image(20, 12, Mode::RGB, {220, 0, 0, 255}), 0, 0);
    cv::Mat stored;
    // Turning 60 x 40 a quarter counter-clockwise stores it as 40 x 60, with the red corner now at
    // the bottom left.
    cv::rotate(upright.pixels(), stored, cv::ROTATE_90_COUNTERCLOCKWISE);
    save_image(Image(stored, Mode::RGB), path("stored.jpg"));
    // EXIF orientation 6 tells a reader to turn the stored pixels a quarter clockwise to show
    // them. That restores 60 x 40 with red at the top left.
    tolvane::testing::write_file(folder_ / "photo.jpg", tolvane::testing::with_exif_orientation(
                                                            tolvane::testing::read_file(folder_ / "stored.jpg"), 6));

    const Image read = open_image(path("photo.jpg"));
    ASSERT_EQ(read.width(), 60);
    ASSERT_EQ(read.height(), 40);
    // Red must sit top-left while the top-right and bottom-left corners stay light. Together these
    // rule out the wrong turn and a mirror. The tolerance of 12 allows for JPEG loss.
    EXPECT_LE(largest_difference(read.pixel(5, 5), {220, 0, 0, 255}, 3), 12);
    EXPECT_LE(largest_difference(read.pixel(54, 5), {240, 240, 240, 255}, 3), 12);
    EXPECT_LE(largest_difference(read.pixel(5, 34), {240, 240, 240, 255}, 3), 12);
}

TEST_F(CodecsTest, APictureOverThePixelLimitFailsBeforeItIsDecoded) {
    // Headers of 20000 x 20000 pixels with almost no data: decoding would fail, or take gigabytes.
    tolvane::testing::write_file(folder_ / "huge.png", tolvane::testing::png_declaring(20000, 20000));
    tolvane::testing::write_file(folder_ / "huge.gif", tolvane::testing::gif_declaring(20000, 20000));
    for (const char* name : {"huge.png", "huge.gif"}) {
        SCOPED_TRACE(name);
        try {
            (void)open_image(path(name), 40'000'000);
            FAIL() << "no error";
        } catch (const ImageTooLargeError& error) {
            EXPECT_EQ(error.width(), 20000);
            EXPECT_EQ(error.height(), 20000);
        }
    }
    // At the limit a picture is read; without a limit the size is not looked at.
    save_image(quarters(), path("small.png"));
    // The limit is inclusive: 40 x 30 = 1200 pixels passes at 1200 and fails at 1199.
    EXPECT_EQ(open_image(path("small.png"), 40 * 30).width(), 40);
    EXPECT_THROW((void)open_image(path("small.png"), 40 * 30 - 1), ImageTooLargeError);
    // With no limit the huge PNG is allowed to try decoding, and it then fails as an ordinary
    // decode error because its data is missing.
    EXPECT_THROW((void)open_image(path("huge.png")), ImageError);
}

TEST_F(CodecsTest, AFileThatBreaksOffIsNotDecodedAsABlankPicture) {
    Image picture(120, 90, Mode::RGB, {30, 60, 200, 255});
    for (int y = 0; y < 90; ++y) {
        // A gradient gives every codec varied data, so a truncation point falls inside real image
        // data rather than in padding.
        for (int x = 0; x < 120; ++x) picture.set_pixel(x, y, {static_cast<std::uint8_t>(x * 2), static_cast<std::uint8_t>(y * 2), 90, 255});
    }
    for (const char* name : {"cut.gif", "cut.jpg", "cut.png"}) {
        SCOPED_TRACE(name);
        save_image(picture, path(name));
        const std::string whole = tolvane::testing::read_file(folder_ / name);
        // The whole file has to decode first, so the later failure can only come from the
        // truncation.
        ASSERT_NO_THROW((void)open_image(path(name)));
        // Keeps the first 60% of the bytes; for example, a 10,000-byte file is cut to 6,000.
        tolvane::testing::write_file(folder_ / name, whole.substr(0, whole.size() * 6 / 10));
        try {
            (void)open_image(path(name));
            FAIL() << "no error";
        } catch (const ImageError& error) {
            // The message is compared in full, including the path, so the wording is part of what
            // is tested.
            EXPECT_EQ(std::string(error.what()), "The image file cannot be decoded: " + path(name));
        }
    }
    // Bytes after a JPEG's end, as some cameras append, do not make it broken.
    save_image(picture, path("tail.jpg"));
    tolvane::testing::write_file(folder_ / "tail.jpg", tolvane::testing::read_file(folder_ / "tail.jpg") + "trailer");
    EXPECT_EQ(open_image(path("tail.jpg")).width(), 120);
}

}  // namespace
}  // namespace tolvane::platform::imaging

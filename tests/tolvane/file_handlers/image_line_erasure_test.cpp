/*
 * Checks the line eraser: overlapping_groups joins line boxes that overlap with positive area into
 * groups, kept in order, and erase_lines, run on rendered text, must give the same pixels and
 * colours whether it reads from a separate reference or from the picture itself, and whether it
 * uses one thread or several. The tests also check that a line read twice is erased once, and that
 * unwanted lines are skipped, while the check callback runs twice for each wanted line.
 */
#include "tolvane/file_handlers/image_line_erasure.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "support/data_dir.h"
#include "support/text_images.h"

namespace detail = tolvane::file_handlers::detail;
using detail::PixelBox;
using tolvane::file_handlers::OCRLine;
using namespace tolvane::testing;

namespace {

// Box 0 meets box 2 on x 8–10, y 5–10; box 2 meets box 3 on x 25–30, y 8–15; box 3 meets box 1 on
// x 50–52, y 8–10, so the chain is one group. Boxes that share only an edge, and zero-width boxes,
// meet nothing; groups come in order of their first member.
TEST(ImageLineErasure, LinesWhoseBoxesMeetFormOneGroupInTheirOrder) {
    using Groups = std::vector<std::vector<std::size_t>>;
    struct Case {
        const char* name;
        std::vector<PixelBox> boxes;
        Groups groups;
    } cases[] = {
        {"apart", {{0, 0, 10, 10}, {20, 0, 30, 10}}, {{0}, {1}}},
        {"edges touching only", {{0, 0, 10, 10}, {10, 0, 20, 10}, {0, 10, 10, 20}}, {{0}, {1}, {2}}},
        {"a chain", {{0, 0, 10, 10}, {50, 0, 60, 10}, {8, 5, 30, 15}, {25, 8, 52, 20}}, {{0, 1, 2, 3}}},
        {"two pairs",
         {{0, 0, 10, 10}, {100, 0, 110, 10}, {5, 5, 15, 15}, {105, 5, 115, 15}},
         {{0, 2}, {1, 3}}},
        {"an empty box meets nothing", {{0, 0, 10, 10}, {5, 5, 5, 9}}, {{0}, {1}}},
    };
    for (const Case& c : cases) EXPECT_EQ(detail::overlapping_groups(c.boxes), c.groups) << c.name;
}

TEST(ImageLineErasure, ErasingOnTheReferenceItselfOrOnManyThreadsChangesNothing) {
    // Paragraph lines whose erase boxes meet, a label apart, and one line read twice.
    const ScopedDataDir data;
    TextScene scene;
    scene.width = 900;
    scene.height = 260;
    scene.texts = {
        {"The quick brown fox", 20, 60, 36}, {"jumps over the dog", 20, 104, 36}, {"Settings", 600, 200, 36}};
    const std::vector<InkBox> ink = render_text_scene(scene, data.path() / "lines.png");
    cv::Mat picture;
    // imread gives BGR; erase_lines works on RGBA here.
    cv::cvtColor(cv::imread((data.path() / "lines.png").string()), picture, cv::COLOR_BGR2RGBA);

    std::vector<OCRLine> lines;
    for (const InkBox& box : ink) {
        OCRLine line;
        line.text = "something else";
        line.source_text = box.text;
        // The ink boxes are widened by 2 pixels at the sides and 6 above and below, so the two
        // paragraph lines, 44 pixels apart, have erase boxes that meet.
        line.x0 = box.x0 - 2;
        line.top = box.top - 6;
        line.x1 = box.x1 + 2;
        line.bottom = box.bottom + 6;
        lines.push_back(line);
    }
    // A second copy of "Settings", the line read twice.
    lines.push_back(lines[2]);
    const std::vector<bool> wanted{true, true, true, true};

    const cv::Mat reference = picture.clone();
    cv::Mat apart = picture.clone();
    // The reference-apart result at scale 1.0 on one thread, against which every other run is
    // compared.
    const auto colours = tolvane::file_handlers::erase_lines(apart, reference, lines, wanted, 1.0, 1);
    for (const int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        cv::Mat itself = picture.clone();
        EXPECT_EQ(tolvane::file_handlers::erase_lines(itself, itself, lines, wanted, 1.0, threads), colours);
        EXPECT_EQ(cv::norm(itself, apart, cv::NORM_INF), 0);
    }
    EXPECT_GT(cv::norm(apart, picture, cv::NORM_INF), 100) << "the glyphs are gone";
    cv::Mat once = picture.clone();
    tolvane::file_handlers::erase_lines(once, reference, {lines.begin(), lines.end() - 1}, wanted, 1.0, 2);
    EXPECT_EQ(cv::norm(once, apart, cv::NORM_INF), 0) << "a line read twice is erased once";

    int checks = 0;
    cv::Mat skipped = picture.clone();
    const auto some =
        tolvane::file_handlers::erase_lines(skipped, skipped, lines, {false, true}, 1.0, 3, [&] { ++checks; });
    EXPECT_FALSE(some[0].has_value());
    EXPECT_TRUE(some[1].has_value());
    EXPECT_FALSE(some[2].has_value());
    EXPECT_EQ(checks, 2) << "each wanted line is checked before it is found and before it is erased";
}

}  // namespace

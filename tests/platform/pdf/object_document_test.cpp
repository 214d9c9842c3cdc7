// The PDF object layer: opening, page geometry, copying pages and drawing one page over another.

#include "platform/pdf/object_document.h"

#include <gtest/gtest.h>

// Sets how QPDF's headers expose their PointerHolder type; it only takes effect when defined
// before the first QPDF include.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>

#include "platform/pdf/canvas.h"
#include "platform/pdf/font_registry.h"
#include "platform/pdf/text_document.h"
#include "support/data_dir.h"
#include "support/pdf_documents.h"

namespace tolvane::platform::pdf {
namespace {

namespace fs = std::filesystem;
using tolvane::testing::drawn_slide_image;
using tolvane::testing::DrawnImage;
using tolvane::testing::held_objects;
using tolvane::testing::HeldObjects;
using tolvane::testing::SLIDE_FORM_BOX;
using tolvane::testing::SLIDE_IMAGE_BOX;

// Each test works in its own temporary folder, which is removed with its contents afterwards;
// file() names a path inside it.
class ObjectDocumentTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = tolvane::testing::make_temp_folder("tolvane-pdf-objects-"); }
    void TearDown() override { fs::remove_all(folder_); }
    std::string file(const std::string& name) const { return (folder_ / name).string(); }
    fs::path folder_;
};

TEST_F(ObjectDocumentTest, GeometryFollowsTheExtractorsReadingOfBoxAndRotation) {
    struct Case {
        std::array<double, 4> media;
        std::optional<std::array<double, 4>> crop;
        int rotate;
        PageGeometry expected;
    };
    // Expected readings: rotation -90 becomes 270, 450 becomes 90 and 45 becomes 0; crop corners
    // are put in order and clipped to the media box, as x -20 becomes 0 in the fourth case.
    const Case cases[] = {
        {{0, 0, 595, 842}, std::nullopt, 0, {0, 0, 595, 842, 0}},
        {{100, 200, 695, 1042}, std::nullopt, -90, {100, 200, 695, 1042, 270}},
        // Corners in any order; taller than the media box, so its height is the media box's.
        {{0, 0, 595, 842}, std::array<double, 4>{500, 900, -20, 50}, 450, {0, 0, 500, 842, 90}},
        {{0, 0, 595, 842}, std::array<double, 4>{-20, 50, 500, 800}, 180, {0, 50, 500, 800, 180}},
        {{0, 0, 595, 842}, std::nullopt, 45, {0, 0, 595, 842, 0}},  // not a quarter turn
    };
    std::vector<tolvane::testing::RawPdfPage> pages;
    // Every page has empty content; only the boxes and the rotation differ.
    for (const Case& c : cases) pages.push_back({"", "", "", c.media, c.crop, c.rotate});
    tolvane::testing::write_raw_pdf(file("boxes.pdf"), pages);

    const ObjectDocument document = ObjectDocument::open(file("boxes.pdf"));
    // The extractor opens the same file so each page's geometry can be checked against the size it
    // reports.
    const TextDocument text = TextDocument::open(file("boxes.pdf"));
    ASSERT_EQ(document.page_count(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const PageGeometry g = document.page_geometry(i);
        const PageGeometry& e = cases[i].expected;
        EXPECT_EQ(std::tie(g.x0, g.y0, g.x1, g.y1, g.rotation), std::tie(e.x0, e.y0, e.x1, e.y1, e.rotation));
        // The extractor's page size is the box turned as displayed.
        const bool turned = g.rotation == 90 || g.rotation == 270;
        // For a quarter turn the displayed width is the box height, e.g. the second page gives
        // 1042 - 200 = 842.
        EXPECT_DOUBLE_EQ(text.page_size(i).width, turned ? g.y1 - g.y0 : g.x1 - g.x0);
    }
}

TEST_F(ObjectDocumentTest, TheDisplayMatrixTakesTheDisplayedCornersToTheBoxCorners) {
    // Box 100..400 x 200..700; the displayed lower-left corner of each rotation and where it lies.
    struct Case {
        int rotation;
        std::array<double, 2> lower_left;   // of the displayed page, in user space
        std::array<double, 2> lower_right;  // likewise
    };
    const Case cases[] = {
        {0, {100, 200}, {400, 200}},
        {90, {400, 200}, {400, 700}},
        {180, {400, 700}, {100, 700}},
        {270, {100, 700}, {100, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        const PdfMatrix m = display_to_user_matrix({100, 200, 400, 700, c.rotation});
        // The displayed width is the box's 300 for 0 and 180, and its 500-high side when turned a
        // quarter.
        const double width = (c.rotation % 180 == 0) ? 300 : 500;
        const auto map = [&m](double x, double y) {
            // Applies the matrix as PDF does: [a b c d e f] takes (x, y) to (a x + c y + e, b x +
            // d y + f).
            return std::array<double, 2>{m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
        };
        // E.g. at 90 the displayed origin is the box's lower right (400, 200), and the displayed
        // bottom edge climbs the right side to (400, 700).
        EXPECT_EQ(map(0, 0), c.lower_left);
        EXPECT_EQ(map(width, 0), c.lower_right);
    }
}

TEST_F(ObjectDocumentTest, ACopiedPageTakesItsInheritedAttributesAlong) {
    tolvane::testing::write_raw_pdf(
        file("two.pdf"), {{"BT /F1 12 Tf 72 700 Td (One) Tj ET"}, {"BT /F1 12 Tf 72 700 Td (Two) Tj ET"}});
    {
        // Boxes, rotation and resources moved up to the page tree, where pages inherit them.
        QPDF pdf;
        pdf.processFile(file("two.pdf").c_str());
        // Moves /MediaBox and /Resources from the first page to the /Pages root and deletes them
        // from both pages, so each page only inherits them; /Rotate 90 exists only on the root.
        QPDFObjectHandle root = pdf.getRoot().getKey("/Pages");
        QPDFObjectHandle first = pdf.getAllPages()[0];
        for (const char* key : {"/MediaBox", "/Resources"}) {
            root.replaceKey(key, first.getKey(key));
            for (QPDFObjectHandle page : pdf.getAllPages()) page.removeKey(key);
        }
        root.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
        // The writer keeps the name's pointer until it has written.
        const std::string path = file("inherited.pdf");
        QPDFWriter writer(pdf, path.c_str());
        writer.write();
    }
    // Reopened only after the QPDF objects above are out of scope and the write has finished.
    const ObjectDocument source = ObjectDocument::open(file("inherited.pdf"));
    ObjectDocument single = ObjectDocument::create();
    // Copies the second page alone; its rotation and its /Resources come only from the page tree,
    // so the checks below expect inherited values to have come along.
    single.add_page_from(source, 1);
    single.write(file("single.pdf"));

    const ObjectDocument copied = ObjectDocument::open(file("single.pdf"));
    ASSERT_EQ(copied.page_count(), 1);
    EXPECT_EQ(copied.page_geometry(0).rotation, 90);
    std::string text;
    for (const TextChar& c : TextDocument::open(file("single.pdf")).page_chars(0)) text += c.text;
    EXPECT_EQ(text, "Two");
}

TEST_F(ObjectDocumentTest, APageDrawnOverAnotherIgnoresItsUnbalancedGraphicsState) {
    {
        PdfCanvas canvas(file("overlay.pdf"), 595, 842);
        canvas.draw_text({STANDARD_FONT, 12, 100, 700, 100, "Over"});
        canvas.save();
    }
    // Pushes never popped and pops with nothing to pop, each leaving a scale behind.
    tolvane::testing::write_raw_pdf(file("pages.pdf"), {{"q 3 0 0 3 0 0 cm"}, {"Q Q 2 0 0 2 0 0 cm"}});
    ObjectDocument pages = ObjectDocument::open(file("pages.pdf"));
    const ObjectDocument overlay = ObjectDocument::open(file("overlay.pdf"));
    for (int i = 0; i < 2; ++i)
        pages.draw_page_over(i, overlay, 0, display_to_user_matrix(pages.page_geometry(i)));
    pages.write(file("merged.pdf"));

    const TextDocument merged = TextDocument::open(file("merged.pdf"));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::vector<TextChar> chars = merged.page_chars(i);
        // Four characters at x 100 and size 12 show that no leftover scale reached the overlay;
        // page 0's leaked 3 would put x0 at 300 and the size at 36.
        ASSERT_EQ(chars.size(), 4u);
        EXPECT_NEAR(chars[0].x0, 100, 0.01);
        EXPECT_NEAR(chars[0].size, 12, 0.01);
    }
}

// Joins the extracted characters of one page, opening the file anew on each call.
std::string page_text(const std::string& path, int page) {
    std::string text;
    for (const TextChar& c : TextDocument::open(path).page_chars(page)) text += c.text;
    return text;
}

TEST_F(ObjectDocumentTest, APageCopiedAloneTakesAlongOnlyWhatItDrawsWith) {
    tolvane::testing::write_slide_deck_pdf(file("deck.pdf"), 4, 3);
    {
        // Page 2 also draws a form whose data cannot be decoded: what it draws with is unknown.
        QPDF pdf;
        pdf.processFile(file("deck.pdf").c_str());
        // Plain text under /FlateDecode cannot be inflated, so the form's content cannot be
        // parsed.
        QPDFObjectHandle broken = pdf.newStream("no deflated data");
        broken.replaceDict(QPDFObjectHandle::parse(
            "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Filter /FlateDecode >>"));
        QPDFObjectHandle page = pdf.getAllPages()[2];
        page.getKey("/Resources").getKey("/XObject").replaceKey("/Fm1", broken);
        // Appends a stream invoking /Fm1 after page 2's existing content; false means append, not
        // prepend.
        QPDFPageObjectHelper(page).addPageContents(pdf.newStream("/Fm1 Do"), false);
        const std::string path = file("deck_broken_form.pdf");
        QPDFWriter writer(pdf, path.c_str());
        writer.write();
    }
    ObjectDocument source = ObjectDocument::open(file("deck_broken_form.pdf"));
    struct Case {
        // Counted in the written one-page file, after pruning.
        int images;  // images of the page's file
        DrawnImage image;
        bool form_image_shown;
    };
    const Case cases[] = {
        {2, {true, true}, true},    // image 0, and image 3 through the form that has no resources
        {1, {true, false}, false},  // image 1
        {4, {true, true}, false},   // image 2, and everything for the form that cannot be read
        {1, {true, true}, false},   // image 0 again
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Prunes page i in the source just before copying it, so the copy holds only what that
        // page draws with; page 2 keeps all four images because its form cannot be read.
        source.keep_only_used_resources(i);
        ObjectDocument single = ObjectDocument::create();
        single.add_page_from(source, i);
        const std::string path = file("single" + std::to_string(i) + ".pdf");
        single.write(path);
        EXPECT_EQ(held_objects(path).images, cases[i].images);
        EXPECT_EQ(drawn_slide_image(path, 0, SLIDE_IMAGE_BOX), cases[i].image);
        EXPECT_EQ(drawn_slide_image(path, 0, SLIDE_FORM_BOX).shown, cases[i].form_image_shown);
        EXPECT_EQ(page_text(path, 0), "Slide" + std::to_string(i));
    }
    // Page 1's box in the shared colour space, dark blue.
    EXPECT_GT(tolvane::testing::dark_share(file("single1.pdf"), 0, 55, 445, 145, 485), 0.9);
    // The source's pages still draw all they drew.
    source.write(file("pruned.pdf"));
    // Pruning each page in turn took nothing from any other page: page 0 still shows its form
    // image and page 3 its image.
    EXPECT_TRUE(drawn_slide_image(file("pruned.pdf"), 0, SLIDE_FORM_BOX).shown);
    EXPECT_EQ(drawn_slide_image(file("pruned.pdf"), 3, SLIDE_IMAGE_BOX), (DrawnImage{true, true}));
}

TEST_F(ObjectDocumentTest, JoinedPageFilesHoldWhatTheirCopiesBroughtAlikeOnce) {
    // Slides drawing images with soft masks, and text pages drawing in one embedded font.
    tolvane::testing::write_slide_deck_pdf(file("deck.pdf"), 6, 3);
    tolvane::testing::write_text_pdf(
        file("text.pdf"),
        {{595, 842, {{"One", 72, 100}}}, {595, 842, {{"Two", 72, 100}}}, {595, 842, {{"Three", 72, 100}}}});
    // Every page of both sources is pruned and written as its own one-page file before any
    // joining.
    std::vector<std::string> page_files;
    for (const char* name : {"deck.pdf", "text.pdf"}) {
        ObjectDocument source = ObjectDocument::open(file(name));
        for (int i = 0; i < source.page_count(); ++i) {
            source.keep_only_used_resources(i);
            ObjectDocument single = ObjectDocument::create();
            single.add_page_from(source, i);
            page_files.push_back(file(name + std::string("_page") + std::to_string(i) + ".pdf"));
            single.write(page_files.back());
        }
    }
    ObjectDocument joined = ObjectDocument::create();
    for (const std::string& path : page_files) {
        // Identical objects brought by separate copies are expected once in the result: nine
        // pages, but four images, one mask and one font program.
        joined.add_page_sharing_objects(ObjectDocument::open(path), 0);
        fs::remove(path);  // the copy took the page's data along
    }
    joined.write(file("joined.pdf"));

    const std::string output = file("joined.pdf");
    const HeldObjects held = held_objects(output);
    EXPECT_EQ(held.images, 4);  // the slides' three and the form's
    EXPECT_EQ(held.masks, 1);   // all alike
    EXPECT_EQ(held.font_programs, 1);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(drawn_slide_image(output, i, SLIDE_IMAGE_BOX), (DrawnImage{true, i % 3 != 1}));
        EXPECT_EQ(page_text(output, i), "Slide" + std::to_string(i));
    }
    EXPECT_TRUE(drawn_slide_image(output, 0, SLIDE_FORM_BOX).shown);
    // The three text pages follow the six slides, in the order their files were added.
    EXPECT_EQ(page_text(output, 6) + page_text(output, 7) + page_text(output, 8), "OneTwoThree");
}

TEST_F(ObjectDocumentTest, FilesThatAreNoReadablePdfFailToOpen) {
    tolvane::testing::write_file(file("noise.pdf"), "this is no PDF");
    tolvane::testing::write_raw_pdf(file("plain.pdf"), {{""}});
    // A minimal page encrypted with a password that open is never given.
    tolvane::testing::write_encrypted_pdf(file("plain.pdf"), file("locked.pdf"), "secret");
    for (const char* name : {"noise.pdf", "locked.pdf", "missing.pdf"}) {
        SCOPED_TRACE(name);
        // Garbage bytes, a locked file and an absent path all surface as PdfOpenError.
        EXPECT_THROW(ObjectDocument::open(file(name)), PdfOpenError);
    }
}

}  // namespace
}  // namespace tolvane::platform::pdf

// Writes the generated part of the seed corpora: the inputs that are binary or are best made by
// the same builders as the tests (model files, Office packages in both input forms, PDF files).
// Usage: fuzz_write_seeds <folder>; each harness's seeds land in <folder>/<harness>/.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "support/data_dir.h"
#include "support/model_inputs.h"
#include "support/office_documents.h"
#include "support/office_input.h"
#include "support/pdf_catalog_documents.h"
#include "support/pdf_documents.h"

namespace {

using namespace tolvane;
using namespace tolvane::testing;
namespace fs = std::filesystem;

// The folder named on the command line. main sets it before any seed function runs, and every seed
// path is built under it.
fs::path g_root;

// Stores one seed as g_root/harness/name. model_seeds calls this without creating any folder
// first.
void seed(const std::string& harness, const std::string& name, const std::string& bytes) {
    write_file(g_root / harness / name, bytes);
}

// Builds the small model once per variant and seeds three harnesses from it. The weights go to
// model_binary and whichever vocabulary file the variant produced goes to model_vocabulary.
// Separately, model_config gets one config per model family.
void model_seeds() {
    // A seed name paired with the writer options it stands for. The name becomes the seed's file
    // name, and vocabulary seeds add the vocabulary's extension to it.
    struct Variant {
        const char* name;
        ModelFolderOptions options;
    };
    // Fields left out keep the ModelFolderOptions defaults, so "float32-v6" is the default model.
    // Designated initializers must follow the struct's field order.
    const Variant variants[] = {
        {"float32-v6", {}},
        {"int8-v6", {.weight_dtype = DataType::INT8}},
        {"int8-float16-v6", {.weight_dtype = DataType::INT8, .other_dtype = DataType::FLOAT16}},
        {"int16-v5", {.weight_dtype = DataType::INT16, .binary_version = 5}},
        {"float32-v3-text-vocabulary",
         {.binary_version = 3, .model_revision = 1, .alias_equal_tensors = false, .json_vocabulary = false}},
    };
    for (const auto& variant : variants) {
        // The result maps file names to bytes. at() throws std::out_of_range if model.bin is
        // absent, and main then reports that and exits with 1.
        const auto files = fuzzing::small_model_files(variant.options);
        seed("model_binary", variant.name, files.at("model.bin"));
        // A variant writes either a JSON or a text vocabulary, so each form is checked and only
        // the file that exists is seeded. For example, float32-v6 with a JSON vocabulary yields
        // model_vocabulary/float32-v6.json.
        if (files.count("shared_vocabulary.json")) {
            seed("model_vocabulary", std::string(variant.name) + ".json", files.at("shared_vocabulary.json"));
        }
        if (files.count("shared_vocabulary.txt")) {
            seed("model_vocabulary", std::string(variant.name) + ".txt", files.at("shared_vocabulary.txt"));
        }
    }
    // The family configs do not depend on the variants, so each is written once, indented by two
    // spaces.
    seed("model_config", "marian.json", family_config(ModelFamily::MARIAN).dump(2));
    seed("model_config", "m2m100.json", family_config(ModelFamily::M2M100).dump(2));
}

// Writes one package in both forms that run_office_handler accepts. One is the archive itself as
// name.zip; the other is name.parts, a text listing of the parts read back out of that archive.
void office_seed(const std::string& harness, const std::string& name, const OfficePackage& package) {
    const fs::path archive = g_root / harness / (name + ".zip");
    // The harness folder must exist before package.write is given the full archive path.
    fs::create_directories(archive.parent_path());
    package.write(archive);
    std::vector<std::pair<std::string, std::string>> parts;
    // The parts are read from the written archive rather than the package, so the listing holds
    // exactly the entries in the order read_zip returns them.
    for (auto& entry : read_zip(archive)) parts.emplace_back(entry.name, entry.data);
    // part_listing writes each part as a "=== name" line followed by its body, the form
    // parse_part_listing reads back.
    seed(harness, name + ".parts", fuzzing::part_listing(parts));
}

// Writes one package for each Office harness. Each one packs many constructs that the readers
// treat specially into a few parts, so mutations start from all of them.
void office_seeds() {
    // The body holds plain runs, a table cell, a hyperlink with a tab and a break, and inserted
    // and deleted text. It also has a simple field and a complex field whose begin and separate
    // are in one paragraph and whose end is in the next.
    OfficePackage docx = OfficePackage::docx(
        docx_paragraph({"Hello ", "world, see www.example.com"}) +
        "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>Cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>" +
        "<w:p><w:hyperlink r:id=\"rId9\"><w:r><w:t xml:space=\"preserve\">Link text "
        "</w:t></w:r></w:hyperlink>"
        "<w:r><w:tab/><w:t>after a tab</w:t><w:br/></w:r></w:p>" +
        // Words that belong to links, fields and tracked changes, and a field
        // that ends in the next paragraph.
        "<w:p><w:ins w:id=\"1\"><w:r><w:t>New </w:t></w:r></w:ins><w:r><w:t>see "
        "</w:t></w:r><w:fldSimple w:instr=\"REF a\"><w:r><w:t>Figure</w:t></w:r>"
        "</w:fldSimple><w:del w:id=\"2\"><w:r><w:delText>old</w:delText></w:r></w:del>"
        "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText>HYPERLINK "
        "x</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
        "<w:r><w:t>shown</w:t></w:r></w:p><w:p><w:r><w:t>still shown</w:t></w:r><w:r>"
        "<w:fldChar w:fldCharType=\"end\"/></w:r><w:r><w:t> after</w:t></w:r></w:p>" +
        // Items that stand between words: a note mark, a bookmark, a hyphen, a
        // comment range and a field without a stored result.
        "<w:p><w:r><w:t>Mark</w:t></w:r><w:r><w:footnoteReference w:id=\"1\"/></w:r>"
        "<w:bookmarkStart w:id=\"0\" w:name=\"b\"/><w:r><w:t xml:space=\"preserve\"> two "
        "words</w:t></w:r><w:bookmarkEnd w:id=\"0\"/><w:r><w:t>well</w:t><w:noBreakHyphen/>"
        "<w:t>known</w:t></w:r><w:commentRangeStart w:id=\"3\"/><w:r><w:t>noted</w:t></w:r>"
        "<w:commentRangeEnd w:id=\"3\"/><w:fldSimple w:instr=\"PAGE\"/><w:r><w:t xml:space="
        "\"preserve\"> end</w:t></w:r></w:p>");
    // Both extra parts are built with docx_header. The footnotes part passes "footnotes" as a
    // second argument.
    docx.set("word/header1.xml", docx_header(docx_paragraph({"Header"})));
    docx.set("word/footnotes.xml", docx_header(docx_paragraph({"Footnote"}), "footnotes"));
    // Produces docx/document.zip and docx/document.parts.
    office_seed("docx", "document", docx);

    // Two text shapes, ids 2 and 3. The second holds plain paragraphs, a hyperlinked run between
    // plain runs, and a slide-number field between runs.
    office_seed(
        "pptx", "slides",
        OfficePackage::pptx(
            {pptx_text_shape(2, pptx_paragraph({"Title ", "of the slide"})),
             pptx_text_shape(3, pptx_paragraph({"Second slide"}) + pptx_paragraph({"Another paragraph"}) +
                                    "<a:p><a:r><a:t>Visit </a:t></a:r><a:r><a:rPr>"
                                    "<a:hlinkClick r:id=\"rId2\"/></a:rPr><a:t>our "
                                    "site</a:t></a:r><a:r><a:t> now</a:t></a:r></a:p>" +
                                    "<a:p><a:r><a:t>Slide </a:t></a:r><a:fld id=\"{1}\" type=\"slidenum\">"
                                    "<a:t>2</a:t></a:fld><a:r><a:t> of ten</a:t></a:r></a:p>")}));

    // A1 and B1 are shared-string cells with indexes 0 and 1 into the second list, C1 is an inline
    // string and D1 a plain number.
    OfficePackage xlsx = OfficePackage::xlsx(
        {"<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
         "<c r=\"C1\" t=\"inlineStr\"><is><t>Inline</t></is></c><c r=\"D1\"><v>42</v></c></row>"},
        {"<t>Quarterly report</t>",
         "<r><rPr><b/></rPr><t xml:space=\"preserve\">Bold </t></r><r><t>run</t></r>"});
    // The title uses the &apos; and &quot; entities, so the chart reader's unescaping gets
    // exercised.
    xlsx.set("xl/charts/chart1.xml",
             chart_part("<a:p><a:r><a:t>Chart&apos;s &quot;title&quot;</a:t></a:r></a:p>"));
    // A table headed by the two shared strings, and formulas that name its columns.
    xlsx.set("xl/worksheets/_rels/sheet1.xml.rels",
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
             "relationships/table\" Target=\"../tables/table1.xml\"/></Relationships>");
    // The column names equal the text of the two shared strings, "Quarterly report" and "Bold"
    // plus "run". That lets the structured references in this formula and in the workbook's
    // defined name refer to real columns.
    xlsx.set("xl/tables/table1.xml",
             "<table xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" id=\"1\" name=\"T\" "
             "displayName=\"T\" ref=\"A1:B2\"><tableColumns count=\"2\"><tableColumn id=\"1\" "
             "name=\"Quarterly report\"><calculatedColumnFormula>T[[#This Row],[Bold "
             "run]]</calculatedColumnFormula>"
             "</tableColumn><tableColumn id=\"2\" name=\"Bold run\"/></tableColumns></table>");
    // Replaces the generated workbook part with one that also defines a name built from
    // whole-column and this-row table references.
    xlsx.set("xl/workbook.xml",
             "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
             "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet "
             "name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets><definedNames><definedName "
             "name=\"n\">SUM(T[Bold run])+T[@[Quarterly report]]</definedName></definedNames></workbook>");
    // Produces xlsx/workbook.zip and xlsx/workbook.parts.
    office_seed("xlsx", "workbook", xlsx);
}

// A PDF written by hand, uncompressed, so that mutations reach its objects and operators. The
// objects are numbered from 1 in order; the first is the catalog.
std::string hand_written_pdf(const std::vector<std::string>& objects) {
    // Objects are appended one after another, and the cross-reference table and trailer follow
    // them.
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before appending, because an xref entry must point at the start of
        // that object's "N 0 obj" line.
        offsets.push_back(pdf.size());
        // Object numbers are the index plus 1, so a reference such as 2 0 R in a caller's string
        // names the second entry.
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // startxref must give the byte position of the xref keyword, which is the text's length at
    // this point.
    const std::size_t xref = pdf.size();
    // The subsection covers object 0 through n, and entry 0 is the head of the free list. For
    // three objects the header reads "0 4".
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        // Each entry is exactly 20 bytes: a ten-digit offset, a space, a five-digit generation, a
        // space, n, a space and a newline. 24 leaves room for snprintf's terminating NUL.
        char line[24];
        // %010zu pads with zeros, so an object at byte 9 is written as 0000000009.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    // /Size counts entry 0 as well, and /Root 1 0 R is why the first object must be the catalog.
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// /Length is the byte count of data alone; the newline before endstream is not counted. For data
// "BT ET" it is 5.
std::string stream_object(const std::string& dictionary_entries, const std::string& data) {
    return "<< " + dictionary_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// Five objects: the catalog, a page tree, one Letter-sized page, its content stream, and a
// standard Helvetica font that the page calls F1.
std::string plain_pdf() {
    return hand_written_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        stream_object("", "BT /F1 12 Tf 72 712 Td (Hello world) Tj 0 -16 Td (Second line) Tj ET"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
}

// A turned page with every kind of text operator, a form XObject that draws itself again, and a
// filled-in text field whose appearance shows its value.
std::string form_and_field_pdf() {
    // Form XObject 6 lists itself as Fm0 in its own resources, so following its Do leads back to
    // object 6. Object 7 is both the form's only field and the page's widget annotation, and
    // object 8 is its normal appearance. The content stream uses Tj, TJ, T*, ' and ".
    return hand_written_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R] /DR << /Font << /F1 5 0 R >> >> >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [10 10 600 780] /Rotate 90 "
        "/Contents 4 0 R /Annots [7 0 R] /Resources << /Font << /F1 5 0 R >> /XObject << /Fm0 6 0 R >> >> >>",
        stream_object("", "q BT /F1 12 Tf 72 712 Td (Shown) Tj [(Kerned) -120 (run)] TJ T* (Next) ' "
                          "2 1 (Spaced) \" ET Q /Fm0 Do"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        stream_object("/Type /XObject /Subtype /Form /BBox [0 0 200 50] "
                      "/Resources << /Font << /F1 5 0 R >> /XObject << /Fm0 6 0 R >> >>",
                      "BT /F1 10 Tf 5 20 Td (In the form) Tj ET"),
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Filled in) /Rect [72 600 272 620] "
        "/P 3 0 R /AP << /N 8 0 R >> >>",
        stream_object("/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /F1 5 0 R >> >>",
                      "/Tx BMC BT /F1 10 Tf 2 6 Td (Filled in) Tj ET EMC"),
    });
}

// plain.pdf is written directly. The other two come from writers that take a file path, so the
// folder is created for them first.
void pdf_seeds() {
    seed("pdf", "plain.pdf", plain_pdf());
    PdfTestPage page;
    // Three runs, the second also naming a font and a colour triple.
    page.runs = {{"Quarterly report", 72, 100, 18},
                 {"Revenue grew in every region.", 72, 130, 11, "NotoSans-Medium", {0.2, 0.2, 0.6}},
                 {"2024-01-31", 400, 130, 11}};
    // A second page of 200 by 100 with one run, so the file has pages of two sizes.
    PdfTestPage rotated_small;
    rotated_small.width = 200;
    rotated_small.height = 100;
    rotated_small.runs = {{"Small page", 10, 40, 9}};
    fs::create_directories(g_root / "pdf");
    write_text_pdf(g_root / "pdf" / "drawn.pdf", {page, rotated_small});
    // encrypted.pdf is derived from drawn.pdf with a password, so it has to follow the write
    // above.
    write_encrypted_pdf(g_root / "pdf" / "drawn.pdf", g_root / "pdf" / "encrypted.pdf", "secret");
}

// Seeds the object-level harness with both hand-written files and with files from the test
// writers, each covering another part of a PDF's catalog and pages.
void pdf_object_seeds() {
    seed("pdf_object", "plain.pdf", plain_pdf());
    seed("pdf_object", "form-and-field.pdf", form_and_field_pdf());
    RawPdfPage stamped;
    stamped.content = "BT /F1 12 Tf 72 700 Td (Stamped page) Tj ET /Fm0 Do";
    stamped.form_content = "BT /F1 9 Tf 0 0 Td (Form text) Tj ET";
    stamped.annotation_content = "BT /F1 9 Tf 2 2 Td (Stamp) Tj ET";
    stamped.media_box = {50, 50, 350, 250};
    stamped.rotate = 270;
    // field starts as a copy of stamped and differs only in its annotation being a field and in
    // having no rotation.
    RawPdfPage field = stamped;
    field.annotation_is_field = true;
    field.rotate = 0;
    fs::create_directories(g_root / "pdf_object");
    // compressed.pdf holds both pages, stamped first.
    write_raw_pdf(g_root / "pdf_object" / "compressed.pdf", {stamped, field});
    // Outline, named destinations, links, page labels: the parts the joined output takes over.
    const PdfTestPage text_page{300, 200, {{"Chapter", 20, 40, 12}}};
    // Three identical pages give the outline, destinations and links several targets.
    write_navigation_pdf(g_root / "pdf_object" / "navigation.pdf", {text_page, text_page, text_page});
    // A form, layers, a catalog with a missing object, a structure tree: the rest of the catalog.
    write_form_pdf(g_root / "pdf_object" / "form.pdf");
    write_layered_pdf(g_root / "pdf_object" / "layers.pdf");
    write_layered_text_pdf(g_root / "pdf_object" / "layered_text.pdf");
    write_catalog_pdf(g_root / "pdf_object" / "catalog.pdf");
    write_tagged_pdf(g_root / "pdf_object" / "tagged.pdf");
}

// A small picture with a line of text, in each format the queue takes that the library writes;
// GIF, which it cannot write, as the smallest valid file by hand.
void image_seeds() {
    // 40 rows by 160 columns of 8-bit BGR, all white.
    cv::Mat picture(40, 160, CV_8UC3, cv::Scalar(255, 255, 255));
    // Dark text with its baseline starting at (6, 28), scale 0.8 and thickness 2.
    cv::putText(picture, "Hello 42", {6, 28}, cv::FONT_HERSHEY_SIMPLEX, 0.8, cv::Scalar(20, 20, 20), 2);
    fs::create_directories(g_root / "image");
    for (const char* name : {"text.png", "text.jpg", "text.bmp", "text.tif", "text.webp"}) {
        // imwrite returns false when the OpenCV build has no encoder for an extension. Throwing
        // here stops the run instead of quietly leaving that format out.
        if (!cv::imwrite((g_root / "image" / name).string(), picture)) {
            throw std::runtime_error(std::string("cannot write the seed ") + name);
        }
    }
    cv::Mat grey;
    cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
    // A single-channel copy, so the readers also get an image without colour channels.
    cv::imwrite((g_root / "image" / "grey.png").string(), grey);
    static constexpr unsigned char GIF[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                            0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04,
                                            0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                                            0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
    // The length constructor copies all sizeof GIF bytes, including zero bytes that would end a C
    // string.
    seed("image", "pixel.gif", std::string(reinterpret_cast<const char*>(GIF), sizeof GIF));
}

}  // namespace

// Exits with 2 on wrong usage, 1 when any writer throws, and 0 otherwise. The groups run in order
// and the first exception skips the rest, so seeds already written stay in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    // Set before any seed function runs, since all of them build their paths from it.
    g_root = argv[1];
    try {
        model_seeds();
        office_seeds();
        pdf_seeds();
        pdf_object_seeds();
        image_seeds();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fuzz_write_seeds: %s\n", error.what());
        return 1;
    }
    return 0;
}

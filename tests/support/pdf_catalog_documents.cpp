/*
 * Builds small PDF files for tests with QPDF, and reads or edits them through poppler to see what
 * a viewer would show. Each writer starts from an empty QPDF document, adds Helvetica-based pages
 * through new_page, attaches annotations, form fields, optional content, structure or catalog
 * entries, and saves through the shared write helper. viewer_form_fields and fill_text_field open
 * a file in poppler, walk each page's form-field mapping, and release each page, mapping and
 * document before returning or throwing. qpdf_check_problems runs the qpdf command-line check in
 * process and returns its report.
 */
#include "support/pdf_catalog_documents.h"

#include <poppler.h>

// The pointer holder of QPDF's current interface.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFJob.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace tolvane::testing {
namespace {

// Matches the 842 height of the MediaBox that new_page gives every page; draw_image uses it to
// turn top-down boxes into PDF's bottom-up coordinates.
constexpr double PAGE_HEIGHT = 842;

QPDFObjectHandle parsed(const std::string& text) {
    return QPDFObjectHandle::parse(text);
}

QPDFObjectHandle rectangle(double x0, double y0, double x1, double y1) {
    return QPDFObjectHandle::newFromRectangle({x0, y0, x1, y1});
}

// One indirect font object, so every page, form and appearance that names it as /F1 or /Helv
// shares the same object.
QPDFObjectHandle helvetica(QPDF& pdf) {
    return pdf.makeIndirectObject(
        parsed("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
               "/Encoding /WinAnsiEncoding >>"));
}

// A text line of the page in Helvetica, its baseline y from the bottom of the page.
std::string text_line(const std::string& text, double x, double y, double size = 12) {
    // std::to_string writes six decimals, so size 12 at (40, 705) gives "BT /F1 12.000000 Tf
    // 40.000000 705.000000 Td (...) Tj ET". The text goes into a literal string as given, so
    // callers must keep its parentheses and backslashes valid PDF.
    return "BT /F1 " + std::to_string(size) + " Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" +
           text + ") Tj ET\n";
}

// Appends the page at the end of the page tree and returns it as the document now holds it, so
// callers can add /Annots or /StructParents afterwards.
QPDFObjectHandle new_page(QPDF& pdf, const std::string& content, QPDFObjectHandle resources) {
    QPDFObjectHandle page = pdf.makeIndirectObject(parsed("<< /Type /Page /MediaBox [0 0 595 842] >>"));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", pdf.newStream(content));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    return pdf.getAllPages().back();
}

QPDFObjectHandle form_xobject(QPDF& pdf, const std::string& content, double width, double height,
                              QPDFObjectHandle font) {
    // The form's coordinates run from 0,0 to width,height, and its own resources name the given
    // font /F1, so content written with text_line works inside it.
    QPDFObjectHandle form = pdf.newStream(content);
    form.replaceDict(parsed("<< /Type /XObject /Subtype /Form /Resources << /Font << >> >> >>"));
    form.getDict().replaceKey("/BBox", rectangle(0, 0, width, height));
    form.getDict().getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
    return form;
}

// A 2 x 2 black image.
QPDFObjectHandle black_image(QPDF& pdf) {
    // Four zero bytes fill 2 x 2 samples of 8-bit gray.
    QPDFObjectHandle image = pdf.newStream(std::string(4, '\0'));
    image.replaceDict(
        parsed("<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
               "/BitsPerComponent 8 >>"));
    return image;
}

std::string draw_image(const std::array<double, 4>& box, const std::string& name) {
    // The box is left, top, right, bottom with y measured from the top of the page. For {100, 100,
    // 200, 150} the image is scaled to 100 by 50 and placed at x 100, y 842 - 150 = 692.
    return "q " + std::to_string(box[2] - box[0]) + " 0 0 " + std::to_string(box[3] - box[1]) + " " +
           std::to_string(box[0]) + " " + std::to_string(PAGE_HEIGHT - box[3]) + " cm " + name + " Do Q\n";
}

void write(QPDF& pdf, const std::filesystem::path& path) {
    // A deterministic ID gives the same bytes on every run. With object streams off, each object
    // appears as plain "N 0 obj" text, which the byte search in write_catalog_pdf depends on.
    QPDFWriter writer(pdf, path.c_str());
    writer.setDeterministicID(true);
    writer.setObjectStreamMode(qpdf_o_disable);
    writer.write();
}

QPDFObjectHandle link_to(QPDFObjectHandle page, double x) {
    // The link is built in the page's own document, so it needs no QPDF argument.
    QPDFObjectHandle link = page.getOwningQPDF()->makeIndirectObject(parsed(
        "<< /Type /Annot /Subtype /Link /Border [0 0 0] /A << /S /URI /URI (https://example.org/) >> >>"));
    // A 40 by 20 box near the top of the page; x 100 gives [100 780 140 800].
    link.replaceKey("/Rect", rectangle(x, 780, x + 40, 800));
    return link;
}

// A widget of the page at the rectangle, its appearances given by state (or one, "").
QPDFObjectHandle widget(QPDF& pdf, QPDFObjectHandle page, const std::string& fields,
                        const std::array<double, 4>& rect,
                        const std::vector<std::pair<std::string, std::string>>& appearances,
                        QPDFObjectHandle font) {
    QPDFObjectHandle annotation =
        pdf.makeIndirectObject(parsed("<< /Type /Annot /Subtype /Widget /F 4 " + fields + " >>"));
    annotation.replaceKey("/Rect", rectangle(rect[0], rect[1], rect[2], rect[3]));
    annotation.replaceKey("/P", page);
    const double width = rect[2] - rect[0];
    const double height = rect[3] - rect[1];
    QPDFObjectHandle normal;
    // A single entry with an empty state makes /N a stream itself, as text and choice fields use.
    // Any other list makes /N a dictionary keyed by state name, so "/AS /Yes" picks the "/Yes"
    // stream.
    if (appearances.size() == 1 && appearances[0].first.empty()) {
        normal = form_xobject(pdf, appearances[0].second, width, height, font);
    } else {
        normal = QPDFObjectHandle::newDictionary();
        for (const auto& [state, content] : appearances) {
            normal.replaceKey(state, form_xobject(pdf, content, width, height, font));
        }
    }
    QPDFObjectHandle appearance = QPDFObjectHandle::newDictionary();
    appearance.replaceKey("/N", normal);
    annotation.replaceKey("/AP", appearance);
    return annotation;
}

}  // namespace

void write_form_pdf(const std::filesystem::path& path) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = helvetica(pdf);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", QPDFObjectHandle::newDictionary());
    resources.getKey("/Font").replaceKey("/F1", font);
    // The labels' baselines (705, 663, 625, 585) sit inside the vertical ranges of the widgets
    // beside them, so each label lines up with its field.
    QPDFObjectHandle first =
        new_page(pdf,
                 text_line(FORM_LABEL, 40, 705) + text_line("Agree to the terms", 40, 663) +
                     text_line("Country of residence", 40, 625) + text_line("Contact by mail", 40, 585),
                 resources);
    QPDFObjectHandle second = new_page(pdf, text_line("Contact by phone", 40, 705), resources);

    const std::string value_text = "/Tx BMC q BT /F1 12 Tf 2 5 Td (Alice) Tj ET Q EMC";
    QPDFObjectHandle name = widget(pdf, first, "/FT /Tx /T (name) /V (Alice) /DA (/Helv 12 Tf 0 g)",
                                   {200, 700, 400, 720}, {{"", value_text}}, font);
    QPDFObjectHandle agree =
        widget(pdf, first, "/FT /Btn /T (agree) /V /Yes /AS /Yes /MK << /CA (4) >>", {200, 660, 215, 675},
               {{"/Yes", "q 0 g 2 2 11 11 re f Q"}, {"/Off", ""}}, font);
    // In the PDF standard, field flag 131072 makes the choice field a combo box. Its appearance
    // shows the same value as /V.
    QPDFObjectHandle country =
        widget(pdf, first,
               "/FT /Ch /Ff 131072 /T (country) /Opt [(Norway) (Sweden)] /V (Sweden) /DA (/Helv 12 Tf 0 g)",
               {200, 620, 400, 640}, {{"", "/Tx BMC q BT /F1 12 Tf 2 5 Td (Sweden) Tj ET Q EMC"}}, font);
    // A parent field with no widget of its own. Flags 49152 (radio plus no-toggle-to-off in the
    // PDF standard) make its kids one radio group, and /V /Mail matches the /AS of the mail kid.
    QPDFObjectHandle contact =
        pdf.makeIndirectObject(parsed("<< /FT /Btn /Ff 49152 /T (contact) /V /Mail /Kids [] >>"));
    QPDFObjectHandle mail = widget(pdf, first, "/AS /Mail", {200, 580, 215, 595},
                                   {{"/Mail", "q 0 g 4 4 7 7 re f Q"}, {"/Off", ""}}, font);
    // The group's second kid sits on the second page, so one field spans two pages, and poppler
    // reports one mapping entry per page.
    QPDFObjectHandle phone = widget(pdf, second, "/AS /Off", {200, 700, 215, 715},
                                    {{"/Phone", "q 0 g 4 4 7 7 re f Q"}, {"/Off", ""}}, font);
    for (QPDFObjectHandle button : {mail, phone}) {
        button.replaceKey("/Parent", contact);
        contact.getKey("/Kids").appendItem(button);
    }
    // The two links on the first page are placed around the widgets, so readers see annotations
    // that are not fields between the form widgets.
    first.replaceKey("/Annots", QPDFObjectHandle::newArray(
                                    {link_to(first, 40), name, agree, country, mail, link_to(first, 100)}));
    second.replaceKey("/Annots", QPDFObjectHandle::newArray({phone}));

    QPDFObjectHandle form = parsed("<< /DA (/Helv 0 Tf 0 g) /DR << /Font << >> >> >>");
    form.getKey("/DR").getKey("/Font").replaceKey("/Helv", font);
    // /Fields lists the radio parent and not its kids; the kids are reached through /Kids.
    form.replaceKey("/Fields", QPDFObjectHandle::newArray({name, agree, country, contact}));
    pdf.getRoot().replaceKey("/AcroForm", pdf.makeIndirectObject(form));
    write(pdf, path);
}

void write_layered_pdf(const std::filesystem::path& path) {
    QPDF pdf;
    pdf.emptyPDF();
    // An optional content group, turned off by the default configuration below.
    QPDFObjectHandle hidden = pdf.makeIndirectObject(parsed("<< /Type /OCG /Name (Hidden notes) >>"));
    QPDFObjectHandle photos = pdf.makeIndirectObject(parsed("<< /Type /OCG /Name (Photos) /Intent /View >>"));
    QPDFObjectHandle shown_image = black_image(pdf);
    // This image gets its group from its own /OC entry, while the hidden image gets it from the
    // marked-content section around its Do in the page content.
    shown_image.getDict().replaceKey("/OC", photos);
    QPDFObjectHandle resources = parsed("<< /Font << >> /XObject << >> /Properties << >> >>");
    resources.getKey("/Font").replaceKey("/F1", helvetica(pdf));
    resources.getKey("/XObject").replaceKey("/ImHidden", black_image(pdf));
    resources.getKey("/XObject").replaceKey("/ImShown", shown_image);
    resources.getKey("/Properties").replaceKey("/oc0", hidden);
    // /oc0 maps to the hidden group in the page's /Properties. The hidden image and "Secret note"
    // lie between BDC and EMC, while the caption and the shown image lie outside it.
    new_page(pdf,
             text_line("A caption of the page", 100, 700) + "/OC /oc0 BDC\n" +
                 draw_image(LAYER_HIDDEN_BOX, "/ImHidden") + text_line("Secret note", 100, 500) + "EMC\n" +
                 draw_image(LAYER_SHOWN_BOX, "/ImShown"),
             resources);

    QPDFObjectHandle properties = parsed("<< /D << /Name (Default) >> >>");
    properties.replaceKey("/OCGs", QPDFObjectHandle::newArray({hidden, photos}));
    QPDFObjectHandle configuration = properties.getKey("/D");
    configuration.replaceKey("/OFF", QPDFObjectHandle::newArray({hidden}));
    configuration.replaceKey("/ON", QPDFObjectHandle::newArray({photos}));
    configuration.replaceKey("/Order", QPDFObjectHandle::newArray({hidden, photos}));
    // The photos group is on by default and locked, so a viewer's user cannot turn it off.
    configuration.replaceKey("/Locked", QPDFObjectHandle::newArray({photos}));
    configuration.replaceKey("/RBGroups", QPDFObjectHandle::newArray());
    pdf.getRoot().replaceKey("/OCProperties", properties);
    write(pdf, path);
}

void write_layered_text_pdf(const std::filesystem::path& path) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle notes = pdf.makeIndirectObject(parsed("<< /Type /OCG /Name (Notes) >>"));
    QPDFObjectHandle answers = pdf.makeIndirectObject(parsed("<< /Type /OCG /Name (Answers) >>"));
    QPDFObjectHandle hints = pdf.makeIndirectObject(parsed("<< /Type /OCG /Name (Hints) >>"));
    // Builds a direct membership dictionary with the given policy text and /OCGs. Callers make it
    // indirect where it goes into /Properties.
    const auto membership = [&](const std::string& rest, QPDFObjectHandle groups) {
        QPDFObjectHandle dictionary = parsed("<< /Type /OCMD " + rest + " >>");
        dictionary.replaceKey("/OCGs", groups);
        return dictionary;
    };
    // Its /OCGs names only hints, but its /VE requires notes and hints, so reading /OCGs alone
    // gives another answer than reading the expression.
    QPDFObjectHandle expression = membership("", QPDFObjectHandle::newArray({hints}));
    expression.replaceKey("/VE",
                          QPDFObjectHandle::newArray({QPDFObjectHandle::newName("/And"), notes, hints}));

    QPDFObjectHandle font = helvetica(pdf);
    const auto line = [](std::size_t i) { return text_line(LAYERED_LINES[i].text, 72, 780 - 40.0 * i); };
    QPDFObjectHandle resources = parsed("<< /Font << >> /XObject << >> /Properties << >> >>");
    resources.getKey("/Font").replaceKey("/F1", font);
    resources.getKey("/XObject").replaceKey("/FmNote", form_xobject(pdf, line(5), 595, 842, font));
    QPDFObjectHandle answers_form = form_xobject(pdf, line(12), 595, 842, font);
    answers_form.getDict().replaceKey("/OC", answers);
    resources.getKey("/XObject").replaceKey("/FmAnswers", answers_form);
    QPDFObjectHandle properties = resources.getKey("/Properties");
    properties.replaceKey("/notes", notes);
    properties.replaceKey("/hints", hints);
    properties.replaceKey(
        "/both", pdf.makeIndirectObject(membership("/P /AllOn", QPDFObjectHandle::newArray({notes, hints}))));
    properties.replaceKey("/either", pdf.makeIndirectObject(membership(
                                         "/P /AnyOn", QPDFObjectHandle::newArray({notes, hints}))));
    properties.replaceKey("/expression", pdf.makeIndirectObject(expression));
    QPDFObjectHandle page =
        new_page(pdf,
                 line(0) + "/OC /notes BDC\nq 1 0 0 1 0 0 cm\n" + line(1) + "Q\n/Span BMC\n" + line(2) +
                     "EMC\n/OC /hints BDC\n" + line(3) + "EMC\n" + line(4) + "/FmNote Do\nEMC\n" + line(6) +
                     "/OC /hints BDC\n" + line(7) + "EMC\n/OC /both BDC\n" + line(8) +
                     "EMC\n/OC /either BDC\n" + line(9) + "EMC\n/OC /expression BDC\n" + line(10) +
                     "EMC\n/OC /nobody BDC\n" + line(11) + "EMC\n/FmAnswers Do\n",
                 resources);

    const double stamp_y = 780 - 40.0 * 13;
    QPDFObjectHandle stamp =
        pdf.makeIndirectObject(parsed("<< /Type /Annot /Subtype /Stamp /F 4 /Name /Draft >>"));
    stamp.replaceKey("/Rect", rectangle(72, stamp_y - 4, 372, stamp_y + 14));
    // Tied to the same answers group as the FmAnswers form, which the default configuration turns
    // off.
    stamp.replaceKey("/OC", answers);
    QPDFObjectHandle appearance = QPDFObjectHandle::newDictionary();
    appearance.replaceKey(
        "/N", form_xobject(pdf, "BT /F1 12 Tf 0 4 Td (" + std::string(LAYERED_LINES[13].text) + ") Tj ET\n",
                           300, 18, font));
    stamp.replaceKey("/AP", appearance);
    page.replaceKey("/Annots", QPDFObjectHandle::newArray({stamp}));

    QPDFObjectHandle layers = parsed("<< /D << /Name (Default) >> >>");
    layers.replaceKey("/OCGs", QPDFObjectHandle::newArray({notes, answers, hints}));
    // Notes and answers start off and hints on, so under the defaults the lines inside notes
    // sections are hidden, while the line inside a hints section only is shown.
    layers.getKey("/D").replaceKey("/OFF", QPDFObjectHandle::newArray({notes, answers}));
    layers.getKey("/D").replaceKey("/ON", QPDFObjectHandle::newArray({hints}));
    layers.getKey("/D").replaceKey("/Order", QPDFObjectHandle::newArray({notes, answers, hints}));
    pdf.getRoot().replaceKey("/OCProperties", layers);
    write(pdf, path);
}

void write_flagged_annotations_pdf(const std::filesystem::path& path) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = helvetica(pdf);
    QPDFObjectHandle resources = parsed("<< /Font << >> >>");
    resources.getKey("/Font").replaceKey("/F1", font);
    // Entry 0 of FLAGGED_STAMPS is page text; each later entry becomes a stamp whose /F is that
    // entry's flags.
    QPDFObjectHandle page = new_page(pdf, text_line(FLAGGED_STAMPS[0].text, 72, 780), resources);
    QPDFObjectHandle annotations = QPDFObjectHandle::newArray();
    for (std::size_t i = 1; i < std::size(FLAGGED_STAMPS); ++i) {
        // Entry i at y = 780 - 40 i, with its 300 by 18 box from y - 4 to y + 14.
        const double y = 780 - 40.0 * static_cast<double>(i);
        QPDFObjectHandle stamp = pdf.makeIndirectObject(
            parsed("<< /Type /Annot /Subtype /Stamp /F " + std::to_string(FLAGGED_STAMPS[i].flags) + " >>"));
        stamp.replaceKey("/Rect", rectangle(72, y - 4, 372, y + 14));
        QPDFObjectHandle appearance = QPDFObjectHandle::newDictionary();
        appearance.replaceKey(
            "/N", form_xobject(pdf, "BT /F1 12 Tf 0 4 Td (" + std::string(FLAGGED_STAMPS[i].text) + ") Tj ET\n",
                               300, 18, font));
        stamp.replaceKey("/AP", appearance);
        annotations.appendItem(stamp);
    }
    page.replaceKey("/Annots", annotations);
    write(pdf, path);
}

void write_with_layers_on(const std::filesystem::path& path, const std::filesystem::path& copy) {
    QPDF pdf;
    // Needs a file with /OCProperties /D, as the layered writers make. Emptying /OFF leaves no
    // group turned off by default, and the result goes to copy while path stays as it was.
    pdf.processFile(path.string().c_str());
    pdf.getRoot().getKey("/OCProperties").getKey("/D").replaceKey("/OFF", QPDFObjectHandle::newArray());
    write(pdf, copy);
}

void write_catalog_pdf(const std::filesystem::path& path) {
    // A whole, readable file is written first; the damaged file at path is made from its bytes,
    // and this file is deleted after.
    const std::filesystem::path whole = path.string() + ".whole.pdf";
    {
        QPDF pdf;
        pdf.emptyPDF();
        QPDFObjectHandle resources = parsed("<< /Font << >> >>");
        resources.getKey("/Font").replaceKey("/F1", helvetica(pdf));
        new_page(pdf, text_line("The first page of the manual", 72, 760), resources);
        QPDFObjectHandle second =
            new_page(pdf, text_line("The second page of the manual", 72, 760), resources);

        QPDFObjectHandle root = pdf.getRoot();
        QPDFObjectHandle metadata = pdf.newStream(CATALOG_XMP);
        metadata.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
        metadata.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
        root.replaceKey("/Metadata", metadata);
        root.replaceKey("/ViewerPreferences", parsed("<< /DisplayDocTitle true /HideToolbar true >>"));
        root.replaceKey("/PageLayout", QPDFObjectHandle::newName("/TwoColumnLeft"));
        root.replaceKey("/PageMode", QPDFObjectHandle::newName("/UseThumbs"));
        // Opens on the second page, fitted to the window.
        root.replaceKey("/OpenAction",
                        QPDFObjectHandle::newArray({second, QPDFObjectHandle::newName("/Fit")}));
        // In the PDF standard, the catalog's /Version overrides the version in the file header
        // when it is later.
        root.replaceKey("/Version", QPDFObjectHandle::newName("/1.7"));
        root.replaceKey("/Perms",
                        parsed("<< /UR3 << /Type /Sig /Filter /Adobe.PPKLite /Contents <00> >> >>"));
        QPDFObjectHandle attached = pdf.newStream(ATTACHED_FILE);
        attached.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/EmbeddedFile"));
        QPDFObjectHandle specification = pdf.makeIndirectObject(
            parsed("<< /Type /Filespec /F (values.csv) /UF (values.csv) /EF << >> >>"));
        specification.getKey("/EF").replaceKey("/F", attached);
        // The name tree's /Names array holds pairs, so appending the file specification after its
        // name gives [(values.csv) spec].
        QPDFObjectHandle names = parsed("<< /EmbeddedFiles << /Names [(values.csv)] >> >>");
        names.getKey("/EmbeddedFiles").getKey("/Names").appendItem(specification);
        root.replaceKey("/Names", names);
        // Stands in for an entry whose object is missing: its number is changed in the file below.
        root.replaceKey("/AA", pdf.makeIndirectObject(parsed("<< /WC << /S /Named /N /Print >> >>")));
        write(pdf, whole);
    }
    // Damage /AA's object beyond reading, keeping every byte offset.
    std::ifstream in(whole, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    QPDF read;
    read.processFile(whole.string().c_str());
    // Reads the object number back from the written file, because only the file shows which number
    // /AA's object got.
    const std::string header = "\n" + std::to_string(read.getRoot().getKey("/AA").getObjectID()) + " 0 obj\n";
    const std::size_t start = bytes.find(header);
    // When the header is not found, end stays npos and the check below throws.
    const std::size_t end = start == std::string::npos ? start : bytes.find("endobj", start);
    if (end == std::string::npos) throw std::logic_error("the object of the catalog's /AA was not found");
    const std::size_t body = start + header.size();
    // The object's body becomes ')' characters plus one line end, exactly as long as before, so
    // the cross-reference offsets stay right and readers find the object but cannot parse it.
    bytes.replace(body, end - body, std::string(end - body - 1, ')') + "\n");
    std::ofstream(path, std::ios::binary) << bytes;
    std::filesystem::remove(whole);
}

void write_tagged_pdf(const std::filesystem::path& path) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle resources = parsed("<< /Font << >> >>");
    resources.getKey("/Font").replaceKey("/F1", helvetica(pdf));
    // Marked-content IDs 0 and 1 tie the heading and paragraph text to their structure elements
    // through the parent tree.
    QPDFObjectHandle page = new_page(pdf,
                                     "/H1 << /MCID 0 >> BDC\n" + text_line("A tagged heading", 72, 760, 18) +
                                         "EMC\n/P << /MCID 1 >> BDC\n" +
                                         text_line("A paragraph of the tagged page", 72, 720) + "EMC\n",
                                     resources);
    // Key 0 of the parent tree maps this page's MCIDs to their elements; the link's /StructParent
    // 1 maps to the link element below.
    page.replaceKey("/StructParents", QPDFObjectHandle::newInteger(0));
    QPDFObjectHandle link = link_to(page, 72);
    link.replaceKey("/StructParent", QPDFObjectHandle::newInteger(1));
    page.replaceKey("/Annots", QPDFObjectHandle::newArray({link}));

    QPDFObjectHandle tree = pdf.makeIndirectObject(
        parsed("<< /Type /StructTreeRoot /RoleMap << /Heading /H1 >> /ParentTree << /Nums [] >> >>"));
    QPDFObjectHandle document = pdf.makeIndirectObject(parsed("<< /Type /StructElem /S /Document /K [] >>"));
    document.replaceKey("/P", tree);
    tree.replaceKey("/K", document);
    // Makes an element under the Document element on this page and appends it to Document's /K, so
    // the elements stay in reading order.
    const auto element = [&](const char* role, QPDFObjectHandle kids) {
        QPDFObjectHandle made =
            pdf.makeIndirectObject(parsed(std::string("<< /Type /StructElem /S ") + role + " >>"));
        made.replaceKey("/P", document);
        made.replaceKey("/Pg", page);
        made.replaceKey("/K", kids);
        document.getKey("/K").appendItem(made);
        return made;
    };
    QPDFObjectHandle heading = element("/H1", QPDFObjectHandle::newInteger(0));
    QPDFObjectHandle paragraph = element("/P", QPDFObjectHandle::newInteger(1));
    QPDFObjectHandle reference = parsed("<< /Type /OBJR >>");
    reference.replaceKey("/Obj", link);
    QPDFObjectHandle link_element = element("/Link", reference);
    // Key 0 holds an array indexed by MCID (0 heading, 1 paragraph); key 1 holds the link element
    // alone. ParentTreeNextKey 2 is the next free key.
    tree.getKey("/ParentTree")
        .replaceKey("/Nums", QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(0),
                                                         QPDFObjectHandle::newArray({heading, paragraph}),
                                                         QPDFObjectHandle::newInteger(1), link_element}));
    tree.replaceKey("/ParentTreeNextKey", QPDFObjectHandle::newInteger(2));
    pdf.getRoot().replaceKey("/StructTreeRoot", tree);
    pdf.getRoot().replaceKey("/MarkInfo", parsed("<< /Marked true >>"));
    pdf.getRoot().replaceKey("/Lang", QPDFObjectHandle::newString("en"));
    write(pdf, path);
}

namespace {

// Owned GLib values.
struct GFreeDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
// Takes ownership of a GLib string and frees it on return; null gives an empty string.
std::string taken(gchar* text) {
    const std::unique_ptr<gchar, GFreeDeleter> owned(text);
    return owned ? std::string(owned.get()) : std::string();
}

PopplerDocument* open_document(const std::filesystem::path& path) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(std::filesystem::absolute(path).c_str(), nullptr, &error);
    // Poppler takes a file URI, so the path is made absolute and turned into one first.
    PopplerDocument* document = poppler_document_new_from_file(uri, nullptr, &error);
    g_free(uri);
    if (!document) {
        // The GError is freed before throwing, so only the message text goes into the exception.
        const std::string message = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        throw std::runtime_error("poppler cannot open " + path.string() + ": " + message);
    }
    return document;
}

ViewerField read_field(PopplerFormField* field, int page) {
    // The page index starts at 0. Kind and value stay empty until the field type sets them.
    ViewerField read{taken(poppler_form_field_get_name(field)), "", "", page};
    switch (poppler_form_field_get_field_type(field)) {
        case POPPLER_FORM_FIELD_TEXT:
            read.kind = "text";
            read.value = taken(poppler_form_field_text_get_text(field));
            break;
        case POPPLER_FORM_FIELD_BUTTON:
            read.kind = "button";
            // A button reports "on" or "off" only; the state name itself is not read.
            read.value = poppler_form_field_button_get_state(field) ? "on" : "off";
            break;
        case POPPLER_FORM_FIELD_CHOICE:
            read.kind = "choice";
            // Each selected item overwrites value, so the last selected item wins, and none
            // selected leaves value empty.
            for (int i = 0; i < poppler_form_field_choice_get_n_items(field); ++i) {
                if (poppler_form_field_choice_is_item_selected(field, i))
                    read.value = taken(poppler_form_field_choice_get_item(field, i));
            }
            break;
        default:
            read.kind = "other";
    }
    return read;
}

}  // namespace

std::vector<ViewerField> viewer_form_fields(const std::filesystem::path& path) {
    PopplerDocument* document = open_document(path);
    std::vector<ViewerField> fields;
    // One entry per widget in page order; a field with widgets on several pages, such as the radio
    // group of write_form_pdf, appears once for each of those pages.
    for (int p = 0; p < poppler_document_get_n_pages(document); ++p) {
        PopplerPage* page = poppler_document_get_page(document, p);
        GList* mapping = poppler_page_get_form_field_mapping(page);
        for (GList* item = mapping; item; item = item->next) {
            // The field pointer is read while the mapping is alive and copied into ViewerField
            // strings before the mapping is freed.
            fields.push_back(read_field(static_cast<PopplerFormFieldMapping*>(item->data)->field, p));
        }
        poppler_page_free_form_field_mapping(mapping);
        g_object_unref(page);
    }
    g_object_unref(document);
    return fields;
}

void fill_text_field(const std::filesystem::path& path, const std::string& name, const std::string& text,
                     const std::filesystem::path& saved) {
    PopplerDocument* document = open_document(path);
    bool filled = false;
    // Stops at the first text field with the given name, searching pages in order; later fields of
    // that name stay unchanged.
    for (int p = 0; p < poppler_document_get_n_pages(document) && !filled; ++p) {
        PopplerPage* page = poppler_document_get_page(document, p);
        GList* mapping = poppler_page_get_form_field_mapping(page);
        for (GList* item = mapping; item && !filled; item = item->next) {
            PopplerFormField* field = static_cast<PopplerFormFieldMapping*>(item->data)->field;
            if (poppler_form_field_get_field_type(field) != POPPLER_FORM_FIELD_TEXT ||
                taken(poppler_form_field_get_name(field)) != name)
                continue;
            poppler_form_field_text_set_text(field, text.c_str());
            filled = true;
        }
        poppler_page_free_form_field_mapping(mapping);
        g_object_unref(page);
    }
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(std::filesystem::absolute(saved).c_str(), nullptr, &error);
    // Saves only when a field was filled, so a missing field does not write a file.
    const gboolean written = filled && poppler_document_save(document, uri, &error);
    g_free(uri);
    if (error) g_error_free(error);
    g_object_unref(document);
    // Both checks come after every poppler object is released, so throwing loses no references.
    if (!filled) throw std::runtime_error("no text field named " + name);
    if (!written) throw std::runtime_error("poppler could not save " + saved.string());
}

std::string qpdf_check_problems(const std::filesystem::path& path) {
    std::ostringstream out;
    std::ostringstream errors;
    QPDFJob job;
    auto logger = QPDFLogger::create();
    // Output and error streams are captured in memory instead of printed, so the report can be
    // returned.
    logger->setOutputStreams(&out, &errors);
    job.setLogger(logger);
    const std::string file = path.string();
    const char* arguments[] = {"qpdf", "--check", file.c_str(), nullptr};
    try {
        job.initializeFromArgv(arguments);
        job.run();
    } catch (const std::exception& error) {
        // Parse or run failures return the captured output followed by the exception's message.
        return out.str() + errors.str() + error.what();
    }
    // An empty result means the check passed; any other exit code returns all captured output.
    if (job.getExitCode() == 0) return {};
    return out.str() + errors.str();
}

}  // namespace tolvane::testing

// What a translated PDF keeps of its source's document beside the pages: the form with its
// fields, values and widgets, the layers and what they hide, the catalog's other entries, the
// structure tree. The upper-casing stand-in translates, so what reached the "model" shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "handler_fixture.h"

// qpdf reads this macro while its headers are included, so it has to be defined before the two
// qpdf includes below and not after them.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "platform/pdf/text_document.h"
#include "support/pdf_catalog_documents.h"
#include "support/pdf_documents.h"
#include "tolvane/file_handlers/pdf_page_files.h"

namespace tolvane::file_handlers::testing {
namespace {

namespace fs = std::filesystem;
namespace t = tolvane::testing;

std::string page_text(const std::string& path, int page) {
    std::string text;
    // Each character's text is appended with nothing put between, so any space in the result is
    // one the page itself yields as a character.
    for (const auto& c : platform::pdf::TextDocument::open(path).page_chars(page)) text += c.text;
    return text;
}

std::string without_spaces(std::string text) {
    // Only ASCII spaces go, so a line can be found whether or not the reader puts word spaces
    // where the source did; "A caption" becomes "Acaption".
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

std::string upper(std::string text) {
    // The cast to unsigned char keeps bytes above 127 out of std::toupper's undefined range; those
    // bytes pass through, so only ASCII letters change.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::string stream_data(QPDFObjectHandle stream) {
    // Streams are read decoded, so two files compare equal however each one compresses its
    // streams.
    const auto data = stream.getStreamData(qpdf_dl_specialized);
    // The string takes an explicit size, so zero bytes inside binary stream data are kept.
    return {reinterpret_cast<const char*>(data->getBuffer()), data->getSize()};
}

// The qualified name of a field or widget: its own /T after its parents'.
std::string field_name(QPDFObjectHandle field) {
    std::string name;
    // The climb stops after 32 parents, so a /Parent chain that loops cannot hang the test. A node
    // without /T still steps to its parent, because the step is in the loop header: a widget
    // without /T under "contact" gives "contact", and under a further parent with /T "info" it
    // gives "info.contact".
    for (int depth = 0; field.isDictionary() && depth < 32; ++depth, field = field.getKey("/Parent")) {
        if (!field.getKey("/T").isString()) continue;
        name = field.getKey("/T").getUTF8Value() + (name.empty() ? "" : "." + name);
    }
    return name;
}

// Per page, its annotations in order: "Link", or "Widget name" for a field's widget.
std::vector<std::vector<std::string>> annotations_of(const std::string& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::vector<std::vector<std::string>> pages;
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        pages.emplace_back();
        QPDFObjectHandle annotations = page.getKey("/Annots");
        // A page without /Annots still gets its own empty entry, so the outer vector keeps one
        // entry per page and two files compare page by page.
        for (int i = 0; annotations.isArray() && i < annotations.getArrayNItems(); ++i) {
            QPDFObjectHandle annotation = annotations.getArrayItem(i);
            // The subtype name comes back with its leading slash, which substr(1) drops, so
            // entries read "Link" or "Widget".
            const std::string subtype = annotation.getKey("/Subtype").getName().substr(1);
            pages.back().push_back(subtype == "Widget" ? subtype + " " + field_name(annotation) : subtype);
        }
    }
    return pages;
}

// Each widget's appearance streams by field and state, as decoded data.
std::map<std::string, std::string> appearances_of(const std::string& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    std::map<std::string, std::string> appearances;
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        for (QPDFObjectHandle annotation : page.getKey("/Annots").getArrayAsVector()) {
            if (!annotation.getKey("/Subtype").isNameAndEquals("/Widget")) continue;
            // /N is either one stream, keyed by the field name alone, or a dictionary of states,
            // keyed as "name state" where the state keeps its slash. Widgets that share a field
            // name and a state share one key, so the map holds the stream of the last one walked.
            QPDFObjectHandle normal = annotation.getKey("/AP").getKey("/N");
            if (normal.isStream()) {
                appearances[field_name(annotation)] = stream_data(normal);
                continue;
            }
            for (auto& [state, stream] : normal.getDictAsMap())
                appearances[field_name(annotation) + " " + state] = stream_data(stream);
        }
    }
    return appearances;
}

// The widgets the pages show, the widgets the form's field tree leads to and every widget the
// file holds, by object.
struct Widgets {
    // These are sets of object identities, not of contents, so equal sets mean the same objects
    // and not look-alike copies.
    std::set<QPDFObjGen> on_pages, in_field_tree, in_file;
};
Widgets widgets_of(const std::string& path) {
    QPDF pdf;
    pdf.processFile(path.c_str());
    Widgets widgets;
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        for (QPDFObjectHandle annotation : page.getKey("/Annots").getArrayAsVector()) {
            if (annotation.getKey("/Subtype").isNameAndEquals("/Widget"))
                widgets.on_pages.insert(annotation.getObjGen());
        }
    }
    // The lambda is held in a std::function so that it can call itself on each /Kids entry.
    std::function<void(QPDFObjectHandle)> walk = [&](QPDFObjectHandle field) {
        if (field.getKey("/Subtype").isNameAndEquals("/Widget"))
            widgets.in_field_tree.insert(field.getObjGen());
        QPDFObjectHandle kids = field.getKey("/Kids");
        for (int i = 0; kids.isArray() && i < kids.getArrayNItems(); ++i) walk(kids.getArrayItem(i));
    };
    for (QPDFObjectHandle field : pdf.getRoot().getKey("/AcroForm").getKey("/Fields").getArrayAsVector())
        walk(field);
    // This scans every object of the file and not only those reachable from the pages, so a widget
    // dictionary that no page or field leads to still shows up here.
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (object.isDictionary() && object.getKey("/Subtype").isNameAndEquals("/Widget"))
            widgets.in_file.insert(object.getObjGen());
    }
    return widgets;
}

// The fields in the order of their pages and names, as poppler's own order follows its reading.
std::vector<t::ViewerField> sorted_fields(const std::string& path) {
    std::vector<t::ViewerField> fields = t::viewer_form_fields(path);
    // The sort is stable, so fields with the same page and name keep the order the viewer gave
    // them.
    std::stable_sort(fields.begin(), fields.end(), [](const t::ViewerField& a, const t::ViewerField& b) {
        return std::tie(a.page, a.name) < std::tie(b.page, b.name);
    });
    return fields;
}

// qpdf finds nothing wrong, and nothing of the pipeline's own bookkeeping is left in the file.
void expect_sound(const std::string& path) {
    // An empty report means qpdf found no problem; the catalog test relies on the same call giving
    // a non-empty report for its damaged source.
    EXPECT_EQ(t::qpdf_check_problems(path), "");
    QPDF pdf;
    pdf.processFile(path.c_str());
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        // A stream keeps its keys in its dictionary, so both plain dictionaries and stream
        // dictionaries are searched for the leftover key.
        QPDFObjectHandle dictionary = object.isStream() ? object.getDict() : object;
        if (dictionary.isDictionary()) {
            EXPECT_FALSE(dictionary.hasKey("/TolvaneOrigin")) << object.unparse();
        }
    }
}

class PdfDocumentPartsTest : public HandlerTest {
protected:
    // The callback writes the source file into the fixture's directory, and the path comes back as
    // a string ready to pass to run().
    std::string made(const std::string& name, const std::function<void(const fs::path&)>& write) {
        const fs::path path = dir_.path() / name;
        write(path);
        return path.string();
    }

    bool model_saw(const std::string& text) const {
        // This is a substring test over the text of every call, so a check that something was not
        // seen fails if the text appears anywhere inside a longer text that was sent.
        for (const auto& call : fake_.calls()) {
            if (call.text.find(text) != std::string::npos) return true;
        }
        return false;
    }
};

TEST_F(PdfDocumentPartsTest, AFilledInFormStaysAFormWithItsValuesAndWidgets) {
    const std::string source = made("form.pdf", t::write_form_pdf);
    // The entries are listed in sorted_fields order, by page and then by name, which puts "name"
    // at index 3. "contact" appears twice because it has entries on two pages.
    const std::vector<t::ViewerField> fields = {
        {"agree", "button", "on", 0}, {"contact", "button", "on", 0},  {"country", "choice", "Sweden", 0},
        {"name", "text", "Alice", 0}, {"contact", "button", "off", 1},
    };
    // The source is checked first so that a fault in the fixture fails here rather than looking
    // like a fault of the pipeline.
    ASSERT_EQ(sorted_fields(source), fields);

    const std::string output = run(source);
    expect_sound(output);
    EXPECT_EQ(sorted_fields(output), fields);
    EXPECT_EQ(annotations_of(output), annotations_of(source));
    EXPECT_EQ(appearances_of(output), appearances_of(source));
    const Widgets widgets = widgets_of(output);
    // One widget for each of the five expected fields; the two equality checks after it show that
    // the field tree and the file hold no other widgets.
    EXPECT_EQ(widgets.on_pages.size(), 5u);
    EXPECT_EQ(widgets.in_field_tree, widgets.on_pages);
    EXPECT_EQ(widgets.in_file, widgets.on_pages);  // no copy that no page shows

    // The page's own labels are translated; what the user typed is neither sent nor changed.
    const std::string text = page_text(output, 0);
    EXPECT_NE(text.find("NAMEOFTHEAPPLICANT"), std::string::npos) << text;
    EXPECT_NE(text.find("Alice"), std::string::npos) << text;
    EXPECT_NE(text.find("Sweden"), std::string::npos) << text;
    EXPECT_TRUE(model_saw(t::FORM_LABEL));
    for (const char* value : {"Alice", "Sweden", "Norway"}) EXPECT_FALSE(model_saw(value)) << value;

    // A viewer fills the output in as it would the source.
    const fs::path filled = dir_.path() / "filled.pdf";
    t::fill_text_field(output, "name", "Bob", filled);
    std::vector<t::ViewerField> refilled = fields;
    // Index 3 is the "name" field, because the vector is in sorted order.
    refilled[3].value = "Bob";
    EXPECT_EQ(sorted_fields(filled), refilled);
}

TEST_F(PdfDocumentPartsTest, WhatALayerHidesByDefaultStaysHidden) {
    const std::string source = made("layers.pdf", t::write_layered_pdf);
    const std::string output = run(source);
    expect_sound(output);
    // The source is checked too, which proves the fixture really hides one box and fills the other
    // before the output is judged.
    for (const std::string& file : {source, output}) {
        SCOPED_TRACE(file);
        const auto& hidden = t::LAYER_HIDDEN_BOX;
        const auto& shown = t::LAYER_SHOWN_BOX;
        // Each box is shrunk by 2 on every side so that edge pixels do not count: under 1% dark
        // counts as hidden, over 99% as shown.
        EXPECT_LT(t::dark_share(file, 0, hidden[0] + 2, hidden[1] + 2, hidden[2] - 2, hidden[3] - 2), 0.01);
        EXPECT_GT(t::dark_share(file, 0, shown[0] + 2, shown[1] + 2, shown[2] - 2, shown[3] - 2), 0.99);
    }
    // Text under the hidden layer is not read as the page's, so it is not drawn in sight either.
    EXPECT_TRUE(model_saw("A caption of the page"));
    EXPECT_FALSE(model_saw("Secret"));
    // "SECRET" in upper case could only come from translated text, so its absence shows nothing
    // drawn in sight came from the hidden text.
    EXPECT_EQ(page_text(output, 0).find("SECRET"), std::string::npos);

    // The layers the page and its image use are the ones the document lists and switches.
    QPDF pdf;
    pdf.processFile(output.c_str());
    QPDFObjectHandle properties = pdf.getRoot().getKey("/OCProperties");
    QPDFObjectHandle groups = properties.getKey("/OCGs");
    // Exactly two groups, with the hidden group at index 0 and the photo group at index 1; the
    // checks below rely on that order.
    ASSERT_EQ(groups.getArrayNItems(), 2);
    const QPDFObjGen hidden = groups.getArrayItem(0).getObjGen();
    const QPDFObjGen photos = groups.getArrayItem(1).getObjGen();
    EXPECT_EQ(groups.getArrayItem(0).getKey("/Name").getUTF8Value(), "Hidden notes");
    QPDFObjectHandle page = pdf.getAllPages()[0];
    QPDFObjectHandle resources = page.getKey("/Resources");
    // The content's /oc0 property has to resolve to the same group object the catalog lists, not
    // to a copy of it.
    EXPECT_EQ(resources.getKey("/Properties").getKey("/oc0").getObjGen(), hidden);
    bool image_in_layer = false;
    for (auto& [name, xobject] : resources.getKey("/XObject").getDictAsMap()) {
        if (xobject.getDict().getKey("/OC").isDictionary()) {
            EXPECT_EQ(xobject.getDict().getKey("/OC").getObjGen(), photos);
            image_in_layer = true;
        }
    }
    EXPECT_TRUE(image_in_layer);
    QPDFObjectHandle configuration = properties.getKey("/D");
    // Object identities are compared, so a group copied with the same contents would fail the
    // lists below.
    const auto objects_of = [](QPDFObjectHandle list) {
        std::vector<QPDFObjGen> objects;
        for (QPDFObjectHandle item : list.getArrayAsVector()) objects.push_back(item.getObjGen());
        return objects;
    };
    EXPECT_EQ(objects_of(configuration.getKey("/OFF")), std::vector<QPDFObjGen>{hidden});
    EXPECT_EQ(objects_of(configuration.getKey("/ON")), std::vector<QPDFObjGen>{photos});
    EXPECT_EQ(objects_of(configuration.getKey("/Order")), (std::vector<QPDFObjGen>{hidden, photos}));
    EXPECT_EQ(objects_of(configuration.getKey("/Locked")), std::vector<QPDFObjGen>{photos});
    EXPECT_TRUE(configuration.getKey("/RBGroups").isArray());
}

TEST_F(PdfDocumentPartsTest, TextThatALayerHidesStaysAsTheSourceWroteIt) {
    const std::string source = made("layered_text.pdf", t::write_layered_text_pdf);
    const std::string output = run(source);
    expect_sound(output);
    // A copy with every layer switched on lets the test read what the default configuration hides.
    const std::string shown = (dir_.path() / "layers_on.pdf").string();
    t::write_with_layers_on(output, shown);

    std::string content;  // every stream of the output, the forms and the stamp's appearance too
    for (const std::string& stream : t::decoded_streams(output)) content += stream;
    const std::string read = without_spaces(page_text(output, 0));
    const std::string read_with_layers_on = without_spaces(page_text(shown, 0));
    for (const t::LayeredLine& line : t::LAYERED_LINES) {
        SCOPED_TRACE(line.text);
        const std::string text = line.text;
        // A line the model never rewrote keeps its literal "(text) Tj", so the literal must be
        // there exactly for hidden lines and gone for shown ones.
        EXPECT_EQ(content.find("(" + text + ") Tj") != std::string::npos, line.hidden);
        EXPECT_EQ(model_saw(text), !line.hidden);
        if (line.hidden) {
            // Hidden text must be unreadable by default yet readable with layers on, which proves
            // it was kept and not deleted.
            EXPECT_EQ(read.find(without_spaces(text)), std::string::npos) << read;
            EXPECT_NE(read_with_layers_on.find(without_spaces(text)), std::string::npos)
                << read_with_layers_on;
        } else {
            EXPECT_NE(read.find(without_spaces(upper(text))), std::string::npos) << read;
        }
    }
}

// What the annotation flags hide is not read, so its text stays as it was instead of vanishing.
TEST_F(PdfDocumentPartsTest, TextOfAnnotationsThatTheirFlagsHideStaysAsTheSourceWroteIt) {
    const std::string output = run(made("flagged.pdf", t::write_flagged_annotations_pdf));
    expect_sound(output);
    std::string content;
    for (const std::string& stream : t::decoded_streams(output)) content += stream;
    const std::string read = without_spaces(page_text(output, 0));
    for (const t::FlaggedStamp& stamp : t::FLAGGED_STAMPS) {
        SCOPED_TRACE(stamp.text);
        const std::string text = stamp.text;
        EXPECT_EQ(content.find("(" + text + ") Tj") != std::string::npos, stamp.hidden);
        EXPECT_EQ(model_saw(text), !stamp.hidden);
        if (!stamp.hidden) {
            EXPECT_NE(read.find(without_spaces(upper(text))), std::string::npos) << read;
        }
    }
}

TEST_F(PdfDocumentPartsTest, TheCatalogComesBackWholeBarUsageRightsAndWhatCannotBeRead) {
    const std::string source = made("manual.pdf", t::write_catalog_pdf);
    // The source must have at least one problem, so a sound output shows the damage was left out
    // rather than copied.
    ASSERT_NE(t::qpdf_check_problems(source), "");  // the damaged object of /AA
    const std::string output = run(source);
    expect_sound(output);

    QPDF pdf;
    pdf.processFile(output.c_str());
    QPDFObjectHandle root = pdf.getRoot();
    // The key set is compared as a whole, so /AA, or any key not listed here, fails the test if it
    // comes back.
    EXPECT_EQ(root.getKeys(),
              (std::set<std::string>{"/Metadata", "/Names", "/OpenAction", "/PageLayout", "/PageMode",
                                     "/Pages", "/Type", "/Version", "/ViewerPreferences"}));
    EXPECT_EQ(stream_data(root.getKey("/Metadata")), t::CATALOG_XMP);
    EXPECT_EQ(root.getKey("/Metadata").getDict().getKey("/Subtype").unparse(), "/XML");
    EXPECT_EQ(root.getKey("/ViewerPreferences").unparseResolved(),
              "<< /DisplayDocTitle true /HideToolbar true >>");
    EXPECT_EQ(root.getKey("/PageLayout").unparse(), "/TwoColumnLeft");
    EXPECT_EQ(root.getKey("/PageMode").unparse(), "/UseThumbs");
    EXPECT_EQ(root.getKey("/Version").unparse(), "/1.7");
    // The destination's page reference must lead to the output's own second page object.
    EXPECT_EQ(root.getKey("/OpenAction").getArrayItem(0).getObjGen(), pdf.getAllPages()[1].getObjGen());
    QPDFObjectHandle attached = root.getKey("/Names").getKey("/EmbeddedFiles").getKey("/Names");
    // The name tree's /Names array alternates names and file specifications, so two items mean one
    // attached file and item 1 is its specification.
    ASSERT_EQ(attached.getArrayNItems(), 2);
    EXPECT_EQ(stream_data(attached.getArrayItem(1).getKey("/EF").getKey("/F")), t::ATTACHED_FILE);

    // The last detail line names each catalog key that was left out.
    EXPECT_EQ(details().back(), "Writing output PDF (left out as unreadable: /AA)");
    EXPECT_EQ(events_.back().stage, "Finalizing PDF");
}

TEST_F(PdfDocumentPartsTest, ATaggedPageKeepsItsStructureTree) {
    const std::string source = made("tagged.pdf", t::write_tagged_pdf);
    const std::string output = run(source);
    expect_sound(output);
    EXPECT_NE(page_text(output, 0).find("ATAGGEDHEADING"), std::string::npos);

    QPDF pdf;
    pdf.processFile(output.c_str());
    QPDFObjectHandle root = pdf.getRoot();
    QPDFObjectHandle page = pdf.getAllPages()[0];
    EXPECT_EQ(root.getKey("/MarkInfo").unparseResolved(), "<< /Marked true >>");
    QPDFObjectHandle tree = root.getKey("/StructTreeRoot");
    EXPECT_EQ(tree.getKey("/RoleMap").unparseResolved(), "<< /Heading /H1 >>");
    QPDFObjectHandle document = tree.getKey("/K");
    EXPECT_EQ(document.getKey("/P").getObjGen(), tree.getObjGen());
    std::vector<std::string> roles;
    for (QPDFObjectHandle element : document.getKey("/K").getArrayAsVector()) {
        roles.push_back(element.getKey("/S").getName());
        EXPECT_EQ(element.getKey("/Pg").getObjGen(), page.getObjGen());
        EXPECT_EQ(element.getKey("/P").getObjGen(), document.getObjGen());
    }
    EXPECT_EQ(roles, (std::vector<std::string>{"/H1", "/P", "/Link"}));
    // The link the tree names is the link on the page, and the parent tree leads back to the same
    // elements.
    QPDFObjectHandle link = page.getKey("/Annots").getArrayItem(0);
    // The third element's /K is an object reference whose /Obj must be the page's own link
    // annotation.
    EXPECT_EQ(document.getKey("/K").getArrayItem(2).getKey("/K").getKey("/Obj").getObjGen(),
              link.getObjGen());
    QPDFObjectHandle numbers = tree.getKey("/ParentTree").getKey("/Nums");
    // /Nums holds key and value pairs, so 4 items are two entries: key 0 for the page's marked
    // content and key 1 for the link.
    ASSERT_EQ(numbers.getArrayNItems(), 4);
    // Within the page's array, item 1 is the element for MCID 1, the second child of the document
    // element.
    EXPECT_EQ(numbers.getArrayItem(1).getArrayItem(1).getObjGen(),
              document.getKey("/K").getArrayItem(1).getObjGen());
    EXPECT_EQ(numbers.getArrayItem(3).getObjGen(), document.getKey("/K").getArrayItem(2).getObjGen());
    // These keys tie the page to /Nums entry 0 and the link to entry 1.
    EXPECT_EQ(page.getKey("/StructParents").getIntValue(), 0);
    EXPECT_EQ(link.getKey("/StructParent").getIntValue(), 1);
    const std::string content = t::page_content(output, 0);
    // Both MCIDs have to stay marked in the content for the parent tree's array to still name the
    // right elements.
    for (const char* mark : {"/MCID 0", "/MCID 1"}) EXPECT_NE(content.find(mark), std::string::npos) << mark;
}

TEST_F(PdfDocumentPartsTest, AStructureTreeWhosePageContentIsGoneLeavesWithTheTaggedMark) {
    const std::string source = made("tagged.pdf", t::write_tagged_pdf);
    detail::SinglePageSplit split(source);
    const std::string page_file = split.write_page(1, (dir_.path() / "single").string());
    const std::string unmarked = (dir_.path() / "unmarked.pdf").string();
    {
        // A page whose content no longer marks what the tree names.
        QPDF pdf;
        pdf.processFile(page_file.c_str());
        QPDFObjectHandle page = pdf.getAllPages()[0];
        // The new content has no marked content, so nothing the structure tree names is left on
        // the page.
        page.replaceKey("/Contents", pdf.newStream("BT /F1 12 Tf 72 720 Td (Plain text) Tj ET"));
        QPDFWriter writer(pdf, unmarked.c_str());
        writer.write();
    }
    const std::string output = (dir_.path() / "joined.pdf").string();
    detail::stitch_pdf_page_files({{unmarked, -1, std::nullopt}}, output, nullptr, source);
    expect_sound(output);
    QPDF pdf;
    pdf.processFile(output.c_str());
    // Only these three keys remain, so the structure tree and the tagged mark both left once the
    // content no longer matched.
    EXPECT_EQ(pdf.getRoot().getKeys(), (std::set<std::string>{"/Lang", "/Pages", "/Type"}));
    // The link annotation stays on the page although its place in the tree is gone.
    EXPECT_EQ(annotations_of(output), (std::vector<std::vector<std::string>>{{"Link"}}));
}

}  // namespace
}  // namespace tolvane::file_handlers::testing

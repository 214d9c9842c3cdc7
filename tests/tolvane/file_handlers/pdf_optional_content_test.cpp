// What a document's layers hide when it opens, decided as the text extractor decides it: each
// membership is put over a line of text, and the extractor must read the line exactly when the
// line is not hidden.

#include "tolvane/file_handlers/pdf_optional_content.h"

#include <gtest/gtest.h>

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/pdf/text_document.h"
#include "support/data_dir.h"

namespace tolvane::file_handlers {
namespace {

namespace fs = std::filesystem;
namespace pdf = platform::pdf;

struct Membership {
    const char* object;  // {a} and {b} stand for the groups, {c} for a group the document does not list
    bool hidden;
};

struct Configuration {
    const char* properties;  // the catalog's /OCProperties, whose /OCGs lists {a} and {b}
    std::vector<Membership> memberships;
};

std::string with_groups(std::string text, std::vector<QPDFObjectHandle> groups) {
    const char* names[] = {"{a}", "{b}", "{c}"};
    for (std::size_t i = 0; i < groups.size(); ++i) {
        for (std::size_t at = text.find(names[i]); at != std::string::npos; at = text.find(names[i])) {
            text.replace(at, 3, groups[i].unparse());
        }
    }
    return text;
}

// The line drawn under membership i: "Line A", "Line B" and on.
std::string line_text(std::size_t i) {
    return std::string("Line ") + static_cast<char>('A' + i);
}

// One page that draws line i under membership i, named /m<i> in its resources.
void write_layered_lines(const fs::path& path, const Configuration& configuration) {
    QPDF pdf;
    pdf.emptyPDF();
    std::vector<QPDFObjectHandle> groups;
    for (const char* name : {"a", "b", "c"}) {
        groups.push_back(pdf.makeIndirectObject(
            QPDFObjectHandle::parse(std::string("<< /Type /OCG /Name (") + name + ") >>")));
    }
    QPDFObjectHandle resources = QPDFObjectHandle::parse(
        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /Properties << >> >>");
    std::string content;
    for (std::size_t i = 0; i < configuration.memberships.size(); ++i) {
        const std::string name = "/m" + std::to_string(i);
        const std::string object = configuration.memberships[i].object;
        // A group itself, or a membership dictionary of its own.
        resources.getKey("/Properties")
            .replaceKey(name, object.front() == '{' ? groups[static_cast<std::size_t>(object[1] - 'a')]
                                                    : pdf.makeIndirectObject(QPDFObjectHandle::parse(
                                                          &pdf, with_groups(object, groups))));
        content += "/OC " + name + " BDC BT /F1 10 Tf 72 " + std::to_string(800 - 20 * i) + " Td (" +
                   line_text(i) + ") Tj ET EMC\n";
    }
    QPDFObjectHandle page =
        pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>"));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", pdf.newStream(content));
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    QPDFObjectHandle properties =
        QPDFObjectHandle::parse(&pdf, with_groups(configuration.properties, groups));
    properties.replaceKey("/OCGs", QPDFObjectHandle::newArray({groups[0], groups[1]}));
    pdf.getRoot().replaceKey("/OCProperties", properties);
    QPDFWriter writer(pdf, path.c_str());
    writer.write();
}

TEST(PdfOptionalContent, HiddenAsTheDefaultConfigurationAndTheExtractorHaveIt) {
    const Configuration configurations[] = {
        {"<< /D << /OFF [{b} {c}] >> >>",
         {
             {"{a}", false},
             {"{b}", true},
             {"{c}", false},  // off, but no layer of the document
             {"<< /Type /OCMD /OCGs [{a} {b}] >>", false},
             {"<< /Type /OCMD /OCGs [{a} {b}] /P /AllOn >>", true},
             {"<< /Type /OCMD /OCGs [{a} {b}] /P /AnyOff >>", false},
             {"<< /Type /OCMD /OCGs [{a}] /P /AnyOff >>", true},
             {"<< /Type /OCMD /OCGs [{b}] /P /AllOff >>", false},
             {"<< /Type /OCMD /OCGs [{a} {b}] /P /AllOff >>", true},
             {"<< /Type /OCMD /OCGs {b} >>", true},
             {"<< /Type /OCMD /OCGs [{b}] /VE [/And {a} [/Not {b}]] >>", false},
             {"<< /Type /OCMD /OCGs [{a}] /VE [/Or {b} [/Not {a}]] >>", true},
             {"<< /Type /OCMD /OCGs [{b}] /VE [/Xor {a}] >>", false},  // what cannot be evaluated shows
             {"<< /Type /OCMD /OCGs [{c}] >>", true},                  // no listed group is on
             {"<< /Type /OCMD >>", false},
         }},
        {"<< /D << /BaseState /OFF /ON [{a}] >> >>", {{"{a}", false}, {"{b}", true}}},
        {"<< /D << /BaseState /ON /OFF [] >> >>", {{"{a}", false}, {"{b}", false}}},
        // Layers without a default configuration are not switched at all.
        {"<< >>", {{"{b}", false}, {"<< /Type /OCMD /OCGs [{a}] /P /AllOff >>", false}}},
    };
    tolvane::testing::ScopedDataDir data;
    int document = 0;
    for (const Configuration& configuration : configurations) {
        SCOPED_TRACE(configuration.properties);
        const fs::path path = data.path() / ("layers" + std::to_string(document++) + ".pdf");
        write_layered_lines(path, configuration);
        const pdf::ObjectDocument file = pdf::ObjectDocument::open(path.string());
        const OptionalContentVisibility layers(file.catalog().get("OCProperties"));
        std::string read;
        for (const auto& c : pdf::TextDocument::open(path.string()).page_chars(0)) {
            if (c.text != " ") read += c.text;
        }
        const auto properties = file.page(0).get("Resources")->get("Properties");
        for (std::size_t i = 0; i < configuration.memberships.size(); ++i) {
            const Membership& membership = configuration.memberships[i];
            SCOPED_TRACE(membership.object);
            EXPECT_EQ(layers.hides(*properties->get("m" + std::to_string(i))), membership.hidden);
            const bool extractor_reads = read.find("Line" + line_text(i).substr(5)) != std::string::npos;
            EXPECT_EQ(extractor_reads, !membership.hidden) << read;
        }
    }
}

}  // namespace
}  // namespace tolvane::file_handlers

/*
 * Builds Office Open XML packages (docx, pptx, xlsx) in memory for file-handler tests, writes and
 * reads them as zip archives, and runs a handler on them. OfficePackage holds named entries.
 * write() adds [Content_Types].xml, the root relationships and the Word document relationships
 * derived from those entries unless the caller has set them, can rewrite namespaces into strict
 * form, and passes everything to write_zip. OfficeJob owns a temporary folder, records progress
 * events through its settings callback and removes the folder when destroyed.
 */
#include "support/office_documents.h"

#include <zip.h>

#include <algorithm>
#include <regex>
#include <stdexcept>

#include "tolvane/utils.h"

namespace fs = std::filesystem;

namespace tolvane::testing {
namespace {

constexpr const char* CONTENT_TYPES = "[Content_Types].xml";
constexpr const char* ROOT_RELS = "_rels/.rels";
constexpr const char* REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* PACKAGE_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships";

// Pairs a regex over the full entry name with the content type to declare for matching parts.
struct PartType {
    const char* pattern;
    const char* content_type;
};

// content_types_for takes the first pattern that matches a name. An entry matching none gets no
// Override and relies on the Default for its extension.
const PartType PART_TYPES[] = {
    {R"(word/document\.xml)",
     "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"},
    {R"(word/header\d*\.xml)", "application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml"},
    {R"(word/footer\d*\.xml)", "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml"},
    {R"(word/footnotes\.xml)",
     "application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml"},
    {R"(word/endnotes\.xml)", "application/vnd.openxmlformats-officedocument.wordprocessingml.endnotes+xml"},
    {R"(word/comments\.xml)", "application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml"},
    {R"(word/styles\.xml)", "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"},
    {R"(ppt/presentation\.xml)",
     "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"},
    {R"(ppt/slides/slide\d+\.xml)", "application/vnd.openxmlformats-officedocument.presentationml.slide+xml"},
    {R"(ppt/slideLayouts/slideLayout\d+\.xml)",
     "application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml"},
    {R"(ppt/slideMasters/slideMaster\d+\.xml)",
     "application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml"},
    {R"(ppt/notesSlides/notesSlide\d+\.xml)",
     "application/vnd.openxmlformats-officedocument.presentationml.notesSlide+xml"},
    {R"(ppt/theme/theme\d+\.xml)", "application/vnd.openxmlformats-officedocument.theme+xml"},
    {R"((ppt|xl|word)/charts/chart\d+\.xml)",
     "application/vnd.openxmlformats-officedocument.drawingml.chart+xml"},
    {R"(xl/workbook\.xml)", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"},
    {R"(xl/worksheets/sheet\d+\.xml)",
     "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"},
    {R"(xl/sharedStrings\.xml)",
     "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"},
    {R"(xl/comments\d*\.xml)", "application/vnd.openxmlformats-officedocument.spreadsheetml.comments+xml"},
    {R"(xl/tables/table\d+\.xml)", "application/vnd.openxmlformats-officedocument.spreadsheetml.table+xml"},
    {R"(xl/styles\.xml)", "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"},
    {R"(docProps/core\.xml)", "application/vnd.openxmlformats-package.core-properties+xml"},
};

// Declares Defaults by extension for rels, xml, vml and png, then one Override for each entry
// matching a pattern. regex_match needs the whole name to match, so "word/document.xml.rels" gets
// no Override. The generated rels parts are not in entries and rely on the rels Default.
std::string content_types_for(const std::vector<ZipEntry>& entries) {
    std::string xml = std::string(XML_HEADER) +
                      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                      "<Default Extension=\"rels\" "
                      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                      "<Default Extension=\"vml\" "
                      "ContentType=\"application/vnd.openxmlformats-officedocument.vmlDrawing\"/>"
                      "<Default Extension=\"png\" ContentType=\"image/png\"/>";
    for (const auto& entry : entries) {
        for (const auto& type : PART_TYPES) {
            // A regex is compiled for each entry and pattern pair, at most 21 per entry.
            if (std::regex_match(entry.name, std::regex(type.pattern))) {
                xml +=
                    "<Override PartName=\"/" + entry.name + "\" ContentType=\"" + type.content_type + "\"/>";
                break;
            }
        }
    }
    return xml + "</Types>";
}

struct Relationship {
    // The last path component only; relationships() prepends the namespace base.
    std::string type;  // the last component of the relationship type
    std::string target;
    // Switches the base to the package metadata namespace, as used for core properties.
    bool package_level = false;
};

// Ids are numbered rId1, rId2 and so on in list order. pptx and xlsx rely on this to point their
// r:id attributes at the right targets.
std::string relationships(const std::vector<Relationship>& items) {
    std::string xml = std::string(XML_HEADER) + "<Relationships xmlns=\"" + PACKAGE_REL_NS + "\">";
    int id = 1;
    for (const auto& item : items) {
        const std::string base =
            item.package_level ? "http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
                               : std::string(REL_NS) + "/";
        xml += "<Relationship Id=\"rId" + std::to_string(id++) + "\" Type=\"" + base + item.type +
               "\" Target=\"" + item.target + "\"/>";
    }
    return xml + "</Relationships>";
}

bool has(const std::vector<ZipEntry>& entries, const std::string& name) {
    return std::any_of(entries.begin(), entries.end(), [&](const ZipEntry& e) { return e.name == name; });
}

std::string root_relationships(const std::vector<ZipEntry>& entries) {
    std::vector<Relationship> items;
    // Each main part that is present becomes an officeDocument relationship; a package holding
    // several gets one for each.
    for (const char* main : {"word/document.xml", "ppt/presentation.xml", "xl/workbook.xml"}) {
        if (has(entries, main)) items.push_back({"officeDocument", main});
    }
    if (has(entries, "docProps/core.xml")) items.push_back({"core-properties", "docProps/core.xml", true});
    return relationships(items);
}

std::string word_relationships(const std::vector<ZipEntry>& entries) {
    std::vector<Relationship> items;
    // Group 1 captures header or footer and group 2 the other part names; the captured word
    // becomes the relationship type, so "word/footer2.xml" has type "footer".
    const std::regex part(R"(word/(header|footer)\d*\.xml|word/(footnotes|endnotes|comments|styles)\.xml)");
    for (const auto& entry : entries) {
        std::smatch match;
        if (!std::regex_match(entry.name, match, part)) continue;
        const std::string type = match[1].matched ? match[1].str() : match[2].str();
        // substr(5) drops "word/", making the target relative to the word folder:
        // "word/header1.xml" gives "header1.xml".
        items.push_back({type, entry.name.substr(5)});
    }
    return relationships(items);
}

// A full theme with colour, font and format schemes, written to ppt/theme/theme1.xml and
// referenced by the presentation and the slide master.
const char* const THEME =
    "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "name=\"Test\"><a:themeElements>"
    "<a:clrScheme name=\"Test\"><a:dk1><a:srgbClr val=\"000000\"/></a:dk1><a:lt1><a:srgbClr "
    "val=\"FFFFFF\"/></a:lt1>"
    "<a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2><a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2>"
    "<a:accent1><a:srgbClr val=\"4F81BD\"/></a:accent1><a:accent2><a:srgbClr val=\"C0504D\"/></a:accent2>"
    "<a:accent3><a:srgbClr val=\"9BBB59\"/></a:accent3><a:accent4><a:srgbClr val=\"8064A2\"/></a:accent4>"
    "<a:accent5><a:srgbClr val=\"4BACC6\"/></a:accent5><a:accent6><a:srgbClr val=\"F79646\"/></a:accent6>"
    "<a:hlink><a:srgbClr val=\"0000FF\"/></a:hlink><a:folHlink><a:srgbClr "
    "val=\"800080\"/></a:folHlink></a:clrScheme>"
    "<a:fontScheme name=\"Test\"><a:majorFont><a:latin typeface=\"DejaVu Sans\"/><a:ea typeface=\"\"/><a:cs "
    "typeface=\"\"/>"
    "</a:majorFont><a:minorFont><a:latin typeface=\"DejaVu Sans\"/><a:ea typeface=\"\"/><a:cs "
    "typeface=\"\"/></a:minorFont>"
    "</a:fontScheme><a:fmtScheme name=\"Test\"><a:fillStyleLst><a:solidFill><a:schemeClr "
    "val=\"phClr\"/></a:solidFill>"
    "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill><a:solidFill><a:schemeClr "
    "val=\"phClr\"/></a:solidFill>"
    "</a:fillStyleLst><a:lnStyleLst><a:ln w=\"9525\"><a:solidFill><a:schemeClr "
    "val=\"phClr\"/></a:solidFill></a:ln>"
    "<a:ln w=\"25400\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln><a:ln "
    "w=\"38100\"><a:solidFill>"
    "<a:schemeClr "
    "val=\"phClr\"/></a:solidFill></a:ln></a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/>"
    "</a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></"
    "a:effectStyle>"
    "</a:effectStyleLst><a:bgFillStyleLst><a:solidFill><a:schemeClr "
    "val=\"phClr\"/></a:solidFill><a:solidFill>"
    "<a:schemeClr val=\"phClr\"/></a:solidFill><a:solidFill><a:schemeClr "
    "val=\"phClr\"/></a:solidFill></a:bgFillStyleLst>"
    "</a:fmtScheme></a:themeElements></a:theme>";

// Only opens the shape tree and adds its group properties; each caller appends its shapes and
// closes spTree and cSld.
const char* const EMPTY_SHAPE_TREE_START =
    "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" "
    "name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>";

// A relationships part with a single relationship, whose id is therefore rId1.
std::string single_target(const std::string& type, const std::string& target) {
    return relationships({{type, target}});
}

}  // namespace

// Declaration placed before every XML part built here; it ends with CRLF.
const char* const XML_HEADER = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
// Namespaces on the root element of Word parts; mc:Ignorable marks w14 markup as skippable by
// readers that do not know it.
const char* const W_NAMESPACES =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
    "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" mc:Ignorable=\"w14\"";
const char* const P_NAMESPACES =
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
const char* const S_NAMESPACES =
    "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
const char* const C_NAMESPACES =
    "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// Creates or truncates the file and adds the entries in order. Names ending in '/' become
// directories and all others are deflated files. If any add fails, the archive is discarded and
// the error is thrown, so the file is not completed. An empty list takes a separate path, because
// libzip writes no file for an archive without entries.
void write_zip(const fs::path& path, const std::vector<ZipEntry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("cannot create " + path.string());
    for (const auto& entry : entries) {
        zip_int64_t index;
        if (!entry.name.empty() && entry.name.back() == '/') {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // With freep 0 the source reads entry.data in place when zip_close writes the archive,
            // so the entries must stay unchanged until then.
            zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
            index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
            // A source that zip_file_add did not take still belongs to the caller and is freed
            // here.
            if (index < 0)
                zip_source_free(source);
            else
                zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
        }
        if (index < 0) {
            zip_discard(archive);
            throw std::runtime_error("cannot add " + entry.name);
        }
    }
    // For an empty list the libzip handle is dropped and a fixed 22-byte body is written with
    // stdio instead.
    if (entries.empty()) {
        zip_discard(archive);
        static constexpr char EMPTY[22] = {'P', 'K', 5, 6};
        std::FILE* out = std::fopen(path.c_str(), "wb");
        std::fwrite(EMPTY, 1, sizeof EMPTY, out);
        std::fclose(out);
        return;
    }
    // zip_close leaves the archive open when it fails, so the handle still has to be discarded.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Returns every entry in index order with its name, whether it is deflated and its uncompressed
// bytes. The buffer is sized from the stat before reading, so an entry that cannot be opened comes
// back as zero bytes of its stated size.
std::vector<ZipEntryInfo> read_zip(const fs::path& path) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive) throw std::runtime_error("cannot open " + path.string());
    std::vector<ZipEntryInfo> entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        ZipEntryInfo info;
        info.name = stat.name;
        info.deflated = stat.comp_method == ZIP_CM_DEFLATE;
        info.data.resize(stat.size);
        // Entries of size zero are opened and closed without a read.
        if (zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0)) {
            if (stat.size > 0) zip_fread(file, info.data.data(), stat.size);
            zip_fclose(file);
        }
        entries.push_back(std::move(info));
    }
    // Opened read-only, so discarding the handle writes nothing.
    zip_discard(archive);
    return entries;
}

// Reads the whole archive on each call and returns the first entry with that name, or throws if
// there is none.
std::string zip_entry(const fs::path& path, const std::string& name) {
    for (auto& entry : read_zip(path)) {
        if (entry.name == name) return std::move(entry.data);
    }
    throw std::runtime_error(path.string() + " has no entry " + name);
}

// Reads the whole archive; throws like read_zip when the file cannot be opened.
bool zip_has_entry(const fs::path& path, const std::string& name) {
    const auto entries = read_zip(path);
    return std::any_of(entries.begin(), entries.end(), [&](const ZipEntryInfo& e) { return e.name == name; });
}

std::string strict_form(std::string text) {
    for (const char* vocabulary :
         {"wordprocessingml", "presentationml", "spreadsheetml", "drawingml", "officeDocument"}) {
        const std::string transitional =
            std::string("http://schemas.openxmlformats.org/") + vocabulary + "/2006/";
        const std::string strict = std::string("http://purl.oclc.org/ooxml/") + vocabulary + "/";
        for (auto at = text.find(transitional); at != std::string::npos; at = text.find(transitional, at)) {
            text.replace(at, transitional.size(), strict);
            // Searching resumes after the inserted text, so the scan always moves forward through
            // the string.
            at += strict.size();
        }
    }
    return text;
}

std::string docx_document(const std::string& body) {
    return std::string(XML_HEADER) + "<w:document " + W_NAMESPACES + "><w:body>" + body +
           "</w:body></w:document>";
}

// root is the element name after "w:", so one builder serves any Word part whose root holds
// paragraphs; the paragraphs go in unchanged.
std::string docx_header(const std::string& paragraphs, const char* root) {
    return std::string(XML_HEADER) + "<w:" + root + " " + W_NAMESPACES + ">" + paragraphs + "</w:" + root +
           ">";
}

std::string docx_paragraph(const std::vector<std::string>& runs) {
    std::string xml = "<w:p>";
    // Runs are inserted without escaping and must already be valid XML text; xml:space="preserve"
    // keeps their leading and trailing spaces.
    for (const auto& run : runs) xml += "<w:r><w:t xml:space=\"preserve\">" + run + "</w:t></w:r>";
    return xml + "</w:p>";
}

std::string pptx_slide(const std::string& shapes) {
    return std::string(XML_HEADER) + "<p:sld " + P_NAMESPACES + ">" + EMPTY_SHAPE_TREE_START + shapes +
           "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";
}

std::string pptx_text_shape(int id, const std::string& paragraphs) {
    // Stacks shapes by id: y = 500000 + (id - 2) * 1200000 EMU, so id 2 sits at 500000 and id 3 at
    // 1700000. That leaves a gap of 200000 below each 1000000-tall box.
    const std::string y = std::to_string(500000 + (id - 2) * 1200000);
    return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"Text " + std::to_string(id) +
           "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"500000\" y=\"" + y +
           "\"/><a:ext cx=\"8000000\" cy=\"1000000\"/></a:xfrm><a:prstGeom "
           "prst=\"rect\"><a:avLst/></a:prstGeom>"
           "</p:spPr><p:txBody><a:bodyPr wrap=\"square\"/><a:lstStyle/>" +
           paragraphs + "</p:txBody></p:sp>";
}

std::string pptx_paragraph(const std::vector<std::string>& runs) {
    std::string xml = "<a:p>";
    for (const auto& run : runs)
        xml += "<a:r><a:rPr lang=\"en-US\" sz=\"2400\"/><a:t>" + run + "</a:t></a:r>";
    return xml + "</a:p>";
}

std::string chart_part(const std::string& title_paragraphs) {
    return std::string(XML_HEADER) + "<c:chartSpace " + C_NAMESPACES +
           "><c:chart><c:title><c:tx><c:rich><a:bodyPr/>" + title_paragraphs +
           "</c:rich></c:tx><c:overlay "
           "val=\"0\"/></c:title><c:plotArea><c:layout/></c:plotArea></c:chart></c:chartSpace>";
}

std::string xlsx_sheet(const std::string& rows) {
    return std::string(XML_HEADER) + "<worksheet " + S_NAMESPACES + "><sheetData>" + rows +
           "</sheetData></worksheet>";
}

// count and uniqueCount are both the number of items. Each item is the raw inner XML of an si
// element, so callers supply the <t> elements themselves.
std::string xlsx_shared_strings(const std::vector<std::string>& items) {
    std::string xml = std::string(XML_HEADER) + "<sst " + S_NAMESPACES + " count=\"" +
                      std::to_string(items.size()) + "\" uniqueCount=\"" + std::to_string(items.size()) +
                      "\">";
    for (const auto& item : items) xml += "<si>" + item + "</si>";
    return xml + "</sst>";
}

// Only the main document part is stored; write() derives content types and the relationships at
// both levels from it.
OfficePackage OfficePackage::docx(const std::string& body) {
    OfficePackage package;
    package.set("word/document.xml", docx_document(body));
    return package;
}

// One slide per entry of slide_shapes, all sharing one master, one layout and one theme. In the
// presentation relationships the master is rId1, slide i (counting from 0) is rId(i+2) and the
// theme comes last. The slide id list refers to slides by those ids.
OfficePackage OfficePackage::pptx(const std::vector<std::string>& slide_shapes) {
    OfficePackage package;
    std::string ids;
    std::vector<Relationship> rels = {{"slideMaster", "slideMasters/slideMaster1.xml"}};
    for (std::size_t i = 0; i < slide_shapes.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        // Slide ids count up from 256: the first slide has id 256 and r:id rId2.
        ids += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rId" + std::to_string(i + 2) + "\"/>";
        rels.push_back({"slide", "slides/slide" + number + ".xml"});
    }
    // Added after the slides, so with n slides the theme is rId(n+2); nothing in presentation.xml
    // refers to it by id.
    rels.push_back({"theme", "theme/theme1.xml"});
    package.set(
        "ppt/presentation.xml",
        std::string(XML_HEADER) + "<p:presentation " + P_NAMESPACES +
            "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst>"
            "<p:sldIdLst>" +
            ids +
            "</p:sldIdLst><p:sldSz cx=\"9144000\" cy=\"6858000\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/>"
            "</p:presentation>");
    package.set("ppt/_rels/presentation.xml.rels", relationships(rels));
    // Every slide links only to the single layout, so the layout, master and theme are written
    // once, whatever the slide count.
    for (std::size_t i = 0; i < slide_shapes.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        package.set("ppt/slides/slide" + number + ".xml", pptx_slide(slide_shapes[i]));
        package.set("ppt/slides/_rels/slide" + number + ".xml.rels",
                    single_target("slideLayout", "../slideLayouts/slideLayout1.xml"));
    }
    package.set(
        "ppt/slideMasters/slideMaster1.xml",
        std::string(XML_HEADER) + "<p:sldMaster " + P_NAMESPACES + ">" + EMPTY_SHAPE_TREE_START +
            "</p:spTree></p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" "
            "accent1=\"accent1\" "
            "accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" "
            "accent6=\"accent6\" "
            "hlink=\"hlink\" folHlink=\"folHlink\"/><p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" "
            "r:id=\"rId1\"/></p:sldLayoutIdLst></p:sldMaster>");
    package.set("ppt/slideMasters/_rels/slideMaster1.xml.rels",
                relationships(
                    {{"slideLayout", "../slideLayouts/slideLayout1.xml"}, {"theme", "../theme/theme1.xml"}}));
    package.set("ppt/slideLayouts/slideLayout1.xml",
                std::string(XML_HEADER) + "<p:sldLayout " + P_NAMESPACES + ">" + EMPTY_SHAPE_TREE_START +
                    "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Layout "
                    "text\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/>"
                    "<p:txBody><a:bodyPr/><a:p><a:r><a:t>Layout text</a:t></a:r></a:p></p:txBody></p:sp>"
                    "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>");
    package.set("ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                single_target("slideMaster", "../slideMasters/slideMaster1.xml"));
    package.set("ppt/theme/theme1.xml", std::string(XML_HEADER) + THEME);
    return package;
}

// One worksheet per entry of sheet_rows, named Sheet1, Sheet2 and so on. Worksheets are pushed
// first, so sheet number k has r:id rIdk. The sharedStrings part and its relationship exist only
// when shared_strings is non-empty, and then take the next id.
OfficePackage OfficePackage::xlsx(const std::vector<std::string>& sheet_rows,
                                  const std::vector<std::string>& shared_strings) {
    OfficePackage package;
    std::string sheets;
    std::vector<Relationship> rels;
    for (std::size_t i = 0; i < sheet_rows.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        sheets +=
            "<sheet name=\"Sheet" + number + "\" sheetId=\"" + number + "\" r:id=\"rId" + number + "\"/>";
        rels.push_back({"worksheet", "worksheets/sheet" + number + ".xml"});
    }
    if (!shared_strings.empty()) rels.push_back({"sharedStrings", "sharedStrings.xml"});
    package.set("xl/workbook.xml", std::string(XML_HEADER) + "<workbook " + S_NAMESPACES + "><sheets>" +
                                       sheets + "</sheets></workbook>");
    package.set("xl/_rels/workbook.xml.rels", relationships(rels));
    for (std::size_t i = 0; i < sheet_rows.size(); ++i) {
        package.set("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", xlsx_sheet(sheet_rows[i]));
    }
    if (!shared_strings.empty()) package.set("xl/sharedStrings.xml", xlsx_shared_strings(shared_strings));
    return package;
}

// An existing entry with the same name gets new data in place and keeps its position in the
// archive; otherwise the entry is appended. Returns *this so calls can be chained.
OfficePackage& OfficePackage::set(const std::string& name, const std::string& data) {
    for (auto& entry : entries) {
        if (entry.name == name) {
            entry.data = data;
            return *this;
        }
    }
    entries.push_back({name, data});
    return *this;
}

// Removes every entry with that name; a name that is absent changes nothing.
OfficePackage& OfficePackage::remove(const std::string& name) {
    std::erase_if(entries, [&](const ZipEntry& e) { return e.name == name; });
    return *this;
}

// Archive order is content types, then root relationships, then any generated Word relationships,
// then the other entries in insertion order. A caller-set [Content_Types].xml or _rels/.rels is
// used exactly as given instead of being generated. Word relationships are generated only when
// word/document.xml is present and word/_rels/document.xml.rels is not.
void OfficePackage::write(const fs::path& path) const {
    std::vector<ZipEntry> all;
    const auto find = [this](const std::string& name) -> const ZipEntry* {
        for (const auto& entry : entries) {
            if (entry.name == name) return &entry;
        }
        return nullptr;
    };
    const ZipEntry* types = find(CONTENT_TYPES);
    // Generated content types and root relationships are derived from the caller's entries alone,
    // not from parts generated here.
    all.push_back(types ? *types : ZipEntry{CONTENT_TYPES, content_types_for(entries)});
    const ZipEntry* root = find(ROOT_RELS);
    all.push_back(root ? *root : ZipEntry{ROOT_RELS, root_relationships(entries)});
    if (has(entries, "word/document.xml") && !has(entries, "word/_rels/document.xml.rels")) {
        all.push_back({"word/_rels/document.xml.rels", word_relationships(entries)});
    }
    for (const auto& entry : entries) {
        // The two parts already placed first are skipped here so that they are not written twice.
        if (entry.name != CONTENT_TYPES && entry.name != ROOT_RELS) all.push_back(entry);
    }
    // Applied to every part, including caller-set and generated ones, just before writing.
    if (strict) {
        for (auto& entry : all) entry.data = strict_form(entry.data);
    }
    write_zip(path, all);
}

// The callback captures this, so progress reported through settings is appended to this object's
// events in call order.
OfficeJob::OfficeJob() : root(make_temp_folder("tolvane-office-")) {
    settings.progress_callback = [this](const std::string& stage, double progress, std::optional<int> current,
                                        std::optional<int> total, const std::string& detail) {
        events.push_back({stage, progress, current, total, detail});
    };
}

// The error_code overload keeps removal failures from throwing out of the destructor.
OfficeJob::~OfficeJob() {
    std::error_code ec;
    fs::remove_all(root, ec);
}

// Writes the package to source(suffix), then runs the handler on that file through the path
// overload.
std::string OfficeJob::run(const Handler& handler, const OfficePackage& package, const std::string& suffix) {
    package.write(source(suffix));
    return run(handler, source(suffix), suffix);
}

std::string OfficeJob::run(const Handler& handler, const fs::path& source_path, const std::string& suffix) {
    // The destination's parent folder is created first; the handler's string result is returned as
    // it is.
    fs::create_directories(destination(suffix).parent_path());
    return handler(source_path.string(), destination(suffix).string(), engine, settings);
}

// Names of everything currently in session_temp_dir(), whether or not this job created it.
std::vector<std::string> OfficeJob::leftover_temporary_folders() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(session_temp_dir()))
        names.push_back(entry.path().filename().string());
    return names;
}

// The detail of each recorded progress event, in the order the events arrived.
std::vector<std::string> OfficeJob::details() const {
    std::vector<std::string> details;
    for (const auto& event : events) details.push_back(event.detail);
    return details;
}

}  // namespace tolvane::testing

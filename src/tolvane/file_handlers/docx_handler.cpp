/*
 * Translates the paragraphs of a Word package part by part and can write an output font onto every
 * run of each translated paragraph. translate_docx fills a PackageJob with callbacks that each
 * take the package folder: count_units announces the paragraph groups of all parts,
 * translate_parts hands each part to translate_paragraph_part with a callback that sets the font
 * and reports a progress step, and finish, set only for a text export, writes a ".txt" file.
 * docx_part_paths gives both count_units and translate_parts the same list, so the announced units
 * and the translated ones line up. The font name is resolved once and shared by every part.
 */
#include "tolvane/file_handlers/docx_handler.h"

#include <algorithm>

#include "tolvane/file_handlers/office_archive.h"
#include "tolvane/file_handlers/text_io.h"
#include "tolvane/file_handlers/xml_namespaces.h"
#include "tolvane/text_utils.h"

namespace fs = std::filesystem;

namespace tolvane::file_handlers::detail {
namespace {

constexpr std::string_view W = xml::WORDPROCESSING_NS;
constexpr const char* FONT_ATTRIBUTES[] = {"ascii", "hAnsi", "eastAsia", "cs"};

// A new child element of the WordprocessingML namespace, named with a prefix bound where it lands.
void name_word_element(pugi::xml_node element, std::string_view local) {
    element.set_name(xml::qualified_name_for(element, W, local, "w", false).c_str());
}

pugi::xml_node run_properties(pugi::xml_node run) {
    if (pugi::xml_node properties = xml::first_child_element(run, W, "rPr")) return properties;
    // Prepended because the run's properties come before its content in a run.
    pugi::xml_node properties = run.prepend_child(pugi::node_element);
    name_word_element(properties, "rPr");
    return properties;
}

// Run properties are a schema sequence in which the fonts follow only the run style; strict
// readers refuse a document whose font element comes after, say, the bold flag.
pugi::xml_node run_fonts(pugi::xml_node properties) {
    if (pugi::xml_node fonts = xml::first_child_element(properties, W, "rFonts")) return fonts;
    pugi::xml_node style = xml::first_child_element(properties, W, "rStyle");
    pugi::xml_node fonts = style ? properties.insert_child_after(pugi::node_element, style)
                                 : properties.prepend_child(pugi::node_element);
    name_word_element(fonts, "rFonts");
    return fonts;
}

}  // namespace

std::string resolve_output_font(const BatchSettings& settings) {
    return settings.output_font_name;
}

std::vector<fs::path> docx_part_paths(const fs::path& folder) {
    const fs::path word = folder / "word";
    std::vector<fs::path> parts;
    // The order of these pushes is the translation order, so headers come before footers and the
    // notes and comments come last.
    if (auto document = office::existing_file(word / "document.xml")) parts.push_back(*document);
    for (const char* prefix : {"header", "footer"}) {
        for (auto& part : office::matching_files(word, prefix, ".xml")) parts.push_back(std::move(part));
    }
    for (const char* name : {"footnotes.xml", "endnotes.xml", "comments.xml"}) {
        if (auto part = office::existing_file(word / name)) parts.push_back(*part);
    }
    return parts;
}

std::vector<office::ParagraphGroup> docx_paragraph_groups(pugi::xml_node root) {
    return office::paragraph_groups(root, office::WORD_PARAGRAPHS);
}

void set_run_font(pugi::xml_node paragraph, const std::string& font_name) {
    if (font_name.empty()) return;
    for (pugi::xml_node run : xml::iter_elements(paragraph, W, "r")) {
        pugi::xml_node fonts = run_fonts(run_properties(run));
        // Example: a w:rFonts holding only w:ascii="Arial" keeps that attribute with its value
        // replaced by the font, and gains hAnsi, eastAsia and cs with the same value.
        for (const char* local : FONT_ATTRIBUTES) {
            pugi::xml_attribute attribute = xml::find_attribute(fonts, W, local);
            if (!attribute)
                attribute =
                    fonts.append_attribute(xml::qualified_name_for(fonts, W, local, "w", true).c_str());
            attribute.set_value(font_name.c_str());
        }
    }
}

int count_docx_units(const fs::path& folder) {
    // At least one, so a package with no paragraph groups still has a nonzero total.
    return std::max(1, office::count_paragraph_groups(docx_part_paths(folder), office::WORD_PARAGRAPHS));
}

void translate_docx_part(const fs::path& part, const office::TextTranslator& translate,
                         const BatchSettings& settings, office::ProgressState& state,
                         const std::string& font_name) {
    const std::string detail = part.filename().string();
    // The callback returns true exactly when there is a font name, that is when set_run_font had a
    // font to write onto the paragraph.
    office::translate_paragraph_part(part, office::WORD_PARAGRAPHS, translate, settings,
                                     [&](const office::ParagraphGroup& group) {
                                         set_run_font(group.paragraph, font_name);
                                         office::report_step(settings, state, DOCX_STAGE, detail);
                                         return !font_name.empty();
                                     });
}

std::string export_docx_text(const fs::path& folder, const std::string& destination_path) {
    // "out/report.docx" becomes "out/report.txt"; a destination without an extension gets ".txt"
    // appended.
    const std::string text_path = fs::path(destination_path).replace_extension(".txt").string();
    std::string text;
    const office::ParsedPart part = office::read_xml_part(folder / "word" / "document.xml");
    // When document.xml cannot be read or has no body, the text stays empty and an empty file is
    // still written.
    const std::vector<pugi::xml_node> bodies =
        part ? xml::iter_elements(part.document->document_element(), W, "body")
             : std::vector<pugi::xml_node>();
    if (!bodies.empty()) {
        bool first = true;
        // Only the first body is read; blank paragraphs are dropped and the rest are joined by
        // single newlines, with no newline at the end.
        for (pugi::xml_node paragraph : xml::iter_elements(bodies.front(), W, "p")) {
            std::string line;
            for (pugi::xml_node t : xml::iter_elements(paragraph, W, "t")) line += xml::element_text(t);
            if (tolvane::is_blank(line)) continue;
            if (!first) text += '\n';
            text += line;
            first = false;
        }
    }
    write_text_file(text_path, text);
    return text_path;
}

std::string translate_docx(const std::string& source_path, const std::string& destination_path,
                           const office::TextTranslator& translate, const BatchSettings& settings,
                           const office::TextAnnouncer& announce) {
    const std::string font_name = resolve_output_font(settings);
    office::PackageJob job;
    // Counting goes through announce_paragraphs, so the engine learns every paragraph of every
    // part before the first one is translated.
    job.count_units = [&announce](const fs::path& folder) {
        return std::max(1, office::announce_paragraphs(docx_part_paths(folder), office::WORD_PARAGRAPHS, announce));
    };
    job.translate_parts = [&](const fs::path& folder, office::ProgressState& state) {
        for (const fs::path& part : docx_part_paths(folder))
            translate_docx_part(part, translate, settings, state, font_name);
    };
    // Any export format other than "docx" takes the text route, and the job then returns the
    // ".txt" path from finish.
    if (settings.docx_export_format != "docx") {
        job.finish = [&](const fs::path& folder) { return export_docx_text(folder, destination_path); };
    }
    return office::run_package_job("tolvane_docx_", source_path, destination_path, job);
}

}  // namespace tolvane::file_handlers::detail

namespace tolvane::file_handlers {

std::string handle_docx(const std::string& source_path, const std::string& destination_path,
                        translation::TranslationEngine& engine, const BatchSettings& settings) {
    // The translator and the announcer both come from the same engine, so announced and translated
    // texts go to one engine.
    return detail::translate_docx(source_path, destination_path, office::structured_translator(engine),
                                  settings, office::structured_announcer(engine));
}

}  // namespace tolvane::file_handlers

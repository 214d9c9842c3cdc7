#pragma once
// The DOCX handler: translates the paragraphs of the main document, headers, footers, footnotes,
// endnotes and comments of a Word package, optionally sets an output font on the runs of every
// translated paragraph, and writes a rebuilt package (or, with the text export, a ".txt" file).
//
// Runs on the batch worker thread; every file of a job lives in its own temporary folder.

#include <filesystem>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "tolvane/file_handlers/office_xml.h"
#include "tolvane/models.h"

namespace tolvane::translation {
class TranslationEngine;
}

namespace tolvane::file_handlers {

std::string handle_docx(const std::string& source_path, const std::string& destination_path,
                        translation::TranslationEngine& engine, const BatchSettings& settings);

namespace detail {

inline constexpr const char* DOCX_STAGE = "Translating DOCX";

// The settings' output font name whenever it is not empty, whatever the font mode says.
std::string resolve_output_font(const BatchSettings& settings);
// The parts that exist, in translation order: document, headers, footers, footnotes, endnotes, comments.
std::vector<std::filesystem::path> docx_part_paths(const std::filesystem::path& folder);
std::vector<office::ParagraphGroup> docx_paragraph_groups(pugi::xml_node root);
// Every run inside the paragraph (text boxes included) gets a w:rFonts naming the font for all
// four scripts; its other attributes stay. Nothing happens for an empty name.
void set_run_font(pugi::xml_node paragraph, const std::string& font_name);
int count_docx_units(const std::filesystem::path& folder);
void translate_docx_part(const std::filesystem::path& part, const office::TextTranslator& translate,
                         const BatchSettings& settings, office::ProgressState& state,
                         const std::string& font_name);
// Writes the paragraphs of the translated main document as lines of a ".txt" file beside the
// destination and returns its path.
std::string export_docx_text(const std::filesystem::path& folder, const std::string& destination_path);
// The whole job with any structured translator.
std::string translate_docx(const std::string& source_path, const std::string& destination_path,
                           const office::TextTranslator& translate, const BatchSettings& settings,
                           const office::TextAnnouncer& announce = {});

}  // namespace detail
}  // namespace tolvane::file_handlers

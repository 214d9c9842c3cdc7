#pragma once
// The PPTX handler: translates the paragraphs of the slides, the notes and the charts of a
// presentation package and writes a rebuilt package. A part that does not parse is skipped and
// an engine failure keeps the paragraph's own text, so the job still succeeds.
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

std::string handle_pptx(const std::string& source_path, const std::string& destination_path,
                        translation::TranslationEngine& engine, const BatchSettings& settings);

namespace detail {

inline constexpr const char* PPTX_STAGE = "Translating PPTX";

// Slides, then notes, then charts, each sorted by file name; folders that do not exist give nothing.
std::vector<std::filesystem::path> pptx_part_paths(const std::filesystem::path& folder);
std::vector<office::ParagraphGroup> pptx_paragraph_groups(pugi::xml_node root);
int count_pptx_units(const std::filesystem::path& folder);
void translate_pptx_part(const std::filesystem::path& part, const office::TextTranslator& translate,
                         const BatchSettings& settings, office::ProgressState& state);
// The whole job with any structured translator.
std::string translate_pptx(const std::string& source_path, const std::string& destination_path,
                           const office::TextTranslator& translate, const BatchSettings& settings,
                           const office::TextAnnouncer& announce = {});

}  // namespace detail
}  // namespace tolvane::file_handlers

/*
 * Translates a PowerPoint package's slide, notes-slide and chart parts. Each part is read as
 * drawing paragraphs. office::run_package_job hands the package folder to two hooks: one counts
 * and announces paragraph groups, the other translates every part in turn. Both hooks take their
 * parts from pptx_part_paths, so counting and translating see the same list in the same order.
 */
#include "tolvane/file_handlers/pptx_handler.h"

#include <algorithm>

#include "tolvane/file_handlers/office_archive.h"

namespace fs = std::filesystem;

namespace tolvane::file_handlers::detail {

std::vector<fs::path> pptx_part_paths(const fs::path& folder) {
    const fs::path presentation = folder / "ppt";
    std::vector<fs::path> parts;
    // Parts are gathered folder by folder: slides first, then notes slides, then charts. Each must
    // carry the folder's prefix and end in .xml, for example ppt/slides/slide3.xml.
    const std::pair<const char*, const char*> places[] = {
        {"slides", "slide"}, {"notesSlides", "notesSlide"}, {"charts", "chart"}};
    for (const auto& [subfolder, prefix] : places) {
        for (auto& part : office::matching_files(presentation / subfolder, prefix, ".xml")) {
            parts.push_back(std::move(part));
        }
    }
    return parts;
}

std::vector<office::ParagraphGroup> pptx_paragraph_groups(pugi::xml_node root) {
    return office::paragraph_groups(root, office::DRAWING_PARAGRAPHS);
}

int count_pptx_units(const fs::path& folder) {
    // The result is never below 1, even for a package with no paragraph groups.
    return std::max(1, office::count_paragraph_groups(pptx_part_paths(folder), office::DRAWING_PARAGRAPHS));
}

void translate_pptx_part(const fs::path& part, const office::TextTranslator& translate,
                         const BatchSettings& settings, office::ProgressState& state) {
    const std::string detail = part.filename().string();
    // The callback runs per paragraph group and reports one progress step, labelled with the
    // part's file name such as slide3.xml. It always returns false.
    office::translate_paragraph_part(part, office::DRAWING_PARAGRAPHS, translate, settings,
                                     [&](const office::ParagraphGroup&) {
                                         office::report_step(settings, state, PPTX_STAGE, detail);
                                         return false;
                                     });
}

std::string translate_pptx(const std::string& source_path, const std::string& destination_path,
                           const office::TextTranslator& translate, const BatchSettings& settings,
                           const office::TextAnnouncer& announce) {
    office::PackageJob job;
    // Counting and announcing happen in one pass over the parts. The result is raised to at least
    // 1, as in count_pptx_units.
    job.count_units = [&announce](const fs::path& folder) {
        return std::max(1, office::announce_paragraphs(pptx_part_paths(folder), office::DRAWING_PARAGRAPHS, announce));
    };
    job.translate_parts = [&](const fs::path& folder, office::ProgressState& state) {
        for (const fs::path& part : pptx_part_paths(folder))
            translate_pptx_part(part, translate, settings, state);
    };
    return office::run_package_job("tolvane_pptx_", source_path, destination_path, job);
}

}  // namespace tolvane::file_handlers::detail

namespace tolvane::file_handlers {

std::string handle_pptx(const std::string& source_path, const std::string& destination_path,
                        translation::TranslationEngine& engine, const BatchSettings& settings) {
    // The engine is wrapped as both the translator and the announcer, so every step of
    // translate_pptx reaches the same engine.
    return detail::translate_pptx(source_path, destination_path, office::structured_translator(engine),
                                  settings, office::structured_announcer(engine));
}

}  // namespace tolvane::file_handlers

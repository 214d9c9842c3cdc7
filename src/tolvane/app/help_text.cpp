/*
 * Holds the fixed order of the Help dialog's sections and turns them into one plain text.
 * help_sections builds its table of UiText headings and lines once, on the first call, and keeps
 * it for the rest of the program. help_text passes each entry through the window's td at the
 * moment it is called, so the text follows whatever catalog is current then. The result is each
 * heading followed by its lines, with one blank line between sections.
 */
#include "tolvane/app/help_text.h"

#include "tolvane/app/main_window.h"

namespace tolvane::app {

const std::vector<HelpSection>& help_sections() {
    // A function-local static is initialized once, safely even under concurrent first calls, and
    // never rebuilt; the order of this table is the order the dialog shows.
    static const std::vector<HelpSection> sections = {
        {ui_text("help.processing_strategy"), {ui_text("help.processing_strategy_1")}},
        {ui_text("help.auto_detect_heading"),
         {ui_text("help.auto_detect_1"), ui_text("help.auto_detect_2"), ui_text("help.auto_detect_3"),
          ui_text("help.auto_detect_4"), ui_text("help.auto_detect_5"), ui_text("help.auto_detect_6"),
          ui_text("help.auto_detect_7")}},
        {ui_text("help.all_text_heading"), {ui_text("help.all_text_1"), ui_text("help.all_text_2")}},
        {ui_text("help.key_values_heading"),
         {ui_text("help.key_values_1"), ui_text("help.key_values_2"), ui_text("help.key_values_3"),
          ui_text("help.key_values_4"), ui_text("help.key_values_5")}},
        {ui_text("help.missing_po_heading"), {ui_text("help.missing_po_1")}},
        {ui_text("help.keywords_heading"),
         {ui_text("help.keywords_1"), ui_text("help.keywords_2"), ui_text("help.keywords_3"),
          ui_text("help.keywords_4")}},
        {ui_text("help.patterns_heading"),
         {ui_text("help.patterns_1"), ui_text("help.patterns_2"), ui_text("help.patterns_3"),
          ui_text("help.patterns_4"), ui_text("help.patterns_5"), ui_text("help.patterns_6")}},
        {ui_text("help.dictionary_heading"),
         {ui_text("help.dictionary_1"), ui_text("help.dictionary_2"), ui_text("help.dictionary_2b"),
          ui_text("help.dictionary_3"), ui_text("help.dictionary_4"), ui_text("help.dictionary_5"),
          ui_text("help.dictionary_6"), ui_text("help.dictionary_7")}},
        {ui_text("help.speed_heading"),
         {ui_text("help.speed_1"), ui_text("help.speed_2"), ui_text("help.speed_3"),
          ui_text("help.speed_4")}},
        {ui_text("help.model_selection_heading"),
         {ui_text("help.model_selection_1"), ui_text("help.model_selection_2"),
          ui_text("help.model_selection_3"), ui_text("help.model_selection_4"),
          ui_text("help.model_selection_5"), ui_text("help.model_selection_6")}},
        {ui_text("help.source_language_heading"), {ui_text("help.source_language_1")}},
        {ui_text("help.target_languages_heading"), {ui_text("help.target_languages_1")}},
        {ui_text("help.pdf_overflow_heading"),
         {ui_text("help.pdf_overflow_1"), ui_text("help.pdf_overflow_2"), ui_text("help.pdf_overflow_3"),
          ui_text("help.pdf_overflow_4")}},
        {ui_text("help.output_font_heading"),
         {ui_text("help.output_font_1"), ui_text("help.output_font_2"), ui_text("help.output_font_3"),
          ui_text("help.output_font_4"), ui_text("help.output_font_5")}},
        {ui_text("help.output_behavior_heading"),
         {ui_text("help.output_behavior_1"), ui_text("help.output_behavior_2"),
          ui_text("help.output_behavior_3")}},
        {ui_text("help.overwrite_heading"), {ui_text("help.overwrite_1"), ui_text("help.overwrite_2")}},
        {ui_text("help.pdf_notes_heading"),
         {ui_text("help.pdf_notes_1"), ui_text("help.pdf_notes_1b"), ui_text("help.pdf_notes_1c"),
          ui_text("help.pdf_notes_2"), ui_text("help.pdf_notes_3"), ui_text("help.pdf_notes_4")}},
        {ui_text("help.presets_heading"),
         {ui_text("help.presets_1"), ui_text("help.presets_1b"), ui_text("help.presets_2")}},
    };
    // The reference stays valid for the rest of the program, since the table is static.
    return sections;
}

QString help_text(const TolvaneApp& window) {
    QStringList lines;
    for (const HelpSection& section : help_sections()) {
        // The blank line goes before every section but the first, so the text neither starts nor
        // ends with an empty line. Example: two sections of one line each give "H1\nL1\n\nH2\nL2".
        if (!lines.isEmpty()) lines.append(QString());
        lines.append(window.td(section.heading));
        for (const UiText& line : section.lines) lines.append(window.td(line));
    }
    // Lines are joined with a single newline and no trailing newline is added.
    return lines.join(QLatin1Char('\n'));
}

}  // namespace tolvane::app

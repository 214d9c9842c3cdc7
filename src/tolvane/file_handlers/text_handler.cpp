#include "tolvane/file_handlers/text_handler.h"

#include "tolvane/file_handlers/runtime.h"
#include "tolvane/file_handlers/text_io.h"
#include "tolvane/file_handlers/unit_text.h"
#include "tolvane/translation/engine.h"

namespace tolvane::file_handlers {

std::string handle_text(const std::string& source_path, const std::string& destination_path,
                        translation::TranslationEngine& engine, const BatchSettings& settings) {
    const std::vector<std::string> lines = split_lines(read_text_file(source_path));
    const int total = std::max<int>(1, static_cast<int>(lines.size()));
    std::string output;
    int index = 0;
    for (const std::string& line : lines) {
        ++index;
        ensure_not_cancelled(settings);
        const auto [content, ending] = split_line_ending(line);
        if (content.empty()) {
            output += line;
        } else {
            output += translate_keeping_edges(engine, std::string(content));
            output += ending;
        }
        report_unit_progress(settings, "Translating text", "Line", index, total);
    }
    write_text_file(destination_path, output);
    return destination_path;
}

}  // namespace tolvane::file_handlers

#include "tolvane/file_handlers/pdf_page_turn.h"

#include <cmath>
#include <filesystem>

#include "platform/pdf/object_document.h"
#include "platform/pdf/text_document.h"

namespace tolvane::file_handlers::detail {
namespace {

namespace pdf = platform::pdf;

bool reads_left_to_right(const std::string& file) {
    const pdf::TextDocument document = pdf::TextDocument::open(file);
    return document.page_count() > 0 && text_reads_left_to_right(document.page_chars(0));
}

}  // namespace

bool text_reads_left_to_right(const std::vector<pdf::TextChar>& chars) {
    // Glyphs follow each other in reading order; a step within a word is about one glyph long.
    int rightward = 0;
    int other = 0;
    for (std::size_t i = 1; i < chars.size(); ++i) {
        const pdf::TextChar& a = chars[i - 1];
        const pdf::TextChar& b = chars[i];
        // Text at an angle is measured in its own frame; on a turned page it is the text that
        // the turn sets on its side.
        if (!a.frame.upright() || !b.frame.upright()) {
            ++other;
            continue;
        }
        const double size = std::max(1.0, a.size);
        const double dx = b.x0 - a.x0;
        const double dy = b.top - a.top;
        if (std::abs(dy) < 0.3 * size && std::abs(dx) > 0 && std::abs(dx) < 2 * size) {
            ++(dx > 0 ? rightward : other);
        } else if (std::abs(dx) < 0.3 * size && std::abs(dy) > 0 && std::abs(dy) < 2 * size) {
            ++other;
        }
    }
    return rightward >= other;
}

std::optional<int> write_unturned_copy(const std::string& single_page_file, const std::string& copy_path) {
    try {
        pdf::ObjectDocument document = pdf::ObjectDocument::open(single_page_file);
        const int rotation = document.page_geometry(0).rotation;
        if (rotation == 0 || reads_left_to_right(single_page_file)) return std::nullopt;
        document.set_page_rotation(0, 0);
        document.write(copy_path);
        if (reads_left_to_right(copy_path)) return rotation;
        std::error_code ignored;
        std::filesystem::remove(copy_path, ignored);  // no better unturned: read as displayed
    } catch (const std::exception&) {
        // A page that cannot be read here fails, or is kept, where it is translated.
    }
    return std::nullopt;
}

}  // namespace tolvane::file_handlers::detail

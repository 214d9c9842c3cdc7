#pragma once
// Turned pages whose text does not read level. The text extractor reads a page as it is
// displayed, with the page's rotation applied; where that rotation turns level text on its side
// or upside down (a page turned in a viewer and saved), every glyph would stand on a line of its
// own, or a line would be read backwards. Such a page is read and drawn in its own, unturned
// frame, where its text reads left to right, and turned back when the output is joined.
//
// Threads: plain functions of their files; one job's.

#include <optional>
#include <string>
#include <vector>

namespace tolvane::platform::pdf {
struct TextChar;
}

namespace tolvane::file_handlers::detail {

// True unless most steps from one glyph to the next go leftward, up or down the page.
bool text_reads_left_to_right(const std::vector<platform::pdf::TextChar>& chars);
// For a turned page whose text does not read left to right as displayed but does so unturned: writes the
// page without its rotation to the copy's path and returns the rotation taken off. Absent for
// every other page, and when the file cannot be read.
std::optional<int> write_unturned_copy(const std::string& single_page_file, const std::string& copy_path);

}  // namespace tolvane::file_handlers::detail

#pragma once
// Office packages as fuzzer input. An input that starts like a ZIP archive ("PK") is the package
// itself, so the archive reader sees damaged central directories, names and sizes. Any other
// input lists the parts as text, and the harness writes a sound archive of them: mutations then
// reach the XML without being stopped by a checksum.
//
//     === [Content_Types].xml
//     <?xml version="1.0"?><Types ...>...</Types>
//     === word/document.xml
//     <w:document ...>...</w:document>
//
// A part runs from the line after its "=== <name>" line to the line end before the next one.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane::fuzzing {

// The parts of a listing, in order; text before the first "=== " line is ignored.
std::vector<std::pair<std::string, std::string>> parse_part_listing(std::string_view text);
// The listing that parse_part_listing reads back into these parts.
std::string part_listing(const std::vector<std::pair<std::string, std::string>>& parts);

// Writes the package ("source" + extension) from either form and runs its handler.
void run_office_handler(std::string_view extension, std::string_view input);

}  // namespace tolvane::fuzzing

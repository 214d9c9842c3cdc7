#pragma once
// Finding a system font for characters that a chosen font cannot draw (a translation into
// Arabic, Hindi or Chinese drawn where the source used a Latin font), through fontconfig.
// Safe on any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tolvane::platform::text {

// A scalable font file of the system with a glyph for every character of the text that shows,
// the one fontconfig prefers for sans-serif text coming first; absent when no font has them all.
[[nodiscard]] std::optional<std::string> find_font_file_covering(std::string_view text);

}  // namespace tolvane::platform::text

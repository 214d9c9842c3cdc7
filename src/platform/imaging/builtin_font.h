#pragma once
// The bytes of the built-in font (a shipped TrueType file compiled into the program by the build).

#include <cstddef>

namespace tolvane::platform::imaging::detail {

extern const unsigned char BUILTIN_FONT_DATA[];
extern const std::size_t BUILTIN_FONT_DATA_SIZE;

}  // namespace tolvane::platform::imaging::detail

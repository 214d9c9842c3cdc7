#pragma once
// Reading and writing of the JSON documents the JSON handler translates. Reading accepts, beside
// standard JSON, the literals NaN, Infinity and -Infinity, keeps integers of any size exactly,
// and keeps a repeated key once, at its first position, with its last value. Writing uses an
// indent of two spaces, escapes only what JSON requires and ends without a line break.
// Pure functions; safe on any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "tolvane/models.h"

namespace tolvane::file_handlers {

// Deepest nesting of arrays and objects that a document may have; deeper input is refused
// rather than risking the stack in the recursive walk and writer.
inline constexpr std::size_t MAX_JSON_DEPTH = 1000;

// An integer too large for 64 bits is held as a binary value of this subtype with its digits,
// so that it is written back exactly as read.
inline constexpr std::uint64_t RAW_INTEGER_SUBTYPE = 0x49;

// Parses one JSON text (any value at the top). Throws std::runtime_error with a message that
// names the line and column of the fault.
Json parse_json_document(std::string_view text);

// Serialises a value with the writing rules above.
std::string dump_json_document(const Json& value);

// The shortest decimal form that reads back to the same double, spelled as in "1.5", "100.0",
// "1e+16" and "1e-05": plain notation for decimal exponents from -4 up to 15, else scientific.
std::string format_shortest_double(double value);

}  // namespace tolvane::file_handlers

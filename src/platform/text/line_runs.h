#pragma once
// A line of text cut into the runs that are shaped one at a time. The Unicode bidirectional
// algorithm (ICU) gives the line its direction from its first strong character (left to right
// where it has none) and parts it into runs of one embedding level, put in the order they are
// seen; a level run is cut again where the script changes, as a shaper handles one script at a
// time. So the Hebrew line "מחיר 123 ABC" gives the runs "ABC", " ", "123" and "מחיר " from left
// to right, the first and the third drawn left to right, the others right to left.
//
// Pure function of its argument; safe on any thread.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tolvane::platform::text::detail {

struct LineRun {
    std::size_t begin = 0;  // byte offsets of the run in the line, in reading order
    std::size_t end = 0;
    bool right_to_left = false;
    // HarfBuzz's script tag (ISO 15924); 0 for a run of digits, spaces and punctuation only,
    // in a line without letters.
    std::uint32_t script = 0;
};

struct LineRuns {
    bool right_to_left = false;  // the direction of the line, as its first strong character's
    std::vector<LineRun> runs;   // as they are seen, from left to right; empty for an empty line
};

// Throws std::runtime_error when ICU cannot order the text (out of memory).
LineRuns line_runs(std::string_view text);

}  // namespace tolvane::platform::text::detail

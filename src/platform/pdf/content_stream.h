#pragma once
// PDF content streams as a list of operations (operands, operator), read with QPDF's tokenizer and
// written back. An operation that nobody changed is written back byte for byte, white space,
// comments and inline image data included, so a round trip leaves a stream as it was.
//
// Pure functions of their arguments; safe on any thread.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::platform::pdf {

struct ContentOperation {
    // Each operand as the stream writes it: "(Hello)", "<48656c6c6f>", "[(a) -20 (b)]", "12.5", "/F1".
    std::vector<std::string> operands;
    // The operator, such as "Tj"; empty for operands at the end of a stream that no operator follows.
    std::string op;
    // The bytes the operation was read from, the white space before it included. Written back as
    // they stand while not empty: clear it after changing the operands or the operator.
    std::string source;
};

// Never fails: a byte that forms no token is kept as an operand of its own, so that every
// operator of a damaged stream is still found.
std::vector<ContentOperation> parse_content(std::string_view data);
std::string serialize_content(const std::vector<ContentOperation>& operations);

// Every name the content mentions, with its slash ("/F1"): operands, names within arrays and
// dictionaries, an inline image's dictionary. The resources a content draws with are among them.
std::set<std::string> content_names(std::string_view data);

// How deep the graphics state stack is left by the operations ("q" pushes, "Q" pops): the lowest
// depth reached on the way (0 or less, below 0 when a "Q" has nothing to pop) and the final depth.
struct SaveDepth {
    int lowest = 0;
    int final = 0;
};
SaveDepth graphics_save_depth(const std::vector<ContentOperation>& operations);

}  // namespace tolvane::platform::pdf

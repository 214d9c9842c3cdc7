#pragma once
// What every harness shares: a scratch folder per fuzzing process (with the program's data folder
// inside it), input files written there, and a handler run on the fake translation back end.
//
// A harness feeds the fuzzer's bytes to a real reader. A reader that refuses the bytes with an
// exception has done its job; only crashes, sanitizer reports, leaks and hangs count as findings.
// Nothing here reaches the network: the model hub points at a closed loopback port.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::fuzzing {

// The fuzzer's bytes as text.
inline std::string_view as_text(const uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// This process's scratch folder, made on first use and removed at exit. TOLVANE_DATA_DIR names
// its "data" subfolder from then on.
const std::filesystem::path& scratch_dir();

// Writes the bytes to scratch_dir()/name (folders made as needed) and returns the path.
std::filesystem::path write_scratch_file(const std::string& name, std::string_view bytes);

// Empties scratch_dir() apart from the data folder, so that no run sees what the last one left.
void clear_scratch();

// Writes the bytes as "source<extension>" and runs the handler table's entry for that extension
// with an engine on the fake back end (which upper-cases), as the batch runner would. The
// handler's exceptions are swallowed; its output is removed afterwards.
void run_handler(std::string_view extension, std::string_view bytes,
                 const std::string& translation_mode = "auto");
// The same for a source file already written into the scratch folder.
void run_handler_on(const std::filesystem::path& source, const std::string& translation_mode = "auto");

// The text cut at its first `count - 1` NUL bytes into `count` parts; missing parts are empty.
// Harnesses that take several inputs read them this way, so that seeds stay readable.
std::vector<std::string_view> split_parts(std::string_view text, std::size_t count);

}  // namespace tolvane::fuzzing

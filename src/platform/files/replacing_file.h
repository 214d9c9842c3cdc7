#pragma once
// A file that replaces another only once it is whole: written under a temporary name beside its
// final place, checked through its close (a full disk often shows only when the last buffer
// goes out), and then renamed into place. A write that fails leaves the final name as it was,
// never a partial file under it.
//
// Threads: one object is one thread's; separate objects may be written side by side.

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace tolvane::platform::files {

class ReplacingFile {
public:
    // Creates the temporary file in the target's folder. Throws std::filesystem::filesystem_error
    // naming the target when it cannot be created.
    explicit ReplacingFile(std::filesystem::path target);
    // Removes the temporary file unless it was committed.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    [[nodiscard]] const std::filesystem::path& target() const noexcept { return target_; }
    // The open temporary file, for writers that take a stream; valid until commit.
    [[nodiscard]] std::FILE* stream() const noexcept { return file_; }
    void write(std::string_view bytes);
    // Flushes and closes the file, failing on any error the stream met on the way, and renames
    // it to the target. Throws std::filesystem::filesystem_error naming the target.
    void commit();

    // The file under the stream, with the first error its writes and its close met.
    struct Sink {
        int descriptor = -1;
        int error = 0;
    };

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    Sink sink_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

// Writes the bytes to the target through a ReplacingFile.
void write_file_replacing(const std::filesystem::path& target, std::string_view bytes);

}  // namespace tolvane::platform::files

/*
 * Unpacks an Office package into a job folder, lets the job rewrite its parts there, and packs the
 * folder back into a ZIP. extract_archive maps each entry name through safe_entry_path, so drive
 * prefixes and ".", ".." and empty components never reach the folder. run_package_job ties the
 * steps together: temporary folder, extraction, unit count, translation, then either the job's own
 * finish or rebuild_archive. rebuild_archive orders the files with archive_entry_names. Paths
 * cross libzip and the filesystem as UTF-8 strings, converted by utf8_of and path_of_utf8.
 */
#include "tolvane/file_handlers/office_archive.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "tolvane/file_handlers/runtime.h"
#include "tolvane/utils.h"

namespace fs = std::filesystem;

namespace tolvane::file_handlers::office {
namespace {

// Only a top-level entry with exactly this name is sorted first by entry_order.
constexpr std::string_view CONTENT_TYPES_ENTRY = "[Content_Types].xml";

// The generic form gives "/" separators on every platform; the UTF-8 bytes are copied unchanged
// into a narrow string.
std::string utf8_of(const fs::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

// Going through std::u8string makes the path read the bytes as UTF-8 rather than in the narrow
// locale encoding.
fs::path path_of_utf8(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// Matches a letter followed by a colon, so "C:" and also "C:foo" count; the caller then strips two
// characters, leaving "" or "foo".
bool is_drive(std::string_view component) {
    return component.size() >= 2 && component[1] == ':' &&
           std::isalpha(static_cast<unsigned char>(component[0]));
}

// Copies libzip's message for a zip_open error code, then releases the error object.
std::string libzip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// zip_discard closes without writing, so an output archive abandoned by a throw leaves no partial
// write from libzip.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Copies the entry in 64 KiB chunks: zip_fread returns the bytes read, 0 at the end and a negative
// value on error. The entry handle closes on every path.
void extract_entry(zip_t* archive, zip_uint64_t index, const std::string& name, const fs::path& target) {
    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
    if (!entry) throw std::runtime_error("Cannot extract " + name + ": " + zip_strerror(archive));
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Cannot extract " + name + ": the file cannot be written");
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const zip_int64_t read = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (read < 0)
            throw std::runtime_error("Cannot extract " + name + ": " + zip_file_strerror(entry.get()));
        if (read == 0) break;
        out.write(buffer.data(), static_cast<std::streamsize>(read));
    }
    // Writes that fail only while flushing show up in the stream state after close, so the check
    // comes after it.
    out.close();
    if (!out) throw std::runtime_error("Cannot extract " + name + ": the file cannot be written");
}

// Relative paths compared component by component; on Windows without regard to letter case.
bool component_less(const std::string& left, const std::string& right) {
#ifdef _WIN32
    // On Windows this sorts "A.xml" and "a.xml" as equal, matching that file system's case
    // folding.
    return std::lexicographical_compare(
        left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) < std::tolower(static_cast<unsigned char>(b));
        });
#else
    return left < right;
#endif
}

// Sorts "[Content_Types].xml" first, then compares the remaining paths component by component. For
// example, ["a","b"] sorts before ["a-b"], while the plain strings "a/b" and "a-b" would sort the
// other way.
bool entry_order(const std::vector<std::string>& left, const std::vector<std::string>& right) {
    const auto is_content_types = [](const std::vector<std::string>& parts) {
        return parts.size() == 1 && parts[0] == CONTENT_TYPES_ENTRY;
    };
    if (is_content_types(left) != is_content_types(right)) return is_content_types(left);
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(), component_less);
}

// libzip writes nothing for an archive without entries, but an empty package still deserves an
// (empty) archive at the destination: the end-of-central-directory record alone.
void write_empty_archive(const std::string& destination_path) {
    // The 22-byte end record is the signature "PK\5\6" followed by zeros for every count, offset
    // and comment length.
    static constexpr char END_OF_CENTRAL_DIRECTORY[22] = {'P', 'K', 5, 6};
    std::ofstream out(path_of_utf8(destination_path), std::ios::binary | std::ios::trunc);
    out.write(END_OF_CENTRAL_DIRECTORY, sizeof END_OF_CENTRAL_DIRECTORY);
    out.close();
    if (!out) throw std::runtime_error("Cannot write the archive " + destination_path);
}

}  // namespace

fs::path safe_entry_path(std::string_view entry_name) {
    fs::path safe;
    bool first = true;
    std::size_t start = 0;
    // "<=" visits the last component even when it is empty. start = end + 1 then passes the size
    // and ends the loop. For example, "C:\word/../document.xml" gives "word/document.xml": ".." is
    // dropped, not resolved.
    while (start <= entry_name.size()) {
        std::size_t end = entry_name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = entry_name.size();
        std::string_view component = entry_name.substr(start, end - start);
        if (first && is_drive(component)) component.remove_prefix(2);
        first = false;
        if (!component.empty() && component != "." && component != "..") safe /= path_of_utf8(component);
        start = end + 1;
    }
    return safe;
}

void extract_archive(const std::string& source_path, const fs::path& folder) {
    int error_code = 0;
    ArchiveHandle archive(zip_open(source_path.c_str(), ZIP_RDONLY, &error_code));
    if (!archive) throw std::runtime_error("Cannot open the archive: " + libzip_error_text(error_code));
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        const auto entry_index = static_cast<zip_uint64_t>(index);
        const char* raw_name = zip_get_name(archive.get(), entry_index, ZIP_FL_ENC_GUESS);
        if (!raw_name)
            throw std::runtime_error(std::string("Cannot read the archive: ") + zip_strerror(archive.get()));
        const std::string name(raw_name);
        const fs::path relative = safe_entry_path(name);
        // Names that reduce to nothing, such as "../" or "/", are skipped.
        if (relative.empty()) continue;
        // A trailing separator on the raw name marks a directory entry; it becomes an empty
        // folder.
        if (name.back() == '/' || name.back() == '\\') {
            fs::create_directories(folder / relative);
            continue;
        }
        extract_entry(archive.get(), entry_index, name, folder / relative);
    }
}

std::vector<fs::path> matching_files(const fs::path& folder, std::string_view prefix,
                                     std::string_view suffix) {
    std::vector<fs::path> found;
    std::error_code ec;
    // Any iteration error ends the loop quietly, so a missing folder yields an empty list. Entries
    // whose status cannot be read are skipped.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code status_ec;
        if (!it->is_regular_file(status_ec)) continue;
        const std::string name = utf8_of(it->path().filename());
        if (name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            found.push_back(it->path());
        }
    }
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return utf8_of(a.filename()) < utf8_of(b.filename());
    });
    return found;
}

std::optional<fs::path> existing_file(const fs::path& path) {
    std::error_code ec;
    if (fs::is_regular_file(path, ec)) return path;
    return std::nullopt;
}

std::vector<std::string> archive_entry_names(const fs::path& folder) {
    std::vector<std::vector<std::string>> entries;
    // Unlike matching_files, this iterator throws on filesystem errors. Only regular files become
    // entries.
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (!item.is_regular_file()) continue;
        std::vector<std::string> parts;
        for (const auto& component : item.path().lexically_relative(folder))
            parts.push_back(utf8_of(component));
        entries.push_back(std::move(parts));
    }
    std::sort(entries.begin(), entries.end(), entry_order);
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (const auto& parts : entries) {
        std::string name;
        for (const auto& part : parts) name += (name.empty() ? "" : "/") + part;
        names.push_back(std::move(name));
    }
    return names;
}

void rebuild_archive(const fs::path& folder, const std::string& destination_path) {
    const fs::path destination = path_of_utf8(destination_path);
    if (destination.has_parent_path()) fs::create_directories(destination.parent_path());
    const std::vector<std::string> names = archive_entry_names(folder);
    // libzip would write no file for zero entries, so the 22-byte empty archive is written
    // directly instead.
    if (names.empty()) return write_empty_archive(destination_path);

    int error_code = 0;
    // ZIP_TRUNCATE makes an existing archive at the destination be replaced rather than added to.
    ArchiveHandle archive(zip_open(destination_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error_code));
    if (!archive) throw std::runtime_error("Cannot write the archive: " + libzip_error_text(error_code));
    for (const auto& name : names) {
        const std::string file = utf8_of(folder / path_of_utf8(name));
        // libzip reads a file source's data only at zip_close, so the folder's files must stay in
        // place until then.
        zip_source_t* source = zip_source_file(archive.get(), file.c_str(), 0, 0);
        if (!source) throw std::runtime_error("Cannot add " + name + ": " + zip_strerror(archive.get()));
        const zip_int64_t index = zip_file_add(archive.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A source that zip_file_add rejects still belongs to the caller and is freed here;
            // one it accepts belongs to the archive.
            zip_source_free(source);
            throw std::runtime_error("Cannot add " + name + ": " + zip_strerror(archive.get()));
        }
        if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) !=
            0) {
            throw std::runtime_error("Cannot compress " + name + ": " + zip_strerror(archive.get()));
        }
    }
    if (zip_close(archive.get()) != 0) {
        throw std::runtime_error("Cannot write the archive: " + std::string(zip_strerror(archive.get())));
    }
    // A successful zip_close frees the handle, so releasing it keeps ArchiveCloser from discarding
    // a freed archive.
    archive.release();  // closed successfully: nothing left to discard
}

void report_step(const BatchSettings& settings, ProgressState& state, const std::string& stage,
                 const std::string& detail) {
    state.done += 1;
    // Clamps the total to at least 1 so the fraction never divides by zero. For example, done 3 of
    // total 4 reports 0.75.
    const int total = std::max(state.total, 1);
    report_progress(settings, stage, static_cast<double>(state.done) / total, state.done, total, detail);
}

std::string run_package_job(std::string_view temporary_prefix, const std::string& source_path,
                            const std::string& destination_path, const PackageJob& job) {
    const TemporaryDirectory temporary(temporary_prefix);
    const fs::path folder = path_of_utf8(temporary.path());
    extract_archive(source_path, folder);
    ProgressState state;
    // A job that counts 0 units gets a total of 1 for its progress fraction.
    state.total = std::max(1, job.count_units(folder));
    job.translate_parts(folder, state);
    // When the job finishes by itself, the destination path is not used and no archive is rebuilt.
    if (job.finish) return job.finish(folder);
    rebuild_archive(folder, destination_path);
    return destination_path;
}

}  // namespace tolvane::file_handlers::office

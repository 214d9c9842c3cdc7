#pragma once
// Where the program keeps what it reads and writes, plus small file helpers.
//
// The resource folder holds the shipped files (icons, fonts, catalogs); the data folder holds
// everything the program writes. Each process owns one session folder inside the temporary root;
// it is made on first use and removed by an exit hook. Paths are UTF-8 texts.
//
// Threads: the helpers keep no state except the session folder, whose creation is guarded so that
// the GUI and worker threads may both ask for it.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tolvane/models.h"

namespace tolvane {

inline constexpr std::string_view TEMP_ROOT_NAME = "tmp_tolvane";
inline constexpr std::string_view CUSTOM_MODELS_FILE = "custom_models.json";

// The folder of the shipped resource files.
std::string app_root_dir();
// Path parts joined below the resource folder.
std::string resource_path(std::initializer_list<std::string_view> parts);
// The folder of the executable (links resolved); TOLVANE_DATA_DIR overrides it for tests.
std::string executable_root_dir();
// The data folder, created with its parents when missing.
std::string app_data_dir();
// The temporary root inside the data folder, created when missing.
std::string app_temp_root();

// Deletes everything in the temporary root except this process's and live processes' sessions.
void cleanup_temp_storage_on_startup();
// This process's session folder; made (with the exit hook) on the first call.
std::string session_temp_dir();

// A fresh folder inside the session folder, deleted with its contents when the object goes.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(std::string_view prefix);
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    [[nodiscard]] const std::string& path() const noexcept { return path_; }

private:
    std::string path_;
};
using temporary_directory = TemporaryDirectory;

std::string settings_path();
std::string custom_models_path();
std::string presets_dir();
// The managed fonts folder, filled with every shipped font that it lacks.
std::string managed_fonts_path();

// The parsed content of a JSON file; throws std::runtime_error naming the file and the fault when
// it cannot be read, begins with a byte-order mark, is not UTF-8 or is not JSON.
Json read_json_file(const std::string& path);
// The parsed content of a JSON file, or the fallback on any failure (including a byte-order mark).
Json load_json(const std::string& path, const Json& fallback);
// Writes the value with two-space indentation, keys in their own order, non-ASCII kept,
// no line end after the last bracket. Errors propagate.
void save_json(const std::string& path, const Json& value);
// The exact bytes that save_json writes.
std::string json_file_text(const Json& value);

// Local time now, "%Y-%m-%d %H:%M:%S".
std::string timestamp_string();
// A file-name-safe form of any text, safe on Linux, Windows and macOS: the letters, marks and
// digits of every script and ". _ -" kept, every run of other characters one "_", no "." or "_"
// at either end, no Windows device name, at most 180 bytes cut between characters; "export" when
// nothing is left.
std::string slugify_filename(std::string_view text);

// Export folders of a run are named this prefix and the slug of the run's time stamp.
inline constexpr std::string_view EXPORT_FOLDER_PREFIX = "tolvane_export_";
// True for a name of the form "tolvane_export_2026-12-14_17_15_24", the only names the program
// gives its export folders; a user's own "tolvane_export_notes" is not one.
bool is_export_folder_name(std::string_view name);
// "~" and "~user" at the start name home folders; anything else stays as written.
std::string expand_user(const std::string& path);
// Creates the folder with its parents when missing and returns the same path.
std::string ensure_dir(const std::string& path);

std::vector<std::string> available_font_files();
std::vector<std::string> available_font_names();

// Called by the batch runner for every failed job; records nothing by design.
void write_error_log(const std::string& text);

namespace detail {
// True when a process of that id exists; a probe refused for lack of rights counts as alive.
bool process_is_alive(long long pid);
// The process id named by a "session-" folder, or -1.
long long session_folder_pid(std::string_view name);
// What the exit hook does: delete the session folder (and an empty temporary root) and forget it.
// Tests call it when they switch data folders within one process.
void remove_session_folder();
}  // namespace detail

}  // namespace tolvane

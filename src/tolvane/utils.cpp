#include "tolvane/utils.h"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <system_error>

#include "platform/files/replacing_file.h"
#include "tolvane/build_config.h"
#include "tolvane/constants.h"
#include "tolvane/text_utils.h"

namespace fs = std::filesystem;

namespace tolvane {
namespace {

std::string env_value(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

fs::path executable_folder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return fs::current_path();
    return exe.parent_path();
}

bool is_font_file(const fs::path& path) {
    const std::string suffix = ascii_lower(path.extension().string());
    return suffix == ".ttf" || suffix == ".otf";
}

std::string random_hex(std::size_t digits) {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < digits; ++i) out.push_back(HEX[generator() & 0xF]);
    return out;
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(path, ec))) fs::remove_all(path, ec);
    else fs::remove(path, ec);
}

struct SessionState {
    std::mutex mutex;
    std::optional<std::string> folder;
    bool exit_hook_registered = false;
};

SessionState& session_state() {
    static SessionState* state = new SessionState;  // outlives every static destructor
    return *state;
}

void remove_session_at_exit() { detail::remove_session_folder(); }

}  // namespace

void detail::remove_session_folder() {
    auto& state = session_state();
    std::lock_guard lock(state.mutex);
    if (!state.folder) return;
    std::error_code ec;
    const fs::path folder(*state.folder);
    fs::remove_all(folder, ec);
    const fs::path root = folder.parent_path();
    if (fs::is_directory(root, ec) && fs::is_empty(root, ec)) fs::remove(root, ec);
    state.folder.reset();
}

std::string app_root_dir() {
    const fs::path beside = executable_folder();
    std::error_code ec;
    if (fs::is_directory(beside / "assets", ec)) return beside.string();
    return std::string(build_config::SOURCE_ROOT);
}

std::string resource_path(std::initializer_list<std::string_view> parts) {
    fs::path path(app_root_dir());
    for (auto part : parts) path /= fs::path(std::string(part));
    return path.string();
}

std::string executable_root_dir() {
    const std::string overridden = env_value("TOLVANE_DATA_DIR");
    if (!overridden.empty()) return overridden;
    return executable_folder().string();
}

std::string app_data_dir() { return ensure_dir(executable_root_dir()); }

std::string app_temp_root() {
    return ensure_dir((fs::path(app_data_dir()) / std::string(TEMP_ROOT_NAME)).string());
}

namespace detail {

bool process_is_alive(long long pid) {
    if (pid <= 0 || pid > INT_MAX) return false;
    if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
    return errno == EPERM;
}

long long session_folder_pid(std::string_view name) {
    constexpr std::string_view PREFIX = "session-";
    if (name.substr(0, PREFIX.size()) != PREFIX) return -1;
    std::string_view rest = name.substr(PREFIX.size());
    const std::string_view id = rest.substr(0, rest.find('-'));
    if (id.empty() || id.size() > 18 ||
        !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    return std::stoll(std::string(id));
}

}  // namespace detail

void cleanup_temp_storage_on_startup() {
    std::vector<fs::path> entries;
    std::error_code ec;
    try {
        for (const auto& entry : fs::directory_iterator(app_temp_root(), ec)) entries.push_back(entry.path());
    } catch (const std::exception&) {
        return;
    }
    const long long own_pid = ::getpid();
    for (const auto& path : entries) {
        const std::string name = path.filename().string();
        if (fs::is_directory(fs::symlink_status(path, ec)) && name.rfind("session-", 0) == 0) {
            const long long pid = detail::session_folder_pid(name);
            if (pid == own_pid || detail::process_is_alive(pid)) continue;
        }
        remove_quietly(path);
    }
}

std::string session_temp_dir() {
    auto& state = session_state();
    std::lock_guard lock(state.mutex);
    if (state.folder) return *state.folder;
    const fs::path folder =
        fs::path(app_temp_root()) / ("session-" + std::to_string(::getpid()) + "-" + random_hex(8));
    fs::create_directories(folder);
    state.folder = folder.string();
    if (!state.exit_hook_registered) {
        std::atexit(remove_session_at_exit);
        state.exit_hook_registered = true;
    }
    return *state.folder;
}

TemporaryDirectory::TemporaryDirectory(std::string_view prefix) {
    std::string pattern = (fs::path(session_temp_dir()) / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw fs::filesystem_error("cannot create a temporary folder", fs::path(pattern),
                                   std::error_code(errno, std::generic_category()));
    }
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string settings_path() { return (fs::path(app_data_dir()) / std::string(SETTINGS_FILE)).string(); }

std::string custom_models_path() {
    return (fs::path(app_data_dir()) / std::string(CUSTOM_MODELS_FILE)).string();
}

std::string presets_dir() { return ensure_dir((fs::path(app_data_dir()) / "presets").string()); }

std::string managed_fonts_path() {
    const fs::path managed = ensure_dir((fs::path(app_data_dir()) / "fonts").string());
    const fs::path shipped = fs::path(resource_path({"assets", "fonts"}));
    if (!fs::is_directory(shipped)) return managed.string();
    for (const auto& entry : fs::directory_iterator(shipped)) {
        if (!is_font_file(entry.path())) continue;
        const fs::path target = managed / entry.path().filename();
        std::error_code ec;
        if (fs::exists(fs::symlink_status(target, ec))) continue;
        fs::copy_file(entry.path(), target);
        fs::last_write_time(target, fs::last_write_time(entry.path()));
        fs::permissions(target, fs::status(entry.path()).permissions());
    }
    return managed.string();
}

std::vector<std::string> available_font_files() {
    const fs::path managed(managed_fonts_path());
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(managed)) {
        if (is_font_file(entry.path())) files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> available_font_names() {
    std::vector<std::string> names;
    for (const auto& file : available_font_files()) names.push_back(fs::path(file).stem().string());
    return names;
}

Json read_json_file(const std::string& path) {
    const auto failure = [&](const std::string& reason) {
        return std::runtime_error("Cannot read " + path + ": " + reason);
    };
    std::ifstream in(path, std::ios::binary);
    if (!in) throw failure(std::generic_category().message(errno));
    std::string text;
    try {
        // Reading a folder opened as a file throws rather than failing quietly.
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        throw failure(std::generic_category().message(errno ? errno : EIO));
    }
    if (in.bad()) throw failure(std::generic_category().message(EIO));
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) throw failure("the file begins with a byte-order mark");
    if (const std::size_t bad = find_invalid_utf8(text); bad != std::string::npos) {
        throw failure("invalid UTF-8 at byte " + std::to_string(bad));
    }
    try {
        return Json::parse(text);
    } catch (const Json::parse_error& error) {
        // The library's own tag ("[json.exception.parse_error.101] ") means nothing to a reader.
        std::string message = error.what();
        if (const auto tag_end = message.find("] "); message.rfind("[json.exception.", 0) == 0 &&
                                                     tag_end != std::string::npos) {
            message.erase(0, tag_end + 2);
        }
        throw failure(message);
    }
}

Json load_json(const std::string& path, const Json& fallback) {
    try {
        return read_json_file(path);
    } catch (const std::exception&) {
        return fallback;
    }
}

std::string json_file_text(const Json& value) {
    return value.dump(2, ' ', /*ensure_ascii=*/false, Json::error_handler_t::strict);
}

void save_json(const std::string& path, const Json& value) {
    const fs::path target(path);
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    platform::files::write_file_replacing(target, json_file_text(value));
}

std::string timestamp_string() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

std::string slugify_filename(std::string_view text) {
    // Runs of other characters collapse to one "_" and "_" is stripped at both ends, so working on
    // bytes gives the same result as working on characters, and surrounding white space goes too.
    const auto allowed = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '-';
    };
    std::string slug;
    bool in_run = false;
    for (unsigned char c : text) {
        if (allowed(c)) {
            slug.push_back(static_cast<char>(c));
            in_run = false;
        } else if (!in_run) {
            slug.push_back('_');
            in_run = true;
        }
    }
    const auto first = slug.find_first_not_of("._");
    if (first == std::string::npos) return "export";
    const auto last = slug.find_last_not_of("._");
    return slug.substr(first, last - first + 1);
}

std::string expand_user(const std::string& path) {
    if (path.empty() || path.front() != '~') return path;
    const auto slash = path.find('/');
    const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string home;
    if (user.empty()) {
        home = env_value("HOME");
        if (home.empty()) {
            if (const passwd* entry = ::getpwuid(::getuid())) home = entry->pw_dir;
        }
    } else if (const passwd* entry = ::getpwnam(user.c_str())) {
        home = entry->pw_dir;
    }
    if (home.empty()) return path;
    return home + (slash == std::string::npos ? std::string() : path.substr(slash));
}

std::string ensure_dir(const std::string& path) {
    fs::create_directories(fs::path(path));
    return path;
}

void write_error_log(const std::string&) {}

}  // namespace tolvane

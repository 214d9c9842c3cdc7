/*
 * Resolves the program's folders: resources come from beside the executable when an assets folder
 * is there, and otherwise from the build's source root, while the data folder can be moved by an
 * environment variable. It keeps one folder per process under the temporary root. Its state sits
 * in a never-freed object guarded by a mutex. session_temp_dir makes the folder once and registers
 * an exit hook that runs detail::remove_session_folder, and TemporaryDirectory makes its folders
 * inside it. cleanup_temp_storage_on_startup reads the process id back out of each
 * "session-<pid>-<hex>" name to spare folders of live processes. slugify_filename runs
 * slug_characters, trims, cuts at a character boundary and only then avoids device names.
 */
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

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include "platform/files/replacing_file.h"
#include "tolvane/build_config.h"
#include "tolvane/constants.h"
#include "tolvane/text_utils.h"

namespace fs = std::filesystem;

namespace tolvane {
namespace {

// Longest slug in bytes: with a target code, a suffix, a " (n)" of a repeated name and a page
// number added, a file name stays well inside the 255 bytes (or UTF-16 units) of common file systems.
constexpr std::size_t MAX_SLUG_BYTES = 180;

// Letters, marks (the vowel signs and accents that many scripts need) and decimal digits of every
// script, and ". _ -", stay; every run of anything else, including bytes that are not UTF-8,
// becomes one "_". Separators, controls, bidirectional overrides and the characters that Windows
// or macOS refuse in names are none of the kept kinds.
std::string slug_characters(std::string_view text) {
    // General-category masks for every letter (L*), mark (M*) and decimal digit (Nd); a code point
    // is kept when its category bit is in this set.
    constexpr uint32_t KEPT = U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK;
    std::string slug;
    slug.reserve(text.size());
    bool in_run = false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        // U8_NEXT moves i past one code point, or past an ill-formed sequence and then sets c
        // negative; the c >= 0 test sends such bytes into the "_" run.
        U8_NEXT(bytes, i, length, c);
        const bool kept = c == '.' || c == '_' || c == '-' || (c >= 0 && (U_GET_GC_MASK(c) & KEPT) != 0);
        if (kept) {
            // The input's own bytes from start to the advanced i are copied, so a kept character
            // is never re-encoded.
            slug.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
            in_run = false;
        } else if (!in_run) {
            // Example: "a / b" gives "a_b": the space, slash and space form one run and yield a
            // single underscore.
            slug.push_back('_');
            in_run = true;
        }
    }
    return slug;
}

// The largest offset not past the limit at which a user-perceived character ends, so that a cut
// never parts a letter from its accents; a code point boundary when one character is longer.
std::size_t grapheme_boundary_at_most(const std::string& text, std::size_t limit) {
    // Steps back from the limit to the lead byte of a code point. Example: a three-byte character
    // starting at byte 179 with a limit of 180 gives 179. A limit at or past the end leaves the
    // text whole.
    std::size_t cut = std::min(limit, text.size());
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;  // a code point starts here
    if (cut == text.size()) return cut;

    UErrorCode status = U_ZERO_ERROR;
    // The status is passed through every ICU call, and ICU calls do nothing once it holds an
    // error. One failure therefore leaves cut at the code point boundary found above.
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    UBreakIterator* breaks = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_SUCCESS(status)) ubrk_setUText(breaks, utext, &status);
    // Offsets into a UTF-8 text are byte offsets.
    if (U_SUCCESS(status) && !ubrk_isBoundary(breaks, static_cast<int32_t>(cut))) {
        // ubrk_preceding gives the last boundary before cut. Zero means the first character alone
        // runs past the limit, and then the code point boundary is kept so that the result is not
        // empty.
        const int32_t boundary = ubrk_preceding(breaks, static_cast<int32_t>(cut));
        if (boundary > 0) cut = static_cast<std::size_t>(boundary);  // else one character is longer
    }
    ubrk_close(breaks);
    utext_close(utext);
    return cut;
}

// Windows refuses these device names as a file name, also before a suffix ("nul.txt").
std::string avoid_reserved_device_name(std::string slug) {
    // Only the part before the first dot counts, compared case-insensitively: "Nul.txt" becomes
    // "Nul_.txt" and "com3" becomes "com3_", while "console" is left alone.
    const std::size_t dot = slug.find('.');
    const std::string base = ascii_lower(std::string_view(slug).substr(0, dot));
    const bool numbered = base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) &&
                          base[3] >= '0' && base[3] <= '9';
    if (base == "con" || base == "prn" || base == "aux" || base == "nul" || numbered) {
        slug.insert(dot == std::string::npos ? slug.size() : dot, "_");
    }
    return slug;
}

// An unset variable and an empty one both give an empty string, which callers treat as absent.
std::string env_value(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

fs::path executable_folder() {
    std::error_code ec;
    // /proc/self/exe is the Linux link to the running executable; when it cannot be read, the
    // current working folder is used instead.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return fs::current_path();
    return exe.parent_path();
}

bool is_font_file(const fs::path& path) {
    const std::string suffix = ascii_lower(path.extension().string());
    return suffix == ".ttf" || suffix == ".otf";
}

std::string random_hex(std::size_t digits) {
    // One generator per thread, seeded once from the random device, so concurrent callers share no
    // generator state; each digit takes the low four bits of one draw.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < digits; ++i) out.push_back(HEX[generator() & 0xF]);
    return out;
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    // symlink_status keeps a link to a folder from being followed, so the link itself is removed
    // and not the folder it points to. Every error is ignored.
    if (fs::is_directory(fs::symlink_status(path, ec))) fs::remove_all(path, ec);
    else fs::remove(path, ec);
}

// Guarded by mutex. folder holds the session folder once it is made. exit_hook_registered keeps
// atexit from getting the hook twice when remove_session_folder has cleared folder and a later
// call makes a new one.
struct SessionState {
    std::mutex mutex;
    std::optional<std::string> folder;
    bool exit_hook_registered = false;
};

SessionState& session_state() {
    // Never deleted, so the atexit hook can still lock the mutex during shutdown.
    static SessionState* state = new SessionState;  // outlives every static destructor
    return *state;
}

void remove_session_at_exit() { detail::remove_session_folder(); }

}  // namespace

// Removes the folder, then its parent (the temporary root) when that is left empty. Clearing
// folder lets the next session_temp_dir call make a fresh session folder.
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
    // An empty TOLVANE_DATA_DIR counts as unset.
    const std::string overridden = env_value("TOLVANE_DATA_DIR");
    if (!overridden.empty()) return overridden;
    return executable_folder().string();
}

// Each call creates the folder when missing, so callers may use the path at once;
// create_directories throws when it cannot.
std::string app_data_dir() { return ensure_dir(executable_root_dir()); }

std::string app_temp_root() {
    return ensure_dir((fs::path(app_data_dir()) / std::string(TEMP_ROOT_NAME)).string());
}

namespace detail {

bool process_is_alive(long long pid) {
    // Ids outside 1..INT_MAX are refused first. kill with 0 or a negative id would address a group
    // of processes, and larger values do not fit pid_t.
    if (pid <= 0 || pid > INT_MAX) return false;
    // Signal 0 sends nothing and only checks the target. EPERM means the process exists under
    // another user; any other error, such as ESRCH, counts as gone.
    if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
    return errno == EPERM;
}

long long session_folder_pid(std::string_view name) {
    constexpr std::string_view PREFIX = "session-";
    // Example: "session-4711-1a2b3c4d" gives 4711, while "session-", "session-x-1" or an id of
    // over 18 digits gives -1. Eighteen digits always fit a long long, so stoll cannot overflow.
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
    // Entries are listed before any is removed, so nothing is deleted while the folder is being
    // iterated. app_temp_root or an iterator step may throw, and either ends the cleanup with
    // nothing removed.
    try {
        for (const auto& entry : fs::directory_iterator(app_temp_root(), ec)) entries.push_back(entry.path());
    } catch (const std::exception&) {
        return;
    }
    const long long own_pid = ::getpid();
    for (const auto& path : entries) {
        const std::string name = path.filename().string();
        // Only a real folder (not a link) named "session-…" can be spared; stray files, links and
        // other folders are all removed. A session name without a readable id gives -1, which
        // process_is_alive refuses, so that folder goes too.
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
    // Named in the form session_folder_pid reads; the random part makes names differ even when a
    // process id repeats.
    const fs::path folder =
        fs::path(app_temp_root()) / ("session-" + std::to_string(::getpid()) + "-" + random_hex(8));
    // Throws on failure before state.folder is set, so a later call tries again.
    fs::create_directories(folder);
    state.folder = folder.string();
    if (!state.exit_hook_registered) {
        std::atexit(remove_session_at_exit);
        state.exit_hook_registered = true;
    }
    return *state.folder;
}

TemporaryDirectory::TemporaryDirectory(std::string_view prefix) {
    // mkdtemp replaces the six trailing X's in place and creates the folder with owner-only
    // rights; on failure errno holds the cause.
    std::string pattern = (fs::path(session_temp_dir()) / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw fs::filesystem_error("cannot create a temporary folder", fs::path(pattern),
                                   std::error_code(errno, std::generic_category()));
    }
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ec;
    // Errors are ignored because a destructor must not throw; the session folder's exit hook
    // removes whatever is left.
    fs::remove_all(path_, ec);
}

std::string settings_path() { return (fs::path(app_data_dir()) / std::string(SETTINGS_FILE)).string(); }

std::string custom_models_path() {
    return (fs::path(app_data_dir()) / std::string(CUSTOM_MODELS_FILE)).string();
}

std::string presets_dir() { return ensure_dir((fs::path(app_data_dir()) / "presets").string()); }

std::string managed_fonts_path() {
    // A shipped .ttf or .otf file is copied in only when no entry of that name exists, so a file
    // already there, even a dangling link, is never overwritten. The copy keeps the shipped file's
    // time and permissions. Errors while copying throw.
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
    // Sorted by full path so that the list has the same order whatever order the folder listing
    // gives.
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
    // bad() after the read means data was lost; eof and fail are expected once the iterators reach
    // the end.
    if (in.bad()) throw failure(std::generic_category().message(EIO));
    // A leading UTF-8 byte-order mark is refused rather than skipped, with a message of its own.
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
    // strict makes dump throw on invalid UTF-8 inside a string instead of writing it; with
    // ensure_ascii off, non-ASCII is written as raw UTF-8.
    return value.dump(2, ' ', /*ensure_ascii=*/false, Json::error_handler_t::strict);
}

void save_json(const std::string& path, const Json& value) {
    const fs::path target(path);
    // Missing folders on the way are created first, and a failure there throws before the file is
    // touched.
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    platform::files::write_file_replacing(target, json_file_text(value));
}

std::string timestamp_string() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    // localtime_r fills a tm owned by this call, so threads do not share the static result of
    // localtime.
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

std::string slugify_filename(std::string_view text) {
    std::string slug = slug_characters(text);
    // Leading and trailing dots and underscores are trimmed: "..__Report_" gives "Report". A text
    // of dots and underscores only, or an empty one, gives "export".
    const auto first = slug.find_first_not_of("._");
    if (first == std::string::npos) return "export";
    slug = slug.substr(first, slug.find_last_not_of("._") - first + 1);
    if (slug.size() > MAX_SLUG_BYTES) {
        // The cut may leave a trailing "." or "_", so the trim is repeated. Device names are
        // checked last, after every cut.
        slug.resize(grapheme_boundary_at_most(slug, MAX_SLUG_BYTES));
        const auto last = slug.find_last_not_of("._");
        slug.resize(last == std::string::npos ? 0 : last + 1);
        if (slug.empty()) return "export";
    }
    return avoid_reserved_device_name(std::move(slug));
}

bool is_export_folder_name(std::string_view name) {
    if (!name.starts_with(EXPORT_FOLDER_PREFIX)) return false;
    const std::string_view stamp = name.substr(EXPORT_FOLDER_PREFIX.size());
    // Each '0' of FORM accepts any digit and every other character must match exactly:
    // "2026-12-14_17_15_24" passes, "2026-12-14 17:15:24" does not.
    constexpr std::string_view FORM = "0000-00-00_00_00_00";
    if (stamp.size() != FORM.size()) return false;
    for (std::size_t i = 0; i < FORM.size(); ++i) {
        const bool digit = stamp[i] >= '0' && stamp[i] <= '9';
        if (FORM[i] == '0' ? !digit : stamp[i] != FORM[i]) return false;
    }
    return true;
}

std::string expand_user(const std::string& path) {
    // Only a leading "~" is expanded. "~" and "~/docs" use HOME, or the passwd entry of the
    // current user when HOME is empty. "~name/docs" uses that user's entry. An unknown user or an
    // empty home leaves the path as written.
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
    // An existing folder is no error; any failure to create one throws.
    fs::create_directories(fs::path(path));
    return path;
}

void write_error_log(const std::string&) {}

}  // namespace tolvane

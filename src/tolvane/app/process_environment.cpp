/*
 * Prepares the process before the rest of the program runs. It gives environment variables
 * defaults only where they are unset, and points common TLS clients at the system certificate
 * bundle when that file exists. On x86_64 macOS it holds numeric libraries to one thread, and on
 * Windows it sets aside the runtime DLLs in a bundled Qt folder. It also attaches closed output
 * streams to the null device. prepare_process_environment runs these steps in a fixed order, and
 * every variable goes through set_default_environment, so a value that is already set always wins.
 */
#include "tolvane/app/process_environment.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>
#endif

namespace tolvane::app {
namespace {

namespace fs = std::filesystem;

// Where Debian's ca-certificates package keeps the bundle of trusted certificates.
constexpr const char* SYSTEM_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";

#ifdef _WIN32
bool environment_has(const char* name) {
    return std::getenv(name) != nullptr;
}

// Returns the value without surrounding whitespace; an unset or all-whitespace variable gives "".
// For example, "  1 \n" gives "1".
std::string trimmed_environment(const char* name) {
    const char* value = std::getenv(name);
    std::string text = value ? value : "";
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

fs::path executable_folder() {
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    // 0 means failure, and MAX_PATH means the path may be cut short, so both fall back to the
    // working folder.
    if (length == 0 || length == MAX_PATH) return fs::current_path();
    return fs::path(std::wstring(buffer, length)).parent_path();
}

// Renames the library to name.disabled, so it no longer exists under its own name. If that name is
// already taken, the library is deleted instead. Errors go into ec and leave the file where it
// was.
void set_aside_runtime_library(const fs::path& folder, const char* name) {
    std::error_code ec;
    const fs::path library = folder / name;
    if (!fs::exists(library, ec)) return;
    const fs::path set_aside = folder / (std::string(name) + ".disabled");
    if (fs::exists(set_aside, ec)) {
        fs::remove(library, ec);  // vanished meanwhile or in use: either way nothing more to do
        return;
    }
    fs::rename(library, set_aside, ec);
}
#endif

}  // namespace

std::optional<std::string> system_ca_bundle_path() {
    std::error_code ec;
    // Only a regular file counts; a missing path or a failed check gives nullopt.
    if (!fs::is_regular_file(SYSTEM_CA_BUNDLE, ec)) return std::nullopt;
    return std::string(SYSTEM_CA_BUNDLE);
}

void set_default_environment(const char* name, std::string_view value) {
    const std::string text(value);
#ifdef _WIN32
    // _putenv_s always overwrites, so the presence check keeps an existing value.
    if (!environment_has(name)) _putenv_s(name, text.c_str());
#else
    ::setenv(name, text.c_str(), /*overwrite=*/0);
#endif
}

void configure_certificate_bundle(const std::optional<std::string>& bundle_path) {
    // An absent or empty path leaves all three variables as they were.
    if (!bundle_path || bundle_path->empty()) return;
    for (const char* name : {"SSL_CERT_FILE", "REQUESTS_CA_BUNDLE", "CURL_CA_BUNDLE"}) {
        set_default_environment(name, *bundle_path);
    }
}

void configure_native_runtime_guards() {
#if defined(__APPLE__)
    struct utsname system {};
    if (::uname(&system) != 0) return;
    std::string machine = system.machine;
    for (char& c : machine) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The machine name is lowercased first, so any case of "x86_64" on Darwin qualifies; every
    // other system returns here.
    if (std::string_view(system.sysname) != "Darwin" || machine != "x86_64") return;
    set_default_environment("OMP_NUM_THREADS", "1");
    set_default_environment("OPENBLAS_NUM_THREADS", "1");
    set_default_environment("MKL_NUM_THREADS", "1");
    set_default_environment("VECLIB_MAXIMUM_THREADS", "1");
    set_default_environment("NUMEXPR_NUM_THREADS", "1");
    set_default_environment("KMP_INIT_AT_FORK", "FALSE");
    set_default_environment("KMP_DUPLICATE_LIB_OK", "TRUE");
#endif
}

void disable_qt_bundled_vc_runtime_on_windows() {
#ifdef _WIN32
    // Any non-blank value skips the whole step.
    if (!trimmed_environment("TOLVANE_KEEP_QT_VC_RUNTIME").empty()) return;
    const fs::path root = executable_folder();
    std::optional<fs::path> toolkit;
    // Only the first of these folders that exists is treated.
    for (const fs::path& candidate : {root / "Qt6" / "bin", root / "venv" / "Qt6" / "bin"}) {
        std::error_code ec;
        if (fs::is_directory(candidate, ec)) {
            toolkit = candidate;
            break;
        }
    }
    if (!toolkit) return;
    for (const char* name :
         {"msvcp140.dll", "msvcp140_1.dll", "msvcp140_2.dll", "vcruntime140.dll", "vcruntime140_1.dll"}) {
        set_aside_runtime_library(*toolkit, name);
    }
#endif
}

void give_missing_standard_streams_the_null_device() {
#ifdef _WIN32
    if (_fileno(stdout) < 0) std::freopen("NUL", "w", stdout);
    if (_fileno(stderr) < 0) std::freopen("NUL", "w", stderr);
#else
    for (int stream : {STDOUT_FILENO, STDERR_FILENO}) {
        // F_GETFD fails only when the descriptor is not open, and open reuses the lowest free
        // number. So the null device usually lands on the stream itself, and no dup2 is needed.
        if (::fcntl(stream, F_GETFD) != -1) continue;
        const int null_device = ::open("/dev/null", O_WRONLY);
        if (null_device < 0) continue;
        if (null_device != stream) {
            ::dup2(null_device, stream);
            ::close(null_device);
        }
    }
#endif
}

void prepare_process_environment() {
    // Set first, and only as a default, so a user's own QT_LOGGING_RULES is kept.
    set_default_environment("QT_LOGGING_RULES", "qt.qpa.wayland.textinput.warning=false");
    configure_certificate_bundle(system_ca_bundle_path());
    configure_native_runtime_guards();
    disable_qt_bundled_vc_runtime_on_windows();
    give_missing_standard_streams_the_null_device();
}

}  // namespace tolvane::app

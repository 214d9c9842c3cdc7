/*
 * Implements the cache's name checks and file placement. Names from the network pass
 * is_valid_repo_id, is_safe_name or is_safe_relative_path before they become paths. Writes go to a
 * hidden ".<16 hex digits>.incomplete" name in the destination folder and are then renamed into
 * place, so a reader sees the old entry or the complete new one. place_snapshot_file builds parent
 * folders one component at a time, resolving each to confirm it stays under the canonical snapshot
 * folder before the blob is linked.
 */
#include "platform/hub/hub_cache.h"

#include <cctype>
#include <fstream>
#include <random>
#include <system_error>

#include "platform/hub/model_hub.h"

namespace fs = std::filesystem;

namespace tolvane::platform::hub::detail {
namespace {

// Callers pass unsigned char, so negative char values never reach std::isalnum.
bool is_name_char(unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '_' || c == '-';
}

// Each side of an id must start with a letter or digit, so "-x" and ".x" are refused.
bool is_name_part(std::string_view part) {
    if (part.empty()) return false;
    if (!std::isalnum(static_cast<unsigned char>(part.front()))) return false;
    for (unsigned char c : part) {
        if (!is_name_char(c)) return false;
    }
    return true;
}

// One generator per thread, seeded once, so threads share no state; each digit takes the low 4
// bits of a 64-bit draw.
std::string random_hex(std::size_t digits) {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < digits; ++i) out.push_back(HEX[generator() & 0xF]);
    return out;
}

// Compares whole path components of resolved paths: "/c/snap/a" is within "/c/snap", but
// "/c/snapx" is not, since "snapx" differs from "snap"; equal paths count as within.
bool is_within(const fs::path& inner, const fs::path& outer) {
    auto outer_it = outer.begin();
    auto inner_it = inner.begin();
    for (; outer_it != outer.end(); ++outer_it, ++inner_it) {
        if (inner_it == inner.end() || *inner_it != *outer_it) return false;
    }
    return true;
}

// Creates the parent folders one by one, refusing any existing component that leads elsewhere
// (a link planted in the snapshot folder must not carry files out of it).
fs::path prepare_parent(const fs::path& snapshot_dir, const fs::path& relative) {
    // canonical needs the snapshot folder to exist; the caller creates it first.
    const fs::path root = fs::canonical(snapshot_dir);
    fs::path parent = snapshot_dir;
    for (const auto& part : relative.parent_path()) {
        parent /= part;
        std::error_code ec;
        // symlink_status, not status, so an existing link counts as present and nothing is created
        // over it; canonical then resolves it, and the check throws before any deeper component is
        // made through it.
        if (!fs::exists(fs::symlink_status(parent, ec))) fs::create_directory(parent);
        if (!is_within(fs::canonical(parent), root)) {
            throw HubError("Refusing to write outside the snapshot folder: " + relative.string());
        }
    }
    return parent;
}

void link_or_copy(const fs::path& blob, const fs::path& link, const fs::path& parent) {
    std::error_code ec;
    // The link target is relative between resolved paths: blob /c/blobs/abc seen from
    // /c/snapshots/x/sub becomes "../../../blobs/abc", valid wherever the cache folder moves. A
    // failed copy throws.
    fs::create_symlink(blob.lexically_relative(parent), link, ec);
    if (!ec) return;
    fs::create_hard_link(blob, link, ec);
    if (!ec) return;
    fs::copy_file(blob, link);
}

}  // namespace

// "owner/name" becomes "models--owner--name"; since ids may not contain "--", "a--b/c" and
// "a/b--c" can never share a folder.
std::string repo_folder_name(std::string_view repo_id) {
    std::string name = "models--";
    for (char c : repo_id) {
        if (c == '/')
            name += "--";
        else
            name.push_back(c);
    }
    return name;
}

bool is_valid_repo_id(std::string_view repo_id) {
    if (repo_id.empty() || repo_id.size() > 96) return false;
    if (repo_id.find("--") != std::string_view::npos || repo_id.find("..") != std::string_view::npos) {
        return false;
    }
    const auto slash = repo_id.find('/');
    // With one slash, a second slash lands in the name part and fails is_name_char.
    if (slash == std::string_view::npos) return is_name_part(repo_id);
    return is_name_part(repo_id.substr(0, slash)) && is_name_part(repo_id.substr(slash + 1));
}

bool is_safe_name(std::string_view name) {
    // A leading "." rules out ".", ".." and the hidden ".…incomplete" temporary names.
    if (name.empty() || name.size() > 255 || name.front() == '.') return false;
    for (unsigned char c : name) {
        if (!is_name_char(c)) return false;
    }
    return true;
}

bool is_safe_relative_path(std::string_view path) {
    if (path.empty() || path.front() == '/') return false;
    if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    // "<=" lets a trailing slash produce a last empty component: "a/" splits into "a" and "" and
    // is refused, as is "a//b".
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

std::string normalize_etag(std::string_view value) {
    // 'W/"abc"' becomes "abc"; every leading and trailing quote is removed.
    if (value.substr(0, 2) == "W/") value.remove_prefix(2);
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    return std::string(value);
}

std::string incomplete_name() {
    return random_hex(16) + ".incomplete";
}

void write_text_file_atomically(const fs::path& path, std::string_view text) {
    // The temporary sits beside the target so the rename stays on one file system and replaces the
    // old file in one step.
    const fs::path temporary = path.parent_path() / ("." + incomplete_name());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        // Also true when the file never opened, so that case removes and throws too.
        if (!out) {
            std::error_code ec;
            fs::remove(temporary, ec);
            throw HubError("Could not write " + path.string());
        }
    }
    fs::rename(temporary, path);
}

void place_snapshot_file(const fs::path& snapshot_dir, std::string_view relative, const fs::path& blob) {
    // Checked here as well, since this function takes any relative path, not only parsed ones.
    if (!is_safe_relative_path(relative)) {
        throw HubError("Refusing unsafe file name from the model hub: " + std::string(relative));
    }
    const fs::path relative_path{std::string(relative)};
    const fs::path parent = prepare_parent(snapshot_dir, relative_path);
    const fs::path target = parent / relative_path.filename();
    // Built beside the target so the rename replaces any existing entry at once; on any failure
    // the temporary is removed and the error rethrown.
    const fs::path temporary = parent / ("." + incomplete_name());
    try {
        link_or_copy(fs::canonical(blob), temporary, fs::canonical(parent));
        fs::rename(temporary, target);
    } catch (...) {
        std::error_code ec;
        fs::remove(temporary, ec);
        throw;
    }
}

}  // namespace tolvane::platform::hub::detail

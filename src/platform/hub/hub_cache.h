#pragma once
// The on-disk hub cache layout shared with the other Hub tools, and the checks that keep names
// that come from the network inside it:
//
//   models--owner--name/blobs/<etag>              file contents, named by their hub etag
//   models--owner--name/snapshots/<commit>/<path> relative links into blobs (or plain files)
//   models--owner--name/refs/main                 the commit the default revision points at
//
// Stateless functions; callers decide who writes which repository folder.

#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane::platform::hub::detail {

// "models--" + the id with every "/" replaced by "--".
std::string repo_folder_name(std::string_view repo_id);

// The hub's own form of a repository id: an optional "owner/" and a name, letters, digits,
// ".", "_" and "-", no "--" or "..", at most 96 characters.
bool is_valid_repo_id(std::string_view repo_id);

// A single path component that can name a blob or a commit folder: letters, digits, ".", "_"
// and "-", not starting with ".", at most 255 characters.
bool is_safe_name(std::string_view name);

// A relative file path of a repository listing that stays inside its snapshot folder: not
// empty, not absolute, no backslash or NUL, no empty, "." or ".." component.
bool is_safe_relative_path(std::string_view path);

// An etag header value without weak marker and quotes.
std::string normalize_etag(std::string_view value);

// A name for a file being written that no complete file of the cache ever has.
std::string incomplete_name();

// Writes the text to a temporary name beside the path, then renames it over the path.
void write_text_file_atomically(const std::filesystem::path& path, std::string_view text);

// Makes snapshot_dir/relative show the complete blob: a relative symbolic link where the file
// system allows it, else a hard link, else a copy. The entry appears in one rename, and the
// parent folders it needs are refused when they resolve outside the snapshot folder.
void place_snapshot_file(const std::filesystem::path& snapshot_dir, std::string_view relative,
                         const std::filesystem::path& blob);

}  // namespace tolvane::platform::hub::detail

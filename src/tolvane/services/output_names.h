#pragma once
// The output names of one batch. Each job's planned output path becomes the path the job is
// really given: never a path that an earlier job of the batch was given or wrote, never a file
// that is a source of the batch, and, unless the user lets outputs replace existing files, never a
// file or folder that is already there. A path that is not free takes the first free
// "<name> (2)<suffix>", "<name> (3)<suffix>", ... in the same folder.
//
// Ownership and threads: the batch runner makes one for each run and uses it on the thread that
// runs the batch. Nothing is reserved on disk; one batch runs at a time.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tolvane::services {

class OutputNames {
public:
    // Maps a destination to the path that the job's handler writes for it (an image keeps its
    // source's suffix as written, for example).
    using WrittenForm = std::function<std::string(const std::string& destination)>;

    // replace_existing: the batch's `overwrite`; files that were there before the batch may then be
    // replaced, but still neither sources nor outputs of the batch.
    OutputNames(bool replace_existing, const std::vector<std::string>& sources);

    // The destination to give the job: the planned path or its first free numbered form, free both
    // as it stands and in its written form; both are taken for the rest of the batch. Throws when
    // no number up to a very large bound is free.
    std::string claim(const std::string& planned, const WrittenForm& written_form);
    // Notes a file that a job left (its output or a partial one), so that no later job replaces
    // it, also not under another spelling of its path.
    void record_written(const std::string& path);

private:
    [[nodiscard]] bool is_free(const std::string& path) const;

    bool replace_existing_;
    std::set<std::string> taken_;                             // lexically normal path texts
    std::set<std::pair<std::uint64_t, std::uint64_t>> kept_;  // device and inode of kept files
    std::map<std::string, int> next_number_;                  // planned path -> first number to try
};

namespace detail {
// The path with " (number)" before its suffix: "a/init_de.py" and 2 give "a/init_de (2).py"; a
// name without a suffix ("env_de") gets it at its end.
std::string numbered_path(const std::string& path, int number);
}  // namespace detail

}  // namespace tolvane::services

#include "tolvane/services/output_names.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "tolvane/file_handlers/base.h"

namespace fs = std::filesystem;

namespace tolvane::services {
namespace {

// Far beyond any real batch; only a folder where nothing can be told free gets this far.
constexpr int LAST_NUMBER = 1'000'000;

std::string normal_text(const std::string& path) {
    return fs::path(path).lexically_normal().string();
}

// The file behind the path, links followed: the same file under two spellings of its path, a
// hard link or another letter case on a case-insensitive file system has one identity.
std::optional<std::pair<std::uint64_t, std::uint64_t>> identity_of(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return std::pair<std::uint64_t, std::uint64_t>{info.st_dev, info.st_ino};
}

}  // namespace

OutputNames::OutputNames(bool replace_existing, const std::vector<std::string>& sources)
    : replace_existing_(replace_existing) {
    for (const std::string& source : sources) {
        if (const auto identity = identity_of(source)) kept_.insert(*identity);
    }
}

bool OutputNames::is_free(const std::string& path) const {
    if (taken_.count(normal_text(path)) != 0) return false;
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    // A path that cannot even be looked at is left to the handler, which then fails with its reason.
    if (ec || status.type() == fs::file_type::not_found) return true;
    // Replacing means replacing a plain file: never writing through a link to wherever it points.
    if (!replace_existing_ || status.type() != fs::file_type::regular) return false;
    const auto identity = identity_of(path);
    return !identity || kept_.count(*identity) == 0;
}

std::string OutputNames::claim(const std::string& planned, const WrittenForm& written_form) {
    int& next = next_number_[normal_text(planned)];
    // Numbers below the last one given were taken then and stay taken for the batch.
    for (int number = std::max(next, 1); number <= LAST_NUMBER; ++number) {
        const std::string candidate = number == 1 ? planned : detail::numbered_path(planned, number);
        const std::string written = written_form ? written_form(candidate) : candidate;
        if (!is_free(candidate) || (written != candidate && !is_free(written))) continue;
        taken_.insert(normal_text(candidate));
        taken_.insert(normal_text(written));
        next = number + 1;
        return candidate;
    }
    throw std::runtime_error("No free output name for " + planned);
}

void OutputNames::record_written(const std::string& path) {
    if (path.empty()) return;
    taken_.insert(normal_text(path));
    if (const auto identity = identity_of(path)) kept_.insert(*identity);
}

namespace detail {

std::string numbered_path(const std::string& path, int number) {
    const fs::path file(path);
    const std::string name = file.filename().string();
    const std::string suffix = file_handlers::detail::path_suffix(path);
    const std::string stem = name.substr(0, name.size() - suffix.size());
    return (file.parent_path() / (stem + " (" + std::to_string(number) + ")" + suffix)).string();
}

}  // namespace detail

}  // namespace tolvane::services

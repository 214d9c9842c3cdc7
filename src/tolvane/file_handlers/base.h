#pragma once
// The handler table: which function translates a file of each supported kind, the rule that
// turns a path into its extension key, and the expansion of queued files and folders.
//
// Every handler obeys one contract: called once per job on the batch worker thread with the
// source path, the planned destination (its folder exists), the job's engine and the batch
// settings; it checks the cancel flag between units, reports progress, writes its output and
// returns the path it actually wrote, or throws with an English message.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tolvane/models.h"

namespace tolvane::translation {
class TranslationEngine;
}

namespace tolvane::file_handlers {

using FileHandler = std::function<std::string(const std::string& source_path,
                                              const std::string& destination_path,
                                              translation::TranslationEngine& engine,
                                              const BatchSettings& settings)>;

// Extension key to handler; exactly the keys of SUPPORTED_EXTENSIONS.
extern const std::map<std::string, FileHandler> HANDLERS;

// The handler for the path's extension key, or nullptr when it has none.
const FileHandler* get_handler(const std::string& path);

// The path that the source's handler writes when given this destination: the destination itself,
// except that an image keeps the source's suffix as written, a PDF drawn as a PDF ends in ".pdf"
// and a DOCX exported as text in ".txt". The batch runner picks free output names with it.
std::string handler_output_path(const std::string& source_path, const std::string& destination_path,
                                const BatchSettings& settings);

// Supported files among the given files and (recursively) folders, de-duplicated and sorted.
// Export folders found inside a given folder are not entered.
std::vector<std::string> collect_supported_files(const std::vector<std::string>& paths, bool recursive = true);

namespace detail {
// The file name's suffix as written: from its last dot on, when that dot is neither the first nor
// the last character of the name; else the empty text.
std::string path_suffix(const std::string& path);
// ".env" for a file named .env in any case, else the lower-cased suffix ("" when there is none).
std::string path_key(const std::string& path);
}  // namespace detail

}  // namespace tolvane::file_handlers

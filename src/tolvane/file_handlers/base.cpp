/*
 * Maps each extension key to the function that translates that kind of file, and expands queued
 * paths into the files a batch will process. path_key is the single rule that turns a path into a
 * key; is_supported, get_handler and handler_output_path all go through it, so they agree on every
 * file. The table is built once at start-up and is only read afterwards.
 */
#include "tolvane/file_handlers/base.h"


#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <type_traits>

#include "tolvane/constants.h"
#include "tolvane/utils.h"
#include "tolvane/file_handlers/code_handler.h"
#include "tolvane/file_handlers/docx_handler.h"
#include "tolvane/file_handlers/html_handler.h"
#include "tolvane/file_handlers/image_handler.h"
#include "tolvane/file_handlers/json_handler.h"
#include "tolvane/file_handlers/pdf_handler.h"
#include "tolvane/file_handlers/po_handler.h"
#include "tolvane/file_handlers/pptx_handler.h"
#include "tolvane/file_handlers/text_handler.h"
#include "tolvane/file_handlers/xlsx_handler.h"
#include "tolvane/text_utils.h"

namespace fs = std::filesystem;

namespace tolvane::file_handlers {
namespace {

// Used both when building the table and when handler_output_path detects an image, so both places
// agree on which keys are images.
constexpr std::initializer_list<const char*> IMAGE_KEYS = {".png", ".jpg", ".jpeg", ".bmp",
                                                           ".gif", ".tif", ".tiff", ".webp"};

// emplace keeps the first handler for a repeated key, so a key listed twice would silently keep
// its earlier handler. The lists below add up to the 30 suffixes of SUPPORTED_EXTENSIONS.
std::map<std::string, FileHandler> build_handler_table() {
    std::map<std::string, FileHandler> table;
    const auto add = [&table](std::initializer_list<const char*> keys, const FileHandler& handler) {
        for (const char* key : keys) table.emplace(key, handler);
    };
    add({".py", ".js", ".jsx", ".ts", ".tsx", ".yaml", ".yml", ".toml", ".ini", ".cfg", ".env", ".properties"},
        handle_code_text);
    add({".txt", ".md"}, handle_text);
    add({".json"}, handle_json);
    add({".po"}, handle_po);
    add({".html", ".htm"}, handle_html);
    add({".docx"}, handle_docx);
    add({".pptx"}, handle_pptx);
    add({".xlsx"}, handle_xlsx);
    add({".pdf"}, handle_pdf);
    add(IMAGE_KEYS, handle_image);
    return table;
}

// Goes through path_key, so a file named ".env" in any case counts as supported even though it has
// no suffix.
bool is_supported(const fs::path& path) { return SUPPORTED_EXTENSIONS.count(detail::path_key(path.string())) > 0; }

template <typename Iterator>
void add_folder_files(const fs::path& folder, std::vector<std::string>& out) {
    std::error_code ec;
    // With skip_permission_denied, unreadable folders are skipped rather than failing. Any other
    // iteration error ends the loop quietly and keeps the files found so far.
    Iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != Iterator(); it.increment(ec)) {
        // If a status query fails, the test reads as false and that entry is skipped.
        std::error_code status_ec;
        // The outputs of an earlier run in its export folder are not sources of the next one.
        if constexpr (std::is_same_v<Iterator, fs::recursive_directory_iterator>) {
            if (it->is_directory(status_ec) && is_export_folder_name(it->path().filename().string())) {
                // This stops the walk from descending into the export folder; the folder itself is
                // never added, because it is not a regular file.
                it.disable_recursion_pending();
                continue;
            }
        }
        if (it->is_regular_file(status_ec) && is_supported(it->path())) {
            out.push_back(it->path().string());  // the folder's path joined with the relative path
        }
    }
}

}  // namespace

// Initialized by a function call during start-up; get_handler hands out pointers into this map,
// and they stay valid for the whole run.
const std::map<std::string, FileHandler> HANDLERS = build_handler_table();

namespace detail {

// Worked examples: "a.tar.gz" gives ".gz", ".bashrc" gives "" because its dot comes first, "name."
// gives "" because its dot comes last, and "README" gives "".
std::string path_suffix(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
    return name.substr(dot);
}

std::string path_key(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    // The special case is needed because ".env" starts with its dot, so path_suffix would return
    // "" for it.
    if (ascii_lower(name) == ".env") return ".env";
    return ascii_lower(path_suffix(path));
}

}  // namespace detail

// Example: a PDF with destination "out/a.txt" and an export format other than "txt" gives
// "out/a.pdf".
std::string handler_output_path(const std::string& source_path, const std::string& destination_path,
                                const BatchSettings& settings) {
    const std::string key = detail::path_key(source_path);
    if (std::find_if(IMAGE_KEYS.begin(), IMAGE_KEYS.end(), [&key](const char* k) { return key == k; }) !=
        IMAGE_KEYS.end()) {
        return detail::image_output_path(source_path, destination_path);
    }
    if (key == ".pdf" && settings.pdf_export_format != "txt")
        return fs::path(destination_path).replace_extension(".pdf").string();
    if (key == ".docx" && settings.docx_export_format != "docx")
        return fs::path(destination_path).replace_extension(".txt").string();
    return destination_path;
}

// Returns nullptr for keys the table lacks, such as "" for a name without a suffix.
const FileHandler* get_handler(const std::string& path) {
    auto it = HANDLERS.find(detail::path_key(path));
    return it == HANDLERS.end() ? nullptr : &it->second;
}

std::vector<std::string> collect_supported_files(const std::vector<std::string>& paths, bool recursive) {
    std::vector<std::string> found;
    for (const auto& given : paths) {
        // A path that is neither a regular file nor a folder, including one that does not exist,
        // is skipped without an error.
        const fs::path path(expand_user(given));
        std::error_code ec;
        if (fs::is_regular_file(path, ec)) {
            // A file given directly must still have a supported suffix to be included.
            if (is_supported(path)) found.push_back(path.string());
        } else if (fs::is_directory(path, ec)) {
            if (recursive) add_folder_files<fs::recursive_directory_iterator>(path, found);
            else add_folder_files<fs::directory_iterator>(path, found);
        }
    }
    // Sorting first lets unique drop every repeat, but only paths with identical spelling
    // collapse, so "a/./b" and "a/b" both stay.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

}  // namespace tolvane::file_handlers

/*
 * Keeps the OCR model folder stocked. The plan lists the table records for a source language's
 * engine languages and its companion's, cleaned and de-duplicated; the missing list is the plan
 * minus files that pass their digest. The window's download and the job-time check both go through
 * make_file_match, which keeps a matching file and otherwise fetches at most twice, deleting a
 * file that still fails. Transfer errors propagate.
 */
#include "tolvane/file_handlers/ocr_models.h"

#include <stdexcept>
#include <system_error>

#include "platform/ocr/model_table.h"
#include "tolvane/file_handlers/ocr_languages.h"
#include "tolvane/text_utils.h"
#include "tolvane/utils.h"

namespace fs = std::filesystem;
namespace ocr = tolvane::platform::ocr;

namespace tolvane::file_handlers {
namespace detail {
namespace {

std::string stripped(std::string_view text) {
    return std::string(strip_whitespace(text));
}

// A record is fetched only when it has both a file name and a URL after stripping.
bool names_a_download(const OCRModelDownload& record) {
    return !stripped(record.filename).empty() && !stripped(record.url).empty();
}

// Records come from the window as well as from the plan; a name must not reach outside the folder.
void check_file_names(const std::vector<OCRModelDownload>& records) {
    for (const OCRModelDownload& record : records) {
        const std::string name = stripped(record.filename);
        // Empty names pass here; they are skipped later rather than fetched.
        if (!name.empty() && !ocr::is_plain_file_name(name)) {
            throw std::runtime_error("Refusing an OCR model file name that is not plain: " + name);
        }
    }
}

void remove_file(const fs::path& path) {
    std::error_code ec;
    // With an error code, fs::remove reports failure instead of throwing, and a file that is
    // already gone is not an error.
    fs::remove(path, ec);
    if (ec)
        throw std::runtime_error("Could not delete the damaged OCR model " + path.string() + ": " +
                                 ec.message());
}

// Leaves a matching file at folder/filename when two fetches can give one; false, with no file
// left, when the second fetch still fails the test. A failed transfer propagates.
bool make_file_match(const OCRModelDownload& record, const fs::path& folder,
                     const ocr::TransferLimits& limits) {
    const fs::path path = folder / stripped(record.filename);
    // A present, matching file is kept without any transfer; a present, failing one is deleted so
    // that it is fetched afresh.
    if (fs::exists(path) && !ocr_model_matches_metadata(path, record)) remove_file(path);
    if (fs::exists(path)) return true;
    ocr_download_file(record, path, limits);
    if (ocr_model_matches_metadata(path, record)) return true;
    remove_file(path);
    ocr_download_file(record, path, limits);
    if (ocr_model_matches_metadata(path, record)) return true;
    // A file known to be wrong is never left for the engine to load.
    remove_file(path);
    return false;
}

}  // namespace

fs::path ocr_model_storage_directory() {
    return fs::path(ensure_dir((fs::path(app_data_dir()) / "ocr_models").string()));
}

std::string expected_md5(const OCRModelDownload& record) {
    const std::string md5sum = stripped(record.md5sum);
    // A blank md5sum falls back to md5, and the result is lower-cased before it is compared with
    // ocr::file_md5's result.
    return ascii_lower(md5sum.empty() ? stripped(record.md5) : md5sum);
}

bool ocr_model_matches_metadata(const fs::path& path, const OCRModelDownload& record) {
    std::error_code ec;
    // The error code keeps a missing path from throwing; it simply gives false.
    if (!fs::is_regular_file(path, ec)) return false;
    const std::string expected = expected_md5(record);
    if (expected.empty()) return true;
    try {
        return ocr::file_md5(path) == expected;
    } catch (const std::exception&) {
        // A file whose digest cannot be computed counts as damaged, so make_file_match deletes it
        // and fetches it again.
        return false;
    }
}

std::vector<std::string> ocr_recognition_candidates(const std::vector<std::string>& codes) {
    std::vector<std::string> files;
    for (const std::string& code : codes) {
        const std::string language = stripped(code);
        if (!language.empty()) files.push_back(ocr::model_file_name(language));
    }
    // With no non-blank code, the English model is still requested.
    if (files.empty()) files.push_back(ocr::model_file_name("eng"));
    return files;
}

std::optional<OCRModelDownload> ocr_recognition_metadata(std::string_view filename) {
    const ocr::ModelFile* file = ocr::find_model_file(filename);
    if (!file) return std::nullopt;
    // The table's digest goes into md5sum, and md5 stays empty.
    return OCRModelDownload{file->filename(), file->url(), std::string(file->md5), {}};
}

std::vector<OCRModelDownload> ocr_required_model_metadata(const std::vector<std::string>& codes) {
    std::vector<OCRModelDownload> records;
    for (const std::string& filename : ocr_recognition_candidates(codes)) {
        // Files the table does not know are dropped silently, so the result may be empty.
        if (auto record = ocr_recognition_metadata(filename)) records.push_back(std::move(*record));
    }
    return records;
}

void ocr_download_file(const OCRModelDownload& record, const fs::path& destination,
                       const ocr::TransferLimits& limits) {
    fs::create_directories(destination.parent_path());
    const std::string url = stripped(record.url);
    try {
        // The engine's downloader gets the name and folder separately, plus the expected digest.
        // Any exception from it leads to the plain GET, which is given no digest, so the caller's
        // test decides.
        ocr::fetch_model_file(url, destination.filename().string(), destination.parent_path(),
                              expected_md5(record), {limits, {}});
    } catch (const std::exception&) {
        ocr::download_file(url, destination, {limits, OCR_DIRECT_USER_AGENT});
    }
}

OCRModelsAvailability ensure_ocr_models_available(const std::vector<std::string>& codes) {
    const std::vector<OCRModelDownload> records = ocr_required_model_metadata(codes);
    // all_present starts true only when the table gave at least one record.
    OCRModelsAvailability availability{ocr_model_storage_directory(), !records.empty()};
    for (const OCRModelDownload& record : records) {
        // The fetch result is not used here; the test below decides, and a record with a name but
        // no URL is only tested.
        if (names_a_download(record)) make_file_match(record, availability.folder, {});
        if (stripped(record.filename).empty()) continue;
        if (!ocr_model_matches_metadata(availability.folder / stripped(record.filename), record)) {
            availability.all_present = false;
        }
    }
    return availability;
}

}  // namespace detail

std::vector<OCRModelDownload> ocr_download_plan(std::string_view source_language) {
    std::vector<OCRModelDownload> plan;
    for (const std::string& candidate : detail::ocr_language_candidates(source_language)) {
        for (OCRModelDownload& record :
             detail::ocr_required_model_metadata(detail::ocr_languages(candidate))) {
            // Records are normalised here: fields are stripped, the digest moves into md5sum in
            // lower case, and md5 is emptied.
            record.filename = detail::stripped(record.filename);
            record.url = detail::stripped(record.url);
            record.md5sum = detail::expected_md5(record);
            record.md5.clear();
            if (record.filename.empty() || record.url.empty()) continue;
            bool seen = false;
            // The first occurrence wins. For "de" the candidates are "de" then "en", whose
            // languages {"deu", "eng"} and {"eng"} list English's file once, after German's.
            for (const OCRModelDownload& planned : plan) seen = seen || planned.filename == record.filename;
            if (!seen) plan.push_back(std::move(record));
        }
    }
    return plan;
}

std::vector<OCRModelDownload> ocr_missing_downloads(std::string_view source_language) {
    const fs::path folder = detail::ocr_model_storage_directory();
    std::vector<OCRModelDownload> missing;
    for (const OCRModelDownload& record : ocr_download_plan(source_language)) {
        // Every plan record has a name and a URL, so each missing one can be passed straight to
        // download_ocr_models.
        if (!detail::ocr_model_matches_metadata(folder / record.filename, record)) missing.push_back(record);
    }
    return missing;
}

std::vector<std::string> download_ocr_models(std::string_view source_language,
                                             const OCRDownloadProgress& progress_callback,
                                             const std::vector<OCRModelDownload>& downloads,
                                             const platform::ocr::TransferLimits& limits) {
    const std::vector<OCRModelDownload> items =
        downloads.empty() ? ocr_download_plan(source_language) : downloads;
    // Every name is checked before the folder is made or anything is fetched, so one bad name
    // refuses the whole list.
    detail::check_file_names(items);
    const fs::path folder = detail::ocr_model_storage_directory();
    const int total = static_cast<int>(items.size());
    std::vector<std::string> paths;
    for (int index = 1; index <= total; ++index) {
        const OCRModelDownload& item = items[static_cast<std::size_t>(index - 1)];
        const std::string filename = detail::stripped(item.filename);
        // A named record without a URL still adds its path, but it is neither announced nor
        // fetched.
        if (!filename.empty()) paths.push_back((folder / filename).string());
        if (!detail::names_a_download(item)) continue;
        if (progress_callback) progress_callback(index, total, filename);
        if (!detail::make_file_match(item, folder, limits)) {
            // Files fetched for earlier records stay in the folder.
            throw std::runtime_error(std::string(OCR_MODEL_INVALID_MESSAGE) + filename);
        }
    }
    return paths;
}

}  // namespace tolvane::file_handlers

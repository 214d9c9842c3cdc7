#pragma once
// The OCR engine's model files in the data folder: which files an OCR run for a source language
// needs, which of them are missing or damaged, and fetching them with an MD5 check. The window
// asks for the missing files and downloads them before a batch with images starts; each OCR
// reader checks its own files again at job time and fetches what it lacks without asking.
//
// Threads: the window's GUI thread lists, its OCR download worker fetches, the batch worker
// checks at job time; they never overlap, so nothing guards the model folder.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ocr/model_download.h"

namespace tolvane::file_handlers {

// One model file of the OCR engine.
struct OCRModelDownload {
    std::string filename;  // the file's name inside the OCR model folder
    std::string url;       // where it is fetched from
    std::string md5sum;    // hexadecimal MD5, any letter case; empty: the file's presence is enough
    std::string md5;       // read in place of md5sum when that is empty

    bool operator==(const OCRModelDownload&) const = default;
};

// Called before each file with its index (from 1), the total and the file name.
using OCRDownloadProgress = std::function<void(int index, int total, const std::string& filename)>;

inline constexpr const char* OCR_MODEL_INVALID_MESSAGE = "Downloaded OCR model is incomplete or invalid: ";

// The files that OCR for the source language reads: those of the engine languages of both
// candidate languages, in order, each once.
std::vector<OCRModelDownload> ocr_download_plan(std::string_view source_language = "en");

// The plan's records whose file in the OCR model folder is missing or fails its digest.
std::vector<OCRModelDownload> ocr_missing_downloads(std::string_view source_language = "en");

// Fetches the given files, or the plan for the source language when none are given, and returns
// the path in the OCR model folder of every record that names a file. A file that is present and
// matches is kept; a damaged one is deleted and fetched again; a file that fails its digest twice
// raises OCR_MODEL_INVALID_MESSAGE with its name. A failed transfer ends the operation at once;
// files fetched before it stay. The limits bound each transfer.
std::vector<std::string> download_ocr_models(std::string_view source_language = "en",
                                             const OCRDownloadProgress& progress_callback = {},
                                             const std::vector<OCRModelDownload>& downloads = {},
                                             const platform::ocr::TransferLimits& limits = {});

namespace detail {

inline constexpr const char* OCR_DIRECT_USER_AGENT = "Tolvane/1.0";

// The folder "ocr_models" of the data folder, created with its parents.
std::filesystem::path ocr_model_storage_directory();

// The record's digest: md5sum, else md5, stripped and in lower case.
std::string expected_md5(const OCRModelDownload& record);

// True when the path is a regular file and, when the record has a digest, the file's MD5 is it.
bool ocr_model_matches_metadata(const std::filesystem::path& path, const OCRModelDownload& record);

// The model files that the engine languages need, in order: "deu" -> "deu.traineddata".
std::vector<std::string> ocr_recognition_candidates(const std::vector<std::string>& codes);

// The engine table's record for a model file name, or nothing when the table lacks it.
std::optional<OCRModelDownload> ocr_recognition_metadata(std::string_view filename);

// The records of every file the engine languages need that the engine's table knows, in order.
std::vector<OCRModelDownload> ocr_required_model_metadata(const std::vector<std::string>& codes);

// Fetches one file: the engine's downloader first; when that fails, a plain GET with the
// "User-Agent" header. The second failure propagates.
void ocr_download_file(const OCRModelDownload& record, const std::filesystem::path& destination,
                       const platform::ocr::TransferLimits& limits = {});

struct OCRModelsAvailability {
    std::filesystem::path folder;
    bool all_present = false;  // at least one record, and every named file passes its test
};

// The job-time check for a reader's engine languages: damaged files are deleted and fetched, a
// file that still fails is left for the reader to report.
OCRModelsAvailability ensure_ocr_models_available(const std::vector<std::string>& codes);

}  // namespace detail
}  // namespace tolvane::file_handlers

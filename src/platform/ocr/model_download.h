#pragma once
// The OCR engine's downloader and the plain download beside it. Both write to a temporary name in
// the destination folder and rename only a complete file, so a broken transfer never leaves a
// file that looks finished. TLS peers are always verified (CA bundle from the environment, as for
// the model hub), and a transfer that receives nothing for the stall limit is ended.
//
// Stateless; calls from different threads do not interfere, but two calls for the same file race.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/hub/http_transfer.h"

namespace tolvane::platform::ocr {

using TransferLimits = hub::detail::TransferLimits;

struct DownloadOptions {
    TransferLimits limits;
    std::string user_agent;  // empty: no User-Agent header
};

// A name that can only mean a file directly inside a model folder.
bool is_plain_file_name(std::string_view name);

// Lower-case hexadecimal MD5 of a file, read in 1 MiB chunks. Throws OcrError when unreadable.
std::string file_md5(const std::filesystem::path& path);

// Where the system's Tesseract models lie: TESSDATA_PREFIX when set and not blank (the tessdata
// folder itself, as the engine reads it), else Debian's folder.
std::filesystem::path system_tessdata_dir();

// The engine's downloader: makes folder/filename the model file. A copy of the system's model
// folder serves when its MD5 is the expected one (the caller's, else the model table's); otherwise
// the address is fetched and, when a digest is known, checked before the file is renamed into
// place. Throws OcrError on any failure, leaving no file of that name behind it.
void fetch_model_file(const std::string& url, const std::string& filename,
                      const std::filesystem::path& folder, std::string_view expected_md5,
                      const DownloadOptions& options = {});

// A plain GET of the address; the body replaces destination once the transfer is complete and
// answered with success. Throws OcrError otherwise.
void download_file(const std::string& url, const std::filesystem::path& destination,
                   const DownloadOptions& options);

}  // namespace tolvane::platform::ocr

/*
 * Puts an OCR model file into a folder, either by copying the system's copy when it matches a
 * known MD5 digest or by fetching it over HTTP with the hub's transfer code. Both paths write
 * through a PartialFile in the destination folder, which hashes the bytes as they arrive, and the
 * file is committed under its final name only after the digest check. The digest comes from the
 * caller, or else from the model table. When neither knows one, the system copy is never used and
 * the download is committed unchecked. Failures reach callers as OcrError.
 */
#include "platform/ocr/model_download.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/hub/hub_cache.h"
#include "platform/hub/partial_file.h"
#include "platform/ocr/model_table.h"
#include "platform/ocr/ocr_error.h"

namespace fs = std::filesystem;

namespace tolvane::platform::ocr {
namespace {

// 1 << 20 is 1048576 bytes, and each read_in_chunks call allocates one buffer of this size.
constexpr std::size_t CHUNK_BYTES = 1 << 20;
// Used when TESSDATA_PREFIX is unset or holds only whitespace.
constexpr const char* DEBIAN_TESSDATA = "/usr/share/tesseract-ocr/5/tessdata";
// Passed to the HTTP request and also used at the start of the status error message.
constexpr const char* SERVICE = "the OCR model server";

using hub::detail::PartialFile;

// Drops all whitespace and lower-cases the rest, so "AB cd\n" becomes "abcd". This lets an
// upper-case or spaced digest from a caller compare equal to the lower-case hex that the digests
// produce.
std::string normalised_md5(std::string_view md5) {
    std::string out;
    for (unsigned char c : md5) {
        if (!std::isspace(c)) out.push_back(static_cast<char>(std::tolower(c)));
    }
    return out;
}

// The digest to hold a file to: the caller's, else the one the model table knows for the name.
std::string expected_digest(std::string_view filename, std::string_view expected_md5) {
    // A non-blank caller digest wins even when the table knows a different one. A blank or
    // whitespace-only argument counts as no digest.
    std::string md5 = normalised_md5(expected_md5);
    if (!md5.empty()) return md5;
    const ModelFile* known = find_model_file(filename);
    // An empty result means no digest is known: copy_from_system then declines and fetch skips the
    // check.
    return known ? std::string(known->md5) : std::string();
}

// The sink is called once per chunk read, in file order, and any exception it throws passes
// straight out.
template <class Sink>
void read_in_chunks(const fs::path& path, Sink&& sink) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw OcrError("Could not read " + path.string());
    std::vector<char> buffer(CHUNK_BYTES);
    while (in) {
        // The final short read sets eofbit and failbit, but gcount still reports the bytes it got,
        // so the tail reaches the sink before the loop ends.
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const std::streamsize got = in.gcount();
        if (got > 0) sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    }
    // Only badbit marks a real read error; the eof and fail bits left by the final read are
    // normal.
    if (in.bad()) throw OcrError("Could not read " + path.string());
}

// The error_code overload turns a missing path or a failed check into false instead of an
// exception.
bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// Copies the system's model file when it is the one wanted; false when it cannot serve.
bool copy_from_system(const std::string& filename, const fs::path& folder, const std::string& md5) {
    // With no digest there is no way to tell whether the system's file is the wanted one, so the
    // caller downloads instead.
    if (md5.empty()) return false;
    const fs::path source = system_tessdata_dir() / filename;
    std::error_code ec;
    // Declines when the destination already is the system file, since replacing a file with a copy
    // of itself would gain nothing.
    if (!fs::is_regular_file(source, ec) || same_file(source, folder / filename)) return false;
    try {
        // First pass: hash the source without writing anything, so a mismatching file costs no
        // copy.
        if (file_md5(source) != md5) return false;
        PartialFile copy(folder, EVP_md5());
        read_in_chunks(source, [&](std::string_view chunk) { copy.write(chunk); });
        // The file may have changed between the two reads (a package upgrade).
        if (copy.digest_hex() != md5) return false;
        copy.commit(folder / filename, PartialFile::Existing::replace);
        return true;
    } catch (const std::exception&) {
        // Any failure while copying becomes false, so fetch_model_file falls back to the download.
        return false;
    }
}

void fetch(const std::string& url, const fs::path& destination, const std::string& md5,
           const DownloadOptions& options) {
    if (url.empty()) throw OcrError("No download address for " + destination.filename().string());
    try {
        // The digest is computed only when there is one to compare against; nullptr asks
        // PartialFile for no hashing.
        PartialFile part(destination.parent_path(), md5.empty() ? nullptr : EVP_md5());
        const hub::detail::HttpRequest request{url, options.limits, options.user_agent, false, SERVICE};
        const auto result =
            hub::detail::http_get(request, [&](std::string_view chunk) { part.write(chunk); });
        // A completed transfer with a non-success status is still refused, and the partial file is
        // not committed.
        if (!result.succeeded()) {
            throw OcrError(std::string(SERVICE) + " answered HTTP " + std::to_string(result.status()) + ": " +
                           url);
        }
        if (!md5.empty() && part.digest_hex() != md5) {
            throw OcrError("The file downloaded from " + url + " does not match its MD5 digest.");
        }
        part.commit(destination, PartialFile::Existing::replace);
    } catch (const OcrError&) {
        throw;
    } catch (const std::exception& error) {
        throw OcrError(error.what());
    }
}

}  // namespace

bool is_plain_file_name(std::string_view name) {
    return hub::detail::is_safe_name(name);
}

std::string file_md5(const fs::path& path) {
    // The custom deleter frees the context even when read_in_chunks throws partway through the
    // file.
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
        throw OcrError("Could not start an MD5 digest.");
    }
    read_in_chunks(
        path, [&](std::string_view chunk) { EVP_DigestUpdate(context.get(), chunk.data(), chunk.size()); });
    // EVP_MAX_MD_SIZE holds any digest; MD5 fills 16 bytes, which hex_digits turns into 32
    // characters.
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(context.get(), bytes, &length);
    return hub::detail::hex_digits(bytes, length);
}

fs::path system_tessdata_dir() {
    const char* value = std::getenv("TESSDATA_PREFIX");
    std::string folder = value ? value : "";
    // all_of is true on an empty string, so an unset variable and a blank one both fall back here.
    // A non-blank value is returned exactly as given, surrounding spaces included.
    if (std::all_of(folder.begin(), folder.end(), [](unsigned char c) { return std::isspace(c); })) {
        return DEBIAN_TESSDATA;
    }
    return folder;
}

void fetch_model_file(const std::string& url, const std::string& filename, const fs::path& folder,
                      std::string_view expected_md5, const DownloadOptions& options) {
    // The name is checked before anything touches the filesystem, so a refused name creates no
    // folder.
    if (!is_plain_file_name(filename))
        throw OcrError("Refusing an OCR model file name that is not plain: " + filename);
    fs::create_directories(folder);
    const std::string md5 = expected_digest(filename, expected_md5);
    // The system copy is tried first; the URL is fetched only when that copy declines.
    if (copy_from_system(filename, folder, md5)) return;
    fetch(url, folder / filename, md5, options);
}

void download_file(const std::string& url, const fs::path& destination, const DownloadOptions& options) {
    // An empty digest makes fetch skip the MD5 check, so any body answered with success is
    // committed.
    fetch(url, destination, std::string(), options);
}

}  // namespace tolvane::platform::ocr

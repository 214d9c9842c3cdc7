/*
 * Writes a download into a temporary file beside its target, feeds every written chunk to an
 * optional OpenSSL digest, and on commit closes the file and renames it onto the target. A
 * PartialFile that is destroyed without a successful commit removes its temporary file.
 */
#include "platform/hub/partial_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/hub/hub_cache.h"
#include "platform/hub/model_hub.h"

namespace fs = std::filesystem;

namespace tolvane::platform::hub::detail {

// Each byte gives two digits, high nibble first, so a 32-byte SHA-256 becomes 64 characters; for
// example 0x3A gives "3a".
std::string hex_digits(const unsigned char* bytes, std::size_t length) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(HEX[bytes[i] >> 4]);
        out.push_back(HEX[bytes[i] & 0xF]);
    }
    return out;
}

PartialFile::PartialFile(const fs::path& folder, const EVP_MD* digest)
    : temporary_(folder / incomplete_name()), file_(std::fopen(temporary_.c_str(), "wb")) {
    if (!file_) throw HubError("Could not write " + temporary_.string() + ": " + std::strerror(errno));
    if (digest) {
        digest_.reset(EVP_MD_CTX_new());
        if (!digest_ || EVP_DigestInit_ex(digest_.get(), digest, nullptr) != 1) {
            throw HubError("Could not start a file digest.");
        }
    }
}

PartialFile::~PartialFile() {
    // The file is closed before the removal so that the removal never acts on a file that is still
    // open.
    file_.reset();
    std::error_code ec;
    if (!committed_) fs::remove(temporary_, ec);
}

void PartialFile::write(std::string_view chunk) {
    if (std::fwrite(chunk.data(), 1, chunk.size(), file_.get()) != chunk.size()) {
        throw HubError("Could not write " + temporary_.string() + ": " + std::strerror(errno));
    }
    // The digest is updated only after the bytes reached the file, so it matches what the file
    // holds.
    if (digest_) EVP_DigestUpdate(digest_.get(), chunk.data(), chunk.size());
}

std::string PartialFile::digest_hex() {
    if (!digest_) return {};
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    // Finalising consumes the context, which is why a second call is not meaningful.
    EVP_DigestFinal_ex(digest_.get(), bytes, &length);
    return hex_digits(bytes, length);
}

void PartialFile::commit(const fs::path& target, Existing existing) {
    // Releasing the handle first keeps the destructor from closing the file a second time.
    std::FILE* file = file_.release();
    if (std::fflush(file) != 0 || std::fclose(file) != 0) {
        throw HubError("Could not write " + temporary_.string() + ": " + std::strerror(errno));
    }
    // With keep, committed_ stays false, so the destructor deletes this copy and the existing
    // target wins.
    if (existing == Existing::keep && fs::exists(target)) return;
    // If the rename throws, committed_ stays false and the destructor removes the temporary file.
    fs::rename(temporary_, target);
    committed_ = true;
}

}  // namespace tolvane::platform::hub::detail

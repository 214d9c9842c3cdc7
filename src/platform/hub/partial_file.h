#pragma once
// A file being downloaded: written under a name no complete file ever has, optionally digested
// as it is written, and given its final name only once complete, so an interrupted transfer never
// leaves a file that looks finished. Removed on destruction unless it was committed.

#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace tolvane::platform::hub::detail {

// Lower-case hexadecimal of a byte string.
std::string hex_digits(const unsigned char* bytes, std::size_t length);

class PartialFile {
public:
    // The digest is computed over what is written when an algorithm is given (EVP_sha256() ...).
    PartialFile(const std::filesystem::path& folder, const EVP_MD* digest = nullptr);
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    void write(std::string_view chunk);
    // The digest of everything written so far; empty without an algorithm. Call once.
    std::string digest_hex();

    enum class Existing { keep, replace };
    // Closes the file and renames it to target. With Existing::keep a target that exists already
    // stays and this file is dropped.
    void commit(const std::filesystem::path& target, Existing existing);

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    struct DigestFreer {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };

    std::filesystem::path temporary_;
    std::unique_ptr<std::FILE, FileCloser> file_;
    std::unique_ptr<EVP_MD_CTX, DigestFreer> digest_;
    bool committed_ = false;
};

}  // namespace tolvane::platform::hub::detail

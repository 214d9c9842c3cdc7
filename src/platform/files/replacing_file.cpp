/*
 * Implements the write-then-rename file: the constructor creates a uniquely named temporary beside
 * the target and wraps its descriptor in a write-only stdio stream whose writes and close go
 * through Sink callbacks that keep the first errno. commit checks the stream's error flag, the
 * flush, the close and that errno, and only then renames the temporary onto the target; the
 * destructor removes a temporary that was never committed.
 */
#include "platform/files/replacing_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace tolvane::platform::files {
namespace {

std::string random_suffix() {
    // Per thread, so threads never share a generator; the 12 hex digits use the low 48 bits of one
    // draw.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string suffix;
    std::uint64_t bits = generator();
    for (int i = 0; i < 12; ++i, bits >>= 4) suffix += DIGITS[bits & 0xF];
    return suffix;
}

fs::filesystem_error failure(const char* what, const fs::path& target, int error) {
    // An error of 0 becomes EIO, so the thrown code never reads as success.
    return fs::filesystem_error(what, target, std::error_code(error ? error : EIO, std::generic_category()));
}

// The stream writes through these, so that the reason of a failed write is kept: the stream
// itself only remembers that one failed, and drops what it could not write.
ssize_t write_to_sink(void* cookie, const char* data, std::size_t size) {
    auto& sink = *static_cast<ReplacingFile::Sink*>(cookie);
    std::size_t written = 0;
    // write may take only part of the data, hence the loop; EINTR is retried, a zero-byte write
    // counts as ENOSPC, and the count written so far is returned, or -1 when nothing went out.
    while (written < size) {
        const ssize_t result = ::write(sink.descriptor, data + written, size - written);
        if (result < 0 && errno == EINTR) continue;
        if (result <= 0) {
            if (sink.error == 0) sink.error = result < 0 ? errno : ENOSPC;
            return written > 0 ? static_cast<ssize_t>(written) : -1;
        }
        written += static_cast<std::size_t>(result);
    }
    return static_cast<ssize_t>(written);
}

int close_sink(void* cookie) {
    auto& sink = *static_cast<ReplacingFile::Sink*>(cookie);
    const int result = ::close(sink.descriptor);
    sink.descriptor = -1;
    // A delayed write failure can show only at close, so its error is kept like a write's.
    if (result != 0 && sink.error == 0) sink.error = errno;
    return result;
}

}  // namespace

ReplacingFile::ReplacingFile(fs::path target) : target_(std::move(target)) {
    // A fresh name each time, created exclusively, with the permissions a new file gets.
    for (int attempt = 0; attempt < 16 && sink_.descriptor < 0; ++attempt) {
        temporary_ = target_;
        temporary_ += ".partial-" + random_suffix();
        // O_EXCL makes a taken name fail with EEXIST, the only error that leads to another try;
        // 0666 is narrowed by the umask.
        sink_.descriptor = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (sink_.descriptor < 0 && errno != EEXIST) throw failure("cannot write the file", target_, errno);
    }
    if (sink_.descriptor < 0) throw failure("cannot write the file", target_, EEXIST);
    file_ = ::fopencookie(&sink_, "w", cookie_io_functions_t{nullptr, write_to_sink, nullptr, close_sink});
    if (!file_) {
        const int error = errno;
        ::close(sink_.descriptor);
        std::error_code ignored;
        fs::remove(temporary_, ignored);
        throw failure("cannot write the file", target_, error);
    }
}

ReplacingFile::~ReplacingFile() {
    if (file_) std::fclose(file_);
    if (!committed_) {
        std::error_code ignored;
        fs::remove(temporary_, ignored);
    }
}

void ReplacingFile::write(std::string_view bytes) {
    if (!file_) throw failure("cannot write the file", target_, EBADF);
    // Unchecked here: a failed write sets the stream's error flag and the sink's error, which
    // commit reports.
    std::fwrite(bytes.data(), 1, bytes.size(), file_);
}

void ReplacingFile::commit() {
    if (!file_) throw failure("cannot write the file", target_, EBADF);
    // The stream's error flag also holds failures of writes made through stream() by writers
    // that did not look at them.
    const bool failed = std::ferror(file_) != 0 || std::fflush(file_) != 0;
    // Closed even after a failure so the descriptor is released; clearing file_ keeps the
    // destructor from closing it again.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (failed || !closed || sink_.error != 0) throw failure("cannot write the file", target_, sink_.error);
    std::error_code renamed;
    // On failure committed_ stays false, so the destructor removes the temporary.
    fs::rename(temporary_, target_, renamed);
    if (renamed) throw fs::filesystem_error("cannot replace the file", target_, renamed);
    committed_ = true;
}

void write_file_replacing(const fs::path& target, std::string_view bytes) {
    ReplacingFile file(target);
    file.write(bytes);
    file.commit();
}

}  // namespace tolvane::platform::files

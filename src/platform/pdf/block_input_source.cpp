/*
 * Serves QPDF's reads from one 64 KiB block of the file held in memory, with each block starting
 * at a multiple of the block size. The position lives only in memory: seek, tell, rewind and
 * unreadCh just move it, and load_block reads from the file only when the position leaves the held
 * block.
 */
#include "platform/pdf/block_input_source.h"

#include <qpdf/QPDFSystemError.hh>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tolvane::platform::pdf {
namespace {

constexpr qpdf_offset_t BLOCK_SIZE = 64 * 1024;

}  // namespace

BlockInputSource::BlockInputSource(const std::string& path) : name_(path), block_(BLOCK_SIZE) {
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) throw QPDFSystemError("open " + path, errno);
    // The size is found once here; afterwards positions are kept without asking the system.
    if (fseeko(file_, 0, SEEK_END) != 0 || (size_ = ftello(file_)) < 0) {
        const int error = errno;
        std::fclose(file_);
        throw QPDFSystemError("seek in " + path, error);
    }
}

BlockInputSource::~BlockInputSource() {
    std::fclose(file_);
}

bool BlockInputSource::load_block() {
    if (position_ >= block_start_ && position_ < block_start_ + block_length_) return true;
    if (position_ >= size_) return false;
    // The block is aligned: position 70000 gives a block starting at 65536.
    block_start_ = position_ - position_ % BLOCK_SIZE;
    block_length_ = 0;
    if (fseeko(file_, block_start_, SEEK_SET) != 0) throw QPDFSystemError("seek in " + name_, errno);
    block_length_ = static_cast<qpdf_offset_t>(std::fread(block_.data(), 1, block_.size(), file_));
    if (block_length_ == 0 && std::ferror(file_)) throw QPDFSystemError("read " + name_, errno);
    // Near the end of the file the read is short, so this is false when the position lies past the
    // bytes actually read.
    return position_ < block_start_ + block_length_;
}

size_t BlockInputSource::read(char* buffer, size_t length) {
    last_offset = position_;
    size_t done = 0;
    while (done < length && load_block()) {
        const qpdf_offset_t at = position_ - block_start_;
        // Each pass copies what the request still needs, at most up to the end of the held block,
        // so a read may span several blocks.
        const auto count = std::min<size_t>(length - done, static_cast<size_t>(block_length_ - at));
        std::memcpy(buffer + done, block_.data() + at, count);
        done += count;
        position_ += static_cast<qpdf_offset_t>(count);
    }
    return done;
}

void BlockInputSource::seek(qpdf_offset_t offset, int whence) {
    // Any whence other than SEEK_SET or SEEK_CUR counts from the end of the file.
    const qpdf_offset_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position_ : size_;
    if (base + offset < 0) throw std::runtime_error("seek before the start of " + name_);
    position_ = base + offset;
}

void BlockInputSource::unreadCh(char) {
    // The character is ignored: the byte is still in the file, so stepping back is enough.
    if (position_ > 0) --position_;
}

qpdf_offset_t BlockInputSource::findAndSkipNextEOL() {
    // The end of the line is where the first carriage return or line feed stands; the position
    // moves past every such character that follows it.
    while (load_block()) {
        const char* start = block_.data() + (position_ - block_start_);
        const char* end = block_.data() + block_length_;
        const char* eol = std::find_if(start, end, [](char c) { return c == '\r' || c == '\n'; });
        position_ += eol - start;
        // No line end in this block: the position now stands at the block's end, and the next
        // block is searched.
        if (eol == end) continue;
        const qpdf_offset_t result = position_;
        char ch = 0;
        // Consumes the whole run of line-end characters, even across blocks, stepping back over
        // the first other one: in "a\r\n\r\nb" the result is the offset of the first "\r" and the
        // position ends at "b".
        while (read(&ch, 1) == 1) {
            if (ch != '\r' && ch != '\n') {
                unreadCh(ch);
                break;
            }
        }
        return result;
    }
    // No line end before the end of the file: the position, at the end of the file, is returned.
    return position_;
}

}  // namespace tolvane::platform::pdf

#pragma once
// A PDF file as QPDF reads it: through blocks of the file held in memory, so that the many small
// seeks, tells and reads of its parser cost no system call each. QPDF's own file source asks the
// operating system where it stands before every token; reading a document whose structure tree
// holds thousands of small objects spent more time so than parsing them. At most one block is held.
//
// Internal to the PDF layer. Threads: one thread at a time per source, as QPDF reads it.

#include "platform/pdf/qpdf_setup.h"

#include <qpdf/InputSource.hh>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace tolvane::platform::pdf {

class BlockInputSource : public InputSource {
public:
    // Throws QPDFSystemError naming the file when it cannot be opened.
    explicit BlockInputSource(const std::string& path);
    ~BlockInputSource() override;
    BlockInputSource(const BlockInputSource&) = delete;
    BlockInputSource& operator=(const BlockInputSource&) = delete;

    qpdf_offset_t findAndSkipNextEOL() override;
    std::string const& getName() const override { return name_; }
    qpdf_offset_t tell() override { return position_; }
    void seek(qpdf_offset_t offset, int whence) override;
    void rewind() override { position_ = 0; }
    size_t read(char* buffer, size_t length) override;
    void unreadCh(char ch) override;

private:
    // Makes the block hold the byte at position_; false at the end of the file.
    bool load_block();

    std::string name_;
    std::FILE* file_ = nullptr;
    qpdf_offset_t size_ = 0;
    qpdf_offset_t position_ = 0;
    std::vector<char> block_;
    qpdf_offset_t block_start_ = 0;
    qpdf_offset_t block_length_ = 0;
};

}  // namespace tolvane::platform::pdf

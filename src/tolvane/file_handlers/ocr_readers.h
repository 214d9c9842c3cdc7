#pragma once
// The OCR readers of the process. Building a reader loads the engine's networks, so readers are
// kept, keyed by their engine languages (in order) and thread count, until the process ends;
// at most 24 are kept and the least recently used goes first. A build that fails caches nothing.
//
// Threads: the cache guards itself; a reader reads on several threads at once, each read with an
// engine of its own, up to its thread count.

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ocr/reader.h"

namespace tolvane::file_handlers {

using OCRReader = platform::ocr::TextReader;

class OCRReaderCache {
public:
    using Builder =
        std::function<std::shared_ptr<OCRReader>(const std::vector<std::string>& codes, int threads)>;
    static constexpr std::size_t CAPACITY = 24;

    explicit OCRReaderCache(Builder builder, std::size_t capacity = CAPACITY);

    // The cached reader for the key, else a new one from the builder (whose failure propagates).
    std::shared_ptr<OCRReader> get(const std::vector<std::string>& codes, int threads);

    [[nodiscard]] bool contains(const std::vector<std::string>& codes, int threads) const;
    [[nodiscard]] std::size_t size() const;

private:
    struct Entry {
        std::vector<std::string> codes;
        int threads;
        std::shared_ptr<OCRReader> reader;
    };

    Builder builder_;
    std::size_t capacity_;
    mutable std::mutex mutex_;
    std::list<Entry> entries_;  // most recently used first
};

namespace detail {

// The thread count of a reader: at least 1.
int ocr_reader_threads(int threads);

// Checks (and fetches) the model files of the engine languages, then builds a Tesseract reader
// on the OCR model folder.
std::shared_ptr<OCRReader> build_ocr_reader(const std::vector<std::string>& codes, int threads);

// The process's reader for the engine languages and thread count.
std::shared_ptr<OCRReader> ocr_reader(const std::vector<std::string>& codes, int threads);

}  // namespace detail
}  // namespace tolvane::file_handlers

#include "tolvane/file_handlers/ocr_readers.h"

#include <algorithm>

#include "tolvane/file_handlers/ocr_models.h"

namespace tolvane::file_handlers {

OCRReaderCache::OCRReaderCache(Builder builder, std::size_t capacity)
    : builder_(std::move(builder)), capacity_(std::max<std::size_t>(1, capacity)) {}

std::shared_ptr<OCRReader> OCRReaderCache::get(const std::vector<std::string>& codes, int threads) {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
        return entry.threads == threads && entry.codes == codes;
    });
    if (found != entries_.end()) {
        entries_.splice(entries_.begin(), entries_, found);
        return entries_.front().reader;
    }
    std::shared_ptr<OCRReader> reader = builder_(codes, threads);
    entries_.push_front({codes, threads, reader});
    if (entries_.size() > capacity_) entries_.pop_back();
    return reader;
}

bool OCRReaderCache::contains(const std::vector<std::string>& codes, int threads) const {
    std::lock_guard lock(mutex_);
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& entry) { return entry.threads == threads && entry.codes == codes; });
}

std::size_t OCRReaderCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

namespace detail {

int ocr_reader_threads(int threads) {
    return std::max(1, threads);
}

std::shared_ptr<OCRReader> build_ocr_reader(const std::vector<std::string>& codes, int threads) {
    // Tesseract fetches nothing itself: the check has fetched what the languages lack, and a
    // file still missing makes the reader fail to load with the languages named.
    const OCRModelsAvailability models = ensure_ocr_models_available(codes);
    return std::make_shared<platform::ocr::TesseractReader>(models.folder.string(), codes,
                                                            ocr_reader_threads(threads));
}

std::shared_ptr<OCRReader> ocr_reader(const std::vector<std::string>& codes, int threads) {
    // Never destroyed: readers are kept for the life of the process, and a batch worker may still
    // be reading while the process exits.
    static OCRReaderCache* const cache = new OCRReaderCache(build_ocr_reader);
    return cache->get(codes, ocr_reader_threads(threads));
}

}  // namespace detail
}  // namespace tolvane::file_handlers

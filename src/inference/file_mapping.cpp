/*
 * Maps a file once for every holder of the same version of it. map_file opens the file, takes its
 * device, inode, size and nanosecond modification time as a key, and under one mutex looks that
 * key up among weak pointers to live mappings. A live mapping is shared; otherwise a new read-only
 * private mmap is made and recorded. Each returned mapping also moves to the front of a short list
 * of strong references, so the latest few outlive their callers. The descriptor closes on return,
 * and the mapping stays valid without it.
 */
#include "inference/file_mapping.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <tuple>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "inference/types.h"

namespace tolvane::inference {

namespace {

[[noreturn]] void fail(const std::string& path, int error) {
    throw InferenceError("Cannot read the model file " + path + ": " + std::strerror(error) + ".");
}

// Closes the descriptor when the scope ends, however it ends.
class Descriptor {
public:
    explicit Descriptor(int value) : value_(value) {}
    ~Descriptor() {
        if (value_ >= 0) ::close(value_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    [[nodiscard]] int get() const { return value_; }

private:
    int value_;
};

// A read-only private mapping of a whole file.
class FileMapping final : public FileBytes {
public:
    FileMapping(int descriptor, std::size_t size, const std::string& path) {
        size_ = size;
        // mmap of length zero fails, so an empty file keeps a null data_ and size 0.
        if (size_ == 0) return;
        void* mapping = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, descriptor, 0);
        if (mapping == MAP_FAILED) fail(path, errno);
        data_ = static_cast<const std::byte*>(mapping);
    }
    ~FileMapping() override {
        if (data_) ::munmap(const_cast<std::byte*>(data_), size_);
    }
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;
};

// What tells one version of a file from another.
struct FileIdentity {
    dev_t device;
    ino_t inode;
    off_t size;
    int64_t modified_ns;

    // The defaulted ordering compares members in declaration order, which std::map needs for its
    // key.
    auto operator<=>(const FileIdentity&) const = default;
};

FileIdentity identity_of(const struct stat& status) {
    // Example: 2 s and 5 ns give 2000000005, so two writes within one second still differ.
    return {status.st_dev, status.st_ino, status.st_size,
            static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

class MappingCache {
public:
    std::shared_ptr<const FileBytes> map(const std::string& path) {
        const Descriptor descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (descriptor.get() < 0) fail(path, errno);
        struct stat status {};
        if (::fstat(descriptor.get(), &status) != 0) fail(path, errno);
        const FileIdentity identity = identity_of(status);

        // Opening and fstat run before the lock, so file I/O never blocks other callers.
        std::lock_guard lock(mutex_);
        forget_released();
        std::shared_ptr<const FileBytes> mapping;
        // lock() yields null when the last holder let go after the sweep, and a fresh mapping then
        // replaces the entry.
        if (const auto found = live_.find(identity); found != live_.end()) mapping = found->second.lock();
        if (!mapping) {
            mapping = std::make_shared<FileMapping>(descriptor.get(),
                                                    static_cast<std::size_t>(status.st_size), path);
            live_[identity] = mapping;
        }
        keep(mapping);
        return mapping;
    }

private:
    // The most recently used mappings stay alive after their last holder lets go.
    void keep(const std::shared_ptr<const FileBytes>& mapping) {
        // Erasing first moves a repeated mapping to the front instead of keeping it twice.
        std::erase(recent_, mapping);
        recent_.push_front(mapping);
        // The least recently used entry drops; it is unmapped only if no other holder remains.
        if (recent_.size() > KEPT_FILE_MAPPINGS) recent_.pop_back();
    }

    void forget_released() {
        std::erase_if(live_, [](const auto& entry) { return entry.second.expired(); });
    }

    std::mutex mutex_;
    std::map<FileIdentity, std::weak_ptr<const FileBytes>> live_;
    std::deque<std::shared_ptr<const FileBytes>> recent_;
};

}  // namespace

std::shared_ptr<const FileBytes> map_file(const std::string& path) {
    // Built once on first call; C++ makes that initialisation thread-safe.
    static MappingCache cache;
    return cache.map(path);
}

}  // namespace tolvane::inference

#pragma once
// A gettext PO catalog opened from a file: its entries in file order (obsolete ones included,
// the header kept apart), their msgid and msgstr in UTF-8 whatever the catalog's declared
// character set, and saving back to a path. A catalog that begins with a UTF-8 byte-order mark is
// read as if it had none and written without it. Built on GNU gettext's own library, whose state is
// process-wide, so reading and writing take one process-wide lock; a catalog object itself
// belongs to one thread.

#include <memory>
#include <string>
#include <vector>

struct po_file;
struct po_message;

namespace tolvane::file_handlers {

class PoCatalog {
public:
    // One entry of the catalog; valid while the catalog lives.
    class Entry {
    public:
        [[nodiscard]] std::string msgid() const;
        [[nodiscard]] std::string msgstr() const;  // empty for an entry with plural forms
        [[nodiscard]] bool has_plural() const;
        [[nodiscard]] bool is_obsolete() const;
        [[nodiscard]] bool is_fuzzy() const;
        void set_msgstr(const std::string& text);

    private:
        friend class PoCatalog;
        Entry(const PoCatalog& catalog, po_message* message) : catalog_(&catalog), message_(message) {}
        const PoCatalog* catalog_;
        po_message* message_;
    };

    // Throws std::filesystem::filesystem_error when the file cannot be opened and
    // std::runtime_error naming the first fault when the reader rejects it.
    explicit PoCatalog(const std::string& path);
    ~PoCatalog();
    PoCatalog(const PoCatalog&) = delete;
    PoCatalog& operator=(const PoCatalog&) = delete;

    // Every entry but the header, in file order.
    [[nodiscard]] std::vector<Entry>& entries() { return entries_; }
    // The header's text (the msgstr of the entry with the empty msgid), as stored.
    [[nodiscard]] std::string header() const;

    // A catalog that declares no character set but holds non-ASCII text is written with a header
    // declaring UTF-8 (gettext's writer refuses such text otherwise).
    void save(const std::string& path);

private:
    [[nodiscard]] std::string to_utf8(const char* text) const;
    [[nodiscard]] std::string from_utf8(const std::string& text) const;

    void declare_utf8_charset();

    po_file* file_ = nullptr;
    std::string charset_;  // empty when the catalog is UTF-8 already
    bool charset_declared_ = false;
    std::vector<Entry> entries_;
};

}  // namespace tolvane::file_handlers

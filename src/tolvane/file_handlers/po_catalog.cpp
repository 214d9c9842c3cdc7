#include "tolvane/file_handlers/po_catalog.h"

#include <gettext-po.h>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <type_traits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "tolvane/file_handlers/text_encoding.h"
#include "tolvane/text_utils.h"
#include "tolvane/utils.h"

namespace tolvane::file_handlers {
namespace {

// The library reports problems through plain function pointers without a user argument, and a
// fatal report must not return; so the active call's log is reached through a thread-local
// pointer and a fatal report jumps back to the call site. Only C frames of the library lie
// between the jump and its target.
struct ProblemLog {
    std::jmp_buf fatal_exit;
    std::string first_error;
    int errors = 0;
};

thread_local ProblemLog* active_log = nullptr;

std::mutex& library_mutex() {
    static std::mutex mutex;
    return mutex;
}

void record_problem(const char* filename, std::size_t line, const char* text) noexcept {
    try {
        if (active_log->errors++ > 0) return;
        std::string where;
        if (filename) {
            where = filename;
            if (line != static_cast<std::size_t>(-1)) where += ":" + std::to_string(line);
            where += ": ";
        }
        active_log->first_error = where + (text ? text : "unknown error");
    } catch (...) {
        // Out of memory while describing a fault: the count still marks the failure.
    }
}

extern "C" void on_problem(int severity, po_message_t, const char* filename, std::size_t line, std::size_t,
                           int, const char* text) {
    if (severity == PO_SEVERITY_WARNING) return;
    record_problem(filename, line, text);
    if (severity == PO_SEVERITY_FATAL_ERROR) std::longjmp(active_log->fatal_exit, 1);
}

extern "C" void on_problem_pair(int severity, po_message_t, const char* filename, std::size_t line,
                                std::size_t, int, const char* text, po_message_t, const char*, std::size_t,
                                std::size_t, int, const char*) {
    if (severity == PO_SEVERITY_WARNING) return;
    record_problem(filename, line, text);
    if (severity == PO_SEVERITY_FATAL_ERROR) std::longjmp(active_log->fatal_exit, 1);
}

const po_xerror_handler PROBLEM_HANDLER = {on_problem, on_problem_pair};

// Kept free of objects with destructors: a fatal report jumps straight back into them.
po_file_t read_guarded(const char* path, ProblemLog& log) {
    active_log = &log;
    if (setjmp(log.fatal_exit) != 0) return nullptr;
    return po_file_read(path, &PROBLEM_HANDLER);
}

bool write_guarded(po_file_t file, const char* path, ProblemLog& log) {
    active_log = &log;
    if (setjmp(log.fatal_exit) != 0) return false;
    po_file_write(file, path, &PROBLEM_HANDLER);
    return true;
}

// The header entry's text of the default domain, "" when there is none. The library hands out a
// fresh copy for the caller to free, although its declaration returns a const pointer.
std::string default_domain_header(po_file_t file) {
    const char* header = po_file_domain_header(file, nullptr);
    if (!header) return "";
    std::string text(header);
    std::free(const_cast<char*>(header));
    return text;
}

// The charset declared in a header's Content-Type field, or "" when absent.
std::string declared_charset(const char* header) {
    if (!header) return "";
    char* field = po_header_field(header, "Content-Type");
    if (!field) return "";
    std::string content(field);
    std::free(field);
    const std::string lowered = ascii_lower(content);
    const auto at = lowered.find("charset=");
    if (at == std::string::npos) return "";
    const auto begin = at + 8;
    const auto end = content.find_first_of("; \t\n", begin);
    return content.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

void require_known_charset(const std::string& charset) {
    if (!is_known_charset(charset)) {
        throw std::runtime_error("The PO file declares the unknown character set " + charset);
    }
}

bool is_utf8_or_unset(const std::string& charset) {
    const std::string lowered = ascii_lower(charset);
    // "CHARSET" is the placeholder of an unfilled template.
    return lowered.empty() || lowered == "utf-8" || lowered == "utf8" || lowered == "charset";
}

bool is_ascii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Whether the text reads in the catalog's set ("" standing for UTF-8, which the writer declares
// for a catalog without one).
bool reads_in_charset(const char* text, const std::string& charset) {
    if (!text) return true;
    const std::string_view view(text);
    if (charset.empty()) return find_invalid_utf8(view) == std::string_view::npos;
    if (is_ascii(view)) return true;
    require_known_charset(charset);
    return convert_charset(view, charset, "UTF-8").has_value();
}

// gettext's writer ends the whole process on a context, message or translation that is not valid
// in the catalog's set. Its reader checks them only against a declared set, and a catalog without
// one is written as UTF-8; so such a catalog is refused when it is read. Comments are copied as
// they are and need no check.
void require_readable_texts(po_file_t file, const std::string& charset) {
    const std::string set_name = charset.empty() ? "UTF-8" : charset;
    for (const char* const* domain = po_file_domains(file); *domain; ++domain) {
        // Freed on the way out as well: an unknown character set is refused by an exception.
        const std::unique_ptr<std::remove_pointer_t<po_message_iterator_t>, void (*)(po_message_iterator_t)>
            iterator(po_message_iterator(file, *domain), po_message_iterator_free);
        bool readable = true;
        while (po_message_t message = po_next_message(iterator.get())) {
            readable = reads_in_charset(po_message_msgctxt(message), charset) &&
                       reads_in_charset(po_message_msgid(message), charset) &&
                       reads_in_charset(po_message_msgid_plural(message), charset) &&
                       reads_in_charset(po_message_msgstr(message), charset);
            for (int index = 0; readable; ++index) {
                const char* form = po_message_msgstr_plural(message, index);
                if (!form) break;
                readable = reads_in_charset(form, charset);
            }
            if (!readable) break;
        }
        if (!readable) throw std::runtime_error("The PO file holds text that is not valid " + set_name);
    }
}

// The catalog's bytes without a leading UTF-8 byte-order mark, which the reader takes for a
// syntax error, or nothing when the file has none.
std::optional<std::string> content_after_byte_order_mark(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[3] = {};
    if (!in.read(head, sizeof head) || std::string_view(head, sizeof head) != UTF8_BYTE_ORDER_MARK) {
        return std::nullopt;
    }
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

PoCatalog::PoCatalog(const std::string& path) {
    // A catalog with a byte-order mark is read from a copy without it; messages name the source.
    std::optional<TemporaryDirectory> unmarked_folder;
    std::string read_path = path;
    if (const auto content = content_after_byte_order_mark(path)) {
        unmarked_folder.emplace("po-");
        read_path = (std::filesystem::path(unmarked_folder->path()) / "catalog.po").string();
        std::ofstream copy(read_path, std::ios::binary);
        copy.write(content->data(), static_cast<std::streamsize>(content->size()));
        if (!copy.flush()) {
            throw std::filesystem::filesystem_error("cannot write the file", std::filesystem::path(read_path),
                                                    std::error_code(EIO, std::generic_category()));
        }
    }
    ProblemLog log;
    {
        std::lock_guard lock(library_mutex());
        errno = 0;
        file_ = read_guarded(read_path.c_str(), log);
        active_log = nullptr;
    }
    if (read_path != path) log.first_error = replace_all(log.first_error, read_path, path);
    if (!file_ && log.errors == 0) {
        throw std::filesystem::filesystem_error(
            "cannot open the file", std::filesystem::path(path),
            std::error_code(errno ? errno : ENOENT, std::generic_category()));
    }
    if (log.errors > 0) {
        if (file_) po_file_free(file_);
        file_ = nullptr;
        throw std::runtime_error("Invalid PO file: " + log.first_error);
    }
    const std::string charset = declared_charset(default_domain_header(file_).c_str());
    if (!is_utf8_or_unset(charset)) charset_ = charset;
    charset_declared_ = !charset.empty() && ascii_lower(charset) != "charset";
    try {
        require_readable_texts(file_, charset_);
    } catch (...) {
        po_file_free(file_);
        file_ = nullptr;
        throw;
    }

    for (const char* const* domain = po_file_domains(file_); *domain; ++domain) {
        po_message_iterator_t iterator = po_message_iterator(file_, *domain);
        while (po_message_t message = po_next_message(iterator)) {
            const bool is_header = *po_message_msgid(message) == '\0' && !po_message_msgctxt(message) &&
                                   !po_message_is_obsolete(message);
            if (!is_header) entries_.push_back(Entry(*this, message));
        }
        po_message_iterator_free(iterator);
    }
}

PoCatalog::~PoCatalog() {
    if (file_) po_file_free(file_);
}

std::string PoCatalog::header() const {
    return default_domain_header(file_);
}

void PoCatalog::save(const std::string& path) {
    const auto write = [&](ProblemLog& log) {
        std::lock_guard lock(library_mutex());
        const bool written = write_guarded(file_, path.c_str(), log);
        active_log = nullptr;
        return written && log.errors == 0;
    };
    ProblemLog log;
    if (write(log)) return;
    if (!charset_declared_) {
        // Without a declared character set the writer takes the text for ASCII; our text is UTF-8.
        declare_utf8_charset();
        charset_declared_ = true;
        ProblemLog retry;
        if (write(retry)) return;
        log.first_error = retry.first_error;
    }
    throw std::runtime_error("Cannot write the PO file: " + log.first_error);
}

void PoCatalog::declare_utf8_charset() {
    std::lock_guard lock(library_mutex());
    constexpr const char* CONTENT_TYPE = "text/plain; charset=UTF-8";
    po_message_t header = nullptr;
    po_message_iterator_t iterator = po_message_iterator(file_, nullptr);
    while (po_message_t message = po_next_message(iterator)) {
        if (*po_message_msgid(message) == '\0' && !po_message_msgctxt(message) &&
            !po_message_is_obsolete(message)) {
            header = message;
            break;
        }
    }
    po_message_iterator_free(iterator);
    if (header) {
        char* updated = po_header_set_field(po_message_msgstr(header), "Content-Type", CONTENT_TYPE);
        po_message_set_msgstr(header, updated);
        std::free(updated);
        return;
    }
    po_message_t created = po_message_create();
    po_message_set_msgid(created, "");
    po_message_set_msgstr(created, "Content-Type: text/plain; charset=UTF-8\n");
    iterator = po_message_iterator(file_, nullptr);
    po_message_insert(iterator, created);
    po_message_iterator_free(iterator);
}

std::string PoCatalog::to_utf8(const char* text) const {
    if (!text) return "";
    if (charset_.empty()) return text;
    auto out = convert_charset(text, charset_, "UTF-8");
    if (!out) {
        require_known_charset(charset_);
        throw std::runtime_error("The PO file holds text that is not valid " + charset_);
    }
    return std::move(*out);
}

std::string PoCatalog::from_utf8(const std::string& text) const {
    if (charset_.empty()) return text;
    auto out = convert_charset(text, "UTF-8", charset_);
    if (!out) {
        require_known_charset(charset_);
        throw std::runtime_error("The translation \"" + text + "\" cannot be written in the character set " +
                                 charset_ + " that the PO file declares");
    }
    return std::move(*out);
}

std::string PoCatalog::Entry::msgid() const {
    return catalog_->to_utf8(po_message_msgid(message_));
}

std::string PoCatalog::Entry::msgstr() const {
    if (has_plural()) return "";
    return catalog_->to_utf8(po_message_msgstr(message_));
}

bool PoCatalog::Entry::has_plural() const {
    return po_message_msgid_plural(message_) != nullptr;
}
bool PoCatalog::Entry::is_obsolete() const {
    return po_message_is_obsolete(message_) != 0;
}
bool PoCatalog::Entry::is_fuzzy() const {
    return po_message_is_fuzzy(message_) != 0;
}

void PoCatalog::Entry::set_msgstr(const std::string& text) {
    // The PO format writes msgstr[N] lines instead of msgstr for a plural entry, so its plural
    // translations are kept rather than folded into one.
    if (has_plural()) return;
    const std::string stored = catalog_->from_utf8(text);
    po_message_set_msgstr(message_, stored.c_str());
}

}  // namespace tolvane::file_handlers

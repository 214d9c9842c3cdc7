#pragma once
// Copies pages of other documents into one document so that what their copies hold alike is
// held once: a font, an image and its soft mask, a form, a colour space that a thousand page
// files each brought along appear once in the joined document. Objects are the same when their
// dictionaries are, entry for entry, the objects they refer to are the same, and a stream's data
// is byte for byte the same.
//
// What belongs to one page only is never shared: the page itself, its content streams, its
// annotations, and whatever lies on a loop of references (form fields and their widgets).
// Stream data is read in when a page is copied, so the other document need not outlive it.
//
// Internal to the PDF layer. Threads: one thread at a time per destination.

#include "platform/pdf/qpdf_setup.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tolvane::platform::pdf {

class SharedCopy {
public:
    explicit SharedCopy(QPDF& into) : into_(into) {}

    // A copy of the foreign page, not yet in any page tree. Throws std::runtime_error when data
    // of the page cannot be read.
    QPDFObjectHandle copy_page(QPDFObjectHandle foreign_page);

private:
    enum class Visit { visiting, shared, looped };
    struct Seen {
        Visit visit = Visit::visiting;
        QPDFObjectHandle local;
    };
    struct Candidate {
        QPDFObjectHandle local;
        std::shared_ptr<Buffer> data;  // a stream's raw data; empty for other objects
    };

    void start_document(QPDFObjectHandle foreign_page);
    // The copy of an indirect object that may be shared, or nothing when it lies on or leads to
    // a loop of references.
    std::optional<QPDFObjectHandle> share(QPDFObjectHandle foreign);
    // A direct copy of the value whose references are shared copies, its description appended to
    // the key; nothing when a reference cannot be shared.
    std::optional<QPDFObjectHandle> describe(QPDFObjectHandle value, std::string& key);
    // The same for an object's own value (an indirect one's too), the entry left_out left out.
    std::optional<QPDFObjectHandle> describe_direct(QPDFObjectHandle value, std::string& key,
                                                    std::string_view left_out);
    QPDFObjectHandle find_or_add(const std::string& key, QPDFObjectHandle direct,
                                 const std::shared_ptr<Buffer>& data);
    // A copy of any object: shared where it can be, of its own otherwise.
    QPDFObjectHandle copy(QPDFObjectHandle foreign);
    // A copy of its own for an object of one page; what it refers to is shared where it can be.
    QPDFObjectHandle copy_own(QPDFObjectHandle foreign);
    QPDFObjectHandle copy_page_part(QPDFObjectHandle value);
    void fill(QPDFObjectHandle local, QPDFObjectHandle foreign);

    QPDF& into_;
    // Of the document the pages are being copied from.
    unsigned long long document_ = 0;
    std::map<QPDFObjGen, Seen> seen_;
    std::map<QPDFObjGen, QPDFObjectHandle> own_copies_;
    // Of all documents: the shared objects by their description.
    std::unordered_map<std::string, std::vector<Candidate>> shared_;
};

}  // namespace tolvane::platform::pdf

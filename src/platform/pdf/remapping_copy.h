#pragma once
// Copies objects of another document into one whose pages were copied from it, so that what
// referred to a page of the other document refers to the page given for it, and what the pages
// already brought along (see object_origins.h) is that object, not a second copy. Objects are
// copied once however often they are reached; stream data is read from the other document when
// the copy is written, and checked to be readable when it is copied.
//
// Pages that have no page given, and the page tree, become null: copying them would bring in the
// other document's pages. So does the structure tree, unless it is allowed.
//
// Internal to the PDF layer. The other document must outlive the copy's writing. Threads: one
// thread at a time per destination.

#include "platform/pdf/qpdf_setup.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

namespace tolvane::platform::pdf {

class RemappingCopy {
public:
    // same_objects: for objects of the other document (its pages among them), the object of this
    // one that stands for each.
    RemappingCopy(QPDF& into, std::map<QPDFObjGen, QPDFObjectHandle> same_objects);

    // Throws std::runtime_error (or QPDF's errors) when an object or stream data cannot be read;
    // what was copied until then stays remembered, see Attempt.
    QPDFObjectHandle copy(QPDFObjectHandle foreign);

    // Structure elements are copied (an outline item's element among them) rather than dropped.
    void allow_structure() { structure_allowed_ = true; }

    // Copies made after an attempt began are forgotten when it fails, so that nothing copied
    // later refers to an object that was left half filled.
    class Attempt {
    public:
        explicit Attempt(RemappingCopy& copy) : copy_(copy), start_(copy.order_.size()) {}
        ~Attempt();
        void succeeded() { done_ = true; }
        Attempt(const Attempt&) = delete;
        Attempt& operator=(const Attempt&) = delete;

    private:
        RemappingCopy& copy_;
        std::size_t start_;
        bool done_ = false;
    };

private:
    class ForeignData;

    bool dropped(QPDFObjectHandle foreign) const;
    QPDFObjectHandle copy_direct(QPDFObjectHandle foreign);
    QPDFObjectHandle copy_stream(QPDFObjectHandle foreign);
    void fill(QPDFObjectHandle local, QPDFObjectHandle foreign);
    QPDFObjectHandle remember(QPDFObjGen og, QPDFObjectHandle local);

    QPDF& into_;
    std::map<QPDFObjGen, QPDFObjectHandle> same_objects_;
    std::map<QPDFObjGen, QPDFObjectHandle> copied_;
    std::vector<QPDFObjGen> order_;  // of copied_, for Attempt
    std::shared_ptr<ForeignData> data_;
    bool structure_allowed_ = false;
};

}  // namespace tolvane::platform::pdf

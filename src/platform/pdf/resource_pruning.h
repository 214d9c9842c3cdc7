#pragma once
// Takes out of a page's resources every entry that its content never names, and likewise out of
// the resources of the forms, tiling patterns, Type 3 fonts and soft masks it draws with. Pages of
// many documents share one resource list; a page copied alone would otherwise carry every font
// and image of the document with it.
//
// Conservative by design: a name counts as used wherever the content mentions it, and an object
// whose content (or the content of anything it draws with) cannot be read keeps all its
// resources, its page too. A form without resources of its own draws with its page's, so the
// names it uses count as the page's.
//
// Internal to the PDF layer. Threads: one thread at a time per document.

#include "platform/pdf/qpdf_setup.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <map>
#include <optional>
#include <set>
#include <string>

namespace tolvane::platform::pdf {

class ResourcePruning {
public:
    // Prunes the page's own resources (a page that shares its resources with others gets a copy
    // of its own) and those of what it draws with. Never throws: what cannot be read stays.
    void prune_page(QPDFObjectHandle page);

private:
    using Names = std::set<std::string>;
    // The names the holder takes from the resources around it, or nothing when its content
    // cannot be read.
    std::optional<Names> prune(QPDFObjectHandle holder, bool is_page);
    std::optional<Names> prune_once(QPDFObjectHandle holder);

    // Objects whose resources are pruned already (a form that several pages draw), with the
    // names they take from outside; an object being pruned counts as needing nothing more.
    std::map<QPDFObjGen, std::optional<Names>> done_;
};

}  // namespace tolvane::platform::pdf

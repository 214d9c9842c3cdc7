#include "platform/pdf/document_parts.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/pdf/marked_content.h"
#include "platform/pdf/object_origins.h"
#include "platform/pdf/remapping_copy.h"

namespace tolvane::platform::pdf {
namespace {

bool is_widget(QPDFObjectHandle annotation) {
    return annotation.isDictionary() && annotation.getKey("/Subtype").isNameAndEquals("/Widget");
}

// A value of another document as QPDF's foreign copy makes it, direct values included.
QPDFObjectHandle foreign_copy(QPDF& into, QPDFObjectHandle value) {
    if (value.isIndirect()) return into.copyForeignObject(value);
    if (value.isArray()) {
        QPDFObjectHandle items = QPDFObjectHandle::newArray();
        for (QPDFObjectHandle item : value.getArrayAsVector()) items.appendItem(foreign_copy(into, item));
        return items;
    }
    if (value.isDictionary()) {
        QPDFObjectHandle entries = QPDFObjectHandle::newDictionary();
        for (auto& [key, entry] : value.getDictAsMap()) {
            if (!entry.isNull()) entries.replaceKey(key, foreign_copy(into, entry));
        }
        return entries;
    }
    return value.shallowCopy();
}

// Whether every piece of content that a page of the source marks is marked on its copy too.
bool marked_content_kept(const std::vector<QPDFObjectHandle>& source_pages,
                         const std::vector<QPDFObjectHandle>& pages) {
    if (source_pages.size() != pages.size()) return false;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        std::set<long long> before;
        try {
            before = page_marked_content_ids(source_pages[i]);
        } catch (const std::exception&) {
            continue;  // what the source page marks is not known: nothing to keep
        }
        if (before.empty()) continue;
        try {
            const std::set<long long> after = page_marked_content_ids(pages[i]);
            if (!std::includes(after.begin(), after.end(), before.begin(), before.end())) return false;
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
}

// Puts the entry's copy into the catalog; false when it cannot be read.
bool carry_entry(RemappingCopy& copy, QPDFObjectHandle root, const std::string& key, QPDFObjectHandle value) {
    RemappingCopy::Attempt attempt(copy);
    try {
        // An entry that refers to an object the file lacks, or one that does not parse.
        if (value.isNull()) return !value.isIndirect();
        QPDFObjectHandle copied = copy.copy(value);
        if (!copied.isNull()) root.replaceKey(key, copied);
        attempt.succeeded();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The page's copy lists the source page's widgets again where the source lists them among its
// other annotations, which the copy holds in their order.
void attach_widgets(QPDFObjectHandle source_page, QPDFObjectHandle page, RemappingCopy& copy) {
    QPDFObjectHandle source_annotations = source_page.getKey("/Annots");
    if (!source_annotations.isArray()) return;
    std::vector<QPDFObjectHandle> others;
    if (QPDFObjectHandle current = page.getKey("/Annots"); current.isArray())
        others = current.getArrayAsVector();
    QPDFObjectHandle merged = QPDFObjectHandle::newArray();
    std::size_t next = 0;
    bool any_widget = false;
    for (QPDFObjectHandle annotation : source_annotations.getArrayAsVector()) {
        if (!annotation.isDictionary()) continue;
        if (!is_widget(annotation)) {
            if (next < others.size()) merged.appendItem(others[next++]);
            continue;
        }
        any_widget = true;
        RemappingCopy::Attempt attempt(copy);
        try {
            QPDFObjectHandle widget = copy.copy(annotation);
            if (!widget.isNull()) merged.appendItem(widget);
            attempt.succeeded();
        } catch (const std::exception&) {
            // A widget that cannot be read stays off the page; the other fields stand.
        }
    }
    if (!any_widget) return;
    for (; next < others.size(); ++next) merged.appendItem(others[next]);
    page.replaceKey("/Annots", merged);
}

void attach_beads(QPDFObjectHandle source_page, QPDFObjectHandle page, RemappingCopy& copy) {
    QPDFObjectHandle beads = source_page.getKey("/B");
    if (!beads.isArray()) return;
    RemappingCopy::Attempt attempt(copy);
    page.replaceKey("/B", copy.copy(beads));
    attempt.succeeded();
}

void carry_information(QPDF& from, QPDF& into, RemappingCopy& copy) {
    RemappingCopy::Attempt attempt(copy);
    try {
        QPDFObjectHandle info = from.getTrailer().getKey("/Info");
        if (!info.isDictionary()) return;
        QPDFObjectHandle copied = copy.copy(info);
        into.getTrailer().replaceKey("/Info", copied.isIndirect() ? copied : into.makeIndirectObject(copied));
        attempt.succeeded();
    } catch (const std::exception&) {
        // Information that cannot be read is left out.
    }
}

}  // namespace

void set_aside_document_page_parts(QPDFObjectHandle page) {
    page.removeKey("/B");
    QPDFObjectHandle annotations = page.getKey("/Annots");
    if (!annotations.isArray()) return;
    QPDFObjectHandle kept = QPDFObjectHandle::newArray();
    bool changed = false;
    for (QPDFObjectHandle annotation : annotations.getArrayAsVector()) {
        if (!annotation.isDictionary() || is_widget(annotation)) {
            changed = true;
        } else {
            kept.appendItem(annotation);
        }
    }
    if (changed) page.replaceKey("/Annots", kept);
}

void carry_optional_content(QPDF& from, QPDF& into) {
    QPDFObjectHandle properties = from.getRoot().getKey("/OCProperties");
    if (properties.isDictionary()) into.getRoot().replaceKey("/OCProperties", foreign_copy(into, properties));
}

std::vector<std::string> carry_document_parts(QPDF& from, QPDF& into) {
    std::map<QPDFObjGen, QPDFObjectHandle> same_objects = take_object_origins(into);
    const std::vector<QPDFObjectHandle>& source_pages = from.getAllPages();
    const std::vector<QPDFObjectHandle>& pages = into.getAllPages();
    for (std::size_t i = 0; i < source_pages.size() && i < pages.size(); ++i) {
        same_objects[source_pages[i].getObjGen()] = pages[i];
    }
    RemappingCopy copy(into, std::move(same_objects));

    std::vector<std::string> left_out;
    QPDFObjectHandle root = into.getRoot();
    std::map<std::string, QPDFObjectHandle> entries = from.getRoot().getDictAsMap();
    const auto structure = entries.find("/StructTreeRoot");
    const bool tagged =
        structure != entries.end() && (structure->second.isIndirect() || !structure->second.isNull());
    const bool keep_structure =
        tagged && structure->second.isDictionary() && marked_content_kept(source_pages, pages);
    if (keep_structure) copy.allow_structure();
    for (auto& [key, value] : entries) {
        if (key == "/Type" || key == "/Pages" || key == "/Perms") continue;
        // A tree that no longer fits its pages goes, and with it the claim that the document is tagged.
        if (tagged && !keep_structure && key == "/MarkInfo") continue;
        if (tagged && !keep_structure && key == "/StructTreeRoot" && !value.isNull()) continue;
        if (!carry_entry(copy, root, key, value)) left_out.push_back(key);
    }
    for (std::size_t i = 0; i < source_pages.size() && i < pages.size(); ++i) {
        try {
            attach_widgets(source_pages[i], pages[i], copy);
            attach_beads(source_pages[i], pages[i], copy);
        } catch (const std::exception&) {
            // A page whose annotations cannot be read keeps what its copy holds.
        }
    }
    carry_information(from, into, copy);
    return left_out;
}

}  // namespace tolvane::platform::pdf

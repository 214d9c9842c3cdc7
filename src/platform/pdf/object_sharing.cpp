/*
 * Copies a foreign page into the destination so that equal objects are held once. copy_page gives
 * the page, its content streams and its annotations copies of their own, and copies everything
 * else through copy, which asks share for a shared copy. share builds a text key through describe
 * and describe_direct, and find_or_add looks that key up in shared_, which lasts across all
 * documents. seen_ and own_copies_ hold per-document state and are cleared by start_document when
 * pages of another document arrive.
 */
#include "platform/pdf/object_sharing.h"

#include <qpdf/Buffer.hh>

#include <cstring>
#include <functional>
#include <string_view>

namespace tolvane::platform::pdf {
namespace {

std::string_view bytes(const Buffer& data) {
    return {reinterpret_cast<const char*>(data.getBuffer()), data.getSize()};
}

// Empty buffers count as equal without their bytes being read.
bool same_data(const std::shared_ptr<Buffer>& a, const std::shared_ptr<Buffer>& b) {
    return a->getSize() == b->getSize() &&
           (a->getSize() == 0 || std::memcmp(a->getBuffer(), b->getBuffer(), a->getSize()) == 0);
}

// Pages other than the one being copied, and the page tree, are not copied along: they would
// bring in every page of their document.
bool is_page_tree_part(QPDFObjectHandle object) {
    if (!object.isDictionary()) return false;
    QPDFObjectHandle type = object.getKey("/Type");
    return type.isNameAndEquals("/Page") || type.isNameAndEquals("/Pages");
}

QPDFObjectHandle scalar_copy(QPDFObjectHandle value) {
    return value.isNull() ? QPDFObjectHandle::newNull() : value.shallowCopy();
}

}  // namespace

// Documents are told apart by QPDF's unique id. Consecutive pages of one document therefore keep
// seen_ and own_copies_, so an object copied for an earlier page, that page itself included, is
// reused by later ones.
void SharedCopy::start_document(QPDFObjectHandle foreign_page) {
    const unsigned long long document = foreign_page.getQPDF().getUniqueId();
    if (document == document_) return;
    document_ = document;
    seen_.clear();
    own_copies_.clear();
}

QPDFObjectHandle SharedCopy::copy_page(QPDFObjectHandle foreign_page) {
    start_document(foreign_page);
    QPDFObjectHandle page = into_.makeIndirectObject(QPDFObjectHandle::newDictionary());
    // What refers to the page (an annotation's /P) refers to its copy.
    seen_[foreign_page.getObjGen()] = {Visit::shared, page};
    for (auto& [key, value] : foreign_page.getDictAsMap()) {
        if (key == "/Parent" || value.isNull()) continue;  // the page tree takes the copy in
        // /Contents and /Annots belong to this page alone and get copies of their own; every other
        // entry, /Resources among them, is shared where it can be.
        page.replaceKey(key, key == "/Contents" || key == "/Annots" ? copy_page_part(value) : copy(value));
    }
    return page;
}

QPDFObjectHandle SharedCopy::copy_page_part(QPDFObjectHandle value) {
    // Indirect items get their own copies. Direct ones go through copy, so the indirect objects
    // they refer to may still be shared.
    if (!value.isArray()) return value.isIndirect() ? copy_own(value) : copy(value);
    QPDFObjectHandle items = QPDFObjectHandle::newArray();
    for (QPDFObjectHandle item : value.getArrayAsVector()) {
        items.appendItem(item.isIndirect() ? copy_own(item) : copy(item));
    }
    return items;
}

// seen_ tells three cases apart. shared returns the copy made before. visiting means the object is
// still being described further up, so this reference closes a loop. looped means the object was
// found to lead to one. A loop makes every object on the way back up fail as well, and copy then
// gives each of them a copy of its own.
std::optional<QPDFObjectHandle> SharedCopy::share(QPDFObjectHandle foreign) {
    const QPDFObjGen og = foreign.getObjGen();
    const auto [entry, first] = seen_.try_emplace(og);
    if (!first) {
        if (entry->second.visit == Visit::shared) return entry->second.local;
        return std::nullopt;  // a loop: the object refers back to itself
    }
    if (foreign.isNull() || is_page_tree_part(foreign)) {
        entry->second = {Visit::shared, QPDFObjectHandle::newNull()};
        return entry->second.local;
    }

    std::string key;
    std::optional<QPDFObjectHandle> direct;
    std::shared_ptr<Buffer> data;
    // A stream's key is "stream", then its dictionary's description without /Length, a NUL, the
    // data size, ":" and a hash of the raw bytes. For example, 120 bytes of Flate data give
    // "stream", "<</Filter", NUL, "/FlateDecode", NUL, ">>", NUL, "120:" and the hash. The data is
    // read only when the dictionary could be described.
    if (foreign.isStream()) {
        key = "stream";
        direct = describe_direct(foreign.getDict(), key, "/Length");
        if (direct) {
            data = foreign.getRawStreamData();
            key += '\0';
            key += std::to_string(data->getSize());
            key += ':';
            key += std::to_string(std::hash<std::string_view>()(bytes(*data)));
        }
    } else {
        direct = describe_direct(foreign, key, {});
    }
    if (!direct) {
        // The entry stays marked, so later references fail at once instead of describing the
        // object again.
        entry->second.visit = Visit::looped;
        return std::nullopt;
    }
    entry->second = {Visit::shared, find_or_add(key, *direct, data)};
    return entry->second.local;
}

std::optional<QPDFObjectHandle> SharedCopy::describe(QPDFObjectHandle value, std::string& key) {
    if (!value.isIndirect()) return describe_direct(value, key, {});
    std::optional<QPDFObjectHandle> shared = share(value);
    if (!shared) return std::nullopt;
    if (shared->isNull()) {
        key += "null";
    } else {
        // A reference is described by the number of its shared copy in the destination. Two
        // objects that refer to equal objects, even objects from different documents, therefore
        // get equal keys; a reference whose copy is 12 0 appends "@12,0".
        key += '@';
        key += std::to_string(shared->getObjectID());
        key += ',';
        key += std::to_string(shared->getGeneration());
    }
    return shared;
}

std::optional<QPDFObjectHandle> SharedCopy::describe_direct(QPDFObjectHandle value, std::string& key,
                                                            std::string_view left_out) {
    if (value.isArray()) {
        QPDFObjectHandle items = QPDFObjectHandle::newArray();
        key += '[';
        for (QPDFObjectHandle item : value.getArrayAsVector()) {
            std::optional<QPDFObjectHandle> copied = describe(item, key);
            if (!copied) return std::nullopt;
            items.appendItem(*copied);
            key += ' ';
        }
        key += ']';
        return items;
    }
    if (value.isDictionary()) {
        QPDFObjectHandle entries = QPDFObjectHandle::newDictionary();
        key += "<<";
        // Keys come sorted; a name holds no NUL, so NULs mark where each key ends.
        for (auto& [name, entry] : value.getDictAsMap()) {
            // Leaving out left_out keeps /Length from setting apart two streams that are otherwise
            // equal.
            if (entry.isNull() || name == left_out) continue;
            key += name;
            key += '\0';
            std::optional<QPDFObjectHandle> copied = describe(entry, key);
            if (!copied) return std::nullopt;
            entries.replaceKey(name, *copied);
            key += '\0';
        }
        key += ">>";
        return entries;
    }
    key += value.unparseResolved();
    return scalar_copy(value);
}

QPDFObjectHandle SharedCopy::find_or_add(const std::string& key, QPDFObjectHandle direct,
                                         const std::shared_ptr<Buffer>& data) {
    // Only streams can have several candidates: their hash may collide, so their bytes are
    // compared. Any other object is found by its key alone.
    std::vector<Candidate>& candidates = shared_[key];
    for (const Candidate& candidate : candidates) {
        if (!data || same_data(candidate.data, data)) return candidate.local;
    }
    QPDFObjectHandle local;
    if (data) {
        local = QPDFObjectHandle::newStream(&into_);
        local.replaceDict(direct);
        local.replaceStreamData(data, direct.getKey("/Filter"), direct.getKey("/DecodeParms"));
    } else {
        local = into_.makeIndirectObject(direct);
    }
    candidates.push_back({local, data});
    return local;
}

QPDFObjectHandle SharedCopy::copy(QPDFObjectHandle foreign) {
    if (foreign.isIndirect()) {
        if (std::optional<QPDFObjectHandle> shared = share(foreign)) return *shared;
        return copy_own(foreign);
    }
    if (!foreign.isArray() && !foreign.isDictionary()) return scalar_copy(foreign);
    QPDFObjectHandle local =
        foreign.isArray() ? QPDFObjectHandle::newArray() : QPDFObjectHandle::newDictionary();
    fill(local, foreign);
    return local;
}

QPDFObjectHandle SharedCopy::copy_own(QPDFObjectHandle foreign) {
    const QPDFObjGen og = foreign.getObjGen();
    if (const auto found = own_copies_.find(og); found != own_copies_.end()) return found->second;
    if (foreign.isNull() || is_page_tree_part(foreign)) return QPDFObjectHandle::newNull();
    QPDFObjectHandle local;
    if (foreign.isStream()) {
        local = QPDFObjectHandle::newStream(&into_);
    } else if (foreign.isArray()) {
        local = into_.makeIndirectObject(QPDFObjectHandle::newArray());
    } else if (foreign.isDictionary()) {
        local = into_.makeIndirectObject(QPDFObjectHandle::newDictionary());
    } else {
        return own_copies_[og] = into_.makeIndirectObject(scalar_copy(foreign));
    }
    // Registered before what it holds is copied: a loop of references leads back to it.
    own_copies_[og] = local;
    if (foreign.isStream()) {
        QPDFObjectHandle dictionary = local.getDict();
        for (auto& [name, value] : foreign.getDict().getDictAsMap()) {
            // /Length is not copied; it follows from the data set below. getRawStreamData reads
            // the data in now, so the foreign document need not outlive the copy.
            if (name != "/Length" && !value.isNull()) dictionary.replaceKey(name, copy(value));
        }
        local.replaceStreamData(foreign.getRawStreamData(), dictionary.getKey("/Filter"),
                                dictionary.getKey("/DecodeParms"));
    } else {
        fill(local, foreign);
    }
    return local;
}

void SharedCopy::fill(QPDFObjectHandle local, QPDFObjectHandle foreign) {
    if (foreign.isArray()) {
        for (QPDFObjectHandle item : foreign.getArrayAsVector()) local.appendItem(copy(item));
    } else {
        for (auto& [name, value] : foreign.getDictAsMap()) {
            if (!value.isNull()) local.replaceKey(name, copy(value));
        }
    }
}

}  // namespace tolvane::platform::pdf

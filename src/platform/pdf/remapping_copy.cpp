/*
 * Copies objects of another document into the destination, so that each foreign object number gets
 * one copy. copy looks first in same_objects_ and then in copied_. Pages, the page tree and,
 * unless allowed, structure elements become null. fill calls copy again for each value of an array
 * or dictionary. Streams are checked for readability when copied, but their data reaches the
 * output only when the destination is written, through the shared ForeignData provider. remember
 * records each copy in order_ so that an Attempt can forget the copies made after it began.
 */
#include "platform/pdf/remapping_copy.h"

#include <qpdf/Pl_Discard.hh>

#include <stdexcept>
#include <utility>

namespace tolvane::platform::pdf {

// The raw data of the other document's streams, piped into their copies as they are written.
class RemappingCopy::ForeignData : public QPDFObjectHandle::StreamDataProvider {
public:
    // The true flag declares that the provider supports being retried, which the will_retry
    // argument below relies on.
    ForeignData() : StreamDataProvider(true) {}
    using StreamDataProvider::provideStreamData;

    void add(QPDFObjGen local, QPDFObjectHandle foreign) { streams_[local] = foreign; }

    bool provideStreamData(QPDFObjGen const& og, Pipeline* pipeline, bool suppress_warnings,
                           bool will_retry) override {
        const auto found = streams_.find(og);
        // Streams are looked up by the local stream's number, and an unknown one reports failure.
        // The data is piped with no decoding, so it stays encoded as the copied /Filter says.
        if (found == streams_.end()) return false;
        bool filtered = false;
        return found->second.pipeStreamData(pipeline, &filtered, 0, qpdf_dl_none, suppress_warnings,
                                            will_retry);
    }

private:
    std::map<QPDFObjGen, QPDFObjectHandle> streams_;
};

RemappingCopy::RemappingCopy(QPDF& into, std::map<QPDFObjGen, QPDFObjectHandle> same_objects)
    : into_(into), same_objects_(std::move(same_objects)), data_(std::make_shared<ForeignData>()) {}

RemappingCopy::Attempt::~Attempt() {
    if (done_) return;
    // The objects already made in the destination are not removed, only dropped from copied_, so a
    // later copy makes them afresh.
    for (std::size_t i = start_; i < copy_.order_.size(); ++i) copy_.copied_.erase(copy_.order_[i]);
    copy_.order_.resize(start_);
}

QPDFObjectHandle RemappingCopy::copy(QPDFObjectHandle foreign) {
    if (!foreign.isIndirect()) return copy_direct(foreign);
    const QPDFObjGen og = foreign.getObjGen();
    // Given objects come before copies, so a page, or an object the pages brought along, is never
    // copied a second time.
    if (const auto same = same_objects_.find(og); same != same_objects_.end()) return same->second;
    if (const auto done = copied_.find(og); done != copied_.end()) return done->second;
    if (!foreign.isInitialized() || foreign.isNull() || dropped(foreign)) return QPDFObjectHandle::newNull();
    if (foreign.isStream()) return copy_stream(foreign);
    // Registered before its contents are copied: outline items point back at their parents.
    QPDFObjectHandle local =
        remember(og, into_.makeIndirectObject(foreign.isArray()        ? QPDFObjectHandle::newArray()
                                              : foreign.isDictionary() ? QPDFObjectHandle::newDictionary()
                                                                       : foreign.shallowCopy()));
    fill(local, foreign);
    return local;
}

bool RemappingCopy::dropped(QPDFObjectHandle object) const {
    if (!object.isDictionary()) return false;
    QPDFObjectHandle type = object.getKey("/Type");
    if (type.isNameAndEquals("/Page") || type.isNameAndEquals("/Pages")) return true;
    return !structure_allowed_ &&
           (type.isNameAndEquals("/StructElem") || type.isNameAndEquals("/StructTreeRoot"));
}

QPDFObjectHandle RemappingCopy::copy_direct(QPDFObjectHandle foreign) {
    if (!foreign.isArray() && !foreign.isDictionary()) return foreign.shallowCopy();
    QPDFObjectHandle local =
        foreign.isArray() ? QPDFObjectHandle::newArray() : QPDFObjectHandle::newDictionary();
    fill(local, foreign);
    return local;
}

QPDFObjectHandle RemappingCopy::copy_stream(QPDFObjectHandle foreign) {
    // Read through once now: data that cannot be read fails its part here, not the whole write.
    Pl_Discard discard;
    bool filtered = false;
    if (!foreign.pipeStreamData(&discard, &filtered, 0, qpdf_dl_none, true, false)) {
        throw std::runtime_error("the data of a stream cannot be read");
    }
    // The stream is registered before its dictionary is copied, so a reference back to it finds
    // it. /Length is left to the data that is written.
    QPDFObjectHandle local = remember(foreign.getObjGen(), QPDFObjectHandle::newStream(&into_));
    QPDFObjectHandle dictionary = local.getDict();
    for (auto& [key, value] : foreign.getDict().getDictAsMap()) {
        if (key != "/Length" && !value.isNull()) dictionary.replaceKey(key, copy(value));
    }
    data_->add(local.getObjGen(), foreign);
    local.replaceStreamData(data_, dictionary.getKey("/Filter"), dictionary.getKey("/DecodeParms"));
    return local;
}

void RemappingCopy::fill(QPDFObjectHandle local, QPDFObjectHandle foreign) {
    if (foreign.isArray()) {
        for (QPDFObjectHandle item : foreign.getArrayAsVector()) local.appendItem(copy(item));
    } else if (foreign.isDictionary()) {
        for (auto& [key, value] : foreign.getDictAsMap()) {
            // An outline item's structure element would bring in the structure tree.
            if (key == "/SE" && !structure_allowed_) continue;
            if (value.isNull()) continue;
            QPDFObjectHandle copied = copy(value);
            // A value that became null, such as a dropped page, leaves its key out, while arrays
            // keep such nulls in their place.
            if (!copied.isNull()) local.replaceKey(key, copied);
        }
    }
}

QPDFObjectHandle RemappingCopy::remember(QPDFObjGen og, QPDFObjectHandle local) {
    copied_[og] = local;
    order_.push_back(og);
    return local;
}

}  // namespace tolvane::platform::pdf

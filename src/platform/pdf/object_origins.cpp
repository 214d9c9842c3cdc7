#include "platform/pdf/object_origins.h"

#include <set>
#include <string>
#include <vector>

namespace tolvane::platform::pdf {
namespace {

// A second-class name of this program's own; no reader gives it a meaning.
const std::string ORIGIN_KEY = "/TolvaneOrigin";

QPDFObjectHandle dictionary_of(QPDFObjectHandle object) {
    return object.isStream() ? object.getDict() : object;
}

bool is_page_tree_part(QPDFObjectHandle object) {
    if (!object.isDictionary()) return false;
    QPDFObjectHandle type = object.getKey("/Type");
    return type.isNameAndEquals("/Page") || type.isNameAndEquals("/Pages");
}

// Objects that pages use too and whose identity means something: a layer is switched by being
// the object the document lists, an annotation or an XObject is named by the structure tree, and
// a font or an embedded file held twice only costs room.
bool keeps_its_identity(QPDFObjectHandle object) {
    QPDFObjectHandle dictionary = dictionary_of(object);
    QPDFObjectHandle type = dictionary.getKey("/Type");
    for (const char* kind : {"/OCG", "/OCMD", "/Annot", "/Font", "/Filespec", "/EmbeddedFile"}) {
        if (type.isNameAndEquals(kind)) return true;
    }
    QPDFObjectHandle subtype = dictionary.getKey("/Subtype");
    if (object.isStream()) return subtype.isNameAndEquals("/Form") || subtype.isNameAndEquals("/Image");
    // Annotations need not say that they are ones.
    return subtype.isName() && dictionary.getKey("/Rect").isArray();
}

// The values an object holds, its stream dictionary's included.
std::vector<QPDFObjectHandle> values_of(QPDFObjectHandle object) {
    if (object.isArray()) return object.getArrayAsVector();
    std::vector<QPDFObjectHandle> values;
    if (!object.isDictionary() && !object.isStream()) return values;
    for (auto& [key, value] : dictionary_of(object).getDictAsMap()) {
        if (key != ORIGIN_KEY) values.push_back(value);
    }
    return values;
}

}  // namespace

void mark_object_origins(QPDF& source) {
    std::vector<QPDFObjectHandle> pending;
    try {
        // A structure tree holds an element for every paragraph of a document; what it shares with
        // the pages is their annotations, taken from the pages themselves.
        for (auto& [key, value] : source.getRoot().getDictAsMap()) {
            if (key != "/Pages" && key != "/StructTreeRoot") pending.push_back(value);
        }
        for (QPDFObjectHandle page : source.getAllPages()) {
            QPDFObjectHandle annotations = page.getKey("/Annots");
            if (annotations.isArray()) pending.push_back(annotations);
        }
    } catch (const std::exception&) {
        return;  // a catalog that cannot be read has nothing to carry either
    }
    std::set<QPDFObjGen> seen;
    while (!pending.empty()) {
        QPDFObjectHandle object = pending.back();
        pending.pop_back();
        try {
            if (object.isIndirect() && !seen.insert(object.getObjGen()).second) continue;
            if (is_page_tree_part(object)) continue;
            std::vector<QPDFObjectHandle> values = values_of(object);
            pending.insert(pending.end(), values.begin(), values.end());
            if (object.isIndirect() && (object.isDictionary() || object.isStream()) &&
                keeps_its_identity(object)) {
                const QPDFObjGen og = object.getObjGen();
                dictionary_of(object).replaceKey(
                    ORIGIN_KEY, QPDFObjectHandle::newArray({QPDFObjectHandle::newInteger(og.getObj()),
                                                            QPDFObjectHandle::newInteger(og.getGen())}));
            }
        } catch (const std::exception&) {
            // An object that cannot be read is carried, or left out, as it is.
        }
    }
}

std::map<QPDFObjGen, QPDFObjectHandle> take_object_origins(QPDF& joined) {
    std::map<QPDFObjGen, QPDFObjectHandle> origins;
    for (QPDFObjectHandle object : joined.getAllObjects()) {
        if (!object.isDictionary() && !object.isStream()) continue;
        QPDFObjectHandle dictionary = dictionary_of(object);
        QPDFObjectHandle mark = dictionary.getKey(ORIGIN_KEY);
        if (mark.isNull()) continue;
        dictionary.removeKey(ORIGIN_KEY);
        if (mark.isArray() && mark.getArrayNItems() == 2 && mark.getArrayItem(0).isInteger() &&
            mark.getArrayItem(1).isInteger()) {
            const QPDFObjGen og(static_cast<int>(mark.getArrayItem(0).getIntValue()),
                                static_cast<int>(mark.getArrayItem(1).getIntValue()));
            origins.emplace(og, object);
        }
    }
    return origins;
}

}  // namespace tolvane::platform::pdf

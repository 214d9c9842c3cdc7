#include "platform/pdf/resource_pruning.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <array>
#include <exception>
#include <vector>

#include "platform/pdf/content_stream.h"

namespace tolvane::platform::pdf {
namespace {

// The kinds of resources that content names; /ProcSet is no list of objects and stays.
constexpr std::array<const char*, 7> NAMED_KINDS = {"/Font",    "/XObject",   "/ColorSpace", "/Pattern",
                                                    "/Shading", "/ExtGState", "/Properties"};

std::string decoded(QPDFObjectHandle stream) {
    const std::shared_ptr<Buffer> data = stream.getStreamData(qpdf_dl_specialized);
    return {reinterpret_cast<const char*>(data->getBuffer()), data->getSize()};
}

// The content streams are read as one; they meet at token boundaries.
void append_content(std::string& content, QPDFObjectHandle stream) {
    if (!stream.isStream()) return;
    if (!content.empty()) content += '\n';
    content += decoded(stream);
}

// What the holder draws: a page's content streams, a form's or pattern's own data, the glyph
// procedures of a Type 3 font. Throws when any of it cannot be read.
std::string drawn_content(QPDFObjectHandle holder, bool is_page) {
    std::string content;
    if (is_page) {
        QPDFObjectHandle contents = holder.getKey("/Contents");
        if (contents.isArray()) {
            for (QPDFObjectHandle stream : contents.getArrayAsVector()) append_content(content, stream);
        } else {
            append_content(content, contents);
        }
    } else if (holder.isStream()) {
        content = decoded(holder);
    } else {
        QPDFObjectHandle procedures = holder.getKey("/CharProcs");
        if (procedures.isDictionary()) {
            for (auto& [glyph, stream] : procedures.getDictAsMap()) append_content(content, stream);
        }
    }
    return content;
}

// The holder's resources as a dictionary of its own, so that pruning it changes no other page
// or form that shared it; a null handle when it has none.
QPDFObjectHandle own_resources(QPDFObjectHandle holder, bool is_page) {
    if (is_page) return QPDFPageObjectHelper(holder).getAttribute("/Resources", true);
    QPDFObjectHandle dictionary = holder.isStream() ? holder.getDict() : holder;
    QPDFObjectHandle resources = dictionary.getKey("/Resources");
    if (resources.isDictionary() && resources.isIndirect()) {
        resources = resources.shallowCopy();
        dictionary.replaceKey("/Resources", resources);
    }
    return resources;
}

// The holders of content that a resource entry brings along: a form, a tiling pattern, a Type 3
// font, the group of a soft mask.
std::vector<QPDFObjectHandle> drawn_with(const std::string& kind, QPDFObjectHandle entry) {
    if (kind == "/XObject" && entry.isStream() &&
        entry.getDict().getKey("/Subtype").isNameAndEquals("/Form")) {
        return {entry};
    }
    if (kind == "/Pattern" && entry.isStream()) return {entry};
    if (kind == "/Font" && entry.isDictionary() && entry.getKey("/Subtype").isNameAndEquals("/Type3")) {
        return {entry};
    }
    if (kind == "/ExtGState" && entry.isDictionary()) {
        QPDFObjectHandle group = entry.getKey("/SMask").getKey("/G");
        if (group.isStream()) return {group};
    }
    return {};
}

}  // namespace

void ResourcePruning::prune_page(QPDFObjectHandle page) {
    try {
        prune(page, true);
    } catch (const std::exception&) {
        // Entries are only taken out once all that is used is known: what stands is whole.
    }
}

std::optional<ResourcePruning::Names> ResourcePruning::prune_once(QPDFObjectHandle holder) {
    if (!holder.isIndirect()) return prune(holder, false);
    const auto [entry, first] = done_.try_emplace(holder.getObjGen(), Names{});
    if (!first) return entry->second;  // pruned already, or being pruned further up (a loop)
    std::optional<Names> outside = prune(holder, false);
    entry->second = outside;
    return outside;
}

std::optional<ResourcePruning::Names> ResourcePruning::prune(QPDFObjectHandle holder, bool is_page) {
    Names needed;
    try {
        needed = content_names(drawn_content(holder, is_page));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    QPDFObjectHandle resources = own_resources(holder, is_page);
    if (!resources.isDictionary()) return needed;  // it draws with the resources around it

    // What the entries it names draw with may take names from these resources too.
    std::vector<std::string> pending(needed.begin(), needed.end());
    while (!pending.empty()) {
        const std::string name = pending.back();
        pending.pop_back();
        for (const char* kind : NAMED_KINDS) {
            QPDFObjectHandle entries = resources.getKey(kind);
            if (!entries.isDictionary()) continue;
            for (QPDFObjectHandle child : drawn_with(kind, entries.getKey(name))) {
                const std::optional<Names> child_needs = prune_once(child);
                if (!child_needs) return std::nullopt;
                for (const std::string& n : *child_needs) {
                    if (needed.insert(n).second) pending.push_back(n);
                }
            }
        }
    }

    Names outside = needed;
    for (const char* kind : NAMED_KINDS) {
        QPDFObjectHandle entries = resources.getKey(kind);
        if (!entries.isDictionary()) continue;
        QPDFObjectHandle kept = QPDFObjectHandle::newDictionary();
        for (auto& [name, value] : entries.getDictAsMap()) {
            if (needed.count(name) == 0) continue;
            kept.replaceKey(name, value.isIndirect() ? value : value.shallowCopy());
            outside.erase(name);
        }
        resources.replaceKey(kind, kept);
    }
    return outside;
}

}  // namespace tolvane::platform::pdf

#pragma once
// What a document's layers hide when it opens: the optional-content groups that its default
// configuration turns off, and whether content that names a group or a membership dictionary
// (the /OC of marked content, of a form, of an annotation) is hidden by them. Decided as the text
// extractor decides it, so that text is either read as the page's or hidden from it, never both.
//
// A value type of object numbers; one job's thread.

#include <optional>
#include <set>

#include "platform/pdf/object_document.h"

namespace tolvane::file_handlers {

class OptionalContentVisibility {
public:
    // Hides nothing: a document without layers.
    OptionalContentVisibility() = default;
    // The layers of a catalog's /OCProperties, in their default configuration. Never throws:
    // what cannot be read hides nothing.
    explicit OptionalContentVisibility(const std::optional<platform::pdf::PdfObject>& properties);

    // Whether the document has layers that a viewer switches, so that anything can be hidden.
    [[nodiscard]] bool has_layers() const { return has_layers_; }
    // Whether content that carries the group or membership dictionary is hidden. Never throws:
    // what cannot be read is shown.
    [[nodiscard]] bool hides(const platform::pdf::PdfObject& membership) const;

private:
    // A known group's state: on or off; absent for an object that the document lists as no group.
    [[nodiscard]] std::optional<bool> group_on(const platform::pdf::PdfObject& group) const;
    [[nodiscard]] bool membership_shows(const platform::pdf::PdfObject& membership) const;
    [[nodiscard]] bool policy_shows(const platform::pdf::PdfObject& membership) const;
    [[nodiscard]] bool expression_shows(const platform::pdf::PdfObject& expression, int depth) const;

    bool has_layers_ = false;
    std::set<platform::pdf::ObjectId> groups_;
    std::set<platform::pdf::ObjectId> off_;
};

}  // namespace tolvane::file_handlers

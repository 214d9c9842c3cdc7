#pragma once
// The user's dictionary rules for one job, applied as literal replacements to restored model output.
//
// Ownership and threads: a Glossary holds its entries by value and never changes them; apply_post
// only reads, so one Glossary may serve several threads.

#include <string>
#include <string_view>

#include "tolvane/models.h"

namespace tolvane::translation {

class Glossary {
public:
    // `entries` maps each source term to an object from target-language code to replacement, the
    // empty code standing for every language. Values are taken as they come and only judged when
    // a rule is applied: anything that is not an object of texts is passed over there.
    Glossary() = default;
    explicit Glossary(Json entries);

    [[nodiscard]] const Json& entries() const noexcept { return entries_; }

    // The rules for the target language applied to the text, longest source term first (terms of
    // equal length in the map's order), each on the text left by the ones before it.
    [[nodiscard]] std::string apply_post(std::string_view text, std::string_view target_language) const;

private:
    Json entries_ = Json::object();
};

}  // namespace tolvane::translation

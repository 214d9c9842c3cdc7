/*
 * Translates a PO catalog entry by entry. It collects the entries to translate, announces their
 * msgids to the engine, then writes each translation into msgstr while reporting progress. It
 * saves the catalog to the destination only after the loop ends.
 */
#include "tolvane/file_handlers/po_handler.h"

#include "tolvane/file_handlers/po_catalog.h"
#include "tolvane/file_handlers/runtime.h"
#include "tolvane/file_handlers/unit_text.h"
#include "tolvane/translation/engine.h"

namespace tolvane::file_handlers {

std::string handle_po(const std::string& source_path, const std::string& destination_path,
                      translation::TranslationEngine& engine, const BatchSettings& settings) {
    PoCatalog catalog(source_path);
    const bool missing_only = settings.translation_mode == "missing_only";

    // These hold pointers into the catalog's entry vector, which is not resized afterwards, so the
    // pointers stay valid. msgids[i] belongs to work[i].
    std::vector<PoCatalog::Entry*> work;
    std::vector<std::string> msgids;
    for (PoCatalog::Entry& entry : catalog.entries()) {
        std::string msgid = entry.msgid();
        // With missing_only, an entry whose msgstr is "Hallo" is skipped. An entry with an empty
        // msgid is skipped in every mode.
        if (msgid.empty() || (missing_only && !entry.msgstr().empty())) continue;
        work.push_back(&entry);
        msgids.push_back(std::move(msgid));
    }

    engine.announce_texts(msgids);
    // This is at least 1, so a catalog with nothing to translate still reports a total of 1.
    const int total = std::max<int>(1, static_cast<int>(work.size()));
    int done = 0;
    for (std::size_t i = 0; i < work.size(); ++i) {
        ensure_not_cancelled(settings);
        // The edges of a msgid (a final line break above all) must match in msgstr, or msgfmt refuses it.
        work[i]->set_msgstr(translate_keeping_edges(engine, msgids[i]));
        ++done;
        report_unit_progress(settings, "Translating PO", "Entry", done, total);
    }
    catalog.save(destination_path);
    return destination_path;
}

}  // namespace tolvane::file_handlers

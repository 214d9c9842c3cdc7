// The interface catalogs of the resource folder: an English base and one other language read from
// the same bytes, and every text filled as a template the way the window fills them.
#include <exception>

#include "support/fuzz_support.h"
#include "tolvane/lang/catalog_loader.h"
#include "tolvane/lang/template_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tolvane;
    fuzzing::clear_scratch();
    const auto bytes = fuzzing::as_text(data, size);
    fuzzing::write_scratch_file("lang/en.json", bytes);
    fuzzing::write_scratch_file("lang/de.json", bytes);
    lang::CatalogLoader loader(fuzzing::scratch_dir() / "lang");
    (void)loader.get_available_ui_languages();
    const lang::TemplateValues values = {{"count", 3}, {"path", "/tmp/a b.txt"}, {"name", "x"}};
    for (const auto& [key, text] : loader.get_translations("de")) (void)lang::format_template(text, values);
    return 0;
}

/*
 * Looks for a system font file with a glyph for every visible character of a text. The characters
 * go into a fontconfig charset, a scalable sans-serif pattern asking for that charset gets the
 * configured and default substitutions, and the fonts fontconfig sorts for it are scanned in order
 * for the first single-face file whose charset holds them all.
 */
#include "platform/text/font_coverage.h"

#include <fontconfig/fontconfig.h>

#include <memory>

#include "platform/text/text_shaping.h"

namespace tolvane::platform::text {
namespace {

struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct FontSetDeleter {
    void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
struct CharSetDeleter {
    void operator()(FcCharSet* set) const { FcCharSetDestroy(set); }
};

}  // namespace

std::optional<std::string> find_font_file_covering(std::string_view text) {
    const std::unique_ptr<FcCharSet, CharSetDeleter> needed(FcCharSetCreate());
    for (const char32_t code_point : visible_code_points(text)) FcCharSetAddChar(needed.get(), code_point);
    // A text of only spaces and controls needs no font, so it yields no file.
    if (FcCharSetCount(needed.get()) == 0) return std::nullopt;

    const std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, needed.get());
    if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) return std::nullopt;
    FcDefaultSubstitute(pattern.get());

    FcResult result = FcResultNoMatch;
    const std::unique_ptr<FcFontSet, FontSetDeleter> fonts(
        FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result));
    if (!fonts) return std::nullopt;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcCharSet* has = nullptr;
        FcChar8* file = nullptr;
        int index = 0;
        // Only the first face of a collection can be registered by file.
        if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch ||
            FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
            (FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index) == FcResultMatch && index != 0)) {
            continue;
        }
        // The file name belongs to the font set, so it is copied before the set is destroyed.
        if (FcCharSetIsSubset(needed.get(), has)) return std::string(reinterpret_cast<const char*>(file));
    }
    return std::nullopt;
}

}  // namespace tolvane::platform::text

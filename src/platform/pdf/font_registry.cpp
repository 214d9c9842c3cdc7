/*
 * Keeps a process-wide map from names to loaded fonts. Each font holds a FreeType face wrapped as
 * a cairo face for drawing, and a shaping face for measuring. The registry functions reach the map
 * under registry()'s mutex, and add_font_locked expects that lock to be held. registered_font
 * loads "Helvetica" on first use from the first file of a fixed list that exists on the system,
 * and turns other unknown names into FontError. A RegisteredFont reads its ascent and descent from
 * the face, then hands the face's lifetime to cairo.
 */
#include "platform/pdf/font_registry.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <filesystem>
#include <map>
#include <mutex>

namespace tolvane::platform::pdf {
namespace {

// Faces that draw "Helvetica" with its widths (the first two are metric-compatible), in order of
// preference; the last one only keeps output possible on a system without them.
constexpr std::array<const char*, 5> STANDARD_FONT_FACES = {
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
    "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
    "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

struct Registry {
    std::mutex mutex;
    FT_Library library = nullptr;
    // Nothing here removes an entry, so references returned by registered_font stay valid until
    // the process ends.
    std::map<std::string, std::unique_ptr<RegisteredFont>, std::less<>> fonts;

    // Initialised on first use; a failed attempt leaves library null, so a later call tries again.
    FT_Library freetype() {
        if (!library && FT_Init_FreeType(&library) != 0) {
            library = nullptr;
            throw FontError("FreeType cannot be initialised");
        }
        return library;
    }
};

// Never destroyed: cairo may hold the faces until the process ends.
Registry& registry() {
    static auto* instance = new Registry;
    return *instance;
}

std::string standard_font_face() {
    for (const char* path : STANDARD_FONT_FACES) {
        std::error_code ignored;
        // Errors from the check are ignored: a path that cannot be examined counts as absent.
        if (std::filesystem::is_regular_file(path, ignored)) return path;
    }
    throw FontError("No font file to draw Helvetica with was found on this system");
}

void add_font_locked(Registry& reg, const std::string& name, const std::string& path) {
    // A taken name keeps its first file; the new path is never opened.
    if (reg.fonts.count(name) > 0) return;
    try {
        reg.fonts.emplace(name, std::make_unique<RegisteredFont>(name, path));
    } catch (const FontError&) {
        throw;
    } catch (const std::exception& error) {
        throw FontError(error.what());
    }
}

// cairo calls this when it finally destroys the cairo face, which ends the FreeType face with it.
void release_ft_face(void* face) {
    FT_Done_Face(static_cast<FT_Face>(face));
}

}  // namespace

RegisteredFont::RegisteredFont(std::string name, std::string path)
    : name_(std::move(name)), path_(std::move(path)), shaping_(path_) {
    Registry& reg = registry();
    FT_Face face = nullptr;
    // A units_per_EM of zero would divide by zero below, so such a face is refused.
    if (FT_New_Face(reg.freetype(), path_.c_str(), 0, &face) != 0 || !face || face->units_per_EM == 0) {
        if (face) FT_Done_Face(face);
        throw FontError("The font file cannot be loaded: " + path_);
    }
    // Font units scaled to thousandths of the size: with 2048 units per em and an ascender of
    // 1854, ascent is 1854 × 1000 / 2048 ≈ 905.3.
    ascent_ = face->ascender * 1000.0 / face->units_per_EM;
    descent_ = face->descender * 1000.0 / face->units_per_EM;
    // Unhinted outlines, so that drawn widths are the shaped ones.
    cairo_face_ = cairo_ft_font_face_create_for_ft_face(face, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    // One static key serves every font; each cairo face carries its own FreeType face under it.
    static cairo_user_data_key_t face_key;
    if (cairo_font_face_status(cairo_face_) != CAIRO_STATUS_SUCCESS ||
        cairo_font_face_set_user_data(cairo_face_, &face_key, face, release_ft_face) !=
            CAIRO_STATUS_SUCCESS) {
        // The FreeType face was not handed over, so both faces are released here.
        cairo_font_face_destroy(cairo_face_);
        FT_Done_Face(face);
        throw FontError("The font file cannot be used for drawing: " + path_);
    }
}

RegisteredFont::~RegisteredFont() {
    // Drops this font's reference; the FreeType face is freed only when cairo releases its last
    // reference.
    cairo_font_face_destroy(cairo_face_);
}

double RegisteredFont::text_width(std::string_view text, double size) const {
    return shaping_.shape(text).width() * size;
}

void register_font(const std::string& name, const std::string& path) {
    Registry& reg = registry();
    const std::lock_guard lock(reg.mutex);
    add_font_locked(reg, name, path);
}

bool is_font_registered(const std::string& name) {
    Registry& reg = registry();
    const std::lock_guard lock(reg.mutex);
    return reg.fonts.count(name) > 0;
}

const RegisteredFont& registered_font(const std::string& name) {
    Registry& reg = registry();
    const std::lock_guard lock(reg.mutex);
    if (const auto found = reg.fonts.find(name); found != reg.fonts.end()) return *found->second;
    // Only the standard name is registered on demand, under the lock already held.
    if (name != STANDARD_FONT) throw FontError("No font is registered under the name " + name);
    add_font_locked(reg, name, standard_font_face());
    return *reg.fonts.at(name);
}

}  // namespace tolvane::platform::pdf

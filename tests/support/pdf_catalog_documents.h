#pragma once
// Small PDFs whose document-level parts matter, written object by object with QPDF: a filled-in
// form, a page with layers, a catalog with what viewers and archives read, a tagged page. Page
// text is drawn in the standard Helvetica (not embedded); every page is 595 x 842.
//
// And what a reader of the results needs: the form's fields as a viewer sees them (poppler), a
// field filled in and saved as a viewer would, and qpdf's own check of a file.

#include <array>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace tolvane::testing {

// Two pages of a form as an office suite exports one, each label drawn in the page left of its
// field. Page 1: a link, the filled text field "name" ("Alice"), the check box "agree" (on), the
// combo box "country" ("Sweden" of Norway and Sweden), the first button of the radio group
// "contact" (on: "Mail"), another link. Page 2: the group's second button ("Phone", off).
void write_form_pdf(const std::filesystem::path& path);
inline constexpr const char* FORM_LABEL = "Name of the applicant";  // the first label of page 1

// One page: a caption drawn in the page; a black square image in LAYER_HIDDEN_BOX drawn under
// the layer "Hidden notes", which is off by default, together with the text "Secret note"; a
// black square image in LAYER_SHOWN_BOX that carries the layer "Photos", on by default. The
// layers are listed in that order, and "Photos" is locked.
inline constexpr std::array<double, 4> LAYER_HIDDEN_BOX{100, 200, 200, 300};  // x0, top, x1, bottom
inline constexpr std::array<double, 4> LAYER_SHOWN_BOX{300, 200, 400, 300};
void write_layered_pdf(const std::filesystem::path& path);

// One page of text lines under layers, as layer packages of LaTeX and drawing programs write
// them: the layers "Notes" and "Answers" are off by default, "Hints" is on. The lines in order,
// each with whether a viewer hides it when the document opens; every line shows once every layer
// is on.
struct LayeredLine {
    const char* text;
    bool hidden;
};
inline constexpr LayeredLine LAYERED_LINES[] = {
    {"A caption in sight", false},
    {"A note in a hidden layer", true},  // marked content of "Notes", drawn inside q and Q
    {"A span inside the note", true},    // in marked content nested in it
    {"A hint inside the note", true},    // in "Hints", which is on, nested in it
    {"The end of the note", true},       // after the nested ones end
    {"A form drawn in the note", true},  // in a form XObject drawn there
    {"A line after the note", false},
    {"A hint in sight", false},              // in "Hints"
    {"Needs notes and hints", true},         // a membership: all of the two on
    {"Needs notes or hints", false},         // a membership: any of the two on
    {"Needs notes by expression", true},     // a membership whose expression says otherwise than its policy
    {"Under a layer nobody lists", false},   // a name the page's resources lack
    {"A form in the answers layer", true},   // a form XObject whose /OC is "Answers"
    {"A stamp in the answers layer", true},  // an annotation whose /OC is "Answers"
};
void write_layered_text_pdf(const std::filesystem::path& path);
// One page: a text line, then one stamp annotation per further entry, with those annotation
// flags (2 Hidden, 32 NoView, 4 Print) and its text in its appearance.
struct FlaggedStamp {
    const char* text;
    int flags;
    bool hidden;
};
inline constexpr FlaggedStamp FLAGGED_STAMPS[] = {
    {"A line of the page", 0, false},
    {"A stamp flagged hidden", 2, true},
    {"A stamp not for the screen", 32 | 4, true},
    {"A stamp in sight", 4, false},
};
void write_flagged_annotations_pdf(const std::filesystem::path& path);
// A copy of the PDF whose default configuration turns every layer on (nothing on its /OFF list).
void write_with_layers_on(const std::filesystem::path& path, const std::filesystem::path& copy);

// Two text pages whose catalog holds XMP metadata, viewer preferences, the page layout
// TwoColumnLeft, the page mode UseThumbs, an opening action that shows page 2, an attached file
// in the name tree, usage rights (/Perms), the version 1.7, and the entry /AA, which refers to an
// object the file lacks.
void write_catalog_pdf(const std::filesystem::path& path);
inline constexpr const char* CATALOG_XMP = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">A manual</x:xmpmeta>";
inline constexpr const char* ATTACHED_FILE = "name,value\nwidth,3\n";

// A tagged page: a heading and a paragraph in marked content 0 and 1, and a link annotation,
// each named by the structure tree (Document > H1, P, Link), with a parent tree, a role map,
// /MarkInfo and the language "en".
void write_tagged_pdf(const std::filesystem::path& path);

// A form field as a viewer reads it.
struct ViewerField {
    std::string name;
    std::string kind;   // "text", "button" or "choice"
    std::string value;  // a text field's text, "on"/"off" for a button, the chosen item's text
    int page = 0;       // from 0
    // Spelt out: the fuzz build compiles the fixtures as C++17.
    friend bool operator==(const ViewerField& a, const ViewerField& b) {
        return a.name == b.name && a.kind == b.kind && a.value == b.value && a.page == b.page;
    }
};
inline void PrintTo(const ViewerField& field, std::ostream* out) {
    *out << field.name << " (" << field.kind << ") = " << field.value << " on page " << field.page;
}
// Every field widget of the file as poppler offers it to be filled in, page by page.
std::vector<ViewerField> viewer_form_fields(const std::filesystem::path& path);
// Types the text into the named text field and saves the file to `saved`, as a viewer does.
void fill_text_field(const std::filesystem::path& path, const std::string& name, const std::string& text,
                     const std::filesystem::path& saved);

// What qpdf --check prints about the file; empty when it finds neither errors nor warnings.
std::string qpdf_check_problems(const std::filesystem::path& path);

}  // namespace tolvane::testing

#pragma once
// Small Office packages built from XML strings, so that every case is visible in its test, and
// readers for the archives that the handlers write. A package gets its content types and the
// relationships of its main part filled in when it is written, unless the test set them itself.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/data_dir.h"
#include "support/fake_backend.h"
#include "tolvane/models.h"
#include "tolvane/translation/engine.h"

namespace tolvane::testing {

struct ZipEntry {
    std::string name;
    std::string data;
};

// Writes the entries in the given order, Deflate-compressed; a name ending in "/" is a folder entry.
void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

struct ZipEntryInfo {
    std::string name;
    std::string data;
    bool deflated = false;
};
// Every entry of an archive in archive order.
std::vector<ZipEntryInfo> read_zip(const std::filesystem::path& path);
// One entry's bytes; throws when the archive lacks it.
std::string zip_entry(const std::filesystem::path& path, const std::string& name);
bool zip_has_entry(const std::filesystem::path& path, const std::string& name);

// Namespace declarations of the three vocabularies, for the tests' own XML.
extern const char* const W_NAMESPACES;  // w, r, mc, w14, wp, a, wps, v (with mc:Ignorable="w14")
extern const char* const P_NAMESPACES;  // p, a, r
extern const char* const S_NAMESPACES;  // default SpreadsheetML, r
extern const char* const C_NAMESPACES;  // c, a, r
extern const char* const XML_HEADER;    // the declaration Office writes, with a line end

// The text with the transitional Open XML namespace URIs (and relationship types) in their strict
// form: "http://schemas.openxmlformats.org/drawingml/2006/main" becomes
// "http://purl.oclc.org/ooxml/drawingml/main", and so on.
std::string strict_form(std::string text);

// A whole part: a DOCX main document whose body holds `body`, and the like.
std::string docx_document(const std::string& body);
std::string docx_header(const std::string& paragraphs, const char* root = "hdr");  // "hdr" or "ftr"
// A paragraph of plain runs, one per text (text is inserted as given, so escape it yourself).
std::string docx_paragraph(const std::vector<std::string>& runs);
std::string pptx_slide(const std::string& shapes);
// A text box shape whose body holds the given a:p paragraphs.
std::string pptx_text_shape(int id, const std::string& paragraphs);
std::string pptx_paragraph(const std::vector<std::string>& runs);
std::string chart_part(const std::string& title_paragraphs);
std::string xlsx_sheet(const std::string& rows);
std::string xlsx_shared_strings(const std::vector<std::string>& items);  // the inside of each si

class OfficePackage {
public:
    static OfficePackage docx(const std::string& body);
    // One slide per element, with a slide master, layout and theme so that office suites open it.
    static OfficePackage pptx(const std::vector<std::string>& slide_shapes);
    // Sheets by their sheetData rows; shared strings by the inside of each si (none: no part).
    static OfficePackage xlsx(const std::vector<std::string>& sheet_rows,
                              const std::vector<std::string>& shared_strings);

    // Adds or replaces a part (its bytes as given).
    OfficePackage& set(const std::string& name, const std::string& data);
    OfficePackage& remove(const std::string& name);
    // Writes the archive, entries in insertion order after "[Content_Types].xml" and "_rels/.rels".
    void write(const std::filesystem::path& path) const;

    std::vector<ZipEntry> entries;
    // Every entry is written in its strict form.
    bool strict = false;
};

// One progress report as a handler made it.
struct ProgressEvent {
    std::string stage;
    double progress = 0;
    std::optional<int> current;
    std::optional<int> total;
    std::string detail;
};

// Everything one handler job needs: a private data folder, a work folder, an engine on the fake
// back end (tagging every text with "[de] " by default) and settings that record progress.
class OfficeJob {
public:
    using Handler = std::function<std::string(const std::string&, const std::string&,
                                              translation::TranslationEngine&, const BatchSettings&)>;
    OfficeJob();
    ~OfficeJob();

    // Writes the package as the source ("source" + suffix) and runs the handler on it; the
    // destination is "out/translated" + suffix. Returns what the handler returned.
    std::string run(const Handler& handler, const OfficePackage& package, const std::string& suffix);
    std::string run(const Handler& handler, const std::filesystem::path& source, const std::string& suffix);
    [[nodiscard]] std::filesystem::path source(const std::string& suffix) const {
        return root / ("source" + suffix);
    }
    [[nodiscard]] std::filesystem::path destination(const std::string& suffix) const {
        return root / "out" / ("translated" + suffix);
    }
    // The folders the handlers left in the session folder (should be none after a job).
    [[nodiscard]] std::vector<std::string> leftover_temporary_folders() const;
    [[nodiscard]] std::vector<std::string> details() const;

    ScopedDataDir data_dir;
    std::filesystem::path root;
    FakeBackendFactory fake{tagged_translator()};
    translation::TranslationEngine engine{fake_request("en", "de"), fake.factory()};
    BatchSettings settings;
    std::vector<ProgressEvent> events;
};

}  // namespace tolvane::testing

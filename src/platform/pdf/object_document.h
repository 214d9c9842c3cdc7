#pragma once
// The PDF object reader and writer, on QPDF: open a PDF, count and copy its pages, walk the
// objects a page draws with (its contents, resources, form XObjects and annotation appearances),
// read content as operations and write it back, draw one document's page over another's, and
// write documents. Damaged files are read with QPDF's recovery; its warnings are not printed.
//
// Ownership and threads: an ObjectDocument owns its parsed file (and keeps alive every document
// it copied pages from until it is gone); PdfObject handles point into their document and are
// valid while it lives. One thread at a time per document and the documents it copied from.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pdf/content_stream.h"

namespace tolvane::platform::pdf {

struct ObjectId {
    int number = 0;
    int generation = 0;
    // Spelt out rather than defaulted: the file that reads objects must also build as C++17 (see
    // fuzz/CMakeLists.txt).
    friend bool operator==(const ObjectId& a, const ObjectId& b) {
        return a.number == b.number && a.generation == b.generation;
    }
    friend bool operator<(const ObjectId& a, const ObjectId& b) {
        return a.number != b.number ? a.number < b.number : a.generation < b.generation;
    }
};

// A handle on one object of a document; indirect references are resolved on every access.
class PdfObject {
public:
    struct Impl;
    explicit PdfObject(std::shared_ptr<Impl> impl);

    [[nodiscard]] bool is_stream() const;
    // A dictionary, a stream's dictionary counting as well.
    [[nodiscard]] bool is_dictionary() const;
    [[nodiscard]] bool is_array() const;
    // The name without its slash ("Form"), or absent when this is no name.
    [[nodiscard]] std::optional<std::string> name() const;
    // The value of an integer or a real number, or absent when this is no number.
    [[nodiscard]] std::optional<double> number() const;
    // The object number of an indirect object; absent for a direct one.
    [[nodiscard]] std::optional<ObjectId> id() const;

    // A dictionary's (or stream dictionary's) entry, resolved; absent when missing or null.
    [[nodiscard]] std::optional<PdfObject> get(std::string_view key) const;
    // A dictionary's entries in key order, resolved, null ones left out.
    [[nodiscard]] std::vector<std::pair<std::string, PdfObject>> entries() const;
    // An array's elements, resolved.
    [[nodiscard]] std::vector<PdfObject> items() const;

    // The content drawn by a page (all its content streams read as one) or held by a stream,
    // decoded. Throws std::runtime_error when the data cannot be read or decoded.
    [[nodiscard]] std::vector<ContentOperation> content() const;
    // A page's contents become one new stream; a stream's data is replaced. Throws
    // std::runtime_error when this object is neither.
    void set_content(const std::vector<ContentOperation>& operations);

private:
    std::shared_ptr<Impl> impl_;
};

// A page's box and rotation as the text extractor reads them: the crop box (no wider or taller
// than the media box, else the media box's extent on that axis) clipped to the media box, and
// an integer /Rotate as 0, 90, 180 or 270 (any other value counts as 0).
struct PageGeometry {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // lower left and upper right, in default user space
    int rotation = 0;                       // clockwise, as the page is displayed
};

// [a b c d e f] of a PDF transformation: x' = a x + c y + e, y' = b x + d y + f.
using PdfMatrix = std::array<double, 6>;

// From the displayed page (origin at its lower-left corner, y upward; the extractor's page space
// turned upright) to the page's default user space.
PdfMatrix display_to_user_matrix(const PageGeometry& geometry);

class ObjectDocument {
public:
    // Throws PdfOpenError (text_document.h) when the file is missing, damaged beyond recovery or
    // locked by a password.
    static ObjectDocument open(const std::string& path);
    // A document without pages.
    static ObjectDocument create();

    ObjectDocument(ObjectDocument&&) noexcept;
    ObjectDocument& operator=(ObjectDocument&&) noexcept;
    ~ObjectDocument();

    [[nodiscard]] int page_count() const;
    // Pages count from 0; an index out of range throws std::out_of_range.
    [[nodiscard]] PdfObject page(int index) const;
    [[nodiscard]] PageGeometry page_geometry(int index) const;
    // The document's catalog, whose entries hold what belongs to the whole document (its layers).
    [[nodiscard]] PdfObject catalog() const;

    // Marks the objects that the document's own parts share with its pages (layers, annotations,
    // XObjects, fonts, embedded files) with where they come from, so that a document joined from
    // copies of its pages can tell them again (carry_document_parts_from). Call it before any page
    // is copied. Never throws; what cannot be read stays unmarked.
    void mark_object_origins();
    // Takes the page's form-field widgets and article beads off it: they belong to the document's
    // form and threads, and carry_document_parts_from puts them back onto the joined page.
    void set_aside_document_page_parts(int index);
    // Takes over the other document's layers and their default states, for this document's
    // copies of its pages (add_page_from), so that what the other hides stays hidden here.
    void carry_optional_content_from(const ObjectDocument& source);

    // Sets the page's /Rotate (clockwise degrees, a multiple of 90; 0 removes it).
    void set_page_rotation(int index, int degrees);

    // Appends a copy of the other document's page, with everything it draws with.
    void add_page_from(const ObjectDocument& other, int index);
    // Appends a copy of the other document's page in which what equals an object that pages
    // added before brought along is that object: a font, an image with its soft mask, a form or
    // a colour space that every page file carries is held once in this document. The page's data
    // is read in as it is copied, so the other document may be closed right after. Throws
    // std::runtime_error when the page's data cannot be read.
    void add_page_sharing_objects(const ObjectDocument& other, int index);

    // Takes out of the page's resources, and out of those of the forms, patterns, fonts and soft
    // masks it draws with, every entry that their content never names, so that a copy of the
    // page carries only what it draws with, not every font and image of a document whose pages
    // share their resources. Never throws; what cannot be read stays as it is.
    void keep_only_used_resources(int index);
    // Draws the other document's page over this one's, after its content, mapped by the matrix;
    // the other page's resources (its fonts) come along. The page's own graphics state cannot
    // leak into the drawing, unbalanced "q" and "Q" included. With invisible_text the other
    // page's text is laid over the page without being painted: it can be found and selected, as
    // the text layer over a scanned page can.
    void draw_page_over(int index, const ObjectDocument& overlay, int overlay_index, const PdfMatrix& matrix,
                        bool invisible_text = false);

    // Where the links of its pages lead, as page numbers (from 0) in place of the pages: a page
    // copied alone loses every other page, and with them the places its links lead to. Call it
    // before any page is copied; restore_link_destinations turns the numbers back into pages.
    void number_link_destinations();
    // Turns the page numbers that number_link_destinations left in the links of this document's
    // pages into its pages of those numbers.
    void restore_link_destinations();
    // Takes over the parts of the source that belong to the whole document: every entry of its
    // catalog (form and field tree, layers, structure tree, outline, named destinations, page
    // labels, metadata, viewer settings, opening action, language, attached files) and its
    // document information. This document's pages are copies of the source's, one to one by
    // number, joined from page files of a source whose object origins were marked: what points at
    // a page of the source points at this document's page of the same number, and each page gets
    // the source page's widgets and beads back. Left out are /Perms (usage rights, whose signature
    // no longer holds), and the structure tree with the tagged mark when content it names is no
    // longer on its page. Returns the catalog keys ("/AcroForm") left out because they cannot be
    // read; the marks of object origins are gone afterwards.
    std::vector<std::string> carry_document_parts_from(const ObjectDocument& source);
    // Takes the marks of object origins off a document joined without its source.
    void forget_object_origins();

    // How a document is written.
    struct WriteOptions {
        // Small objects packed into compressed object streams (PDF 1.5): the page, font and link
        // dictionaries of a long document take about a third less room.
        bool object_streams = false;
        // Called now and then with the share written so far, from 0 to 1.
        std::function<void(double)> progress;
    };

    // Writes the document, replacing the file only once the whole of it is written: a failed
    // write leaves the file as it was. A version that the catalog states is raised to the one
    // written where that is newer. Throws std::runtime_error naming the file and the reason.
    void write(const std::string& path, const WriteOptions& options) const;
    void write(const std::string& path) const { write(path, WriteOptions{}); }

private:
    struct Impl;
    explicit ObjectDocument(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace tolvane::platform::pdf

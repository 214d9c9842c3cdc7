#pragma once
// The parts of a PDF that belong to the whole document rather than to one page, carried into a
// document joined from copies of its pages: every entry of its catalog (the form and its field
// tree, the layers and their default states, the structure tree, outline, named destinations,
// page labels, metadata, viewer settings, the action run on opening, attached files) and its
// document information.
//
// Form-field widgets and article beads are the document's parts that pages list: a page copied
// alone would carry a copy of the whole form with its widget (and every other page's widget,
// which no page would show), so the page route takes them off the pages it copies and puts the
// document's own back on the joined pages.
//
// Internal to the PDF layer. Threads: one thread at a time per document.

#include "platform/pdf/qpdf_setup.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <string>
#include <vector>

namespace tolvane::platform::pdf {

// Takes the page's form-field widgets (and anything on its annotation list that is no
// annotation) and its article beads off it. Throws when the page cannot be read.
void set_aside_document_page_parts(QPDFObjectHandle page);

// Gives a document holding copies of another's pages that document's optional-content
// properties, the layers being those its copies draw under, so that what the other hides stays
// hidden to whoever reads the copies. Pages must have been copied with QPDF's foreign copy.
void carry_optional_content(QPDF& from, QPDF& into);

// Carries the catalog entries and document information of `from` into `into`, whose pages are
// copies of its pages, one to one by number, joined from page files whose objects
// mark_object_origins marked. What points at a page of `from` points at the page of the same
// number; the widgets and beads of each page come back onto its copy, in the order the source
// lists them. /Perms (usage rights, whose signature no longer holds) is left out; so are the
// structure tree and the tagged mark together when a piece of page content that the source
// marks is no longer on the copy. Returns the catalog keys ("/AcroForm") left out because they
// cannot be read.
std::vector<std::string> carry_document_parts(QPDF& from, QPDF& into);

}  // namespace tolvane::platform::pdf

#pragma once
// Where an object of a joined document came from. The page route copies each page into files of
// its own and joins copies of those files; object numbers do not survive the trip. Objects that
// the document's own parts (its form, layers, structure tree, attached files) share with its
// pages must still be one object in the output: a layer that a page draws under and the layer
// that the document switches off, an annotation and the structure element that names it. Such
// objects are marked in the source with their object number before any page is copied; the join
// reads the marks back and takes them off again.
//
// Internal to the PDF layer. Threads: one thread at a time per document.

#include "platform/pdf/qpdf_setup.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <map>

namespace tolvane::platform::pdf {

// Marks what the catalog's entries lead to, short of pages and the structure tree, that a page
// may use as well (optional content groups and membership dictionaries, annotations, XObjects,
// fonts and embedded files), and the annotations of the pages, which the structure tree names.
// What cannot be read is passed over.
void mark_object_origins(QPDF& source);

// The marked objects of the document by the source object they were copied from (the first one
// where several copies came in), their marks taken off.
std::map<QPDFObjGen, QPDFObjectHandle> take_object_origins(QPDF& joined);

}  // namespace tolvane::platform::pdf

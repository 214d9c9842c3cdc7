#pragma once
// The marked-content identifiers (MCIDs) of a page: the numbers by which a structure tree names
// the pieces of the page's content that make up its paragraphs, headings and figures. A tree
// stays sound through a change of the page as long as every piece it named is still there.
//
// Internal to the PDF layer. Threads: one thread at a time per document.

#include "platform/pdf/qpdf_setup.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <set>

namespace tolvane::platform::pdf {

// The identifiers that the page's content streams open ("BDC" with an /MCID, given in place or
// by a name of the page's /Properties). Throws when the content cannot be read.
std::set<long long> page_marked_content_ids(QPDFObjectHandle page);

}  // namespace tolvane::platform::pdf

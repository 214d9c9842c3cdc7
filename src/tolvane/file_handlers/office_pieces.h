#pragma once
// The translation of a paragraph whose text is cut into pieces that must keep their own words: the
// text of a link, a field, a content control or a tracked change belongs to it, and the text
// around it to the paragraph; the words before a footnote mark, a picture or a bookmark's edge stay
// before it, and those after it after it. Plain text functions over the pieces' texts; the XML
// side lives in office_xml.
//
// The pieces' joined text is cut where the engine cuts a structured text (line breaks, tabs, runs
// of spaces, bars); an empty piece stands for an item between its neighbours (a slide number in
// "Slide " and " of 10"), and a run of spaces around it cuts nothing. A stretch between two cuts
// that lies in one piece is sent as it is. A stretch that several pieces share goes to the model as
// one sentence with a segment marker before each piece's words, so the model sees them in context;
// when the markers do not come back in order, or a piece comes back empty, each piece's words are
// translated on their own instead.

#include <string>
#include <vector>

#include "tolvane/file_handlers/office_xml.h"

namespace tolvane::file_handlers::office {

// The texts that translate_pieces first sends to the translator, in that order, so that a
// look-ahead can announce them.
std::vector<std::string> piece_requests(const std::vector<std::string>& pieces);

// The translation of each piece, in order. Separators and pieces of white space only come back as
// they were, and every piece keeps the white space at its ends. A failure of the translator passes
// through.
std::vector<std::string> translate_pieces(const std::vector<std::string>& pieces,
                                          const TextTranslator& translate);

}  // namespace tolvane::file_handlers::office

#pragma once
// The handler for HTML pages: text nodes, then the title and alt attributes of every element.
// The output is the source text with only the translated spans replaced, so markup, comments,
// the doctype, scripts and styles stay exactly as written; so do code (code, pre, kbd, samp,
// var) and whatever translate="no" or class="notranslate" marks. Runs on the batch worker thread,
// keeps nothing between jobs and writes the destination once, at the end.

#include <string>
#include <string_view>

#include "tolvane/models.h"

namespace tolvane::translation {
class TranslationEngine;
}

namespace tolvane::file_handlers {

std::string handle_html(const std::string& source_path, const std::string& destination_path,
                        translation::TranslationEngine& engine, const BatchSettings& settings);

namespace detail {
// Text as it is written between tags: &, < and > as named character references.
std::string escape_html_text(std::string_view text);
// An attribute value with its quotes: &, < and > escaped, double quotes unless the value holds
// one and no apostrophe, a quotation mark escaped only when both occur.
std::string quote_html_attribute(std::string_view value);
// The charset that a content-type declaration names ("text/html; charset=koi8-r"), or empty.
std::string charset_of_content(std::string_view content);
// A content-type declaration with every charset part set to "utf-8".
std::string with_utf8_charset(const std::string& content);
}  // namespace detail

}  // namespace tolvane::file_handlers

/*
 * Splits a content stream into operations with QPDF's tokenizer, keeping for each one the exact
 * bytes from the end of the previous operator through its own. serialize_content can then write an
 * untouched stream back unchanged. ContentReader walks the tokens once. White space and comments
 * are passed over as operands but stay inside the recorded source. Arrays, dictionaries and braces
 * are gathered by nesting depth into one operand, and each bare word closes an operation.
 * parse_content and content_names share the reader; the second only collects names along the way.
 */
#include "platform/pdf/content_stream.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/pdf/qpdf_setup.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

namespace tolvane::platform::pdf {
namespace {

// Arrays, dictionaries and brace groups count alike toward one nesting depth, so "[<< >>]" opens
// twice and closes twice.
bool opens_group(QPDFTokenizer::token_type_e type) {
    return type == QPDFTokenizer::tt_array_open || type == QPDFTokenizer::tt_dict_open ||
           type == QPDFTokenizer::tt_brace_open;
}

bool closes_group(QPDFTokenizer::token_type_e type) {
    return type == QPDFTokenizer::tt_array_close || type == QPDFTokenizer::tt_dict_close ||
           type == QPDFTokenizer::tt_brace_close;
}

class ContentReader {
public:
    explicit ContentReader(std::string_view data, std::set<std::string>* names = nullptr)
        : data_(data),
          input_(std::make_shared<BufferInputSource>("content stream", std::string(data))),
          names_(names) {
        // allowEOF makes the end of data a tt_eof token rather than an error, and includeIgnorable
        // returns white space and comments as tokens, so the spans measured with tell() leave no
        // gap.
        tokenizer_.allowEOF();
        tokenizer_.includeIgnorable();
    }

    std::vector<ContentOperation> read() {
        while (true) {
            // Positions before and after each token give its byte span in data_, of which the
            // input holds a copy.
            const auto start = static_cast<std::size_t>(input_->tell());
            const QPDFTokenizer::Token token = tokenizer_.readToken(input_, "content stream", true);
            auto end = static_cast<std::size_t>(input_->tell());
            if (token.getType() == QPDFTokenizer::tt_eof) break;
            if (end <= start) {  // a byte the tokenizer does not take; keep it and go on
                end = start + 1;
                input_->seek(static_cast<qpdf_offset_t>(end), SEEK_SET);
            }
            take(token, start, end);
        }
        // Leftovers after the last operator (trailing operands, trailing white space, or a group
        // never closed) become a final operation with an empty op and a source running to the end,
        // so no byte is lost.
        if (!operands_.empty() || operation_start_ < data_.size() || depth_ > 0) {
            if (depth_ > 0) operands_.emplace_back(data_.substr(group_start_));
            operations_.push_back({std::move(operands_), "", std::string(data_.substr(operation_start_))});
        }
        return std::move(operations_);
    }

private:
    void take(const QPDFTokenizer::Token& token, std::size_t start, std::size_t end) {
        const auto type = token.getType();
        // Skipped tokens still lie between operation_start_ and the next operator's end, so they
        // survive in that operation's source.
        if (type == QPDFTokenizer::tt_space || type == QPDFTokenizer::tt_comment) return;
        // Names are recorded before the group checks, so names inside arrays and dictionaries are
        // collected too.
        if (type == QPDFTokenizer::tt_name && names_) names_->insert(token.getValue());
        if (opens_group(type)) {
            // Only the outermost opening records where the group starts; inner brackets only
            // change the depth.
            if (depth_++ == 0) group_start_ = start;
            return;
        }
        // A closing bracket with no open group falls through and is kept as an ordinary operand.
        if (closes_group(type) && depth_ > 0) {
            // The whole group, from outer opening to outer closing, becomes one operand, such as
            // "[(a) -20 (b)]".
            if (--depth_ == 0) operands_.emplace_back(data_.substr(group_start_, end - group_start_));
            return;
        }
        if (depth_ > 0) return;
        if (type != QPDFTokenizer::tt_word) {
            operands_.emplace_back(data_.substr(start, end - start));
            return;
        }
        const std::string op(data_.substr(start, end - start));
        // The source runs from the previous operator's end to this one's end, so the white space
        // before an operator belongs to its operation.
        operations_.push_back(
            {std::move(operands_), op, std::string(data_.substr(operation_start_, end - operation_start_))});
        operands_.clear();
        operation_start_ = end;
        // After ID the bytes are raw image data, not tokens, so they are read apart from the token
        // loop.
        if (op == "ID") read_inline_image_data();
    }

    // The image data after "ID" up to its "EI" becomes the operand of the "EI" operation.
    void read_inline_image_data() {
        // The byte after ID separates it from the data; it stays in the next operation's source
        // because operation_start_ already points at it.
        char separator = 0;
        if (input_->read(&separator, 1) != 1) return;
        const auto start = static_cast<std::size_t>(input_->tell());
        tokenizer_.expectInlineImage(input_);
        tokenizer_.readToken(input_, "inline image", true);
        // max keeps the substring length from going negative should the position end up before
        // start.
        const auto end = std::max(start, static_cast<std::size_t>(input_->tell()));
        operands_.emplace_back(data_.substr(start, end - start));
    }

    // A view of the caller's bytes; every operand and source is cut from it.
    std::string_view data_;
    std::shared_ptr<InputSource> input_;
    std::set<std::string>* names_;
    QPDFTokenizer tokenizer_;
    std::vector<ContentOperation> operations_;
    std::vector<std::string> operands_;
    std::size_t operation_start_ = 0;
    std::size_t group_start_ = 0;
    int depth_ = 0;
};

}  // namespace

std::vector<ContentOperation> parse_content(std::string_view data) {
    return ContentReader(data).read();
}

std::set<std::string> content_names(std::string_view data) {
    std::set<std::string> names;
    ContentReader(data, &names).read();
    return names;
}

// An operation with a source is copied byte for byte. A changed one is rebuilt on a new line with
// single spaces, operands first, and the newline keeps it from running into the previous token.
std::string serialize_content(const std::vector<ContentOperation>& operations) {
    std::string out;
    for (const ContentOperation& operation : operations) {
        if (!operation.source.empty()) {
            out += operation.source;
            continue;
        }
        out += '\n';
        for (std::size_t i = 0; i < operation.operands.size(); ++i) {
            if (i > 0) out += ' ';
            out += operation.operands[i];
        }
        if (!operation.op.empty()) {
            if (!operation.operands.empty()) out += ' ';
            out += operation.op;
        }
    }
    return out;
}

// Counts pushes and pops in order; lowest only moves on a Q. For example, Q q q gives lowest -1
// and final 1.
SaveDepth graphics_save_depth(const std::vector<ContentOperation>& operations) {
    SaveDepth depth;
    for (const ContentOperation& operation : operations) {
        if (operation.op == "q") {
            ++depth.final;
        } else if (operation.op == "Q") {
            --depth.final;
            depth.lowest = std::min(depth.lowest, depth.final);
        }
    }
    return depth;
}

}  // namespace tolvane::platform::pdf

/*
 * Parses JSON text into a Json tree and writes a tree back as indented text. Parsing takes two
 * passes. First, blank_special_numbers scans the raw text outside strings and overwrites NaN,
 * Infinity, -Infinity, integers wider than 64 bits and fractions that overflow a double with an
 * equally long "0" plus spaces, recording one slot per number token. Then the library's SAX parser
 * reads the patched text, and DocumentBuilder counts number events and places the recorded value
 * wherever a token was blanked. The pairing holds only while the scanner and the parser meet
 * number tokens in the same order. Writing walks the tree recursively, spelling oversized integers
 * from their stored digits and NaN or infinities as the literals the reader accepts.
 */
#include "tolvane/file_handlers/json_document.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tolvane::file_handlers {
namespace {

// A value the parser cannot hold or does not know, found before parsing: a NaN or infinite
// double, or the digits of an integer beyond 64 bits.
using SpecialNumber = std::variant<double, std::string>;

// The non-standard numbers, in the order their tokens occur among the document's numbers.
struct SpecialNumbers {
    // Same length as the input, so every offset in it is also an offset in the original text.
    std::string patched;                                  // each special token blanked to "0"
    // Ordinary numbers hold nullopt here; the slot index is the number's ordinal, which
    // DocumentBuilder::special_or uses to find it.
    std::vector<std::optional<SpecialNumber>> by_number;  // one slot per number token
};

// compare clips at the end of text, so a token that would run past the end does not match.
bool has_token_at(std::string_view text, std::size_t i, std::string_view token) {
    return text.compare(i, token.size(), token) == 0;
}

// Starts on an opening quote and returns the index just past the closing one. The character after
// a backslash is skipped, so in "a\"b" the escaped quote does not end the string. An unterminated
// string consumes the rest of the text.
std::size_t skip_string(std::string_view text, std::size_t i) {
    for (++i; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return text.size();
}

// The scanner takes the longest run of these characters as one token, so malformed runs such as
// "1e" or "1-2" reach special_number whole, are rejected there and are left for the parser to
// report.
bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether the token is a JSON number, and whether it has a fraction or exponent.
bool is_json_number(std::string_view token, bool& is_integer) {
    std::size_t i = 0;
    // Consumes the digits at i and tells whether there was at least one.
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < token.size() && is_digit(token[i])) ++i;
        return i > from;
    };
    if (i < token.size() && token[i] == '-') ++i;
    // A leading zero stands alone, so in "012" the scan stops at '1' and the final length check
    // fails.
    if (i < token.size() && token[i] == '0')
        ++i;
    else if (!digits())
        return false;
    is_integer = true;
    if (i < token.size() && token[i] == '.') {
        ++i;
        if (!digits()) return false;
        is_integer = false;
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
        if (!digits()) return false;
        is_integer = false;
    }
    // Any character left over makes the token no number at all.
    return i == token.size();
}

// A number token the parser would refuse or round: an integer beyond 64 bits keeps its digits,
// a fraction or exponent beyond the double range becomes an infinity, as in other JSON readers.
std::optional<SpecialNumber> special_number(std::string_view token) {
    bool is_integer = false;
    if (!is_json_number(token, is_integer)) return std::nullopt;  // the parser reports it
    if (is_integer) {
        std::int64_t signed_value = 0;
        std::uint64_t unsigned_value = 0;
        const char* end = token.data() + token.size();
        // The signed parse takes most integers, and the unsigned one adds 9223372036854775808 up
        // to 18446744073709551615, which the parser delivers as unsigned. "18446744073709551616"
        // fails both and keeps its digits. So does "-9223372036854775809", because the unsigned
        // parse rejects the minus sign.
        if (std::from_chars(token.data(), end, signed_value).ec == std::errc()) return std::nullopt;
        if (std::from_chars(token.data(), end, unsigned_value).ec == std::errc()) return std::nullopt;
        return SpecialNumber(std::string(token));
    }
    // strtod returns an infinity on overflow, so "1e400" becomes +infinity; a value that
    // underflows, such as "1e-400", stays finite and is left to the parser.
    const double value = std::strtod(std::string(token).c_str(), nullptr);
    if (std::isinf(value)) return SpecialNumber(value);
    return std::nullopt;
}

// Replaces NaN, Infinity, -Infinity and the numbers of special_number outside strings by "0"
// padded with spaces to the same length, so that the parser's line and column figures still
// point into the original text.
SpecialNumbers blank_special_numbers(std::string_view text) {
    SpecialNumbers result{std::string(text), {}};
    const auto replace = [&](std::size_t at, std::size_t length, SpecialNumber value) {
        // For example "1e400", five characters, becomes "0" followed by four spaces.
        result.patched.replace(at, length, "0" + std::string(length - 1, ' '));
        result.by_number.emplace_back(std::move(value));
    };
    constexpr double infinity = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        // String contents, object keys included, are neither patched nor counted.
        if (c == '"') {
            i = skip_string(text, i);
        } else if (has_token_at(text, i, "-Infinity")) {
            replace(i, 9, -infinity);
            i += 9;
        } else if (has_token_at(text, i, "Infinity")) {
            replace(i, 8, infinity);
            i += 8;
        } else if (has_token_at(text, i, "NaN")) {
            replace(i, 3, std::numeric_limits<double>::quiet_NaN());
            i += 3;
        } else if (c == '-' || is_digit(c)) {
            const std::size_t start = i;
            while (i < text.size() && is_number_char(text[i])) ++i;
            if (auto special = special_number(text.substr(start, i - start))) {
                replace(start, i - start, std::move(*special));
            } else {
                result.by_number.emplace_back(std::nullopt);
            }
        } else {
            ++i;
        }
    }
    return result;
}

// Builds the document tree from the parser's events.
class DocumentBuilder {
public:
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // The slots are held by reference and must outlive the builder, as the local SpecialNumbers in
    // parse_json_document does.
    explicit DocumentBuilder(const std::vector<std::optional<SpecialNumber>>& specials)
        : specials_(specials) {}

    // Moves the tree out; call it once, after sax_parse has returned.
    Json take() { return std::move(root_); }

    bool null() { return place(nullptr); }
    bool boolean(bool value) { return place(value); }
    // Each of the three number events uses up one ordinal in special_or, whatever its type.
    bool number_integer(Json::number_integer_t value) { return special_or(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return special_or(Json(value)); }
    bool number_float(Json::number_float_t value, const string_t&) { return special_or(Json(value)); }
    bool string(string_t& value) { return place(std::move(value)); }
    bool binary(binary_t& value) { return place(Json::binary(std::move(value))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(string_t& name) {
        // An existing key keeps its place; the later value replaces the earlier one. The index
        // spares the ordered map's linear search, which large flat objects would feel.
        Frame& frame = stack_.back();
        auto& members = frame.container->get_ref<Json::object_t&>();
        // For a new key the position is the member count before appending; for a repeated key it
        // is the first occurrence's position, so {"a":1,"b":2,"a":3} keeps "a" first with the
        // value 3.
        const auto [position, inserted] = frame.keys.try_emplace(name, members.size());
        // Appended straight to the underlying vector, since the index has already ruled out a
        // duplicate.
        if (inserted) members.Container::emplace_back(std::move(name), nullptr);
        // The pointer is written by the next value event, before another key can grow and move
        // this vector.
        member_ = &(members.begin() + static_cast<std::ptrdiff_t>(position->second))->second;
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() { return close(); }
    // Strips the library's bracketed exception id from the front of its message and throws, so
    // parsing stops at the first error and the rest of the library's message reaches the caller.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        std::string message = error.what();
        const auto bracket = message.find("] ");
        if (message.rfind("[json.exception.", 0) == 0 && bracket != std::string::npos) {
            message.erase(0, bracket + 2);
        }
        throw std::runtime_error("Invalid JSON: " + message);
    }

private:
    // Example: for "[1, NaN, 2]" the slots are {none, NaN, none} and the parser sees "[1, 0  ,
    // 2]", so the second number event gets ordinal 1 and places NaN instead of 0. An integer kept
    // as digits becomes a binary value of RAW_INTEGER_SUBTYPE whose bytes are those digits.
    bool special_or(Json value) {
        const std::size_t ordinal = numbers_seen_++;
        if (ordinal >= specials_.size() || !specials_[ordinal]) return place(std::move(value));
        if (const double* number = std::get_if<double>(&*specials_[ordinal])) return place(*number);
        const std::string& digits = std::get<std::string>(*specials_[ordinal]);
        return place(
            Json::binary(binary_t::container_type(digits.begin(), digits.end()), RAW_INTEGER_SUBTYPE));
    }

    // last_ records where the value went, so open can push that slot as the new frame's container.
    bool place(Json value) {
        last_ = slot_for_next_value();
        *last_ = std::move(value);
        return true;
    }

    // A value at the top goes to root_, an array item to a null appended to the array, and an
    // object member to the slot chosen by the preceding key.
    Json* slot_for_next_value() {
        if (stack_.empty()) return &root_;
        Json* top = stack_.back().container;
        if (top->is_array()) {
            top->push_back(nullptr);
            return &top->back();
        }
        return member_;
    }

    // stack_ holds the open containers, so the check lets 1000 levels open and refuses the next
    // one before anything is placed.
    bool open(Json container) {
        if (stack_.size() >= MAX_JSON_DEPTH) {
            throw std::runtime_error("Invalid JSON: nesting deeper than " + std::to_string(MAX_JSON_DEPTH) +
                                     " levels");
        }
        place(std::move(container));
        // The frame's pointer stays valid while the container is open, because its parent is not
        // touched again until close pops the frame.
        stack_.push_back(Frame{last_, {}});
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    struct Frame {
        Json* container;
        std::unordered_map<std::string, std::size_t> keys;  // objects only: key to member position
    };

    const std::vector<std::optional<SpecialNumber>>& specials_;
    std::size_t numbers_seen_ = 0;
    Json root_;
    std::vector<Frame> stack_;
    // Set by key() for the object on top and used by the next value placed into that object.
    Json* member_ = nullptr;
    Json* last_ = nullptr;
};

void append_escaped_string(std::string& out, const std::string& text) {
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
                    out += escape;
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

// Integers are written from their own 64-bit type. Doubles are written as NaN, Infinity or
// -Infinity, which parse_json_document reads back, or else through format_shortest_double.
void append_number(std::string& out, const Json& value) {
    if (value.is_number_integer()) {
        out += value.is_number_unsigned() ? std::to_string(value.get<std::uint64_t>())
                                          : std::to_string(value.get<std::int64_t>());
        return;
    }
    const double number = value.get<double>();
    if (std::isnan(number))
        out += "NaN";
    else if (std::isinf(number))
        out += number > 0 ? "Infinity" : "-Infinity";
    else
        out += format_shortest_double(number);
}

void append_newline_and_indent(std::string& out, std::size_t depth) {
    out.push_back('\n');
    out.append(depth * 2, ' ');
}

// Each item or member goes on its own line two spaces deeper with its comma right after it, and
// the closing bracket returns to the parent's depth; [1,[]] is written on four lines: "[", "  1,",
// "  []", "]".
void append_value(std::string& out, const Json& value, std::size_t depth) {
    switch (value.type()) {
        case Json::value_t::null:
            out += "null";
            return;
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case Json::value_t::string:
            append_escaped_string(out, value.get_ref<const std::string&>());
            return;
        // Any binary value is written as its raw bytes; for those built by special_or these are
        // the integer's digits, unquoted.
        case Json::value_t::binary: {
            const auto& digits = value.get_binary();
            out.append(digits.begin(), digits.end());
            return;
        }
        case Json::value_t::array: {
            if (value.empty()) {
                out += "[]";
                return;
            }
            out.push_back('[');
            bool first = true;
            for (const Json& item : value) {
                if (!first) out.push_back(',');
                first = false;
                append_newline_and_indent(out, depth + 1);
                append_value(out, item, depth + 1);
            }
            append_newline_and_indent(out, depth);
            out.push_back(']');
            return;
        }
        case Json::value_t::object: {
            if (value.empty()) {
                out += "{}";
                return;
            }
            out.push_back('{');
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) out.push_back(',');
                first = false;
                append_newline_and_indent(out, depth + 1);
                append_escaped_string(out, key);
                out += ": ";
                append_value(out, member, depth + 1);
            }
            append_newline_and_indent(out, depth);
            out.push_back('}');
            return;
        }
        // Integer and floating numbers reach this branch.
        default:
            append_number(out, value);
            return;
    }
}

}  // namespace

Json parse_json_document(std::string_view text) {
    // A leading byte-order mark makes the file unreadable here, as for the program's own files.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        throw std::runtime_error("Invalid JSON: the file begins with a byte-order mark");
    }
    // specials must stay alive until take(), because the builder reads its slots by reference
    // throughout sax_parse.
    const SpecialNumbers specials = blank_special_numbers(text);
    DocumentBuilder builder(specials.by_number);
    Json::sax_parse(specials.patched, &builder);
    return builder.take();
}

// No line break follows the last bracket or value.
std::string dump_json_document(const Json& value) {
    std::string out;
    append_value(out, value, 0);
    return out;
}

std::string format_shortest_double(double value) {
    char buffer[64];
    // to_chars with a format and no precision yields the shortest digits that read back to the
    // same double, here in a form such as "1.5e+00".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, e);
    const int exponent = std::stoi(std::string(scientific.substr(e + 1)));

    std::string sign;
    if (!mantissa.empty() && mantissa.front() == '-') {
        sign = "-";
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (const char c : mantissa) {
        if (c != '.') digits.push_back(c);
    }
    // Worked: 1.5 gives mantissa "1.5", exponent 0, digits "15" and point 1; 100 gives "1e+02",
    // digits "1" and point 3.
    const int point = exponent + 1;  // digits before the decimal point in plain notation
    const int count = static_cast<int>(digits.size());

    // point <= -4 means a decimal exponent of -5 or lower, and point > 16 one of 16 or higher;
    // 1e-5 and 1e16 take this branch, while 0.0001 and 1e15 do not.
    if (point <= -4 || point > 16) {
        std::string out = sign + digits.substr(0, 1);
        if (count > 1) out += "." + digits.substr(1);
        char tail[16];
        // The exponent has at least two digits, as in "e-05"; three-digit exponents such as
        // "e+308" print in full.
        std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        return out + tail;
    }
    // 0.00012 has digits "12", exponent -4 and point -3, giving "0." + "000" + "12".
    if (point <= 0) return sign + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    // 123.45 has digits "12345" and point 3, so the decimal point goes after "123".
    if (point < count) return sign + digits.substr(0, point) + "." + digits.substr(point);
    // Here all digits precede the point: 100 becomes "1" + "00" + ".0", and zero, read as "0e+00",
    // becomes "0.0" ("-0.0" for negative zero).
    return sign + digits + std::string(static_cast<std::size_t>(point - count), '0') + ".0";
}

}  // namespace tolvane::file_handlers

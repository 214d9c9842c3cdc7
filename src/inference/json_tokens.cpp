#include "inference/json_tokens.h"

#include <nlohmann/json.hpp>

namespace tolvane::inference {

namespace {

bool is_json_space(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

bool in_range(unsigned char c, unsigned char low, unsigned char high) {
    return c >= low && c <= high;
}

// The length of the well-formed UTF-8 sequence (RFC 3629) that starts at text[at] with a byte of
// 0x80 or more, or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) -> unsigned char {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
    };
    auto continued = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (!in_range(byte(i), 0x80, 0xBF)) return false;
        }
        return true;
    };
    const unsigned char lead = byte(0);
    if (in_range(lead, 0xC2, 0xDF)) return continued(1, 2) ? 2 : 0;
    if (lead == 0xE0) return in_range(byte(1), 0xA0, 0xBF) && continued(2, 3) ? 3 : 0;
    if (in_range(lead, 0xE1, 0xEC) || in_range(lead, 0xEE, 0xEF)) return continued(1, 3) ? 3 : 0;
    if (lead == 0xED) return in_range(byte(1), 0x80, 0x9F) && continued(2, 3) ? 3 : 0;
    if (lead == 0xF0) return in_range(byte(1), 0x90, 0xBF) && continued(2, 4) ? 4 : 0;
    if (in_range(lead, 0xF1, 0xF3)) return continued(1, 4) ? 4 : 0;
    if (lead == 0xF4) return in_range(byte(1), 0x80, 0x8F) && continued(2, 4) ? 4 : 0;
    return 0;
}

class Scanner {
public:
    Scanner(std::string_view text, std::string& decoded) : text_(text), decoded_(decoded) {}

    void skip_space() {
        while (at_ < text_.size() && is_json_space(text_[at_])) ++at_;
    }
    // Takes the character when it comes next.
    bool take(char c) {
        if (at_ == text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }
    [[nodiscard]] bool at_end() const { return at_ == text_.size(); }

    // The string literal that comes next. Plain strings become a span of the text; escaped ones
    // are decoded by the JSON library into the decoded bytes.
    std::optional<TokenSpan> string() {
        if (!take('"')) return std::nullopt;
        const std::size_t start = at_;
        bool escaped = false;
        while (at_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') break;
            if (c < 0x20) return std::nullopt;
            if (c == '\\') {
                escaped = true;
                at_ += 2;
            } else if (c < 0x80) {
                ++at_;
            } else {
                const std::size_t length = utf8_sequence_length(text_, at_);
                if (length == 0) return std::nullopt;
                at_ += length;
            }
        }
        if (at_ >= text_.size()) return std::nullopt;
        const std::size_t end = at_++;
        if (!escaped) return TokenSpan{static_cast<uint32_t>(start), static_cast<uint32_t>(end - start)};
        std::string value;
        try {
            value = nlohmann::json::parse(text_.substr(start - 1, end - start + 2)).get<std::string>();
        } catch (const nlohmann::json::exception&) {
            return std::nullopt;
        }
        const TokenSpan span{static_cast<uint32_t>(text_.size() + decoded_.size()),
                             static_cast<uint32_t>(value.size())};
        decoded_ += value;
        return span;
    }

    // A whole number from 0 to 2^31 - 1 written as JSON writes it (no sign, no leading zero).
    std::optional<int32_t> small_whole_number() {
        const std::size_t start = at_;
        int64_t value = 0;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            value = value * 10 + (text_[at_] - '0');
            if (value > INT32_MAX) return std::nullopt;
            ++at_;
        }
        const std::size_t digits = at_ - start;
        if (digits == 0 || (digits > 1 && text_[start] == '0')) return std::nullopt;
        // A fraction or an exponent makes it another kind of number.
        if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E'))
            return std::nullopt;
        return static_cast<int32_t>(value);
    }

    // Reads the members of an array or object up to its closing character, `member` reading each
    // one; false when the text is not of that form.
    template <typename Member>
    bool members(char close, Member&& member) {
        skip_space();
        if (take(close)) return true;
        for (;;) {
            if (!member()) return false;
            skip_space();
            if (take(close)) return true;
            if (!take(',')) return false;
            skip_space();
        }
    }

    // Nothing but white space left, and the bytes within the table's limits.
    [[nodiscard]] bool finished() {
        skip_space();
        return at_end() && text_.size() + decoded_.size() <= MAX_TOKEN_BYTES;
    }

private:
    std::string_view text_;
    std::string& decoded_;
    std::size_t at_ = 0;
};

// Tokens average a few bytes plus quotes, separators and indentation; reserving for that avoids
// copying the list while it grows.
constexpr std::size_t BYTES_PER_TOKEN_GUESS = 8;

}  // namespace

std::optional<std::vector<TokenSpan>> scan_json_string_array(std::string_view text, std::string& decoded) {
    if (text.size() > MAX_TOKEN_BYTES) return std::nullopt;
    Scanner scanner(text, decoded);
    scanner.skip_space();
    if (!scanner.take('[')) return std::nullopt;
    std::vector<TokenSpan> spans;
    spans.reserve(text.size() / BYTES_PER_TOKEN_GUESS);
    const bool read = scanner.members(']', [&] {
        const auto span = scanner.string();
        if (span) spans.push_back(*span);
        return span.has_value();
    });
    if (!read || !scanner.finished()) return std::nullopt;
    return spans;
}

std::optional<TokenIds> scan_json_token_ids(std::string_view text, std::string& decoded) {
    if (text.size() > MAX_TOKEN_BYTES) return std::nullopt;
    Scanner scanner(text, decoded);
    scanner.skip_space();
    if (!scanner.take('{')) return std::nullopt;
    TokenIds members;
    members.keys.reserve(text.size() / (2 * BYTES_PER_TOKEN_GUESS));
    members.ids.reserve(text.size() / (2 * BYTES_PER_TOKEN_GUESS));
    const bool read = scanner.members('}', [&] {
        const auto key = scanner.string();
        if (!key) return false;
        scanner.skip_space();
        if (!scanner.take(':')) return false;
        scanner.skip_space();
        const auto id = scanner.small_whole_number();
        if (!id) return false;
        members.keys.push_back(*key);
        members.ids.push_back(*id);
        return true;
    });
    if (!read || !scanner.finished()) return std::nullopt;
    return members;
}

}  // namespace tolvane::inference

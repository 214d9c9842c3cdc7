/*
 * Stores token strings as spans of a shared file or of the table's own bytes, and finds them again
 * through a linear-probing array of 32-bit entries. Both constructors fill spans_, then index_all
 * hashes every token, keeps the first of equal tokens in the array and reports later ones to the
 * RepeatSink. A lookup hashes the token and probes until it reaches an empty slot or an entry
 * whose hash bits and bytes match. append adds the bytes and a span, then inserts one entry or
 * rebuilds the whole array when it must grow or the index no longer fits an entry's low bits.
 */
#include "inference/token_table.h"

#include <bit>
#include <cstring>

#include "inference/types.h"

namespace tolvane::inference {

namespace {

// Zero can mark an empty slot because every entry stores its index plus one, which is at least 1.
constexpr uint32_t EMPTY_SLOT = 0;

// The two halves of the 128-bit product, folded.
uint64_t fold_multiply(uint64_t a, uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

uint64_t load_bytes(const char* bytes, std::size_t count) {
    uint64_t word = 0;
    std::memcpy(&word, bytes, count);
    return word;
}

// Tokens are short: eight bytes a step, and a tail read as overlapping whole words (never a copy
// of a variable length, which costs a call).
uint32_t token_hash(std::string_view token) {
    constexpr uint64_t SEED = 0xa0761d6478bd642fULL;
    constexpr uint64_t STEP = 0xe7037ed1a0b428dbULL;
    constexpr uint64_t LAST = 0x8ebc6af09c88c6e3ULL;
    const char* bytes = token.data();
    const std::size_t size = token.size();
    uint64_t hash = SEED ^ size;
    std::size_t at = 0;
    // The loop leaves one to eight bytes for the tail of any nonempty token. With 13 bytes, bytes
    // 0 to 7 are mixed and 5 remain, read as bytes 8 to 11 and 9 to 12. With 16 bytes exactly 8
    // remain. With 3 bytes, bytes 0, 1 and 2 are combined, and a single byte is read three times.
    // An empty token hashes only its size.
    for (; at + 8 < size; at += 8) hash = fold_multiply(hash ^ load_bytes(bytes + at, 8), STEP);
    const std::size_t left = size - at;
    uint64_t tail = 0;
    if (left == 8) {
        tail = load_bytes(bytes + at, 8);
    } else if (left >= 4) {
        tail = load_bytes(bytes + at, 4) << 32 | load_bytes(bytes + size - 4, 4);
    } else if (left > 0) {
        const auto byte = [&](std::size_t i) {
            return static_cast<uint64_t>(static_cast<unsigned char>(bytes[i]));
        };
        tail = byte(at) << 16 | byte(at + left / 2) << 8 | byte(size - 1);
    }
    const uint64_t mixed = fold_multiply(hash ^ tail, STEP ^ LAST);
    return static_cast<uint32_t>(mixed ^ (mixed >> 32));
}

// Room for twice the tokens at least, so that probes stay short.
std::size_t slot_count_for(std::size_t tokens) {
    // The count is a power of two, so `& (size - 1)` wraps probes, and it always exceeds the token
    // count, so every probe meets an empty slot. For example, 10 tokens need 22 slots, which gives
    // 32.
    std::size_t count = 16;
    while (count < 2 * (tokens + 1)) count *= 2;
    return count;
}

}  // namespace

TokenTable::TokenTable(std::shared_ptr<const FileBytes> file, std::vector<TokenSpan> spans,
                       std::string own_bytes, const RepeatSink& repeats)
    : file_(std::move(file)), own_bytes_(std::move(own_bytes)), spans_(std::move(spans)) {
    // The checks run in this order so that MAX_TOKEN_BYTES - file_bytes_ cannot wrap below zero.
    file_bytes_ = file_ ? file_->size() : 0;
    if (file_bytes_ > MAX_TOKEN_BYTES || own_bytes_.size() > MAX_TOKEN_BYTES - file_bytes_)
        throw InferenceError("The token list is too large.");
    index_all(repeats);
}

TokenTable::TokenTable(const std::vector<std::string>& tokens, const RepeatSink& repeats) {
    spans_.reserve(tokens.size());
    for (const std::string& token : tokens) {
        if (token.size() > MAX_TOKEN_BYTES - own_bytes_.size())
            throw InferenceError("The token list is too large.");
        spans_.push_back({static_cast<uint32_t>(own_bytes_.size()), static_cast<uint32_t>(token.size())});
        own_bytes_ += token;
    }
    index_all(repeats);
}

std::string_view TokenTable::at(std::size_t index) const {
    const TokenSpan span = spans_[index];
    // Offsets below the file's size point into the file. Larger ones point into own_bytes_ once
    // that size is subtracted. A table built from strings has no file and uses only its own bytes.
    if (span.offset < file_bytes_)
        return {reinterpret_cast<const char*>(file_->data()) + span.offset, span.length};
    return {own_bytes_.data() + (span.offset - file_bytes_), span.length};
}

void TokenTable::index_all(const RepeatSink& repeats) {
    slots_.assign(slot_count_for(spans_.size()), EMPTY_SLOT);
    // With 10 tokens, the next line's bit_width(11) is 4, so index_mask_ is 31. Entries then keep
    // index plus one in five low bits and the hash in the bits above.
    const std::size_t slot_mask = slots_.size() - 1;
    // The indexes take the low bits of a slot (with room for one more token), the hash the rest.
    index_mask_ = static_cast<uint32_t>((std::size_t{2} << std::bit_width(spans_.size() + 1)) - 1);
    // The slots are visited in random order: each hash is worked out some tokens ahead and its slot
    // fetched meanwhile, so that the cache misses overlap instead of coming one after another.
    constexpr std::size_t AHEAD = 16;
    uint32_t hashes[AHEAD];
    const std::size_t count = spans_.size();
    auto start_fetch = [&](std::size_t index) {
        hashes[index % AHEAD] = token_hash(at(index));
        __builtin_prefetch(&slots_[hashes[index % AHEAD] & slot_mask], 1);
    };
    for (std::size_t index = 0; index < count && index < AHEAD; ++index) start_fetch(index);
    for (std::size_t index = 0; index < count; ++index) {
        // This is read before the next line refills this ring position, since index + AHEAD lands
        // on the same position.
        const uint32_t hash = hashes[index % AHEAD];
        if (index + AHEAD < count) start_fetch(index + AHEAD);
        uint32_t& slot = slots_[slot_of(at(index), hash)];
        // slot_of returns either the slot of an equal earlier token or an empty slot. On a repeat,
        // the first token keeps the slot and the repeat is only reported.
        if (slot == EMPTY_SLOT) {
            slot = entry_of(hash, index);
        } else if (repeats) {
            repeats(index, index_in(slot));
        }
    }
}

std::size_t TokenTable::slot_of(std::string_view token, uint32_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    const uint32_t tag = hash & ~index_mask_;
    // The probe starts at the hash's low bits and moves linearly. The tag comparison skips
    // comparing bytes wherever the stored hash bits differ.
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const uint32_t entry = slots_[slot];
        if (entry == EMPTY_SLOT) return slot;
        if ((entry & ~index_mask_) == tag && at(index_in(entry)) == token) return slot;
    }
}

std::optional<std::size_t> TokenTable::find(std::string_view token) const {
    if (slots_.empty()) return std::nullopt;
    const uint32_t entry = slots_[slot_of(token, token_hash(token))];
    if (entry == EMPTY_SLOT) return std::nullopt;
    return index_in(entry);
}

std::size_t TokenTable::append(std::string_view token) {
    if (token.size() > MAX_TOKEN_BYTES - file_bytes_ - own_bytes_.size())
        throw InferenceError("The token list is too large.");
    const std::size_t index = spans_.size();
    spans_.push_back(
        {static_cast<uint32_t>(file_bytes_ + own_bytes_.size()), static_cast<uint32_t>(token.size())});
    own_bytes_ += token;
    // A rebuild recomputes the slot count and the mask, then reinserts every token, this one
    // included, without reporting repeats.
    if (slot_count_for(spans_.size()) > slots_.size() || index + 1 > index_mask_) {
        index_all({});
    } else {
        const uint32_t hash = token_hash(token);
        uint32_t& slot = slots_[slot_of(token, hash)];
        // When an equal token is already present, the new index gets no entry, and find keeps
        // returning the earlier index.
        if (slot == EMPTY_SLOT) slot = entry_of(hash, index);
    }
    return index;
}

}  // namespace tolvane::inference

#pragma once
// Token strings looked up by their bytes, for the vocabularies that every model load reads again.
//
// The tokens stay where they lie in a file's bytes, which the table holds on to (vocabularies are
// mapped files shared between loads), and only what had to be decoded or was added lives in bytes
// of the table's own. Lookups go through one open-addressing array. Immutable once built but for
// append(); any number of threads may look tokens up in a table that no one appends to.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inference/file_mapping.h"

namespace tolvane::inference {

// Where one token's bytes lie: `offset` counts into the file's bytes, or, from the file's size on,
// into the table's own bytes.
struct TokenSpan {
    uint32_t offset = 0;
    uint32_t length = 0;
};

// The largest file or own bytes a table refers to: offsets and lengths are 32-bit.
inline constexpr std::size_t MAX_TOKEN_BYTES = 0x7fffffff;

class TokenTable {
public:
    // Told, while a table is built, of every token that equals an earlier one: (its index, the
    // index of the first equal token).
    using RepeatSink = std::function<void(std::size_t index, std::size_t first)>;

    TokenTable() = default;
    // The tokens at `spans` of `file` (or of `own_bytes`, counted from the file's size on), in order.
    TokenTable(std::shared_ptr<const FileBytes> file, std::vector<TokenSpan> spans, std::string own_bytes,
               const RepeatSink& repeats = {});
    // Copies of the tokens, in order.
    explicit TokenTable(const std::vector<std::string>& tokens, const RepeatSink& repeats = {});

    [[nodiscard]] std::size_t size() const noexcept { return spans_.size(); }
    // Valid as long as the table.
    [[nodiscard]] std::string_view at(std::size_t index) const;
    // The index of the first token equal to `token`, or nullopt.
    [[nodiscard]] std::optional<std::size_t> find(std::string_view token) const;
    // Adds a copy of the token at the end and returns its index (kept also when it equals another).
    std::size_t append(std::string_view token);

private:
    void index_all(const RepeatSink& repeats);
    // The slot of the token with this hash, or the empty slot where it would go.
    [[nodiscard]] std::size_t slot_of(std::string_view token, uint32_t hash) const;
    [[nodiscard]] std::size_t index_in(uint32_t slot) const { return (slot & index_mask_) - 1; }
    [[nodiscard]] uint32_t entry_of(uint32_t hash, std::size_t index) const {
        return (hash & ~index_mask_) | static_cast<uint32_t>(index + 1);
    }

    std::shared_ptr<const FileBytes> file_;
    std::size_t file_bytes_ = 0;
    std::string own_bytes_;
    std::vector<TokenSpan> spans_;
    // Each slot holds the token's index plus one in its low bits (0 marks an empty slot) and as many
    // bits of the token's hash as are left above them, so that a probe compares bytes only where
    // those agree.
    std::vector<uint32_t> slots_;
    uint32_t index_mask_ = 0;
};

}  // namespace tolvane::inference

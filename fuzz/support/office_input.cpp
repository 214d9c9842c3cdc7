/*
 * Converts between an Office package's parts and the "=== name" text listing. It also feeds a
 * harness input to the matching handler, either unchanged as an archive or as a listing rebuilt
 * into a ZIP in the scratch folder.
 */
#include "support/office_input.h"

#include "support/fuzz_support.h"
#include "support/office_documents.h"

namespace tolvane::fuzzing {
namespace {

constexpr std::string_view PART_MARK = "=== ";

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_part_listing(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> parts;
    // The first mark sits either at position 0 or just after a newline, and ++mark skips that
    // newline so mark points at "=== ". With no mark at all the loop never runs and the result is
    // empty.
    std::size_t mark = text.rfind(PART_MARK, 0) == 0 ? 0 : text.find("\n" + std::string(PART_MARK));
    if (mark != 0 && mark != std::string_view::npos) ++mark;
    while (mark != std::string_view::npos) {
        const std::size_t name_start = mark + PART_MARK.size();
        const std::size_t name_end = text.find('\n', name_start);
        // A name on the last line, with no newline after it, runs to the end of the text and gets
        // an empty body.
        std::string name(
            text.substr(name_start, name_end == std::string_view::npos ? text.npos : name_end - name_start));
        if (name_end == std::string_view::npos) {
            parts.emplace_back(std::move(name), std::string());
            break;
        }
        // A body ends before the newline that precedes the next mark, so that newline belongs to
        // neither part. This matches the '\n' that part_listing puts between parts.
        const std::size_t next = text.find("\n" + std::string(PART_MARK), name_end);
        const std::size_t body_end = next == std::string_view::npos ? text.size() : next;
        // min keeps the start in range when one mark line follows another at once: "=== a\n=== b"
        // gives part a an empty body.
        const std::size_t body_start = std::min(name_end + 1, body_end);
        parts.emplace_back(std::move(name), std::string(text.substr(body_start, body_end - body_start)));
        mark = next == std::string_view::npos ? next : next + 1;
    }
    return parts;
}

std::string part_listing(const std::vector<std::pair<std::string, std::string>>& parts) {
    std::string text;
    for (const auto& [name, body] : parts) {
        // The separator goes only between parts, so no parts give empty text, and a body's own
        // trailing newline survives a round trip through parse_part_listing.
        if (!text.empty()) text += '\n';
        text += std::string(PART_MARK) + name + '\n' + body;
    }
    return text;
}

void run_office_handler(std::string_view extension, std::string_view input) {
    clear_scratch();
    const std::string name = "source" + std::string(extension);
    // Input that starts with PK goes to the archive reader byte for byte.
    if (input.rfind("PK", 0) == 0) {
        run_handler_on(write_scratch_file(name, input));
        return;
    }
    std::vector<testing::ZipEntry> entries;
    for (auto& [part, body] : parse_part_listing(input))
        entries.push_back({std::move(part), std::move(body)});
    try {
        testing::write_zip(scratch_dir() / name, entries);
    } catch (const std::exception&) {
        return;  // names the archive writer refuses never reach a user's file either
    }
    run_handler_on(scratch_dir() / name);
}

}  // namespace tolvane::fuzzing

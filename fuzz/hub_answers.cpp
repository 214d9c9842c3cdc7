// What the model hub answers. The input is three NUL-separated parts: a listing page, a revision
// answer and the response's header lines (one per line, as the transfer hands them over one at a
// time). The ids listed go on through the OPUS pair rules; the header lines give the next page's
// address and the blob name a download would take.
#include <exception>
#include <memory>

#include "platform/hub/http_transfer.h"
#include "platform/hub/hub_answers.h"
#include "platform/hub/hub_cache.h"
#include "support/fuzz_support.h"
#include "tolvane/services/model_manager.h"

namespace {

using namespace tolvane;
namespace hub = platform::hub::detail;

constexpr const char* ENDPOINT = "https://hub.example";

void read_listing(std::string_view body) {
    std::vector<std::string> ids;
    try {
        hub::append_listed_ids(std::string(body), "https://hub.example/api/models", ids);
    } catch (const std::exception&) {
        return;
    }
    for (const auto& id : ids) {
        (void)services::detail::parse_opus_repo_id(id);
        if (hub::is_valid_repo_id(id)) {
            (void)services::detail::repo_id_from_folder_name(hub::repo_folder_name(id));
        }
    }
    (void)services::detail::normalize_opus_ids(ids);
}

void read_revision(std::string_view body) {
    try {
        (void)hub::parse_revision(std::string(body), "https://hub.example/api/models/a/b/revision/main",
                                  "a/b");
    } catch (const std::exception&) {
    }
}

void read_headers(std::string_view lines) {
    hub::HttpResult result;
    std::size_t start = 0;
    while (start < lines.size()) {
        const auto end = lines.find('\n', start);
        const std::size_t stop = end == std::string_view::npos ? lines.size() : end + 1;
        // Each line in a buffer of its own size, so that reading past its end is caught.
        const auto line = std::make_unique<char[]>(stop - start);
        std::copy(lines.begin() + static_cast<std::ptrdiff_t>(start),
                  lines.begin() + static_cast<std::ptrdiff_t>(stop), line.get());
        hub::add_header_line(result, std::string_view(line.get(), stop - start));
        start = stop;
    }
    if (result.hops.empty()) return;
    (void)result.succeeded();
    (void)hub::next_page_url(result.last().header("link"), ENDPOINT);
    for (const char* name : {"x-linked-etag", "etag"}) {
        if (auto value = result.first().header(name)) (void)hub::is_safe_name(hub::normalize_etag(*value));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = fuzzing::split_parts(fuzzing::as_text(data, size), 3);
    read_listing(parts[0]);
    read_revision(parts[1]);
    read_headers(parts[2]);
    return 0;
}

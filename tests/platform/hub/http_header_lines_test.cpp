#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/hub/http_transfer.h"

namespace tolvane::platform::hub::detail {
namespace {

// The network library hands each header line over without a terminating NUL, the next line's
// bytes often right behind it: nothing may be read past the line's end.
TEST(HttpHeaderLines, StatusAndHeadersAreReadWithinTheirLines) {
    const std::string buffer = "HTTP/1.1 302 Found\r\nLocation: /next\r\nHTTP/2 200999ETag:  \"abc\" \r\n";
    const std::string_view all(buffer);
    HttpResult result;
    add_header_line(result, all.substr(0, 20));   // HTTP/1.1 302 Found
    add_header_line(result, all.substr(20, 17));  // Location
    add_header_line(result, all.substr(37, 10));  // HTTP/2 200, the digits after it are not its own
    add_header_line(result, all.substr(50));      // ETag
    ASSERT_EQ(result.hops.size(), 2u);
    EXPECT_EQ(result.first().status, 302);
    EXPECT_EQ(result.first().header("location"), "/next");
    EXPECT_EQ(result.last().status, 200);
    EXPECT_EQ(result.last().header("etag"), "\"abc\"");

    HttpResult without_code;
    add_header_line(without_code, "HTTP/1.1");
    ASSERT_EQ(without_code.hops.size(), 1u);
    EXPECT_EQ(without_code.last().status, 0);
}

}  // namespace
}  // namespace tolvane::platform::hub::detail

/*
 * Checks that NetworkErrorText picks a fixed user-facing message from a failed result's HTTP
 * status and curl code, and never uses its technical error text. The table shows the precedence. A
 * timeout, a broken connection or a redirect loop wins even with status 200 or 302. Statuses 404
 * and 503 give the status message even alongside a write error. Status 200 with no curl error
 * counts as invalid data. Any other code gives the generic message.
 */
#include "launcher/core/network_error_text.h"

#include <curl/curl.h>

#include <gtest/gtest.h>

namespace {

// The error string is filled in, so a message built from it would show up as a mismatch.
DownloadResult failure(long status, CURLcode code)
{
    DownloadResult r;
    r.kind = DownloadResult::Kind::Network;
    r.httpStatus = status;
    r.curlCode = code;
    r.error = QStringLiteral("technical text that the player never sees");
    return r;
}

TEST(NetworkErrorText, SaysWhatWentWrongTheWayAChineseSystemDoes)
{
    const struct
    {
        long status;
        CURLcode code;
        const char* text;
    } cases[] = {
        {404, CURLE_OK, "服务器返回错误 404"},
        {503, CURLE_WRITE_ERROR, "服务器返回错误 503"},
        {0, CURLE_COULDNT_CONNECT, "无法连接到服务器"},
        {0, CURLE_COULDNT_RESOLVE_HOST, "无法解析服务器地址"},
        {0, CURLE_COULDNT_RESOLVE_PROXY, "无法解析服务器地址"},
        {0, CURLE_OPERATION_TIMEDOUT, "连接超时"},
        {200, CURLE_OPERATION_TIMEDOUT, "连接超时"},
        {200, CURLE_PARTIAL_FILE, "与服务器的连接已中断"},
        {200, CURLE_RECV_ERROR, "与服务器的连接已中断"},
        {0, CURLE_GOT_NOTHING, "与服务器的连接已中断"},
        {0, CURLE_PEER_FAILED_VERIFICATION, "无法建立安全连接"},
        {0, CURLE_SSL_CONNECT_ERROR, "无法建立安全连接"},
        {302, CURLE_TOO_MANY_REDIRECTS, "服务器重定向次数过多"},
        {200, CURLE_OK, "服务器返回的数据无效"},
        {0, CURLE_UNSUPPORTED_PROTOCOL, "网络错误"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NetworkErrorText(failure(c.status, c.code)), QString::fromUtf8(c.text))
            << c.status << " " << c.code;
}

} // namespace

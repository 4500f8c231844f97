/*
 * Turns a failed transfer into one short Chinese line for the error box. An HTTP error status
 * wins, then a broken-off connection, and then the libcurl code, with related codes sharing one
 * text.
 */
#include "network_error_text.h"

#include <curl/curl.h>

QString NetworkErrorText(const DownloadResult& result)
{
    // For example, a 404 answer gives the server-error text with 404, whatever the curl code says.
    if (result.httpStatus >= 400)
        return QStringLiteral("服务器返回错误 %1").arg(result.httpStatus);
    if (ConnectionBrokeOff(result))
        return QStringLiteral("与服务器的连接已中断");
    switch (static_cast<CURLcode>(result.curlCode)) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("无法解析服务器地址");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("无法连接到服务器");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("连接超时");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("无法建立安全连接");
    case CURLE_TOO_MANY_REDIRECTS:
        return QStringLiteral("服务器重定向次数过多");
    case CURLE_OK:
        // The library saw no fault, yet the answer was unusable: no stated length, or a
        // body shorter than stated.
        return QStringLiteral("服务器返回的数据无效");
    default:
        return QStringLiteral("网络错误");
    }
}

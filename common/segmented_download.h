#pragma once

#include "http_download.h"

#include <optional>
#include <stop_token>

// Fetches the request's file over several connections at once when the server says, asked
// with HEAD, that it serves byte ranges of a file of known length and version that is large
// enough; each part is written in place. Follows DownloadFile's rules for progress, resume,
// stops, retries and failures. None when the file does not qualify or the server turns out
// not to honour the ranges: the caller then fetches it over one connection.
std::optional<DownloadResult> DownloadInParts(const DownloadRequest& request,
                                              const JobProgressSink& progress,
                                              const std::stop_token& stop);

#pragma once

#include "common/http_download.h"

#include <QString>

// What the launcher's network error box says about a failed transfer, in the words a Chinese
// system uses for it. The technical text of the result goes to the log, not to the player.
QString NetworkErrorText(const DownloadResult& result);

/*
 * Hands an address to the desktop's default handler through QDesktopServices.
 */
#include "url_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace platform {

bool DesktopUrlOpener::open(const QString& address)
{
    return QDesktopServices::openUrl(QUrl(address));
}

} // namespace platform

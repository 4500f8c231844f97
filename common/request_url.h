#pragma once

#include <QByteArray>
#include <QString>

// The address as it goes on the wire, the way a browser sends what was typed: every byte that
// may not stand in a URL (space, control characters, the UTF-8 of non-ASCII characters, and
// " < > \ ^ ` { | }) becomes %XX; reserved characters and existing %XX escapes stay as they
// are, and a '%' that starts no escape becomes %25. The scheme and host part is left alone.
QByteArray RequestUrl(const QString& url);

#pragma once

#include <QLoggingCategory>

// What the extraction decides on its own (a kept read-only file, a refused entry), for
// whoever looks into an installation that came out other than expected.
Q_DECLARE_LOGGING_CATEGORY(lcZip)

#pragma once

#include <QString>

// Reads a launcher version text as a decimal number: leading white space skipped, an
// optional sign, then digits up to the first other character. No digits read as 0; values
// beyond the signed 32-bit range become the nearest limit.
qint32 VersionNumber(const QString& text);
